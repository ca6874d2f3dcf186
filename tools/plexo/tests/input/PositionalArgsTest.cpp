/*
 * Tests ParsePositionalArgs, which checks the input, barcode and output paths and the optional
 * summary and unbarcoded-JSON paths, classifies the input and barcode files, and fills a
 * PositionalArgs. Each test writes small inputs into the fixture's directory and calls Parse with
 * an argument list and option strings. Outcomes are read from the returned flag, the filled
 * fields, captured log lines, or the alarm raised, compared by name and message. The input kind
 * comes from the read groups of a BAM file, the type of an XML dataset, the single path in a JSON
 * datastore, or the file name for FASTA and FASTQ.
 */
#include "input/PositionalArgs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ArgumentFiles.h"
#include "support/BamFileWriter.h"
#include "support/RecordBuilder.h"
#include "support/RunObservers.h"
#include "support/RunTestSupport.h"
#include "support/TestSupport.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using BAM::ReadGroupInfo;
using test::DataSetXml;
using test::kConsensusBam;
using test::kFailReadBam;

class PositionalArgsTest : public test::ArgumentFilesTest {
  protected:
    // This file writes neither in.bam nor barcodes.fasta, yet the tests treat both as existing,
    // and WriteBam is inherited: all three come from the base fixture set up here.
    PositionalArgsTest() : ArgumentFilesTest{"positional_args"} {}

    // Settings and result are rebuilt before each parse, so a test may call Parse repeatedly
    // without fields from an earlier parse leaking into the next. A false return with no alarm
    // means the input was rejected quietly, as for the empty dataset below.
    bool Parse(const std::vector<fs::path>& arguments,
               const std::vector<std::string>& options = {}) {
        settings_ = test::SettingsFor(options);
        result_ = PositionalArgs{};
        return ParsePositionalArgs(arguments, settings_, result_);
    }

    // Drops Parse's flag and returns whatever alarm it raised, which is empty when none was
    // raised.
    test::RaisedAlarm Refusal(const std::vector<fs::path>& arguments,
                              const std::vector<std::string>& options = {}) {
        return test::AlarmOf([&] { Parse(arguments, options); });
    }

    PlexoSettings settings_ = test::SettingsFor();
    PositionalArgs result_;
};

TEST_F(PositionalArgsTest, ReadsBamInputBarcodesAndOutput) {
    // A sixth argument, "x", does not stop parsing; the fourth and fifth become the summary and
    // unbarcoded-JSON paths.
    ASSERT_TRUE(Parse({"in.bam", "barcodes.fasta", "out.bam", "run.summary", "removed.json", "x"}));
    EXPECT_EQ(result_.inputPath, "in.bam");
    EXPECT_EQ(result_.inputFileType, InputFileType::CCS);
    // Barcodes read from a plain FASTA file report the ReferenceSet type.
    EXPECT_EQ(result_.barcodeSetType, BAM::DataSet::TypeEnum::ReferenceSet);
    ASSERT_EQ(result_.barcodes.size(), 2U);
    EXPECT_EQ(result_.barcodes[1].Name, "bcB");
    // One mask entry per barcode, all set.
    EXPECT_EQ(result_.barcodeMask, (std::vector<bool>{true, true}));
    EXPECT_EQ(result_.outputPath, "out.bam");
    EXPECT_EQ(result_.summaryPath, "run.summary");
    EXPECT_EQ(result_.unbarcodedJsonPath, "removed.json");
    EXPECT_FALSE(result_.segmentedReads);
}

TEST_F(PositionalArgsTest, RefusesBadArgumentsWithTheirAlarms) {
    // A valid datastore for the last case, whose only path is in.bam.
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
    // Empty strings mean the arguments are accepted. The summary cases show that the extension
    // check ignores case and reports the last extension in lower case: run.Summary.BAM is refused
    // as "bam", while a bare "summary" with no extension passes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const test::RaisedAlarm alarm = Refusal(c.arguments, c.options);
        EXPECT_EQ(alarm.name, c.name);
        EXPECT_EQ(alarm.message, c.message);
    }
}

TEST_F(PositionalArgsTest, OneUsedBarcodeCannotBeDifferentAtBothEnds) {
    // With bcB/IGNORE the set is still treated as a single barcode, so --different alone is
    // refused, and adding --same lets it parse.
    test::WriteFasta("one.fasta", {{"bcA", "ACGTACGTAA"}, {"bcB/IGNORE", "TTGGCCAATG"}});
    EXPECT_EQ(Refusal({"in.bam", "one.fasta", "out.bam"}, {"--different"}).message,
              "Cannot combine option --different (find different barcodes at both ends of "
              "sequence) and a single identified/provided barcode sequence!");
    EXPECT_TRUE(Parse({"in.bam", "one.fasta", "out.bam"}, {"--different", "--same"}));
}

