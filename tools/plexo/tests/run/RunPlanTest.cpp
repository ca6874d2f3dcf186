// The run's plan: every output name settled once, claimed against every file the run reads.
#include "run/RunPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ArgumentFiles.h"
#include "support/BamFileWriter.h"
#include "support/RecordBuilder.h"
#include "support/RunTestSupport.h"
#include "support/TestSupport.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using BAM::ReadGroupInfo;
using test::DataSetXml;
using test::kConsensusBam;
using test::kFailReadBam;

// Each test plans a run in its own directory through the same path the tool takes: settings built
// from the options, positional arguments parsed, then MakeRunPlan. A refused plan is observed
// through the alarm it raises, which Refusal captures and returns for the test to check by name
// and message.
class RunPlanTest : public test::ArgumentFilesTest {
  protected:
    RunPlanTest() : ArgumentFilesTest{"run_plan"} {}

    RunPlan Plan(const std::vector<fs::path>& arguments,
                 const std::vector<std::string>& options = {}) {
        // Kept in a member rather than a local, so a test can check after planning that the
        // settings still hold only what the user gave.
        settings_ = test::SettingsFor(options);
        PositionalArgs args;
        // A false return leaves nothing to plan; the throw stops the test there instead of
        // planning from empty arguments.
        if (!ParsePositionalArgs(arguments, settings_, args)) {
            throw std::runtime_error{"nothing to read"};
        }
        // The parsed arguments are moved because the plan takes them over; they are not used again
        // here.
        return MakeRunPlan(settings_, std::move(args));
    }

    test::RaisedAlarm Refusal(const std::vector<fs::path>& arguments,
                              const std::vector<std::string>& options = {}) {
        return test::AlarmOf([&] { Plan(arguments, options); });
    }

    PlexoSettings settings_ = test::SettingsFor();
};

TEST_F(RunPlanTest, SettlesEveryNameOnceFromArgumentsOptionsAndDefaults) {
    // Built from the same options as the plan, so the counts name left in settings_ can be
    // compared with what the user gave.
    const PlexoSettings given = test::SettingsFor({"--counts-file-name", "my.counts"});
    const RunPlan plan =
        Plan({"in.bam", "barcodes.fasta", "out.bam", "run.summary", "removed.json"},
             {"--counts-file-name", "my.counts"});
    // The prefix is the output name without its extension: "out.bam" gives "out", and the report
    // name defaults to that prefix plus ".plexo.report".
    EXPECT_EQ(plan.output.prefix, "out");
    EXPECT_EQ(plan.files.summary, "run.summary");
    EXPECT_EQ(plan.files.unbarcodedJson, "removed.json");
    EXPECT_EQ(plan.files.counts, "my.counts");
    EXPECT_EQ(plan.files.report, "out.plexo.report");
    EXPECT_EQ(plan.files.bam, "out.bam");
    ASSERT_EQ(plan.bamFiles.size(), 1U);
    EXPECT_EQ(plan.bamFiles.front().filename(), "in.bam");
    // Only the length of the barcode hash is checked, 32 characters, not its value.
    EXPECT_EQ(plan.barcodeHash.size(), 32U);
    // The settings keep what the user gave: the plan holds the names.
    EXPECT_TRUE(settings_.SummaryFileName.empty());
    EXPECT_TRUE(settings_.ReportFileName.empty());
    EXPECT_EQ(settings_.CountsFileName, given.CountsFileName);
}

// The summary and removed-reads names may come from a positional argument or from an option, but
// not from both; the removed-reads name must end in ".json", and the case matters, so
// "removed.JSON" is refused as well.
TEST_F(RunPlanTest, RefusesFileNamesGivenTwiceOrOfTheWrongKind) {
    const struct {
        std::vector<fs::path> arguments;
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"in.bam", "barcodes.fasta", "out.bam", "a.summary"},
         {"--summary-file-name", "b.summary"},
         "Cannot specify summary file name via arg and --summary-file-name!"},
        {{"in.bam", "barcodes.fasta", "out.bam", "a.summary", "r.json"},
         {"--unbarcoded-file-json", "s.json"},
         "Cannot specify removed file name via arg and --removed-file-name!"},
        {{"in.bam", "barcodes.fasta", "out.bam", "a.summary", "removed.txt"},
         {},
         "File type of --removed-file-name must be a json file!"},
        {{"in.bam", "barcodes.fasta", "out.bam"},
         {"--unbarcoded-file-json", "removed.JSON"},
         "File type of --removed-file-name must be a json file!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const test::RaisedAlarm alarm = Refusal(c.arguments, c.options);
        EXPECT_EQ(alarm.name, "CommandLineArgsError");
        EXPECT_EQ(alarm.message, c.message);
    }
    // An output extension the tool does not know is refused before anything is read.
    EXPECT_EQ(Refusal({"in.bam", "barcodes.fasta", "out.txt"}).message,
              "Unknown file extension for output file: out.txt");
    // A BAM whose only read group is of type SUBREAD cannot be planned into FASTA output.
    WriteBam("sub.bam", {ReadGroupInfo{"m1", "SUBREAD"}});
    EXPECT_EQ(Refusal({"sub.bam", "barcodes.fasta", "out.fasta"}).message,
              "Unsupported combination of subreads BAM input and FASTA output.");
}

