// plexo --split at the end of the run, where the pair files are finished several at once: the
// pairs open during the run and the pairs buffered until the end each get a whole BAM, an index
// whose every row points at its record and a whole FASTQ; a pair file that cannot be written
// fails the run and nothing of it is published.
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
    // The pair BAMs "<prefix>.<i>--<j>.bam" of a run, by pair "i,j".
    std::map<std::string, fs::path> PairBams(const std::string& prefix) const {
        std::map<std::string, fs::path> bams;
        for (const auto& entry : fs::directory_iterator{dir_.Path()}) {
            const std::string name = entry.path().filename().string();
            const std::size_t dashes = name.find("--");
            if (name.starts_with(prefix + ".") && name.ends_with(".bam") &&
                dashes != std::string::npos) {
                const std::string first =
                    name.substr(prefix.size() + 1, dashes - prefix.size() - 1);
                const std::string second = name.substr(dashes + 2, name.size() - dashes - 6);
                bams[first + "," + second] = entry.path();
            }
        }
        return bams;
    }

    const TestDirectory dir_{"plexo_pair_finish"};
};

// Every pair opened during the run, or only two of them with the rest buffered: each BAM holds
// its pair's records, each index row the virtual offset of its record found by walking the BAM's
// blocks, and the FASTQ beside the BAM as many records.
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
        const std::map<std::string, fs::path> bams = PairBams(prefix);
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
            EXPECT_EQ(test::ReadOutput(fastq).records.size(), starts.size());
        }
    }
}

// No file may grow past 32 KiB, and every pair's BAM would: whether the pairs are open during the
// run or buffered until the end, the run fails naming a pair's BAM and leaves the directory as it
// was.
TEST_F(PairFinishTest, APairFileThatCannotBeWrittenFailsTheRunAndPublishesNothing) {
    FixtureOptions options;
    options.zmws = 300;
    options.barcodes = 3;
    options.insertLength = 2000;
    options.unbarcodedPercent = 0;
    Make(options);
    for (const std::string handles : {"500", "1"}) {
        SCOPED_TRACE(handles);
        const auto before = test::Snapshot(dir_.Path());
        const auto outcome = Run({"-j", "4", "--split", "--no-reports", "--output-handles", handles,
                                  "movie.bam", "movie.barcodes.fasta", "out.bam"},
                                 "trap '' XFSZ; ulimit -f 32; ");
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        EXPECT_THAT(outcome.err, testing::HasSubstr("indexed BAM writer ERROR: could not write"));
        EXPECT_THAT(outcome.err, testing::ContainsRegex("file: \"out\\.[0-9]--[0-9]\\.bam\""));
        EXPECT_THAT(test::Changed(before, test::Snapshot(dir_.Path())), testing::IsEmpty());
    }
}

}  // namespace
}  // namespace Veltra::Plexo