TEST_F(PositionalArgsTest, DatastoreInputNamesTheFileToRead) {
    // Extra keys inside and outside the entry, and text after the JSON value, are tolerated.
    test::WriteText("store.json",
                    R"({"files": [{"path": "in.bam", "size": 4}], "other": 1} trailing text)");
    ASSERT_TRUE(Parse({"store.json", "barcodes.fasta", "out.bam"}));
    EXPECT_EQ(result_.inputPath, "in.bam");
    EXPECT_EQ(result_.inputFileType, InputFileType::CCS);

    // An object of one entry serves as well as an array of one.
    test::WriteText("store.json", R"({"files": {"only": {"path": "barcodes.fasta"}}})");
    ASSERT_TRUE(Parse({"store.json", "barcodes.fasta", "out.bam"}));
    // The input type follows the named file, not the datastore: a .fasta path gives FASTA.
    EXPECT_EQ(result_.inputPath, "barcodes.fasta");
    EXPECT_EQ(result_.inputFileType, InputFileType::FASTA);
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
    // JSON that does not resolve to exactly one files entry with a path is refused with a
    // JsonError carrying the "JSON Datastore: " prefix; empty top-level values all read as an
    // empty file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        test::WriteText("store.json", c.json);
        const test::RaisedAlarm alarm = Refusal({"store.json", "barcodes.fasta", "out.bam"});
        EXPECT_EQ(alarm.name, "JsonError");
        EXPECT_EQ(alarm.message, std::string{"JSON Datastore: "} + c.message);
    }
    // A non-string path and truncated JSON escape as nlohmann exceptions, not as alarms.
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
        // WriteBam replaces kind.bam on each round, and the log is captured after writing, so only
        // the parse's messages are counted.
        WriteBam("kind.bam", c.readGroups);
        test::CapturedLog log{Logging::LogLevel::INFO};
        ASSERT_TRUE(Parse({"kind.bam", "barcodes.fasta", "out.bam"}));
        const std::string text = log.Text();
        // A segmented CCS group turns per-read on; mixed read types stay CCS but warn; an unknown
        // read type, or no read group at all, falls back to SUBREADS.
        EXPECT_EQ(result_.inputFileType, c.type);
        EXPECT_EQ(result_.segmentedReads, c.perRead);
        // An empty expected text means the log is not checked for that case, not that it must be
        // empty.
        if (!c.log.empty()) {
            EXPECT_EQ(test::CountOf(text, c.log), 1U) << text;
        }
    }
}

TEST_F(PositionalArgsTest, FastaAndFastqInputAreTakenByName) {
    // The file is empty, so only its name decides: .fq.gz is FASTQ and upper-case .FA is FASTA.
    test::WriteText("reads.fq.gz", "");
    ASSERT_TRUE(Parse({"reads.fq.gz", "barcodes.fasta", "out.fasta"}));
    EXPECT_EQ(result_.inputFileType, InputFileType::FASTQ);
    test::WriteText("reads.FA", "");
    ASSERT_TRUE(Parse({"reads.FA", "barcodes.fasta", "out.fasta"}));
    EXPECT_EQ(result_.inputFileType, InputFileType::FASTA);
}

TEST_F(PositionalArgsTest, LogsSharedPrefixAndVariableLength) {
    // ACGTAAC and ACGTCCAT share ACGT, a prefix of length 4, and differ in length, 7 against 8, so
    // the barcode region is variable.
    test::WriteFasta("prefixed.fasta", {{"a", "ACGTAAC"}, {"b", "ACGTCCAT"}});
    test::CapturedLog log{Logging::LogLevel::INFO};
    // With both window options set, each one logs its own note about the detected prefix.
    ASSERT_TRUE(Parse({"in.bam", "prefixed.fasta", "out.bam"},
                      {"--window-size", "5", "--window-size-multi", "2"}));
    const std::string text = log.Text();
    EXPECT_EQ(result_.sharedPrefixLength, 4);
    EXPECT_TRUE(result_.variableBarcodeRegionLength);
    for (const char* line :
         {"Option --window-size-bp has been set and a shared prefix has been detected of length 4! "
          "No need for manual override!",
          "Option --window-size-mult has been set and a shared prefix has been detected of length "
          "4! No need for manual override!",
          "Detected variable barcode length"}) {
        EXPECT_EQ(test::CountOf(text, line), 1U) << line << "\n" << text;
    }
}

