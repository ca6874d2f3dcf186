/*
 * Tests the reports model by rendering reports built in memory to text, JSON values and files. Ids
 * are checked only when a report is written: the report, attribute, table and column ids are each
 * checked with the print prefix already applied, and the first bad one stops the write. Values
 * keep whichever variant alternative they were given, and each alternative has its own JSON form.
 * Writing to a path replaces any earlier file whole, and a rejected or failed write leaves the
 * earlier file and no extra entry in the directory.
 */
#include <marnel/reports/Report.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <support/TestSupport.h>

namespace {

using Veltra::Reports::Report;
using Veltra::Reports::ReportAttribute;
using Veltra::Reports::ReportColumn;
using Veltra::Reports::ReportTable;
using Veltra::Reports::ReportValue;
using Veltra::Reports::ReportValueToJson;
using Veltra::Reports::ValidateReportId;

namespace fs = std::filesystem;
using Veltra::TestSupport::FileSizeLimit;
using Veltra::TestSupport::IsVersion4Uuid;
using Veltra::TestSupport::ReadFile;
using Veltra::TestSupport::TestDirectory;

// Shared end of every invalid-characters message; the full message is the error head, then "id '",
// then the whole id, then this tail.
const std::string kInvalidTail =
    "' contains invalid characters. Only lowercase letters, underscores, and dots are allowed.";

// The prefix goes straight to Print, which prepends it to every id before checking them.
std::string Printed(const Report& report, const std::string& prefix = "") {
    std::ostringstream out;
    report.Print(out, prefix);
    return out.str();
}

// ThrownMessage returns "" when nothing is thrown, so a comparison against an expected message
// also fails when the report printed without error.
std::string ErrorOf(const Report& report, const std::string& prefix = "") {
    return Veltra::TestSupport::ThrownMessage<std::runtime_error>([&] { Printed(report, prefix); });
}

// A report as the tool builds it: columns filled cell by cell, then a table, then the report.
Report SampleReport() {
    // AddValue returns the column, so the calls chain; the two columns end up with 2 and 3 cells,
    // and the unequal lengths are kept in the output.
    ReportColumn names{"barcode", {}, "Barcode"};
    names.AddValue("bc1001--bc1001").AddValue("Not Barcoded");
    ReportColumn shares{"share", {}, "Share"};
    // A default ReportValue holds no value and is written as null.
    shares.AddValue(2.0).AddValue(0.1).AddValue(ReportValue{});
    ReportTable table{"preview", {names, shares}, "Barcode preview"};

    // The constructor draws a random uuid, so it is overwritten here to keep the document
    // byte-stable; 5000000000 does not fit in 32 bits and needs the int64_t alternative, and an
    // attribute built without a name is written with "name": "".
    Report report{"barcode_preview_report", "Preview"};
    report.Uuid("0f8fad5b-d9cb-469f-a165-70867728950e")
        .AddDatasetUuid("7c9e6679-7425-40de-944b-e07fc1f90ae7")
        .AddAttribute(ReportAttribute{"n_reads", int64_t{5000000000}, "Reads"})
        .AddAttribute(ReportAttribute{"all_ok", true})
        .AddTable(table);
    return report;
}

// Keys come out in alphabetical order with four-space indentation and a final line feed; 2.0 keeps
// its decimal point and the empty cell is null.
const char kSampleDocument[] = R"({
    "_comment": "Created by marnel v2.7.0",
    "attributes": [
        {
            "id": "n_reads",
            "name": "Reads",
            "value": 5000000000
        },
        {
            "id": "all_ok",
            "name": "",
            "value": true
        }
    ],
    "dataset_uuids": [
        "7c9e6679-7425-40de-944b-e07fc1f90ae7"
    ],
    "id": "barcode_preview_report",
    "plotGroups": [],
    "tables": [
        {
            "columns": [
                {
                    "header": "Barcode",
                    "id": "barcode",
                    "values": [
                        "bc1001--bc1001",
                        "Not Barcoded"
                    ]
                },
                {
                    "header": "Share",
                    "id": "share",
                    "values": [
                        2.0,
                        0.1,
                        null
                    ]
                }
            ],
            "id": "preview",
            "title": "Barcode preview"
        }
    ],
    "title": "Preview",
    "uuid": "0f8fad5b-d9cb-469f-a165-70867728950e",
    "version": "1.0.1"
}
)";

