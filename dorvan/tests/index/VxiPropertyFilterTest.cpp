/*
 * Checks that VxiFilter::FromProperty turns a dataset Property (name, operator, value and optional
 * Modulo/Hash attributes) into a filter over a VXI index that accepts the expected rows. A fixture
 * index, kRows, is saved beside a BAM header so that reference names resolve. Each table-driven
 * case builds a filter and compares AcceptedRows with the expected row indices. Failure cases
 * compare the thrown runtime_error text with Wrapped, which puts the name, value and operator
 * around the inner reason. Later tests cover name-list files resolved against a directory, the
 * union-of-intersections rule of FromFilters, and filters read from a dataset XML document.
 */
#include <dorvan/index/VxiFilter.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <dorvan/dataset/DataSet.h>
#include <dorvan/dataset/Filters.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/index/VxiFileIO.h>

#include "VxiFilterIndex.h"
#include "support/BamFileWriter.h"
#include "support/RecordBuilder.h"
#include "support/TestSupport.h"

namespace Veltra {
namespace BAM {
namespace {

namespace fs = std::filesystem;

using test::AcceptedRows;
using test::IndexOf;
using test::IndexRow;
using TestSupport::ThrownMessage;

using Rows = std::vector<std::size_t>;
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Casts the IdToInt result to int32_t so it can be stored in an IndexRow's rgId and compared with
// it, and printed as a qid property value.
int32_t Number(const std::string& movie, const std::string& readType) {
    return static_cast<int32_t>(ReadGroupInfo::IdToInt(MakeReadGroupId(movie, readType)));
}

Property MakeProperty(const std::string& name, const std::string& op, const std::string& value,
                      const Attributes& attributes = {}) {
    // The Property constructor takes the value before the operator, so the helper's (name, op,
    // value) order is swapped here.
    Property property{name, value, op};
    for (const auto& [key, text] : attributes) {
        property.Attribute(key, text);
    }
    return property;
}

// The message FromProperty gives for a property that fails with 'reason'.
std::string Wrapped(const std::string& name, const std::string& op, const std::string& value,
                    const std::string& reason) {
    // The text must match FromProperty's message byte for byte, because the tests compare whole
    // strings: padded labels, the value before the operator, and a trailing newline.
    return "[dorvan] VXI filter ERROR: could not create filter from XML Property element:\n"
           "  Name:     " +
           name + "\n  Value:    " + value + "\n  Operator: " + op + "\n  reason:   " + reason +
           "\n";
}

// Uses "." as the base directory, so no test that goes through here can rely on a relative name
// file being found.
std::string PropertyFailure(const std::string& name, const std::string& op,
                            const std::string& value, const Attributes& attributes = {}) {
    return ThrownMessage<std::runtime_error>(
        [&] { VxiFilter::FromProperty(MakeProperty(name, op, value, attributes), fs::path{"."}); });
}

// What a checked lookup in a hash map says about a missing key.
std::string MissingKeyText() {
    try {
        // at() on an empty map always throws, so the expected text comes from whatever the
        // standard library reports, which varies between implementations, instead of being written
        // out.
        std::unordered_map<std::string, int>{}.at("x");
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    // Not reached, since the lookup above always throws.
    return {};
}

// Rows 2 and 3 are two records of one ZMW; the three references are chr1, chr2 and chr3.
// Identity (no inserted or deleted bases): 1.0, 0.9, 0.8, 1.0.
const std::vector<IndexRow> kRows{
    {.holeNumber = 0,
     .rgId = Number("movieA", "SUBREAD"),
     .qStart = 0,
     .qEnd = 100,
     .readQual = 0.80f,
     .ctxt = 1,
     .tId = 0,
     .tStart = 10,
     .tEnd = 110,
     .aStart = 0,
     .aEnd = 100,
     .nM = 100,
     .nMM = 0,
     .mapQV = 20,
     .bcForward = 1,
     .bcReverse = 2,
     .bcQual = 10},
    {.holeNumber = 1,
     .rgId = Number("movieB", "SUBREAD"),
     .qStart = 50,
     .qEnd = 250,
     .readQual = 0.95f,
     .ctxt = 3,
     .tId = 1,
     .tStart = 200,
     .tEnd = 400,
     .aStart = 50,
     .aEnd = 250,
     .nM = 180,
     .nMM = 20,
     .mapQV = 60,
     .bcForward = 3,
     .bcReverse = 5,
     .bcQual = 40},
    {.holeNumber = 65536,
     .rgId = Number("movieA", "CCS"),
     .qStart = 100,
     .qEnd = 400,
     .readQual = 0.99f,
     .ctxt = 2,
     .tId = 2,
     .tStart = 1000,
     .tEnd = 1300,
     .aStart = 100,
     .aEnd = 400,
     .nM = 240,
     .nMM = 60,
     .mapQV = 254,
     .bcForward = 5,
     .bcReverse = 3,
     .bcQual = 90},
    {.holeNumber = 65536,
     .rgId = Number("movieA", "SUBREAD"),
     .qStart = 400,
     .qEnd = 500,
     .readQual = 0.70f,
     .ctxt = 0,
     .tId = -1,
     .bcForward = 3,
     .bcReverse = 3,
     .bcQual = 0},
};

// kRows saved beside a BAM file with the three references and loaded back, so that reference
// names resolve; 'sections' as for IndexOf.
VxiRawData IndexBesideBam(const fs::path& bamFile, const uint16_t sections) {
    // The BAM has no records; its header lists three references of length 2000, so tId 0, 1 and 2
    // name chr1, chr2 and chr3.
    test::WriteBamFile(
        bamFile, test::HeaderWith({}, {{"chr1", "2000"}, {"chr2", "2000"}, {"chr3", "2000"}}), {});
    // The suffix is appended to the full BAM path, e.g. dir/plain.bam becomes dir/plain.bam.vxi.
    const fs::path indexFile = bamFile.string() + ".vxi";
    // Saving and reloading runs the rows through the file format before any filter sees them.
    VxiFileIO::Save(IndexOf(kRows, sections), indexFile);
    return VxiRawData{indexFile};
}

// Binary mode writes the text exactly as given. ASSERT_TRUE in a void helper leaves only this
// helper on failure, not the calling test.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out{path, std::ios::binary};
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

// One table row: a property's name, operator and value, the row indices it must accept, optional
// attributes, and which copy of kRows it runs on.
struct PropertyCase {
    std::string name;
    std::string op;
    std::string value;
    Rows selected;
    Attributes attributes = {};
    // Read-group numbers of plain read groups select nothing on an index with barcode data.
    bool barcoded = true;
};

// Row 3 is unmapped (tId -1, no tStart or tEnd set), which is why it passes "tend <= 400" and
// "tstart < 200" but fails "te > 400" and "ts >= 200".
TEST(VxiPropertyFilterTest, EveryNameAndAliasSelectsItsRows) {
    const TestSupport::TestDirectory dir{"vxi_property_names"};
    const VxiRawData barcoded = IndexBesideBam(dir.Path() / "barcoded.bam",
                                               VxiFileSections::MAPPED | VxiFileSections::BARCODE);
    const VxiRawData plain = IndexBesideBam(dir.Path() / "plain.bam", VxiFileSections::MAPPED);
    // The two names are rows 0 and 3, so "qname_file = names.txt" selects {0, 3}; the second line
    // has no line feed.
    WriteText(dir.Path() / "names.txt", "movieA/0/0_100\nmovieA/65536/400_500");

    // Worked examples: "n_subreads >= 2" picks rows 2 and 3 because they share hole 65536, the
    // only hole with two records. "qname != {...}" drops row 1 and the CCS row 2. In the last
    // case, uint32cast modulo 2 keeps holes 0 and 65536 (remainder 0) and drops hole 1.
    const std::vector<PropertyCase> cases{
        {"ae", ">", "100", {1, 2}},
        {"aend", "<=", "100", {0, 3}},
        {"alignedlength", ">=", "200", {1, 2}},
        {"as", "=", "50", {1}},
        {"astart", ">", "0", {1, 2}},
        {"readstart", "<", "100", {0, 1, 3}},
        {"bc", "=", "3", {1, 2, 3}},
        {"barcode", "=", "[3,5]", {1}},
        {"bcf", "=", "3", {1, 3}},
        {"bq", ">=", "40", {1, 2}},
        {"bcq", "<", "40", {0, 3}},
        {"bcr", "!=", "3", {0, 1}},
        {"accuracy", ">", "0.95", {0, 3}},
        {"identity", "<", "0.85", {2}},
        {"cx", "&", "ADAPTER_AFTER", {1, 2}},
        {"mapqv", ">", "50", {1, 2}},
        {"movie", "=", "movieB", {1}},
        {"n_subreads", ">=", "2", {2, 3}},
        {"qid", "=", std::to_string(Number("movieB", "SUBREAD")), {1}, {}, false},
        {"qid",
         "not_in",
         "[" + std::to_string(Number("movieB", "SUBREAD")) + "," +
             std::to_string(Number("movieA", "CCS")) + "]",
         {0, 3},
         {},
         false},
        {"qe", ">=", "400", {2, 3}},
        {"qend", "<", "250", {0}},
        {"length", ">", "150", {1, 2}},
        {"querylength", "=", "100", {0, 3}},
        {"qname", "=", "movieB/1/50_250", {1}},
        {"qname", "!=", "{movieB/1/50_250,movieA/65536/ccs}", {0, 3}},
        {"qname_file", "=", "names.txt", {0, 3}},
        {"qs", ">", "0", {1, 2, 3}},
        {"qstart", "<=", "50", {0, 1}},
        {"rq", ">=", "0.95", {1, 2}},
        {"RQ", "<", "0.9", {0, 3}},
        {"te", ">", "400", {2}},
        {"tend", "<=", "400", {0, 1, 3}},
        {"rname", "=", "chr2", {1}},
        {"rname", "=", "(chr1,chr3)", {0, 2}},
        {"ts", ">=", "200", {1, 2}},
        {"tstart", "<", "200", {0, 3}},
        {"pos", "=", "1000", {2}},
        {"zm", "=", "65536", {2, 3}},
        {"zmw", "!=", "65536", {0, 1}},
        {"Movie", "in", "movieA,movieC", {0, 2, 3}},
        // Only the exact name "zm" takes the modulo form; other spellings ignore the attributes.
        {"ZM", "=", "1", {1}, {{"Modulo", "10"}, {"Hash", "uint32cast"}}},
        {"zmw", "=", "1", {1}, {{"Modulo", "10"}, {"Hash", "uint32cast"}}},
        // The modulo form ignores the operator, even one that is no operator at all.
        {"zm", "bogus", "5", {0, 1}, {{"Modulo", "10"}, {"Hash", "BoostHashCombine"}}},
        {"zm", "", "0", {0, 2, 3}, {{"Modulo", "2"}, {"Hash", "UINT32CAST"}}},
    };
    // SCOPED_TRACE labels every failing expectation with the case. dir.Path() is the base, so
    // "names.txt" resolves to the file written above.
    for (const PropertyCase& c : cases) {
        SCOPED_TRACE(c.name + " " + c.op + " " + c.value);
        const VxiFilter filter =
            VxiFilter::FromProperty(MakeProperty(c.name, c.op, c.value, c.attributes), dir.Path());
        // Cases marked barcoded = false run on the index built without the BARCODE section.
        EXPECT_EQ(AcceptedRows(filter, c.barcoded ? barcoded : plain), c.selected);
    }
}

// Rows 0 and 1 keep the default hole number, and rows 2 to 4 are holes 1 to 3. Rows 3 and 4 set no
// context, and only rows 0 to 2 set a barcode quality.
TEST(VxiPropertyFilterTest, ValueGrammar) {
    const VxiRawData index = IndexOf({
        {.qStart = 1, .ctxt = 3, .tStart = 100, .bcForward = 3, .bcReverse = 5, .bcQual = 10},
        {.qStart = 2, .ctxt = 1, .tStart = 7, .bcForward = 5, .bcReverse = 3, .bcQual = 11},
        {.holeNumber = 1, .qStart = 3, .ctxt = 2, .bcForward = 3, .bcReverse = 3},
        {.holeNumber = 2, .qStart = 4, .bcForward = 1, .bcReverse = 2},
        {.holeNumber = 3, .qStart = 5, .bcForward = 4, .bcReverse = 4},
    });
    // Square, round and curly brackets, and bare comma lists, are all read as lists, even when
    // mixed as in "(3,5}". "cx = 259" selects the context-3 row, keeping low bits as "bq = 266"
    // does.
    const std::vector<PropertyCase> cases{
        // A number may stand between blanks; anything else after it is refused (see below).
        {"qs", "=", " 2 ", {1}},
        {"zm", "<", "2\t", {0, 1, 2}},
        // Unsigned numbers keep their low bits: 266 is 10 in 8 bits, 2^32 + 100 is 100.
        {"bq", "=", "266", {0}},
        {"ts", "=", "4294967396", {0}},
        {"bc", "=", "[3,5]", {0}},
        {"bc", "=", "3", {0, 1, 2}},
        {"bc", "!=", "(3,5}", {1, 3, 4}},
        {"bcf", "=", "[3]", {0, 2}},
        {"bcf", "in", "[3,4]", {0, 2, 4}},
        {"bcr", "&", "2,3", {1, 2, 3}},
        {"bcr", "not_in", "[2,3]", {0, 4}},
        {"bcr", "~", "[2,3]", {0, 4}},
        {"cx", "=", "ADAPTER_BEFORE | ADAPTER_AFTER", {0}},
        {"cx", "=", "3", {0}},
        {"cx", "=", "259", {0}},
        {"cx", "=", "NO_LOCAL_CONTEXT", {3, 4}},
        {"cx", "~", "ADAPTER_AFTER|\tBARCODE_BEFORE ", {1, 3, 4}},
        {"zm", "=", "[1,2]", {2, 3}},
        {"zm", "&", "1,3", {2, 4}},
        // A list of hole numbers honours the operator: "!=" drops the listed ZMWs.
        {"zm", "!=", "[1,2,3]", {0, 1}},
        {"zmw", "not_in", "{0}", {2, 3, 4}},
    };
    // No case names a file, so "." serves as the base directory.
    for (const PropertyCase& c : cases) {
        SCOPED_TRACE(c.name + " " + c.op + " " + c.value);
        const VxiFilter filter =
            VxiFilter::FromProperty(MakeProperty(c.name, c.op, c.value), fs::path{"."});
        EXPECT_EQ(AcceptedRows(filter, index), c.selected);
    }
}

// Each reason is only the inner part; Wrapped adds the fixed head and the property's fields.
TEST(VxiPropertyFilterTest, FailuresAreWrappedWithTheirReason) {
    const std::string filter = "[dorvan] VXI filter ERROR: ";
    // The text FromProperty gives when an ordering operator such as "<" or ">=" meets a list.
    const std::string multiValued =
        filter + "multi-valued filters (e.g. whitelists) can only check for containment.";
    // Like PropertyCase, but carries the expected reason instead of selected rows.
    struct FailureCase {
        std::string name;
        std::string op;
        std::string value;
        std::string reason;
        Attributes attributes = {};
    };
    // A bare reason such as "stoi", "stoul" or "stof" shows which conversion a property's value
    // goes through: signed for qs, qe, zm, bcf and cx, unsigned for ae, bq and the Modulo
    // attribute, float for rq and accuracy. 99999999999 exceeds the int32 range, hence "stoi" for
    // qe. The barcode overflows fit a 16-bit signed range: 40000 > 32767 and -32769 < -32768. A
    // Modulo without Hash is refused, and hash names other than uint32cast are refused whatever
    // their case.
    const std::vector<FailureCase> cases{
        {"foo", "=", "1", MissingKeyText()},
        {"zm", "=>", "1", "[dorvan] comparison ERROR: => is not a valid comparison operator."},
        // The operator is looked at before the name.
        {"foo", "", "1", "[dorvan] comparison ERROR:  is not a valid comparison operator."},
        {"qs", "=", "[1,2]", "stoi"},
        {"qs", "=", "", "stoi"},
        {"qe", "=", "99999999999", "stoi"},
        {"ae", "=", "x", "stoul"},
        {"rq", ">", "high", "stof"},
        // The whole value is one number: trailing characters are refused like text without a
        // number, whatever the kind of number, also in list items and modulo attributes.
        {"zm", "<", "1.5e2", "stoi"},
        {"zm", "<", "1-", "stoi"},
        {"zm", "=", "[1,2x]", "stoi"},
        {"qs", "=", "1,2", "stoi"},
        {"qs", "=", " 2abc", "stoi"},
        {"ae", ">", "5 5", "stoul"},
        {"bq", "=", "7%", "stoul"},
        {"rq", ">=", "0.9x", "stof"},
        {"accuracy", ">=", "0.9.1", "stof"},
        {"bcf", "=", "3a", "stoi"},
        {"cx", "=", "3|ADAPTER_AFTER", "stoi"},
        {"zm", "=", "3x", "stoul", {{"Modulo", "10"}, {"Hash", "uint32cast"}}},
        {"zm", "=", "3", "stoul", {{"Modulo", "10.5"}, {"Hash", "uint32cast"}}},
        {"bc", "=", "1,2,3", filter + "only 2 barcode values expected"},
        {"bc", "=", "40000", "bad numeric conversion: positive overflow"},
        {"bcf", "=", "40000", "bad numeric conversion: positive overflow"},
        {"bcr", "=", "[1,-32769]", "bad numeric conversion: negative overflow"},
        {"cx", "=", "adapter_before", MissingKeyText()},
        {"cx", "=", "ADAPTER_BEFORE|", MissingKeyText()},
        {"movie", "<", "[movieA,movieB]", filter + "unsupported compare type on movie property"},
        {"movie", "&", "movieA,movieB", filter + "unsupported compare type on movie property"},
        {"rname", ">", "chr1,chr2", filter + "unsupported compare type on reference name property"},
        {"qid", "<=", "1,2", filter + "unsupported compare type on qid property"},
        {"qname", "<", "m/1/0_1,m/2/0_1",
         filter + "unsupported compare type on query name property"},
        {"qname_file", ">", "names.txt",
         filter + "unsupported compare type on query name property"},
        {"zm", "<", "[1,2,3]", multiValued},
        {"bcf", ">=", "[1,2]", multiValued},
        {"bcr", "<", "1,2", multiValued},
        {"bc", "=", "", filter + "empty value for barcode filter property"},
        {"barcode", "!=", "", filter + "empty value for barcode filter property"},
        {"bcf", "=", "", filter + "empty value for barcode_forward filter property"},
        {"bcr", "=", "", filter + "empty value for barcode_reverse filter property"},
        {"cx", "&", "", filter + "empty value for local context filter property"},
        {"movie", "=", "", filter + "empty value for movie property"},
        {"rname", "=", "", filter + "empty value for reference name property"},
        {"qid", "=", "", filter + "empty value for qid property"},
        {"qname", "=", "", filter + "empty value for query name property"},
        {"zm", "=", "", filter + "empty value for ZMW filter property"},
        {"ZMW", "=", "", filter + "empty value for ZMW filter property"},
        {"zm",
         "=",
         "5",
         filter + "modulo filter is not supported on property: zm",
         {{"Modulo", "10"}}},
        {"zm",
         "=",
         "5",
         filter + "unsupported hash type: md5",
         {{"Modulo", "10"}, {"Hash", "md5"}}},
        {"zm",
         "=",
         "5",
         filter + "unsupported hash type: MD5",
         {{"Modulo", "10"}, {"Hash", "MD5"}}},
        {"zm",
         "=",
         "5",
         filter + "modulo filter denominator must not be 0",
         {{"Modulo", "0"}, {"Hash", "uint32cast"}}},
        {"zm", "=", "five", "stoul", {{"Modulo", "10"}, {"Hash", "uint32cast"}}},
    };
    // Compares whole messages, so any change to the wrapping, the inner text or the order of
    // checks shows up here.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name + " " + c.op + " " + c.value);
        EXPECT_EQ(PropertyFailure(c.name, c.op, c.value, c.attributes),
                  Wrapped(c.name, c.op, c.value, c.reason));
    }
}

// Three records of movie m, holes 1 to 3, each with the interval 0_10.
TEST(VxiPropertyFilterTest, QueryNameFilesResolveAgainstTheDirectory) {
    const TestSupport::TestDirectory dir{"vxi_property_qname"};
    const VxiRawData index = IndexOf({
        {.holeNumber = 1, .rgId = Number("m", "SUBREAD"), .qStart = 0, .qEnd = 10},
        {.holeNumber = 2, .rgId = Number("m", "SUBREAD"), .qStart = 0, .qEnd = 10},
        {.holeNumber = 3, .rgId = Number("m", "SUBREAD"), .qStart = 0, .qEnd = 10},
    });
    // A subdirectory shows that relative paths are joined to the base directory, not to the
    // working directory.
    fs::create_directory(dir.Path() / "lists");
    // The last line has no line feed and still counts.
    WriteText(dir.Path() / "lists" / "names.txt", "m/1/0_10\nm/3/0_10");
    // Every filter is built with dir.Path() as the base directory.
    const auto selected = [&](const std::string& name, const std::string& op,
                              const std::string& value) {
        return AcceptedRows(VxiFilter::FromProperty(MakeProperty(name, op, value), dir.Path()),
                            index);
    };
    EXPECT_EQ(selected("qname_file", "=", "lists/names.txt"), (Rows{0, 2}));
    EXPECT_EQ(selected("qname_file", "!=", "file://lists/names.txt"), (Rows{1}));
    // An absolute path is used as given.
    EXPECT_EQ(selected("qname_file", "=", (dir.Path() / "lists/names.txt").string()), (Rows{0, 2}));
    // A "qname" naming an existing file reads it the same way.
    EXPECT_EQ(selected("qname", "=", "lists/names.txt"), (Rows{0, 2}));
    // "ne" is accepted as a spelling of not-equal, and a leading "./" resolves as well.
    EXPECT_EQ(selected("qname", "ne", "./lists/names.txt"), (Rows{1}));
    // A list that cannot be read fails instead of selecting nothing.
    const std::string missing = (dir.Path() / "lists" / "missing.txt").string();
    // The message quotes the resolved full path, not the value as written in the property.
    EXPECT_EQ(
        ThrownMessage<std::runtime_error>(
            [&] { selected("qname_file", "=", "lists/missing.txt"); }),
        Wrapped("qname_file", "=", "lists/missing.txt",
                "[dorvan] VXI filter ERROR: could not open query name file: \"" + missing + "\""));
    // A directory exists but cannot be read as a list, and qname_file does not fall back to a
    // record name.
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { selected("qname_file", "=", "lists"); }),
              Wrapped("qname_file", "=", "lists",
                      "[dorvan] VXI filter ERROR: could not open query name file: \"" +
                          (dir.Path() / "lists").string() + "\""));
    // Without such a file, "qname" takes the value as a record name.
    EXPECT_EQ(selected("qname", "=", "m/2/0_10"), (Rows{1}));
}

// The properties of one Filter element must all hold for a row to pass.
Filter FilterOf(const std::vector<Property>& properties) {
    Filter filter;
    for (const Property& property : properties) {
        filter.Properties().Add(property);
    }
    return filter;
}

// Worked example: (zm > 1 and zm < 4) keeps holes 2 and 3, the second element adds 5, so the union
// is {2, 3, 5}. No elements, or an empty element, accepts every hole, even beside a restrictive
// one.
TEST(VxiPropertyFilterTest, FilterElementsCombineAsUnionOfIntersections) {
    const VxiRawData index = test::IndexOfHoles({1, 2, 3, 4, 5});
    const fs::path here{"."};
    const auto selected = [&](const std::vector<Filter>& elements) {
        Filters filters;
        for (const Filter& filter : elements) {
            filters.Add(filter);
        }
        return test::AcceptedHoles(VxiFilter::FromFilters(filters, here), index);
    };
    const std::vector<int32_t> all{1, 2, 3, 4, 5};
    EXPECT_EQ(selected({}), all);
    EXPECT_EQ(selected({FilterOf({})}), all);
    EXPECT_EQ(selected({FilterOf({MakeProperty("zm", "=", "2")}), FilterOf({})}), all);
    EXPECT_EQ(selected({FilterOf({MakeProperty("zm", ">", "1"), MakeProperty("zm", "<", "4")}),
                        FilterOf({MakeProperty("zm", ">=", "5")})}),
              (std::vector<int32_t>{2, 3, 5}));

    // The first failing property ends the whole call, however valid the others.
    EXPECT_EQ(
        ThrownMessage<std::runtime_error>([&] {
            // The error names zz, the failing property, even though the first element and zm = 1
            // are valid.
            selected({FilterOf({MakeProperty("zm", "=", "2")}),
                      FilterOf({MakeProperty("zm", "=", "1"), MakeProperty("zz", "=", "1")})});
        }),
        Wrapped("zz", "=", "1", MissingKeyText()));
}

// Relative file names in the XML resolve against the document's directory; &gt; and &lt; are the
// XML escapes for > and <.
TEST(VxiPropertyFilterTest, DataSetFiltersAndFilesComeFromTheDocument) {
    const TestSupport::TestDirectory dir{"vxi_property_dataset"};
    WriteText(dir.Path() / "names.txt", "m/1/0_10\n");
    WriteText(dir.Path() / "in.subreadset.xml", R"(<SubreadSet><DataSetMetadata/><Filters>
  <Filter><Properties>
    <Property Name="qname_file" Operator="=" Value="names.txt"/>
  </Properties></Filter>
  <Filter><Properties>
    <Property Name="zm" Operator="&gt;" Value="2"/>
    <Property Name="qs" Operator="&lt;" Value="5"/>
  </Properties></Filter>
</Filters></SubreadSet>)");
    const DataSet dataset{dir.Path() / "in.subreadset.xml"};
    const VxiRawData index = IndexOf({
        {.holeNumber = 1, .rgId = Number("m", "SUBREAD"), .qStart = 0, .qEnd = 10},
        {.holeNumber = 2, .rgId = Number("m", "SUBREAD"), .qStart = 0, .qEnd = 10},
        {.holeNumber = 3, .rgId = Number("m", "SUBREAD"), .qStart = 0, .qEnd = 10},
        {.holeNumber = 4, .rgId = Number("m", "SUBREAD"), .qStart = 5, .qEnd = 10},
    });
    // The name file selects hole 1 (row 0); zm > 2 with qs < 5 keeps hole 3 (row 2) but not hole
    // 4, whose qStart is 5, giving {0, 2}.
    EXPECT_EQ(AcceptedRows(VxiFilter::FromDataSet(dataset), index), (Rows{0, 2}));
    // The dataset overload of FromProperty resolves names.txt against the dataset, just as
    // FromDataSet does.
    const Property& first = dataset.Filters()[0].Properties()[0];
    EXPECT_EQ(AcceptedRows(VxiFilter::FromProperty(first, dataset), index), Rows{0});

    // A DataSet without filters accepts all four rows.
    EXPECT_EQ(AcceptedRows(VxiFilter::FromDataSet(DataSet{}), index), (Rows{0, 1, 2, 3}));
}

}  // namespace
}  // namespace BAM
}  // namespace Veltra
