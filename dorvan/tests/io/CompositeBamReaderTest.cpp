/*
 * Tests the two readers that merge several BAM files by hole number: SortedCompositeBamReader
 * merges whole files, and VxiFilterCompositeBamReader merges only the records a filter selects,
 * using a cache of the files' .vxi indices. Files() writes small indexed BAMs in which file i's
 * records carry movie 'a' + i, so each expected name shows which file a record came from and how
 * ties were broken. As the expected names show, the k-th record of a file gets query range 10k to
 * 10k+4. The filtered reader's tests also cover restarting with a new filter, empty input, and the
 * errors for missing indices.
 */
#include <dorvan/io/SortedCompositeBamReader.h>
#include <dorvan/io/VxiFilterCompositeBamReader.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <dorvan/index/VxiFileIO.h>
#include <dorvan/index/VxiZmwFilter.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/TestSupport.h>

#include "QueryTestFiles.h"
#include "support/QuotedPath.h"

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

using Veltra::BAM::MakeVxiIndexCache;
using Veltra::BAM::VxiFilter;
using Veltra::BAM::VxiFilterCompositeBamReader;
using Veltra::BAM::VxiIndexCache;
using Veltra::TestSupport::ThrownMessage;

using ZmwMergeReader = SortedCompositeBamReader<Compare::Zmw>;
using FilteredMergeReader = VxiFilterCompositeBamReader<Compare::Zmw>;

// Selects records whose hole number is in the list. The list's order does not set the output
// order: {4, 5, 1} still yields holes 1, 4, 4, 4, 5 in merge order.
VxiFilter HolesFilter(std::vector<int32_t> holes) {
    return VxiFilter{Veltra::BAM::VxiZmwFilter{holes, Compare::CONTAINS}};
}

// Files f0.bam, f1.bam, ... of these hole numbers, the records of file i in movie 'a' + i, each
// with its index.
std::vector<BamFile> Files(const fs::path& dir, const std::vector<std::vector<int32_t>>& holes) {
    std::vector<BamFile> files;
    for (std::size_t i = 0; i < holes.size(); ++i) {
        const fs::path path = dir / ("f" + std::to_string(i) + ".bam");
        std::vector<test::ZmwRead> reads;
        for (const int32_t hole : holes[i]) {
            // The movie name is one letter, 'a' for file 0, 'b' for file 1 and so on. Holes keep
            // the given order, so a file listed as {5, 3} is written unsorted.
            reads.push_back({std::string(1, static_cast<char>('a' + i)), hole});
        }
        test::WriteZmwBam(path, reads);
        // Writes the index beside the BAM as path + ".vxi", the name a later test deletes for
        // f2.bam.
        test::WriteVxi(path);
        // The BamFile is made only after both the BAM and its index exist on disk.
        files.emplace_back(path);
    }
    return files;
}

TEST(SortedCompositeBamReaderTest, EqualHoleNumbersFollowTheOrderTheirFilesEnteredTheMerge) {
    const TestDirectory dir{"composite"};
    // A: (1, 4, 4), B: (2, 4). The second 4 of A re-enters behind B's 4.
    ZmwMergeReader reader{Files(dir.Path(), {{1, 4, 4}, {2, 4}})};
    // Traced: the heads are a1 and b2. Once a1 leaves, a's 4 enters. Once b2 leaves, b's 4 enters
    // behind a's. Once a's 4 leaves, a's second 4 enters behind b's 4. Then b's 4 and the last a's
    // 4 follow.
    EXPECT_THAT(test::Names(reader),
                ElementsAre("a/1/0_4", "b/2/0_4", "a/4/10_14", "b/4/10_14", "a/4/20_24"));
}

TEST(SortedCompositeBamReaderTest, OnlyTheRecordsReadAheadAreCompared) {
    const TestDirectory dir{"composite"};
    ZmwMergeReader reader{Files(dir.Path(), {{5, 3}, {4}})};
    // Only the head of each file is compared. Heads 5 (a) and 4 (b) give 4 first, then 5. a's 3
    // enters only after 5 has left, so it comes out last.
    EXPECT_THAT(test::Holes(reader), ElementsAre(4, 5, 3));
}

TEST(SortedCompositeBamReaderTest, NoFilesOrEmptyFilesGiveNothingAndLeaveTheRecordAlone) {
    const TestDirectory dir{"composite"};
    // Two inputs are checked: no files at all, and two files with no records.
    for (const auto& holes : std::vector<std::vector<std::vector<int32_t>>>{{}, {{}, {}}}) {
        ZmwMergeReader reader{Files(dir.Path(), holes)};
        BamRecord record = test::RecordBuilder{}.Name("kept/1/0_4").Build();
        EXPECT_FALSE(reader.GetNext(record));
        // A false GetNext leaves the record as the caller built it; the name set above survives.
        EXPECT_EQ("kept/1/0_4", record.FullName());
        // A second call after the end still returns false; it neither restarts nor throws.
        EXPECT_FALSE(reader.GetNext(record));
    }
}

TEST(SortedCompositeBamReaderTest, MergedRecordsAreCompleteAndIndependentOfLaterReads) {
    const TestDirectory dir{"composite"};
    ZmwMergeReader reader{Files(dir.Path(), {{1, 3}, {2}})};
    std::vector<BamRecord> kept;
    BamRecord record;
    while (reader.GetNext(record)) {
        // push_back copies the reused record. If the copies shared storage with it, later GetNext
        // calls would change the kept entries, and the checks below would catch that.
        kept.push_back(record);
    }
    ASSERT_EQ(3U, kept.size());
    EXPECT_EQ("a/1/0_4", kept[0].FullName());
    EXPECT_EQ("b/2/0_4", kept[1].FullName());
    // a's second record comes last with range 10_14, since b's hole 2 sorts between a's 1 and 3.
    EXPECT_EQ("a/3/10_14", kept[2].FullName());
    // The sequence and hole number show that the whole record was carried over, not just its name.
    EXPECT_EQ("ACGT", kept[2].Sequence());
    EXPECT_EQ(3, kept[2].HoleNumber());
}