// Each test gets its own empty directory named after the test, which is removed with its contents
// when the fixture is destroyed.
class ReportFileTest : public ::testing::Test {
  protected:
    const TestDirectory dir_{"marnel_reports"};
};

TEST(ValidateReportId, AcceptsLowerCaseDigitsUnderscoresAndDots) {
    // "report2" shows that digits pass, and "_" and "." show that an id made of a single
    // non-letter passes too.
    for (const std::string id : {"barcode_preview_report", "a.b_c", "report2", "_", "."}) {
        EXPECT_NO_THROW(ValidateReportId(id)) << id;
    }
}

TEST(ValidateReportId, RejectsWithMessagesNamingTheWholeId) {
    // The empty id has its own message; every other rejected id is quoted whole, including
    // capitals, hyphens, spaces and non-ASCII bytes.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "[marnel] reports ERROR: id is empty"},
        {"Report", "[marnel] reports ERROR: id 'Report" + kInvalidTail},
        {"my-report", "[marnel] reports ERROR: id 'my-report" + kInvalidTail},
        {"a b", "[marnel] reports ERROR: id 'a b" + kInvalidTail},
        {"caf\xc3\xa9", "[marnel] reports ERROR: id 'caf\xc3\xa9" + kInvalidTail},
    };
    for (const auto& [id, message] : cases) {
        try {
            ValidateReportId(id);
            // Reached only when ValidateReportId returned without throwing.
            ADD_FAILURE() << "accepted " << id;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
}

TEST(ReportValueToJson, WritesEachAlternativeInItsOwnForm) {
    // NaN and both infinities have no JSON form and become null; the integer limits survive
    // exactly, and doubles keep their fractional part or exponent.
    const std::vector<std::pair<ReportValue, std::string>> cases{
        {std::monostate{}, "null"},
        {int32_t{-1}, "-1"},
        {std::numeric_limits<int32_t>::min(), "-2147483648"},
        {std::numeric_limits<uint32_t>::max(), "4294967295"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
        {2.0, "2.0"},
        {0.1, "0.1"},
        {-0.5, "-0.5"},
        {1e300, "1e+300"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {true, "true"},
        {false, "false"},
        {std::string{"a\"b"}, R"("a\"b")"},
        {"bc1001", R"("bc1001")"},
    };
    for (const auto& [value, text] : cases) {
        // The index tells which alternative failed when two cases print alike.
        EXPECT_EQ(ReportValueToJson(value).dump(), text) << "alternative " << value.index();
    }
    // A string literal must be stored as text, not as bool.
    EXPECT_EQ(ReportValue{"x"}.index(), 6u);
}

TEST(Report, DocumentIsWrittenByteForByte) {
    EXPECT_EQ(Printed(SampleReport()), kSampleDocument);

    // A report built from an id alone writes an empty title and empty lists; its uuid is fixed
    // here because it would otherwise be random.
    Report empty{"empty"};
    empty.Uuid("u");
    EXPECT_EQ(Printed(empty), R"({
    "_comment": "Created by marnel v2.7.0",
    "attributes": [],
    "dataset_uuids": [],
    "id": "empty",
    "plotGroups": [],
    "tables": [],
    "title": "",
    "uuid": "u",
    "version": "1.0.1"
}
)");
}

// ToJson applies the prefix to the report, attribute, table and column ids alike.
TEST(Report, PrefixIsPartOfEveryIdAndOfItsValidation) {
    const nlohmann::json doc = SampleReport().ToJson("x.");
    EXPECT_EQ(doc.at("id"), "x.barcode_preview_report");
    EXPECT_EQ(doc.at("attributes").at(1).at("id"), "x.all_ok");
    EXPECT_EQ(doc.at("tables").at(0).at("id"), "x.preview");
    EXPECT_EQ(doc.at("tables").at(0).at("columns").at(1).at("id"), "x.share");

    // Validation runs on the prefixed id, so the capital in "X." rejects a valid id and the
    // message names the prefixed id.
    EXPECT_EQ(ErrorOf(SampleReport(), "X."),
              "[marnel] reports ERROR: id 'X.barcode_preview_report" + kInvalidTail);
}

// Ids are checked in writing order: report, then attributes, then each table followed by its
// columns.
TEST(Report, FirstBadIdInWritingOrderIsReported) {
    // Each case breaks some ids of an otherwise valid report; the first in writing order wins.
    struct Case {
        std::string reportId;
        std::string attributeId;
        std::string tableId;
        std::string columnId;
        std::string named;
    };
    const std::vector<Case> cases{
        {"Bad", "Bad2", "Bad3", "Bad4", "Bad"},
        {"ok", "Bad2", "Bad3", "Bad4", "Bad2"},
        {"ok", "ok", "Bad3", "Bad4", "Bad3"},
        {"ok", "ok", "ok", "Bad4", "Bad4"},
    };
    for (const auto& c : cases) {
        Report report{c.reportId};
        report.AddAttribute(ReportAttribute{c.attributeId, 1});
        // The first table is valid, so a failure always comes from the second table or from one of
        // its columns.
        report.AddTable(ReportTable{"first", {ReportColumn{"fine", {1}, "h"}}, "t"});
        report.AddTable(ReportTable{c.tableId, {ReportColumn{c.columnId, {1}, "h"}}, "t"});
        EXPECT_EQ(ErrorOf(report), "[marnel] reports ERROR: id '" + c.named + kInvalidTail);
    }
    EXPECT_EQ(ErrorOf(Report{""}), "[marnel] reports ERROR: id is empty");
}

// The bad bytes sit in the title, an attribute value and an attribute name, and each comes out as
// the same three-byte replacement instead of making the write throw.
TEST(Report, InvalidUtf8IsReplacedInsteadOfFailing) {
    Report report{"r", "caf\xe9"};
    report.Uuid("u").AddAttribute(ReportAttribute{"file", "reads_\xff.bam", "n\xc3"});
    const std::string text = Printed(report);
    EXPECT_THAT(text, ::testing::HasSubstr("\"title\": \"caf\xef\xbf\xbd\""));
    EXPECT_THAT(text, ::testing::HasSubstr("\"value\": \"reads_\xef\xbf\xbd.bam\""));
    EXPECT_THAT(text, ::testing::HasSubstr("\"name\": \"n\xef\xbf\xbd\""));
}

TEST(Report, ModelKeepsWhatItIsGivenUntilWritten) {
    // Bad ids are accepted while building.
    EXPECT_NO_THROW((Report{"Bad Id"}.AddTable(ReportTable{""}).AddAttribute({"X", 1})));

    ReportAttribute attribute{"a", int32_t{7}};
    EXPECT_EQ(attribute.ValueAs<int32_t>(), 7);
    // ValueAs needs the exact stored alternative: an int32_t is not widened to int64_t or
    // converted to uint32_t.
    EXPECT_THROW(attribute.ValueAs<int64_t>(), std::bad_variant_access);
    EXPECT_THROW(attribute.ValueAs<uint32_t>(), std::bad_variant_access);
    attribute.Value(std::string{"text"});
    // The copy is changed and the stored text stays as it was.
    std::string copy = attribute.ValueAs<std::string>();
    copy += "changed";
    EXPECT_EQ(attribute.ValueAs<std::string>(), "text");

    ReportColumn column{"c", {1, 2}, "h"};
    // Values replaces the cells {1, 2} with {3}, then AddValue appends a cell, giving {3, 4}.
    column.Values({ReportValue{3}}).AddValue(4).Header("H");
    EXPECT_EQ(column.Values(), (std::vector<ReportValue>{3, 4}));
    EXPECT_EQ(column.Header(), "H");

    // Columns of one table may differ in length; each keeps its own cells.
    ReportTable table{"t"};
    // The table holds a column of two cells and an empty one, and both come out unpadded.
    table.AddColumn(column).AddColumn(ReportColumn{"d", {}, ""}).Title("T");
    Report report{"r"};
    report.Tables({table});
    const nlohmann::json doc = report.ToJson();
    EXPECT_EQ(doc.at("tables").at(0).at("columns").at(0).at("values"),
              nlohmann::json::parse("[3, 4]"));
    EXPECT_EQ(doc.at("tables").at(0).at("columns").at(1).at("values"), nlohmann::json::array());
    EXPECT_EQ(doc.at("tables").at(0).at("title"), "T");
}

TEST(Report, EveryReportDrawsANewVersion4Uuid) {
    // Both constructors draw a new uuid, so two reports with the same id still differ.
    const Report first{"a"};
    const Report second{"a", "title"};
    EXPECT_TRUE(IsVersion4Uuid(first.Uuid())) << first.Uuid();
    EXPECT_TRUE(IsVersion4Uuid(second.Uuid())) << second.Uuid();
    EXPECT_NE(first.Uuid(), second.Uuid());
}

// PrintAttributes writes an object keyed by id; with no attributes it prints "{}" and a line feed.
TEST(Report, PrintAttributesMapsStoredIdsToValues) {
    Report report{"r"};
    std::ostringstream empty;
    report.PrintAttributes(empty);
    EXPECT_EQ(empty.str(), "{}\n");

    // The repeated id "a" keeps its last value (2), keys are sorted, and ids are not validated
    // here, so "Not Checked" is printed as given.
    report.AddAttribute({"a", 1}).AddAttribute({"Not Checked", 0.5}).AddAttribute({"a", 2});
    std::ostringstream out;
    report.PrintAttributes(out);
    EXPECT_EQ(out.str(), "{\n    \"Not Checked\": 0.5,\n    \"a\": 2\n}\n");
}

TEST_F(ReportFileTest, FileHoldsTheDocumentAndIsRewritten) {
    const fs::path file = dir_ / "report.json";
    Report other{"other"};
    // The earlier file is far longer than the sample, so an exact match afterwards shows the
    // second write replaced it whole rather than overwriting the front.
    other.AddAttribute({"long_text", std::string(10000, 'x')});
    other.Print(file.string());
    SampleReport().Print(file.string());
    EXPECT_EQ(ReadFile(file), kSampleDocument);

    SampleReport().PrintAttributes(file.string());
    std::ostringstream attributes;
    SampleReport().PrintAttributes(attributes);
    EXPECT_EQ(ReadFile(file), attributes.str());
}

TEST_F(ReportFileTest, BadIdLeavesNoFileAndKeepsAnExistingOne) {
    const fs::path fresh = dir_ / "fresh.json";
    // Validation fails before any file is created.
    EXPECT_THROW(Report{""}.Print(fresh.string()), std::runtime_error);
    EXPECT_FALSE(fs::exists(fresh));

    const fs::path existing = dir_ / "existing.json";
    SampleReport().Print(existing.string());
    // A bad id leaves the existing file byte-for-byte unchanged.
    EXPECT_THROW(Report{"Bad"}.Print(existing.string()), std::runtime_error);
    EXPECT_EQ(ReadFile(existing), kSampleDocument);
}

TEST_F(ReportFileTest, UnwritableFileIsAnErrorNamingIt) {
    // The parent directory does not exist, so the file cannot be opened; both Print and
    // PrintAttributes report it with the same message naming the path.
    const std::string missing = (dir_ / "no_such_dir" / "report.json").string();
    const std::string expected = "[marnel] reports ERROR: could not write report file: " + missing;
    try {
        SampleReport().Print(missing);
        ADD_FAILURE() << "unopenable file accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), expected);
    }
    try {
        SampleReport().PrintAttributes(missing);
        ADD_FAILURE() << "unopenable file accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), expected);
    }
    // /dev/full opens but every write fails; it must still be a character device afterwards, so
    // the failed write did not replace it with a regular file.
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(Veltra::TestSupport::ThrownMessage<std::runtime_error>(
                      [] { SampleReport().Print("/dev/full"); }),
                  "[marnel] reports ERROR: could not write report file: /dev/full");
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

// A write that fails half-way (a full device) leaves the earlier report as it was and no
// temporary beside it.
TEST_F(ReportFileTest, FailedWriteKeepsTheEarlierFile) {
    const fs::path file = dir_ / "report.json";
    SampleReport().PrintAttributes(file.string());
    const std::string earlier = ReadFile(file);
    // The earlier file is larger than the 16-byte limit, so it cannot be a truncated copy of a
    // half-finished write.
    ASSERT_GT(earlier.size(), 16u);
    std::string message;
    {
        // The limit is lifted at the end of the block, before the file is read and the directory
        // listed.
        const FileSizeLimit full{16};
        message = Veltra::TestSupport::ThrownMessage<std::runtime_error>(
            [&] { SampleReport().Print(file.string()); });
    }
    EXPECT_EQ(message, "[marnel] reports ERROR: could not write report file: " + file.string());
    EXPECT_EQ(ReadFile(file), earlier);
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator{dir_.Path()}) {
        entries.push_back(entry.path().filename().string());
    }
    // Only the earlier file remains, so no temporary file is left next to it.
    EXPECT_EQ(entries, std::vector<std::string>{"report.json"});
}

}  // namespace
