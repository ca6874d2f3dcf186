#include <dorvan/io/SortedCompositeBamReader.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/TestSupport.h>

#include "QueryTestFiles.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Veltra::BAM::BamFile;
using Veltra::BAM::BamRecord;
using Veltra::BAM::SortedCompositeBamReader;
using Veltra::TestSupport::TestDirectory;
namespace Compare = Veltra::BAM::Compare;
namespace test = Veltra::BAM::test;
namespace fs = std::filesystem;

using ZmwMergeReader = SortedCompositeBamReader<Compare::Zmw>;

std::vector<BamFile> Files(const fs::path& dir, const std::vector<std::vector<int32_t>>& holes) {
    std::vector<BamFile> files;
    for (std::size_t i = 0; i < holes.size(); ++i) {
        const fs::path path = dir / ("f" + std::to_string(i) + ".bam");
        std::vector<test::ZmwRead> reads;
        for (const int32_t hole : holes[i]) {
            reads.push_back({std::string(1, static_cast<char>('a' + i)), hole});
        }
        test::WriteZmwBam(path, reads);
        files.emplace_back(path);
    }
    return files;
}

TEST(SortedCompositeBamReaderTest, EqualHoleNumbersFollowTheOrderTheirFilesEnteredTheMerge) {
    const TestDirectory dir{"composite"};
    // A: (1, 4, 4), B: (2, 4). The second 4 of A re-enters behind B's 4.
    ZmwMergeReader reader{Files(dir.Path(), {{1, 4, 4}, {2, 4}})};
    EXPECT_THAT(test::Names(reader),
                ElementsAre("a/1/0_4", "b/2/0_4", "a/4/10_14", "b/4/10_14", "a/4/20_24"));
}

TEST(SortedCompositeBamReaderTest, OnlyTheRecordsReadAheadAreCompared) {
    const TestDirectory dir{"composite"};
    ZmwMergeReader reader{Files(dir.Path(), {{5, 3}, {4}})};
    EXPECT_THAT(test::Holes(reader), ElementsAre(4, 5, 3));
}

TEST(SortedCompositeBamReaderTest, NoFilesOrEmptyFilesGiveNothingAndLeaveTheRecordAlone) {
    const TestDirectory dir{"composite"};
    for (const auto& holes : std::vector<std::vector<std::vector<int32_t>>>{{}, {{}, {}}}) {
        ZmwMergeReader reader{Files(dir.Path(), holes)};
        BamRecord record = test::RecordBuilder{}.Name("kept/1/0_4").Build();
        EXPECT_FALSE(reader.GetNext(record));
        EXPECT_EQ("kept/1/0_4", record.FullName());
        EXPECT_FALSE(reader.GetNext(record));
    }
}

TEST(SortedCompositeBamReaderTest, MergedRecordsAreCompleteAndIndependentOfLaterReads) {
    const TestDirectory dir{"composite"};
    ZmwMergeReader reader{Files(dir.Path(), {{1, 3}, {2}})};
    std::vector<BamRecord> kept;
    BamRecord record;
    while (reader.GetNext(record)) {
        kept.push_back(record);
    }
    ASSERT_EQ(3U, kept.size());
    EXPECT_EQ("a/1/0_4", kept[0].FullName());
    EXPECT_EQ("b/2/0_4", kept[1].FullName());
    EXPECT_EQ("a/3/10_14", kept[2].FullName());
    EXPECT_EQ("ACGT", kept[2].Sequence());
    EXPECT_EQ(3, kept[2].HoleNumber());
}

TEST(SortedCompositeBamReaderTest, AFileThatCannotBeReadFailsTheConstruction) {
    const TestDirectory dir{"composite"};
    std::vector<BamFile> files = Files(dir.Path(), {{1}, {2}});
    fs::remove(dir.Path() / "f1.bam");
    EXPECT_THROW(ZmwMergeReader{files}, std::runtime_error);
}

}  // namespace
