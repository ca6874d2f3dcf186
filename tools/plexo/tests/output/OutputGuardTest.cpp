/*
 * Tests that OutputGuard refuses an output path that reaches a protected input, the barcode file
 * or an output it has already claimed, each refusal being a CommandLineArgsError with its own
 * message. FirstClash claims a list of outputs in order and reports the alarm. The tests plan the
 * fixed outputs of a run the way a run does, with ParseOutputName, GivenFileNames,
 * ApplyDefaultFileNames and then FixedOutputs, and claim them against the guard. Paths are
 * compared in weakly canonical form, so symlinks, "." and ".." and relative paths through a
 * directory that does not exist all reach the same file.
 */
#include "output/OutputGuard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "output/OutputNaming.h"
#include "support/RunTestSupport.h"
#include "support/TestSupport.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;

// The message of the first clash of 'outputs' with the protected files, "" when none.
std::string FirstClash(OutputGuard& guard, const std::vector<fs::path>& outputs) {
    // The claims run in order inside one alarm capture, so the message returned is that of the
    // first claim that raised.
    const test::RaisedAlarm alarm = test::AlarmOf([&] {
        for (const fs::path& output : outputs) {
            guard.Claim(output);
        }
    });
    // An empty name means no claim raised; any alarm that is raised must be a command line error
    // and not some other kind.
    if (!alarm.name.empty()) {
        EXPECT_EQ(alarm.name, "CommandLineArgsError");
    }
    return alarm.message;
}

// With --split and a .bam name no movie.bam is planned, but the parent document
// movie.consensusreadset.xml is, and that is also the name of the protected input.
TEST(OutputGuardTest, ASplitRunNeverWritesItsParentDocumentOverTheInput) {
    const PlexoSettings settings = test::SettingsFor({"--split"});
    const OutputName output = ParseOutputName("movie.bam");
    RunFileNames names = GivenFileNames(settings);
    ApplyDefaultFileNames(names, settings, output.prefix);
    const std::vector<fs::path> planned = FixedOutputs(settings, names, output, InputFileType::CCS);
    EXPECT_EQ(planned, (std::vector<fs::path>{"movie.consensusreadset.xml", "movie.json",
                                              "movie.plexo.summary", "movie.plexo.counts",
                                              "movie.plexo.report"}));

    OutputGuard guard;
    // The dataset XML is the first planned output, so the input message is reported before the
    // barcode file is ever checked.
    guard.ProtectInput("movie.consensusreadset.xml");
    guard.ProtectInput("movie.ccs.bam");
    guard.ProtectBarcodeFile("bc.fasta");
    EXPECT_EQ(FirstClash(guard, planned),
              "Input and output files are pointing to the same file. Aborting.");
}

TEST(OutputGuardTest, ComparesWeaklyCanonicalPaths) {
    TestSupport::TestDirectory dir{"output_guard"};
    fs::create_directory(dir / "data");
    // The symlink gives a second directory name through which outputs reach the files in data.
    fs::create_directory_symlink(dir / "data", dir / "link");
    test::WriteText(dir / "data" / "in.bam", "");

    OutputGuard guard;
    guard.ProtectInput(dir / "data" / "in.bam");
    // bc.fasta is never created, yet a path to it through the link still clashes, since weak
    // canonical form resolves the part of the path that exists.
    guard.ProtectBarcodeFile(dir / "data" / "bc.fasta");
    const struct {
        fs::path output;
        std::string message;
    } cases[] = {
        {dir / "link" / "in.bam",
         "Input and output files are pointing to the same file. Aborting."},
        {dir / "data" / "x" / ".." / "in.bam",
         "Input and output files are pointing to the same file. Aborting."},
        {dir / "link" / "." / "bc.fasta",
         "Barcode and output files are pointing to the same file. Aborting."},
        {dir / "data" / "out.bam", ""},
        // Relative, through a directory that does not exist.
        {fs::relative(dir / "missing" / ".." / "data" / "in.bam"),
         "Input and output files are pointing to the same file. Aborting."},
    };
    // Every case is claimed on the same guard, so the out.bam case that passes leaves out.bam
    // claimed for the check that follows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.string());
        EXPECT_EQ(FirstClash(guard, {c.output}), c.message);
    }
    // out.bam is claimed now; a second claim through the link is a clash.
    EXPECT_EQ(FirstClash(guard, {dir / "link" / "out.bam"}),
              "Output files are pointing to the same file: \"" +
                  (dir / "link" / "out.bam").string() + "\". Aborting.");
}

// Worked cases: subreads with --fastq give the BAM, its .vxi index, the FASTQ beside it and a
// subreadset document; --no-reports keeps the summary but drops counts and report; --dump-clips
// adds the clips file.
TEST(OutputGuardTest, FixedOutputsFollowTheOptions) {
    using Paths = std::vector<fs::path>;
    const auto planned = [](const std::vector<std::string>& options, const std::string& argument,
                            InputFileType input) {
        const PlexoSettings settings = test::SettingsFor(options);
        const OutputName output = ParseOutputName(argument);
        RunFileNames names = GivenFileNames(settings);
        ApplyDefaultFileNames(names, settings, output.prefix);
        return FixedOutputs(settings, names, output, input);
    };
    EXPECT_EQ(
        planned({"--fastq", "--dump-clips", "--no-reports"}, "o.bam", InputFileType::SUBREADS),
        (Paths{"o.bam", "o.bam.vxi", "o.fastq.gz", "o.subreadset.xml", "o.plexo.summary",
               "o.plexo.clips"}));
    // A FASTQ input with an .fq output plans neither an index, a dataset document nor a datastore,
    // only the unbarcoded FASTQ and the report files.
    EXPECT_EQ(planned({"--store-unbarcoded", "--split"}, "o.fq", InputFileType::FASTQ),
              (Paths{"o.unbarcoded.fq", "o.plexo.summary", "o.plexo.counts", "o.plexo.report"}));
    // Storing unbarcoded reads of a CCS run plans a full unbarcoded set (BAM, index, document and
    // JSON), and the preview JSON name comes last, exactly as given.
    EXPECT_EQ(
        planned({"--store-unbarcoded", "--preview-json-file-name", "p.json"}, "o.bam",
                InputFileType::CCS),
        (Paths{"o.bam", "o.bam.vxi", "o.consensusreadset.xml", "o.unbarcoded.bam",
               "o.unbarcoded.bam.vxi", "o.unbarcoded.consensusreadset.xml", "o.unbarcoded.json",
               "o.plexo.summary", "o.plexo.counts", "o.plexo.report", "p.json"}));
    // A split BAM run claims its parent document and its datastore.
    EXPECT_EQ(planned({"--split"}, "o.bam", InputFileType::CCS),
              (Paths{"o.consensusreadset.xml", "o.json", "o.plexo.summary", "o.plexo.counts",
                     "o.plexo.report"}));
}

}  // namespace
}  // namespace Veltra::Plexo