// With --fail-reads-only the plan reads only the dataset's fail-read BAM, so in.bam is never
// opened.
TEST_F(RunPlanTest, AFailReadResourceWhoseFileIsMissingReadsNothing) {
    WriteBam("fail.bam", {ReadGroupInfo{"m1", "CCS"}});
    test::WriteText(
        "with.consensusreadset.xml",
        DataSetXml("ConsensusReadSet", {{kConsensusBam, "in.bam"}}, {{kFailReadBam, "fail.bam"}}));
    test::WriteText(
        "missing.consensusreadset.xml",
        DataSetXml("ConsensusReadSet", {{kConsensusBam, "in.bam"}}, {{kFailReadBam, "gone.bam"}}));
    const RunPlan plan =
        Plan({"with.consensusreadset.xml", "barcodes.fasta", "out.bam"}, {"--fail-reads-only"});
    ASSERT_EQ(plan.bamFiles.size(), 1U);
    EXPECT_EQ(plan.bamFiles.front().filename(), "fail.bam");

    // When the fail-read file the dataset lists is absent, no BAM is left to read, and the refusal
    // names the dataset rather than the missing file.
    const test::RaisedAlarm alarm = Refusal(
        {"missing.consensusreadset.xml", "barcodes.fasta", "out.bam"}, {"--fail-reads-only"});
    EXPECT_EQ(alarm.name, "FileFormatError");
    EXPECT_EQ(alarm.message, R"(No BAM files available for: "missing.consensusreadset.xml")");
}

// Every case reaches an input through a different spelling, "./in.bam", an absolute path or
// "sub/../in.bam", so the check compares the files the names resolve to, not the strings.
TEST_F(RunPlanTest, NeverWritesOverAnInputOrTwiceToOneFile) {
    test::WriteText("run.json", R"({"files": [{"path": "run.bam"}]})");
    WriteBam("run.bam", {ReadGroupInfo{"m1", "CCS"}});
    // Taken after the inputs are written, so each refusal can be shown to leave the directory as
    // it was.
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
    // The third argument, the output, goes into the trace so a failing case can be told apart from
    // the others that share its message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[2].string() + " " + c.message);
        const test::RaisedAlarm alarm = Refusal(c.arguments, c.options);
        EXPECT_EQ(alarm.name, "CommandLineArgsError");
        EXPECT_EQ(alarm.message, c.message);
        // A refused plan must create nothing, not even an empty output or a report.
        EXPECT_EQ(Files(), before);
    }
    // Splitting into pair files beside the input is fine.
    EXPECT_NO_THROW(Plan({"in.bam", "barcodes.fasta", "in.bam"}, {"--split"}));

    // A FASTA file a barcode set lists is as safe from the outputs as the set itself.
    test::WriteFasta("more.fasta", {{"bcC", "GGGTTTCCCA"}});
    // The barcode set lists two FASTA files, and the second one must be protected from being
    // overwritten just as the set document itself is.
    test::WriteText(
        "bc.barcodeset.xml",
        DataSetXml("BarcodeSet", {{"Veltra.BarcodeFile.BarcodeFastaFile", "barcodes.fasta"},
                                  {"Veltra.BarcodeFile.BarcodeFastaFile", "more.fasta"}}));
    // The FASTA file is reached only through the set, yet naming it as the output is refused.
    EXPECT_EQ(Refusal({"in.bam", "bc.barcodeset.xml", "more.fasta"}).message,
              "Barcode and output files are pointing to the same file. Aborting.");
    // The same protection applies when the listed FASTA file is given as the report name instead
    // of the output.
    EXPECT_EQ(
        Refusal({"in.bam", "bc.barcodeset.xml", "out.bam"}, {"--report-file-name", "more.fasta"})
            .message,
        "Barcode and output files are pointing to the same file. Aborting.");
}

// Each output here lands on a file the dataset lists: its consensus BAM, that BAM's index or its
// fail-read BAM. Under --split the parent document would be written to the input document's own
// name.
TEST_F(RunPlanTest, NeverWritesOverTheFilesADatasetLists) {
    test::WriteText(
        "movie.consensusreadset.xml",
        DataSetXml("ConsensusReadSet", {{kConsensusBam, "in.bam"}}, {{kFailReadBam, "fail.bam"}}));
    const std::vector<std::string> before = Files();
    const struct {
        std::vector<fs::path> arguments;
        std::vector<std::string> options;
    } cases[] = {
        // The parent document of the split run is the input document.
        {{"movie.consensusreadset.xml", "barcodes.fasta", "movie.bam"}, {"--split"}},
        {{"movie.consensusreadset.xml", "barcodes.fasta", "./in.bam"}, {}},
        {{"movie.consensusreadset.xml", "barcodes.fasta", "out.bam"}, {"--bam", "in.bam"}},
        {{"movie.consensusreadset.xml", "barcodes.fasta", "out.bam"},
         {"--counts-file-name", "in.bam.vxi"}},
        {{"movie.consensusreadset.xml", "barcodes.fasta", "out.bam"},
         {"--report-file-name", "fail.bam"}},
    };
    // Every case ends with the same message, so only the alarm's name and the unchanged directory
    // tell a correct refusal from an accidental one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[2].string());
        const test::RaisedAlarm alarm = Refusal(c.arguments, c.options);
        EXPECT_EQ(alarm.name, "CommandLineArgsError");
        EXPECT_EQ(alarm.message, "Input and output files are pointing to the same file. Aborting.");
        EXPECT_EQ(Files(), before);
    }
}

}  // namespace
}  // namespace Veltra::Plexo
