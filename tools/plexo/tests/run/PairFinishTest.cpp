// plexo --split at the end of the run, where the pair files are finished several at once: the
// pairs open during the run and the pairs buffered until the end each get a whole BAM, an index
// whose every row points at its record and a whole FASTQ, or a whole FASTA/FASTQ file; a pair
// file that cannot be written fails the run and nothing of it is published.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dorvan/index/VxiFileIO.h>
#include <dorvan/index/VxiRawData.h>
#include <support/TestSupport.h>

#include "DemuxFixtures.h"
#include "support/BgzfWalk.h"
#include "support/OutputCheck.h"
#include "support/PlexoProcess.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using fixtures::Fixture;
using fixtures::FixtureOptions;
using TestSupport::ReadFile;
using TestSupport::TestDirectory;

class PairFinishTest : public ::testing::Test {
  protected:
    Fixture Make(FixtureOptions options) {
        options.prefix = dir_ / "movie";
        return fixtures::WriteFixture(options);
    }
    test::Outcome Run(const std::vector<std::string>& args, const std::string& env = "") {
        return test::RunPlexo(dir_.Path(), args, env);
    }
    // The pair files "<prefix>.<i>--<j><suffix>" of a run, by pair "i,j".
    std::map<std::string, fs::path> PairFiles(const std::string& prefix,
                                              const std::string& suffix = ".bam") const {
        std::map<std::string, fs::path> files;
        for (const auto& entry : fs::directory_iterator{dir_.Path()}) {
            const std::string name = entry.path().filename().string();
            const std::size_t dashes = name.find("--");
            if (name.starts_with(prefix + ".") && name.ends_with(suffix) &&
                dashes != std::string::npos) {
                const std::string first =
                    name.substr(prefix.size() + 1, dashes - prefix.size() - 1);
                const std::string second =
                    name.substr(dashes + 2, name.size() - dashes - 2 - suffix.size());
                files[first + "," + second] = entry.path();
            }
        }
        return files;
    }

    const TestDirectory dir_{"plexo_pair_finish"};
};

// Every pair opened during the run, or only two of them with the rest buffered: each BAM holds
// its pair's records, each index row the virtual offset of its record found by walking the BAM's
// blocks, and the FASTQ beside the BAM the same records.
TEST_F(PairFinishTest, EveryPairFileIsWholeWithAnIndexPointingAtItsRecords) {
    FixtureOptions options;
    options.zmws = 400;
    options.barcodes = 12;
    const Fixture fixture = Make(options);
    for (const std::string handles : {"500", "2"}) {
        SCOPED_TRACE(handles);
        const std::string prefix = "h" + handles;
        const auto outcome = Run({"-j", "4", "--split", "--fastq", "--output-handles", handles,
                                  "movie.bam", "movie.barcodes.fasta", prefix + ".bam"});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const std::map<std::string, fs::path> bams = PairFiles(prefix);
        ASSERT_GE(bams.size(), 12U);
        EXPECT_THAT(test::CheckSplitOutputs(fixture, bams, std::nullopt), testing::IsEmpty());
        for (const auto& [pair, bam] : bams) {
            SCOPED_TRACE(pair);
            BAM::VxiRawData index;
            BAM::VxiFileIO::Load(index, bam.string() + ".vxi");
            const std::vector<BAM::test::BgzfBlock> blocks =
                BAM::test::WalkBgzfBlocks(ReadFile(bam));
            const std::vector<uint64_t> starts =
                BAM::test::BamRecordStarts(BAM::test::DecompressBgzf(bam.string()));
            ASSERT_EQ(index.NumReads(), starts.size());
            for (std::size_t i = 0; i < starts.size(); ++i) {
                EXPECT_EQ(index.BasicData().fileOffset[i],
                          BAM::test::VirtualOffsetOf(blocks, starts[i]))
                    << "row " << i;
            }
            fs::path fastq = bam;
            fastq.replace_extension(".fastq.gz");
            EXPECT_THAT(test::CheckFastqBesideBam(bam, fastq), testing::IsEmpty());
        }
    }
}

