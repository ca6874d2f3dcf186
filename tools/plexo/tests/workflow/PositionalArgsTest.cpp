/*
 * Tests of ParsePositionalArgs, each run inside a fresh test directory that the fixture makes the
 * working directory and fills with in.bam (a header with one CCS read group, no records) and a
 * two-barcode FASTA. Every check goes through Parse, which rebuilds the settings from the given
 * options and clears the previous result before parsing, so one test can parse several times
 * without carrying state over. Refused runs are seen through Refusal, which turns the alarm thrown
 * into its name and message and gives empty fields when parsing succeeds. Other checks read the
 * filled PositionalArgs, the settings it adjusts, the captured log, or the sorted listing of the
 * directory.
 */
#include "workflow/PositionalArgs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/BamFileWriter.h"
#include "support/RunObservers.h"
#include "support/RecordBuilder.h"
#include "support/RunTestSupport.h"
#include "support/TestSupport.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using BAM::ReadGroupInfo;

// Runs in a fresh directory holding in.bam (one CCS read group) and barcodes.fasta (two
// barcodes).
class PositionalArgsTest : public ::testing::Test {
  protected:
    // The body runs after the members are built, so cwd_ already points into the test directory
    // and these files land there.
    PositionalArgsTest() {
        WriteBam("in.bam", {ReadGroupInfo{"m1", "CCS"}});
        test::WriteFasta("barcodes.fasta", {{"bcA", "ACGTACGTAA"}, {"bcB", "TTGGCCAATG"}});
    }

    // Only the header matters here: the input is classified by its read groups, so the file is
    // written with no records.
    static void WriteBam(const fs::path& path, const std::vector<ReadGroupInfo>& readGroups) {
        BAM::test::WriteBamFile(path, BAM::test::HeaderWith(readGroups), {});
    }

    // Settings and result are replaced on every call, so a PerRead switched on or a path filled by
    // an earlier call cannot leak into the next one. Alarms are not caught here; they leave as
    // exceptions.
    bool Parse(const std::vector<fs::path>& arguments,
               const std::vector<std::string>& options = {}) {
        settings_ = test::SettingsFor(options);
        result_ = PositionalArgs{};
        return ParsePositionalArgs(arguments, settings_, result_);
    }

    test::RaisedAlarm Refusal(const std::vector<fs::path>& arguments,
                              const std::vector<std::string>& options = {}) {
        // Only AlarmException is turned into a result; JSON library exceptions pass through, which
        // is why the datastore test calls Parse directly for those.
        return test::AlarmOf([&] { Parse(arguments, options); });
    }

    // Names of the files in the working directory.
    static std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator{"."}) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator gives no fixed order, so the names are sorted to make
        // before-and-after lists comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared before cwd_ so the directory exists when cwd_ switches into it; destruction runs in
    // reverse, so the previous working directory is restored before dir_ goes.
    TestSupport::TestDirectory dir_{"positional_args"};
    test::WorkingDirectory cwd_{dir_.Path()};
    PlexoSettings settings_ = test::SettingsFor();
    PositionalArgs result_;
};

TEST_F(PositionalArgsTest, ReadsBamInputBarcodesAndOutput) {
    // Arguments beyond the third are optional: the fourth is the summary path and the fifth the
    // unbarcoded JSON path. The sixth, "x", does not make the call fail. A FASTA barcode file
    // yields a ReferenceSet with every barcode marked as used.
    ASSERT_TRUE(Parse({"in.bam", "barcodes.fasta", "out.bam", "run.summary", "removed.json", "x"}));
    EXPECT_EQ(result_.inputPath, "in.bam");
    EXPECT_EQ(result_.inputFileType, InputFileType::CCS);
    EXPECT_EQ(result_.barcodeSetType, "ReferenceSet");
    ASSERT_EQ(result_.barcodes.size(), 2U);
    EXPECT_EQ(result_.barcodes[1].Name, "bcB");
    EXPECT_EQ(result_.barcodeMask, (std::vector<bool>{true, true}));
    EXPECT_EQ(result_.outputPath, "out.bam");
    EXPECT_EQ(result_.summaryPath, "run.summary");
    EXPECT_EQ(result_.unbarcodedJsonPath, "removed.json");
    EXPECT_FALSE(settings_.PerRead);
}