TEST_F(PositionalArgsTest, ClassifiesDatasetInputByItsType) {
    test::WriteText("movie.consensusreadset.xml",
                    DataSetXml("ConsensusReadSet", {{kConsensusBam, "in.bam"}}));
    ASSERT_TRUE(Parse({"movie.consensusreadset.xml", "barcodes.fasta", "out.bam"}));
    EXPECT_EQ(result_.inputFileType, InputFileType::CCS);

    test::WriteText("movie.subreadset.xml",
                    DataSetXml("SubreadSet", {{"Veltra.SubreadFile.SubreadBamFile", "in.bam"}}));
    ASSERT_TRUE(Parse({"movie.subreadset.xml", "barcodes.fasta", "out.bam"}));
    EXPECT_EQ(result_.inputFileType, InputFileType::SUBREADS);

    test::WriteText("empty.consensusreadset.xml", DataSetXml("ConsensusReadSet", {}));
    // A consensus set with no resources is refused by returning false, without an alarm.
    EXPECT_FALSE(Parse({"empty.consensusreadset.xml", "barcodes.fasta", "out.bam"}));

    // Segmented read groups are detected through a dataset's BAM file as well.
    WriteBam("segments.bam", {ReadGroupInfo{"m1", "CCS"}.MakeSegment()});
    test::WriteText("segments.consensusreadset.xml",
                    DataSetXml("ConsensusReadSet", {{kConsensusBam, "segments.bam"}}));
    ASSERT_TRUE(Parse({"segments.consensusreadset.xml", "barcodes.fasta", "out.bam"}));
    EXPECT_TRUE(result_.segmentedReads);

    test::WriteText("ref.xml",
                    DataSetXml("ReferenceSet",
                               {{"Veltra.ReferenceFile.ReferenceFastaFile", "barcodes.fasta"}}));
    const test::RaisedAlarm alarm = Refusal({"ref.xml", "barcodes.fasta", "out.bam"});
    EXPECT_EQ(alarm.name, "FileFormatError");
    EXPECT_EQ(alarm.message, R"(Unsupported input data file "ref.xml" of type ReferenceSet)");
}

TEST_F(PositionalArgsTest, FailReadsOnlyNeedsExactlyOneFailReadResource) {
    // Writes the consensus set with failReadFiles supplemental fail-read resources, named
    // fail0.bam upward.
    const auto write = [](int failReadFiles) {
        std::vector<std::pair<std::string, std::string>> supplemental;
        for (int k = 0; k < failReadFiles; ++k) {
            supplemental.emplace_back(kFailReadBam, "fail" + std::to_string(k) + ".bam");
        }
        test::WriteText("movie.consensusreadset.xml",
                        DataSetXml("ConsensusReadSet", {{kConsensusBam, "in.bam"}}, supplemental));
    };
    const std::vector<fs::path> arguments{"movie.consensusreadset.xml", "barcodes.fasta",
                                          "out.bam"};
    // With --fail-reads-only, no fail-read resource returns false, one parses, and two raise an
    // alarm.
    write(0);
    EXPECT_FALSE(Parse(arguments, {"--fail-reads-only"}));
    write(1);
    EXPECT_TRUE(Parse(arguments, {"--fail-reads-only"}));
    write(2);
    const test::RaisedAlarm alarm = Refusal(arguments, {"--fail-reads-only"});
    EXPECT_EQ(alarm.name, "FileFormatError");
    EXPECT_EQ(
        alarm.message,
        R"(Multiple FailReadBamFile resources found in dataset: "movie.consensusreadset.xml")");
}

TEST_F(PositionalArgsTest, BarcodesComeFromFastaOrABarcodeSet) {
    test::WriteFasta("more.fasta", {{"bcC", "GGGTTTCCCA"}});
    // The resources are read in order and concatenated: the two barcodes of barcodes.fasta, then
    // bcC at index 2.
    test::WriteText(
        "bc.barcodeset.xml",
        DataSetXml("BarcodeSet", {{"Veltra.BarcodeFile.BarcodeFastaFile", "barcodes.fasta"},
                                  {"Veltra.BarcodeFile.BarcodeFastaFile", "more.fasta"}}));
    ASSERT_TRUE(Parse({"in.bam", "bc.barcodeset.xml", "out.bam"}));
    EXPECT_EQ(result_.barcodeSetType, BAM::DataSet::TypeEnum::BarcodeSet);
    ASSERT_EQ(result_.barcodes.size(), 3U);
    EXPECT_EQ(result_.barcodes[2].Name, "bcC");

    test::WriteText("bc.subreadset.xml",
                    DataSetXml("SubreadSet", {{"Veltra.SubreadFile.SubreadBamFile", "in.bam"}}));
    // A SubreadSet in the barcode position is refused, and the message names its type.
    const test::RaisedAlarm alarm = Refusal({"in.bam", "bc.subreadset.xml", "out.bam"});
    EXPECT_EQ(alarm.name, "FileFormatError");
    EXPECT_EQ(alarm.message,
              R"(Unsupported barcode input file "bc.subreadset.xml" of type SubreadSet)");
}

}  // namespace
}  // namespace Veltra::Plexo
