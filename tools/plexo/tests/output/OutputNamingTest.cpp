/*
 * Tests how output names are formed. ParseOutputName splits the output argument into prefix,
 * suffix and file type. GivenFileNames followed by ApplyDefaultFileNames fills the side file
 * names, either from the prefix or from the on-instrument layout of movie and quality. Pair names
 * and pair paths are built from an OutputNamingContext, and building them can create group or pair
 * directories in the working directory. A directory that cannot be made raises a PathError that
 * carries the system's reason.
 */
#include "output/OutputNaming.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/RunObservers.h"
#include "support/RunTestSupport.h"
#include "support/TestSupport.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;

// The last barcode is named bcA, not bc3, so a named pair name cannot be mistaken for one built
// from indices.
std::vector<Barcode> FourBarcodes() {
    return {Barcode{"bc0", "AAAA"}, Barcode{"bc1", "CCCC"}, Barcode{"bc2", "GGGG"},
            Barcode{"bcA", "TTTT"}};
}

// Suffixes match without regard to case; a bare .XML is no known suffix, so the whole argument
// becomes the prefix with an empty suffix, and .json output also counts as BAM.
TEST(OutputNameTest, SplitsPrefixSuffixAndType) {
    const struct {
        std::string argument;
        std::string prefix;
        std::string suffix;
        OutputFileType type;
    } cases[] = {
        {"run1.bam", "run1", ".bam", OutputFileType::BAM},
        {"dir/run1.consensusreadset.xml", "dir/run1", ".consensusreadset.xml", OutputFileType::BAM},
        {"run1.SubreadSet.XML", "run1", ".SubreadSet.XML", OutputFileType::BAM},
        {"run1.XML", "run1.XML", "", OutputFileType::BAM},
        {"Run1.FASTQ.GZ", "Run1", ".FASTQ.GZ", OutputFileType::FASTQ_GZ},
        {"run1.fq", "run1", ".fq", OutputFileType::FASTQ},
        {"run1.fa.gz", "run1", ".fa.gz", OutputFileType::FASTA_GZ},
        {"run1.fasta", "run1", ".fasta", OutputFileType::FASTA},
        {"run1.json", "run1", ".json", OutputFileType::BAM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const OutputName name = ParseOutputName(c.argument);
        EXPECT_EQ(name.prefix, c.prefix);
        EXPECT_EQ(name.suffix, c.suffix);
        EXPECT_EQ(name.type, c.type);
    }
    // An unknown extension is refused as a file format error that names the argument.
    const test::RaisedAlarm alarm = test::AlarmOf([] { ParseOutputName("run1.txt"); });
    EXPECT_EQ(alarm.name, "FileFormatError");
    EXPECT_EQ(alarm.message, "Unknown file extension for output file: run1.txt");
}

// A summary name given on the command line is kept, while every other side file is named from the
// prefix out/P.
TEST(OutputNameTest, DefaultAndOnInstrumentSideFileNames) {
    const PlexoSettings settings = test::SettingsFor({"--summary-file-name", "mine.txt"});
    RunFileNames names = GivenFileNames(settings);
    ApplyDefaultFileNames(names, settings, "out/P");
    EXPECT_EQ(names.summary, "mine.txt");
    EXPECT_EQ(names.unbarcodedJson, "out/P.unbarcoded.json");
    EXPECT_EQ(names.unbarcodedBam, "out/P.unbarcoded.bam");
    // The unbarcoded document name is a base without an extension; guessJson stays empty outside
    // the instrument layout.
    EXPECT_EQ(names.unbarcodedXml, "out/P.unbarcoded");
    EXPECT_EQ(names.guessTxt, "out/P.plexo.guess");
    EXPECT_EQ(names.counts, "out/P.plexo.counts");
    EXPECT_EQ(names.report, "out/P.plexo.report");
    EXPECT_EQ(names.bam, "out/P.bam");
    EXPECT_TRUE(names.guessJson.empty());
    EXPECT_EQ(DatastorePath(settings, "out/P"), "out/P.json");
    EXPECT_EQ(ClipsPath("out/P"), "out/P.plexo.clips");
    EXPECT_EQ(FastqBesideBamPath(names.bam), "out/P.fastq.gz");

    // In the instrument layout, movie m1 and quality q place files under statistics, q_reads and
    // vx_formats, and they replace even the given summary name.
    const PlexoSettings instrument =
        test::SettingsFor({"--instrument-files-layout", "--movie-name", "m1", "--quality", "q",
                           "--summary-file-name", "mine.txt"});
    RunFileNames onInstrument = GivenFileNames(instrument);
    ApplyDefaultFileNames(onInstrument, instrument, "P");
    EXPECT_EQ(onInstrument.summary, "statistics/m1.q_reads.plexo_summary.txt");
    EXPECT_EQ(onInstrument.unbarcodedJson, "statistics/m1.q_reads.unassigned.json");
    EXPECT_EQ(onInstrument.unbarcodedBam, "q_reads/m1.q_reads.unassigned.bam");
    EXPECT_EQ(onInstrument.unbarcodedXml, "vx_formats/m1.q_reads.unassigned");
    EXPECT_EQ(onInstrument.guessTxt, "statistics/m1.q_reads.plexo_guess.txt");
    EXPECT_EQ(onInstrument.guessJson, "statistics/m1.q_reads.plexo_guess.json");
    EXPECT_EQ(onInstrument.counts, "statistics/m1.q_reads.plexo_counts.txt");
    EXPECT_EQ(onInstrument.report, "statistics/m1.q_reads.plexo_report.txt");
    // The BAM itself still follows the prefix, not the instrument layout.
    EXPECT_EQ(onInstrument.bam, "P.bam");
    EXPECT_EQ(DatastorePath(instrument, "P"), "vx_formats/m1.q_reads.json");
    EXPECT_EQ(DocumentBase(instrument, "P"), "vx_formats/m1.q_reads");
}

TEST(OutputNameTest, PairNames) {
    const std::vector<Barcode> barcodes = FourBarcodes();
    // Without names, a pair is named by its indices; with names, by barcode names, so pair 3--1
    // becomes bcA--bc1.
    EXPECT_EQ(BarcodePairName(barcodes, 3, 1, false), "3--1");
    EXPECT_EQ(BarcodePairName(barcodes, 3, 1, true), "bcA--bc1");
    EXPECT_EQ(BarcodePairName(barcodes, 3, 3, true), "bcA--bcA");
    // The collapsed form drops the second half only when both indices are equal: 3--3 becomes bcA
    // or 3, while 0--2 stays whole.
    EXPECT_EQ(BarcodePairNameCollapsed(barcodes, 3, 3, true), "bcA");
    EXPECT_EQ(BarcodePairNameCollapsed(barcodes, 3, 3, false), "3");
    EXPECT_EQ(BarcodePairNameCollapsed(barcodes, 0, 2, false), "0--2");
    // Index 4 is past the four barcodes and throws instead of naming anything.
    EXPECT_THROW(BarcodePairName(barcodes, 4, 0, true), std::out_of_range);
}

// Each test runs in a fresh directory, because naming pair files can create directories; cwd_ is
// declared after dir_ so that it enters the directory once that directory exists.
class OutputPathTest : public ::testing::Test {
  protected:
    // Pair paths (BAM) for 'pairs' in order, with the settings of 'options' and prefix P.
    std::vector<std::string> BamPaths(const std::vector<std::string>& options,
                                      const std::vector<std::pair<int, int>>& pairs,
                                      const std::string& prefix = "P") {
        settings_ = test::SettingsFor(options);
        RunFileNames names = GivenFileNames(settings_);
        ApplyDefaultFileNames(names, settings_, prefix);
        OutputNamingContext naming{settings_, prefix, names.bam, FourBarcodes()};
        std::vector<std::string> paths;
        // Pairs are named in the given order, which matters when group directories fill up as they
        // are used.
        for (const auto& [first, second] : pairs) {
            paths.push_back(PairBamPath(naming, first, second).string());
        }
        return paths;
    }

    TestSupport::TestDirectory dir_{"output_paths"};
    test::WorkingDirectory cwd_{dir_.Path()};
    PlexoSettings settings_ = test::SettingsFor();
};

TEST_F(OutputPathTest, NamesPairFilesByOptions) {
    using Paths = std::vector<std::string>;
    // With the instrument layout and names, the equal pair 3--3 collapses to bcA, and the file
    // goes under q_reads with the movie and quality prefix.
    EXPECT_EQ(BamPaths({"--split"}, {{3, 3}}), Paths{"P.3--3.bam"});
    EXPECT_EQ(BamPaths({"--split-named"}, {{3, 3}}), Paths{"P.bcA--bcA.bam"});
    EXPECT_EQ(BamPaths({"--split-named", "--instrument-files-layout", "--movie-name", "m",
                        "--quality", "q"},
                       {{3, 3}, {0, 3}}),
              (Paths{"q_reads/m.q_reads.bcA.bam", "q_reads/m.q_reads.bc0--bcA.bam"}));
    // Whatever --bam says, without directories the prefix names the pair files.
    EXPECT_EQ(BamPaths({"--split", "--bam", "x.out"}, {{0, 1}}), Paths{"P.0--1.bam"});
}

TEST_F(OutputPathTest, SpreadsPairsOverGroupDirectories) {
    // With two files per directory, 0--0 and 1--1 fill P-group-0 and 2--2 opens P-group-1; the
    // repeated 0--0 keeps its earlier label instead of taking a new slot, so only two directories
    // are made.
    EXPECT_EQ(BamPaths({"--split", "--files-per-directory", "2"}, {{0, 0}, {1, 1}, {2, 2}, {0, 0}}),
              (std::vector<std::string>{"P-group-0/P.0--0.bam", "P-group-0/P.1--1.bam",
                                        "P-group-1/P.2--2.bam", "P-group-0/P.0--0.bam"}));
    EXPECT_TRUE(fs::is_directory("P-group-0"));
    EXPECT_TRUE(fs::is_directory("P-group-1"));
    EXPECT_FALSE(fs::exists("P-group-2"));

    // Inside a group directory, the file is named from --bam (x.out), while the directory is named
    // from the prefix Q.
    EXPECT_EQ(BamPaths({"--split", "--files-per-directory", "1", "--bam", "x.out"}, {{0, 1}}, "Q"),
              std::vector<std::string>{"Q-group-0/x.out.0--1.bam"});

    // Another run's group directory is never shared.
    const test::RaisedAlarm alarm = test::AlarmOf([&] {
        // P-group-0 is left from the first call in this test, and a new run refuses to reuse it
        // rather than writing into it.
        BamPaths({"--split", "--files-per-directory", "1"}, {{0, 0}});
    });
    EXPECT_EQ(alarm.name, "PathError");
    EXPECT_EQ(alarm.message, R"(File exists: could not create output directory "P-group-0")");
}

// The group directory is made inside out, so out must exist first; the context records each pair's
// directory label in pairDirectoryLabels.
TEST_F(OutputPathTest, GroupLabelsAndDocumentNames) {
    const PlexoSettings settings = test::SettingsFor({"--split", "--files-per-directory", "5"});
    RunFileNames names = GivenFileNames(settings);
    ApplyDefaultFileNames(names, settings, "out/P");
    fs::create_directory("out");
    OutputNamingContext naming{settings, "out/P", names.bam, FourBarcodes()};
    EXPECT_EQ(PairDocumentBase(naming, 1, 2), "out/P-group-0/P.1--2");
    EXPECT_EQ(PairFastqBesideBamPath(naming, 1, 2), "out/P-group-0/P.1--2.fastq.gz");
    EXPECT_EQ(PairFastxPath(naming, 1, 2, ".FQ"), "out/P-group-0/P.1--2.FQ");
    EXPECT_EQ(naming.pairDirectoryLabels.at({1, 2}), "P-group-0");
}

TEST_F(OutputPathTest, PairDirectoriesWithSplitSubdirs) {
    fs::create_directory("out");
    // With --split-subdirs, each pair gets a directory named after the pair, beside the prefix's
    // own directory.
    EXPECT_EQ(BamPaths({"--split-named", "--split-subdirs"}, {{0, 3}}, "out/m"),
              std::vector<std::string>{"out/bc0--bcA/m.bc0--bcA.bam"});
    EXPECT_TRUE(fs::is_directory("out/bc0--bcA"));
    EXPECT_EQ(BamPaths({"--split", "--split-subdirs"}, {{0, 1}}, "m"),
              std::vector<std::string>{"0--1/m.0--1.bam"});

    // The third call reuses out/bc0--bcA from the first one; an existing pair directory is logged
    // once and accepted, unlike a group directory.
    test::CapturedLog log;
    EXPECT_EQ(
        BamPaths({"--split-named", "--split-subdirs", "--omit-barcode-infix"}, {{0, 3}}, "out/m"),
        std::vector<std::string>{"out/bc0--bcA/m.bam"});
    EXPECT_EQ(test::CountOf(log.Text(), "Output directory already exists: out/bc0--bcA"), 1U);

    // A pair directory that cannot be made: the system's reason and the directory.
    test::WriteText("out/bc1--bc2", "a file in the way");
    // A file with the pair directory's name blocks it and gives "File exists", while a missing
    // parent directory gives the system's ENOENT text.
    const struct {
        std::string prefix;
        std::string message;
    } refusals[] = {
        {"out/m", R"(File exists: could not create output directory "out/bc1--bc2")"},
        {"nodir/m", std::string{std::strerror(ENOENT)} +
                        R"(: could not create output directory "nodir/bc1--bc2")"},
    };
    for (const auto& c : refusals) {
        const test::RaisedAlarm alarm = test::AlarmOf([&] {
            BamPaths({"--split-named", "--split-subdirs"}, {{1, 2}}, c.prefix);
        });
        EXPECT_EQ(alarm.name, "PathError");
        EXPECT_EQ(alarm.message, c.message);
    }
}

// CreateInstrumentDirectories makes statistics, vx_formats and a directory named from the quality
// (hifi_reads here), and it accepts ones that already exist.
TEST_F(OutputPathTest, OnInstrumentDirectoriesAreCreatedBeforeUse) {
    PlexoSettings settings =
        test::SettingsFor({"--instrument-files-layout", "--movie-name", "m1", "--quality", "hifi"});
    CreateInstrumentDirectories(settings);
    for (const char* directory : {"statistics", "vx_formats", "hifi_reads"}) {
        EXPECT_TRUE(fs::is_directory(directory)) << directory;
    }
    CreateInstrumentDirectories(settings);  // existing ones are fine

    fs::remove("statistics");
    test::WriteText("statistics", "a file in the way");
    const test::RaisedAlarm alarm = test::AlarmOf([&] { CreateInstrumentDirectories(settings); });
    EXPECT_EQ(alarm.name, "PathError");
    // The message must start with the fixed text; the system's reason follows it and may vary, so
    // only the prefix is compared.
    EXPECT_EQ(alarm.message.rfind(R"(Cannot create output directory "statistics": )", 0), 0U)
        << alarm.message;
}

}  // namespace
}  // namespace Veltra::Plexo