TEST_F(PositionalArgsTest, RefusesBadArgumentsWithTheirAlarms) {
    // Written so the last case, a datastore naming in.bam, is accepted. Cases with empty name and
    // message expect no alarm at all: a summary name without an extension is accepted. The
    // "run.Summary.BAM" case shows the extension is matched regardless of case and reported in
    // lower case.
    test::WriteText("store.json", R"({"files": [{"path": "in.bam"}]})");
    const struct {
        std::vector<fs::path> arguments;
        std::vector<std::string> options;
        std::string name;
        std::string message;
    } cases[] = {
        {{"in.bam", "barcodes.fasta"},
         {},
         "CommandLineArgsError",
         "Please provide all three arguments: input barcodes output"},
        {{"x.bam", "barcodes.fasta", "out.bam"},
         {},
         "FileNotFoundError",
         R"(Input data file does not exist: "x.bam")"},
        {{"in.bam", "p", "out.bam"},
         {},
         "FileNotFoundError",
         R"(Input barcode file does not exist: "p")"},
        {{"in.bam", "barcodes.fasta", "out.json"},
         {"--split"},
         "CommandLineArgsError",
         "JSON output has to be combined with --split-bam-named!"},
        {{"in.bam", "barcodes.fasta", "out.bam", "run.Summary.BAM"},
         {},
         "FileFormatError",
         R"(File extension "bam" is not allowed for summary file. Try .summary or .txt)"},
        {{"in.bam", "barcodes.fasta", "out.bam", "summary"}, {}, "", ""},
        {{"store.json", "barcodes.fasta", "out.bam"}, {}, "", ""},
    };
    // The two accepted cases trace an empty message; the argument lists tell them apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const test::RaisedAlarm alarm = Refusal(c.arguments, c.options);
        EXPECT_EQ(alarm.name, c.name);
        EXPECT_EQ(alarm.message, c.message);
    }
}

TEST_F(PositionalArgsTest, OneUsedBarcodeCannotBeDifferentAtBothEnds) {
    // The "/IGNORE" entry leaves a single barcode in use. --different alone is refused for it,
    // while the same files pass once --same is also given.
    test::WriteFasta("one.fasta", {{"bcA", "ACGTACGTAA"}, {"bcB/IGNORE", "TTGGCCAATG"}});
    EXPECT_EQ(Refusal({"in.bam", "one.fasta", "out.bam"}, {"--different"}).message,
              "Cannot combine option --different (find different barcodes at both ends of "
              "sequence) and a single identified/provided barcode sequence!");
    EXPECT_TRUE(Parse({"in.bam", "one.fasta", "out.bam"}, {"--different", "--same"}));
}

TEST_F(PositionalArgsTest, DatastoreInputNamesTheFileToRead) {
    // Members other than "files", the entry's other fields and text after the closing brace are
    // all ignored; the entry's path becomes the input and is then classified like a direct BAM
    // argument.
    test::WriteText("store.json",
                    R"({"files": [{"path": "in.bam", "size": 4}], "other": 1} trailing text)");
    ASSERT_TRUE(Parse({"store.json", "barcodes.fasta", "out.bam"}));
    EXPECT_EQ(result_.inputPath, "in.bam");
    EXPECT_EQ(result_.inputFileType, InputFileType::CCS);
}

