/*
 * Checks the datastore JSON written after a run. CreateDataStore builds one entry per output
 * dataset from its BAM, name, document path, index and input type. WriteDataStore stages the whole
 * document in a FileCommit, so the file appears only once Commit is called. The tests pin the
 * exact text layout, the fields of an entry, how sizes and identifiers are derived, and the
 * PathError and FileFormatError alarms.
 */
#include "output/DataStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <marnel/utility/FileCommit.h>
#include <nlohmann/json.hpp>

#include "DocumentChecks.h"
#include "support/RunTestSupport.h"
#include "support/TestSupport.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;

// The keys of an object in the order the text holds them.
std::vector<std::string> KeysAsWritten(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    // ordered_json keeps insertion order, which for a parsed document is the order of the text. A
    // plain json object would sort the keys and hide the layout.
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

// Only the separator positions and the trailing Z are checked. Twenty characters is the shortest
// form, the one without fractions of a second.
bool IsIso8601(const std::string& text) {
    // "YYYY-MM-DDTHH:MM:SS" with optional milliseconds, then "Z".
    return text.size() >= 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
           text[13] == ':' && text[16] == ':' && text.back() == 'Z';
}

class DataStoreTest : public ::testing::Test {
  protected:
    // Gives the entry's BAM a known size of 1234 bytes for the fileSize field.
    DataStoreTest() { test::WriteText(bam_, std::string(1234, 'b')); }

    // Declared before bam_, which is built from it; member order sets the order of initialisation.
    TestSupport::TestDirectory dir_{"datastore"};
    fs::path bam_ = dir_ / "run.0--0.bam";
};

TEST_F(DataStoreTest, WrittenDocumentHasItsKeysInOrderIndentTwoAndNoFinalLineFeed) {
    nlohmann::json files = nlohmann::json::array();
    // The first entry passes index 0 and a given identifier. The second passes an empty
    // identifier, so one is generated for it.
    files.push_back(CreateDataStore(bam_, "Barcodes 0--0", "out/run.0--0.consensusreadset.xml", 0,
                                    InputFileType::CCS, "child-uuid"));
    files.push_back(CreateDataStore(bam_, "Barcodes 1--1", "out/run.1--1.subreadset.xml", 0,
                                    InputFileType::SUBREADS, ""));
    Utility::FileCommit commit;
    WriteDataStore(files, dir_ / "run.json", commit);
    EXPECT_FALSE(fs::exists(dir_ / "run.json"));  // until the commit
    commit.Commit();

    const std::string text = TestSupport::ReadFile(dir_ / "run.json");
    EXPECT_EQ(test::JqComplaints(dir_ / "run.json"), "");
    ASSERT_FALSE(text.empty());
    // The closing brace is the last character, so no line feed follows it.
    EXPECT_EQ(text.back(), '}');
    // These 17 characters are the brace, a line feed, two spaces and the quoted createdAt key with
    // its colon and space. They show that createdAt leads and that the indent is two.
    EXPECT_EQ(text.substr(0, 17), "{\n  \"createdAt\": ");
    EXPECT_NE(text.find("\n  \"files\": [\n    {\n      \"createdAt\": "), std::string::npos);

    const auto document = nlohmann::ordered_json::parse(text);
    // Both the top-level keys and the entry keys appear in alphabetical order.
    EXPECT_EQ(KeysAsWritten(document),
              (std::vector<std::string>{"createdAt", "files", "updatedAt", "version"}));
    EXPECT_EQ(document.at("version"), "0.2.2");
    EXPECT_TRUE(IsIso8601(document.at("createdAt"))) << document.at("createdAt");
    EXPECT_TRUE(IsIso8601(document.at("updatedAt"))) << document.at("updatedAt");
    ASSERT_EQ(document.at("files").size(), 2U);

    const auto& entry = document.at("files").at(0);
    EXPECT_EQ(
        KeysAsWritten(entry),
        (std::vector<std::string>{"createdAt", "description", "fileSize", "fileTypeId", "isChunked",
                                  "modifiedAt", "name", "path", "sourceId", "uniqueId"}));
    EXPECT_TRUE(IsIso8601(entry.at("createdAt")));
    EXPECT_TRUE(IsIso8601(entry.at("modifiedAt")));
    EXPECT_EQ(entry.at("description"), "Split BAM file by plexo");
    EXPECT_EQ(entry.at("fileSize"), 1234);
    EXPECT_EQ(entry.at("fileTypeId"), "Veltra.DataSet.ConsensusReadSet");
    EXPECT_EQ(entry.at("isChunked"), false);
    EXPECT_EQ(entry.at("name"), "Barcodes 0--0");
    EXPECT_EQ(entry.at("path"), "out/run.0--0.consensusreadset.xml");
    // sourceId is the fixed prefix followed by the index argument, here 0.
    EXPECT_EQ(entry.at("sourceId"), "barcoding.tasks.plexo-0");
    EXPECT_EQ(entry.at("uniqueId"), "child-uuid");

    EXPECT_EQ(document.at("files").at(1).at("fileTypeId"), "Veltra.DataSet.SubreadSet");
    // The SUBREADS entry was given no identifier, so it carries a generated version-4 UUID.
    EXPECT_TRUE(TestSupport::IsVersion4Uuid(document.at("files").at(1).at("uniqueId")));
}

TEST_F(DataStoreTest, EmptyRunWritesAnEmptyFilesArray) {
    Utility::FileCommit commit;
    WriteDataStore(nlohmann::json::array(), dir_ / "run.json", commit);
    commit.Commit();
    const std::string text = TestSupport::ReadFile(dir_ / "run.json");
    EXPECT_NE(text.find("\n  \"files\": [],\n"), std::string::npos) << text;
    EXPECT_EQ(test::JqComplaints(dir_ / "run.json"), "");
}

TEST_F(DataStoreTest, SourceIdAndIdentifier) {
    const nlohmann::json unbarcoded =
        CreateDataStore(bam_, "Barcodes unassigned", "u.xml", 1, InputFileType::CCS, "");
    EXPECT_EQ(unbarcoded.at("sourceId"), "barcoding.tasks.plexo-1");
    // A negative index is appended as it is, giving a double dash.
    EXPECT_EQ(CreateDataStore(bam_, "n", "p", -3, InputFileType::CCS, "").at("sourceId"),
              "barcoding.tasks.plexo--3");
    // Each entry without an identifier draws its own.
    const std::string first = unbarcoded.at("uniqueId");
    const std::string second =
        CreateDataStore(bam_, "n", "p", 1, InputFileType::CCS, "").at("uniqueId");
    EXPECT_TRUE(TestSupport::IsVersion4Uuid(first)) << first;
    EXPECT_NE(first, second);
}

TEST_F(DataStoreTest, FileSizeHoldsSixtyFourBits) {
    // Sparse: three GiB on the books, hardly any on the disk.
    const fs::path big = dir_ / "big.bam";
    test::WriteText(big, "");
    // 3 << 30 is 3,221,225,472 bytes, above the largest 32-bit signed value, so a 32-bit size
    // would overflow.
    fs::resize_file(big, 3ULL << 30);
    const nlohmann::json entry =
        CreateDataStore(big, "Barcodes 0--0", "big.subreadset.xml", 0, InputFileType::SUBREADS, "");
    EXPECT_EQ(entry.at("fileSize").get<int64_t>(), int64_t{3} << 30);
}

TEST_F(DataStoreTest, SizeIsReadWhereThePassHoldsTheBam) {
    const fs::path staged = dir_ / ".run.0--0.bam.tmp";
    test::WriteText(staged, std::string(77, 's'));
    const fs::path published = dir_ / "out.bam";  // not there yet
    // The seventh argument names the staged file to measure; the published path does not need to
    // exist yet.
    const nlohmann::json entry =
        CreateDataStore(published, "Barcodes 0--0", "d.xml", 0, InputFileType::CCS, "", staged);
    EXPECT_EQ(entry.at("fileSize"), 77);
}

TEST_F(DataStoreTest, BamThatCannotBeReadAndInputWithoutDocumentsRaiseAlarms) {
    const fs::path missing = dir_ / "missing.bam";
    // A missing BAM cannot be measured, so the call raises PathError with the path in its message.
    const test::RaisedAlarm noBam = test::AlarmOf(
        [&] { CreateDataStore(missing, "Barcodes 0--0", "d.xml", 0, InputFileType::CCS, ""); });
    EXPECT_EQ(noBam.name, "PathError");
    EXPECT_NE(noBam.message.find(missing.string()), std::string::npos) << noBam.message;

    const test::RaisedAlarm fasta = test::AlarmOf(
        [&] { CreateDataStore(bam_, "Barcodes 0--0", "d.xml", 0, InputFileType::FASTA, ""); });
    EXPECT_EQ(fasta.name, "FileFormatError");
    EXPECT_EQ(fasta.message, "Unsupported input type");
}

TEST_F(DataStoreTest, UnwritableDatastoreRaisesPathErrorAndHandsNothingOver) {
    // The parent directory does not exist, so the write fails and nothing is staged in the commit.
    const fs::path file = dir_ / "missing" / "run.json";
    Utility::FileCommit commit;
    const test::RaisedAlarm alarm =
        test::AlarmOf([&] { WriteDataStore(nlohmann::json::array(), file, commit); });
    EXPECT_EQ(alarm.name, "PathError");
    EXPECT_NE(alarm.message.find(file.string()), std::string::npos) << alarm.message;
    EXPECT_TRUE(commit.Empty());
}

}  // namespace
}  // namespace Veltra::Plexo