// The files are handed over without a copy, which would open them anew: the merge's own open
// fails, naming the file and the system's reason.
TEST(SortedCompositeBamReaderTest, AFileThatCannotBeReadFailsTheConstruction) {
    const TestDirectory dir{"composite"};
    std::vector<BamFile> files = Files(dir.Path(), {{1}, {2}});
    // f1.bam is removed after its BamFile exists, so only the merge's own open can find it
    // missing.
    fs::remove(dir.Path() / "f1.bam");
    // The reason part is strerror(ENOENT), the system's text for a missing file.
    EXPECT_EQ("[dorvan] BAM reader ERROR: could not open for reading:\n  file: " +
                  test::QuotedPath(dir / "f1.bam") + "\n  reason: " + std::strerror(ENOENT),
              ThrownMessage<std::runtime_error>([&] { ZmwMergeReader{std::move(files)}; }));
}

TEST(VxiFilterCompositeBamReaderTest, MergesTheSelectedRecordsOfEveryFile) {
    const TestDirectory dir{"composite"};
    // The third file is empty. It must add nothing and must not end the merge early.
    const std::vector<BamFile> files = Files(dir.Path(), {{1, 4, 4, 6}, {2, 4, 5}, {}});
    // The cache is made from the same file list, in the same order, that the reader is given.
    const VxiIndexCache cache = MakeVxiIndexCache(files);
    // Filter {4, 5, 1} skips a's hole 6 and b's hole 2.
    FilteredMergeReader reader{HolesFilter({4, 5, 1}), files, cache};
    // a's 4 re-enters behind b's, which entered first.
    EXPECT_THAT(test::Names(reader),
                ElementsAre("a/1/0_4", "b/4/10_14", "a/4/10_14", "a/4/20_24", "b/5/20_24"));

    // Restarts, also after the end, and again with the same filter.
    for (int i = 0; i < 2; ++i) {
        reader.SetFilter(HolesFilter({6, 2}));
        // Only b's 2 and a's 6. The second round checks that setting the same filter again starts
        // over instead of yielding nothing.
        EXPECT_THAT(test::Holes(reader), ElementsAre(2, 6));
    }
    // An INTERSECT filter with no conditions selects every record here, so all seven holes of the
    // three files come back merged.
    reader.SetFilter(VxiFilter{VxiFilter::INTERSECT});
    EXPECT_THAT(test::Holes(reader), ElementsAre(1, 2, 4, 4, 4, 5, 6));
}

TEST(VxiFilterCompositeBamReaderTest, NothingSelectedOrNoFilesGiveNothing) {
    const TestDirectory dir{"composite"};
    const std::vector<BamFile> files = Files(dir.Path(), {{1, 2}, {3}});
    // Hole 7 is in neither file, so the reader has nothing to yield.
    FilteredMergeReader none{HolesFilter({7}), files, MakeVxiIndexCache(files)};
    BamRecord record;
    EXPECT_FALSE(none.GetNext(record));
    // No files, and a cache made from an empty list: GetNext returns false at once.
    FilteredMergeReader empty{
        VxiFilter{VxiFilter::INTERSECT}, {}, MakeVxiIndexCache(std::vector<BamFile>{})};
    EXPECT_FALSE(empty.GetNext(record));
}

TEST(VxiFilterCompositeBamReaderTest, EveryFileWithoutAnIndexIsNamedAtOnce) {
    const TestDirectory dir{"composite"};
    const std::vector<BamFile> files = Files(dir.Path(), {{1}, {2}, {3}});
    // The cache is made while all three files still have their indices.
    const VxiIndexCache cache = MakeVxiIndexCache(files);
    // The indices went after the cache was made; a quote in a name is escaped.
    const fs::path quotedName = dir / "with\"quote.bam";
    // The copy of f0.bam under a name with a quote has no .vxi beside it.
    fs::copy_file(dir / "f0.bam", quotedName);
    // withQuote puts the copy in f1's place. f2's index goes next, so two of these three files
    // lack an index.
    std::vector<BamFile> withQuote{files[0], BamFile{quotedName}, files[2]};
    fs::remove(dir / "f2.bam.vxi");
    // f2 is not among these files, and f0 and f1 keep their indices, so this reader opens and
    // merges holes 1 and 2. A missing index matters only for the files a reader is handed.
    FilteredMergeReader reader{VxiFilter{VxiFilter::INTERSECT}, {files[0], files[1]}, cache};
    EXPECT_THAT(test::Holes(reader), ElementsAre(1, 2));
    // Both files without an index are listed in one message, in list order, each quoted on its own
    // line, rather than failing at the first.
    EXPECT_EQ(
        "[dorvan] composite BAM reader ERROR: failed to open because the following files "
        "are missing a *.vxi index:\n  " +
            test::QuotedPath(quotedName) + "\n  " + test::QuotedPath(dir / "f2.bam") + "\n",
        ThrownMessage<std::runtime_error>([&] {
            FilteredMergeReader{VxiFilter{VxiFilter::INTERSECT}, withQuote, cache};
        }));
    // A cache shorter than the file list.
    EXPECT_THROW(
        (FilteredMergeReader{VxiFilter{VxiFilter::INTERSECT}, files, MakeVxiIndexCache(files[0])}),
        std::out_of_range);
}

}  // namespace