TEST_F(PositionalArgsTest, RefusesDatastoresWithoutExactlyOnePath) {
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {"{}", "Empty file!"},
        {"null", "Empty file!"},
        {"[]", "Empty file!"},
        {"[1]", "Could not find files element!"},
        {R"({"file": []})", "Could not find files element!"},
        {R"({"files": []})", "files element is empty!"},
        {R"({"files": {}})", "files element is empty!"},
        {R"({"files": null})", "files element is empty!"},
        {R"({"files": [{"path": "a"}, {"path": "b"}]})",
         "files element contains more than ONE entry!"},
        {R"({"files": {"a": {"path": "a"}, "b": {}}})",
         "files element contains more than ONE entry!"},
        {R"({"files": [{"name": "in.bam"}]})", "Could not find path element!"},
        {R"({"files": "in.bam"})", "Could not find path element!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        test::WriteText("store.json", c.json);
        const test::RaisedAlarm alarm = Refusal({"store.json", "barcodes.fasta", "out.bam"});
        EXPECT_EQ(alarm.name, "JsonError");
        EXPECT_EQ(alarm.message, std::string{"JSON Datastore: "} + c.message);
    }
    // A non-string path and truncated JSON do not raise alarms: nlohmann's type_error and
    // parse_error escape from Parse.
    test::WriteText("store.json", R"({"files": [{"path": 3}]})");
    EXPECT_THROW(Parse({"store.json", "barcodes.fasta", "out.bam"}), nlohmann::json::type_error);
    test::WriteText("store.json", R"({"files": [)");
    EXPECT_THROW(Parse({"store.json", "barcodes.fasta", "out.bam"}), nlohmann::json::parse_error);
}