// No file may grow past 32 KiB, and every pair's BAM, or its compressed FASTQ beside the BAM or
// as the pair's own file, would: whether the pairs are open during the run or buffered until the
// end, the run fails naming a pair's file and leaves the directory as it was.
TEST_F(PairFinishTest, APairFileThatCannotBeWrittenFailsTheRunAndPublishesNothing) {
    FixtureOptions options;
    options.zmws = 300;
    options.barcodes = 3;
    options.insertLength = 2000;
    options.unbarcodedPercent = 0;
    Make(options);
    // htslib (1.16) does not release a BGZF stream whose blocks could not be written, a known
    // loss that the leak check of a sanitized build would add to the messages.
    const std::string noLeakCheck = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" ";
    const struct {
        const char* name;
        std::vector<std::string> outputs;
        std::string env;
        const char* message;
        const char* file;  // the pair file named; beside a BAM, whichever fails first
    } cases[] = {
        {"BAM",
         {"out.bam"},
         "",
         "indexed BAM writer ERROR: could not write",
         "file: \"out\\.[0-9]--[0-9]\\.bam\""},
        {"FASTQ beside the BAM",
         {"--fastq", "out.bam"},
         noLeakCheck,
         "writer ERROR: ",
         "out\\.[0-9]--[0-9]\\.(bam|fastq\\.gz)"},
        {"FASTQ output",
         {"out.fastq.gz"},
         noLeakCheck,
         "writer ERROR: ",
         "out\\.[0-9]--[0-9]\\.fastq\\.gz"},
    };
    for (const auto& c : cases) {
        for (const std::string handles : {"500", "1"}) {
            SCOPED_TRACE(std::string{c.name} + ", handles " + handles);
            const auto before = test::Snapshot(dir_.Path());
            std::vector<std::string> args{"-j",
                                          "4",
                                          "--split",
                                          "--no-reports",
                                          "--output-handles",
                                          handles,
                                          "movie.bam",
                                          "movie.barcodes.fasta"};
            args.insert(args.end(), c.outputs.begin(), c.outputs.end());
            const auto outcome = Run(args, "trap '' XFSZ; ulimit -f 32; " + c.env);
            EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
            EXPECT_THAT(outcome.err, testing::HasSubstr(c.message));
            EXPECT_THAT(outcome.err, testing::ContainsRegex(c.file));
            EXPECT_THAT(test::Changed(before, test::Snapshot(dir_.Path())), testing::IsEmpty());
        }
    }
}

// FASTA/FASTQ pair files, compressed or not, with every pair open during the run or only one or
// two with the rest buffered: each file holds its pair's records, and the files are the same
// whatever the handle limit.
TEST_F(PairFinishTest, EveryFastxPairFileIsWholeWhateverTheHandleLimit) {
    FixtureOptions options;
    options.zmws = 400;
    options.barcodes = 12;
    const Fixture fixture = Make(options);
    for (const std::string suffix : {".fastq.gz", ".fasta.gz", ".fastq"}) {
        std::map<std::string, std::string> first;  // pair -> bytes at the first handle limit
        for (const std::string handles : {"500", "2", "1"}) {
            SCOPED_TRACE(suffix + ", handles " + handles);
            const std::string prefix = "h" + handles;
            const auto outcome = Run({"-j", "4", "--split", "--output-handles", handles,
                                      "movie.bam", "movie.barcodes.fasta", prefix + suffix});
            ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
            const std::map<std::string, fs::path> files = PairFiles(prefix, suffix);
            ASSERT_GE(files.size(), 12U);
            EXPECT_THAT(test::CheckSplitOutputs(fixture, files, std::nullopt), testing::IsEmpty());
            std::map<std::string, std::string> bytes;
            for (const auto& [pair, file] : files) {
                bytes[pair] = ReadFile(file);
                fs::remove(file);
            }
            if (first.empty()) {
                first = bytes;
            } else {
                EXPECT_EQ(first, bytes);
            }
        }
    }
}

}  // namespace
}  // namespace Veltra::Plexo