TEST_F(PositionalArgsTest, ClassifiesBamInputByItsReadGroups) {
    const struct {
        std::vector<ReadGroupInfo> readGroups;
        InputFileType type;
        bool perRead;
        std::string log;
    } cases[] = {
        {{ReadGroupInfo{"m1", "CCS"}.MakeSegment()},
         InputFileType::CCS,
         true,
         "Auto detected Brinto Segmented reads, turning on --per-read option."},
        {{ReadGroupInfo{"m1", "CCS"}, ReadGroupInfo{"m2", "SUBREAD"}},
         InputFileType::CCS,
         false,
         "Do not mix and match different read types. Detected read groups with different read "
         "types. Will generate SubreadSets!"},
        {{ReadGroupInfo{"m1", "SUBREAD"}}, InputFileType::SUBREADS, false, ""},
        {{ReadGroupInfo{"m1", "TRANSCRIPT"}},
         InputFileType::SUBREADS,
         false,
         "Unknown read type 'TRANSCRIPT', will generate use SubreadSets!"},
        {{},
         InputFileType::SUBREADS,
         false,
         "Unknown read type '', will generate use SubreadSets!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        WriteBam("kind.bam", c.readGroups);
        // Captured at INFO so the informational detection line is included; a new capture per case
        // keeps each case's text separate.
        test::CapturedLog log{Logging::LogLevel::INFO};
        ASSERT_TRUE(Parse({"kind.bam", "barcodes.fasta", "out.bam"}));
        const std::string text = log.Text();
        EXPECT_EQ(result_.inputFileType, c.type);
        EXPECT_EQ(settings_.PerRead, c.perRead);
        if (!c.log.empty()) {
            EXPECT_EQ(test::CountOf(text, c.log), 1U) << text;
        }
    }
}

TEST_F(PositionalArgsTest, FastaAndFastqInputAreTakenByName) {
    // Empty files are enough: the type comes from the name alone, with ".fq.gz" read as FASTQ and
    // an upper-case ".FA" as FASTA.
    test::WriteText("reads.fq.gz", "");
    ASSERT_TRUE(Parse({"reads.fq.gz", "barcodes.fasta", "out.fasta"}));
    EXPECT_EQ(result_.inputFileType, InputFileType::FASTQ);
    test::WriteText("reads.FA", "");
    ASSERT_TRUE(Parse({"reads.FA", "barcodes.fasta", "out.fasta"}));
    EXPECT_EQ(result_.inputFileType, InputFileType::FASTA);
}

TEST_F(PositionalArgsTest, LogsSharedPrefixAndVariableLength) {
    // "ACGTAAC" and "ACGTCCAT" share the prefix "ACGT", giving length 4, and their lengths of 7
    // and 8 differ, so the barcode region is variable. Both window options are set so that each
    // override notice is expected exactly once.
    test::WriteFasta("prefixed.fasta", {{"a", "ACGTAAC"}, {"b", "ACGTCCAT"}});
    test::CapturedLog log{Logging::LogLevel::INFO};
    ASSERT_TRUE(Parse({"in.bam", "prefixed.fasta", "out.bam"},
                      {"--window-size", "5", "--window-size-multi", "2"}));
    const std::string text = log.Text();
    EXPECT_EQ(settings_.SharedPrefixLength, 4);
    EXPECT_TRUE(settings_.VariableBarcodeRegionLength);
    for (const char* line :
         {"Option --window-size-bp has been set and a shared prefix has been detected of length 4! "
          "No need for manual override!",
          "Option --window-size-mult has been set and a shared prefix has been detected of length "
          "4! No need for manual override!",
          "Detected variable barcode length"}) {
        EXPECT_EQ(test::CountOf(text, line), 1U) << line << "\n" << text;
    }
}

TEST_F(PositionalArgsTest, NeverWritesOverAnInputOrTwiceToOneFile) {
    // run.json names run.bam, giving a datastore input for the split case below. The listing is
    // taken after these writes, so every refusal must leave exactly these files.
    test::WriteText("run.json", R"({"files": [{"path": "run.bam"}]})");
    WriteBam("run.bam", {ReadGroupInfo{"m1", "CCS"}});
    const std::vector<std::string> before = Files();
    const struct {
        std::vector<fs::path> arguments;
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"./in.bam", "barcodes.fasta", "in.bam"},
         {},
         "Input and output files are pointing to the same file. Aborting."},
        {{"in.bam", "barcodes.fasta", (fs::current_path() / "in.bam")},
         {},
         "Input and output files are pointing to the same file. Aborting."},
        // The unbarcoded BAM of a split run would be the input.
        {{"in.bam", "barcodes.fasta", "out.bam"},
         {"--split", "--store-unbarcoded", "--unbarcoded-file-bam", "sub/../in.bam"},
         "Input and output files are pointing to the same file. Aborting."},
        {{"in.bam", "barcodes.fasta", "barcodes.fasta"},
         {},
         "Barcode and output files are pointing to the same file. Aborting."},
        {{"in.bam", "barcodes.fasta", "out.bam"},
         {"--report-file-name", "./barcodes.fasta"},
         "Barcode and output files are pointing to the same file. Aborting."},
        // The datastore of the split run is the datastore it reads.
        {{"run.json", "barcodes.fasta", "run.bam"},
         {"--split"},
         "Input and output files are pointing to the same file. Aborting."},
        {{"in.bam", "barcodes.fasta", "out.bam", "out.plexo.counts"},
         {},
         R"(Output files are pointing to the same file: "out.plexo.counts". Aborting.)"},
        {{"in.bam", "barcodes.fasta", "out.bam"},
         {"--fastq", "--bam", "x.bam", "--counts-file-name", "x.fastq.gz"},
         R"(Output files are pointing to the same file: "x.fastq.gz". Aborting.)"},
    };
    for (const auto& c : cases) {
        // The output argument is traced as well, since several cases share a message.
        SCOPED_TRACE(c.arguments[2].string() + " " + c.message);
        const test::RaisedAlarm alarm = Refusal(c.arguments, c.options);
        EXPECT_EQ(alarm.name, "CommandLineArgsError");
        EXPECT_EQ(alarm.message, c.message);
        EXPECT_EQ(Files(), before);
    }
    // Splitting into pair files beside the input is fine.
    EXPECT_TRUE(Parse({"in.bam", "barcodes.fasta", "in.bam"}, {"--split"}));
}

}  // namespace
}  // namespace Veltra::Plexo
