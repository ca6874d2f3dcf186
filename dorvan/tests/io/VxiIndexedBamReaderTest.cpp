#include <dorvan/io/VxiIndexedBamReader.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <htslib/thread_pool.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dorvan/index/VxiFileIO.h>
#include <dorvan/index/VxiZmwFilter.h>
#include <dorvan/io/BamReader.h>
#include <dorvan/io/IndexedBamWriter.h>
#include <dorvan/io/ZmwGroupQuery.h>

#include <support/TestSupport.h>

#include "IoTestFiles.h"
#include "QueryTestFiles.h"
#include "support/BgzfWalk.h"
#include "support/QuotedPath.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Veltra::BAM::BamFile;
using Veltra::BAM::BamReader;
using Veltra::BAM::BamRecord;
using Veltra::BAM::FilterHash;
using Veltra::BAM::IndexedBamWriter;
using Veltra::BAM::VxiFilter;
using Veltra::BAM::VxiIndexedBamReader;
using Veltra::BAM::VxiRawData;
using Veltra::BAM::VxiSeekBlock;
using Veltra::BAM::VxiZmwFilter;
using Veltra::BAM::VxiZmwModuloFilter;
using Veltra::TestSupport::TestDirectory;
using Veltra::TestSupport::ThrownMessage;
namespace Compare = Veltra::BAM::Compare;
namespace test = Veltra::BAM::test;
namespace fs = std::filesystem;

// Accepts the listed rows and counts how often it is asked (the count is shared by copies).
struct RowsFilter {
    std::set<std::size_t> rows;
    std::shared_ptr<int> asked = std::make_shared<int>(0);
    bool Accepts(const VxiRawData&, const std::size_t row) const {
        ++*asked;
        return rows.count(row) != 0;
    }
};

std::unique_ptr<VxiFilter> Rows(std::set<std::size_t> rows) {
    return std::make_unique<VxiFilter>(RowsFilter{std::move(rows)});
}

std::vector<int32_t> Range(const int32_t begin, const int32_t end) {
    std::vector<int32_t> holes;
    for (int32_t hole = begin; hole < end; ++hole) {
        holes.push_back(hole);
    }
    return holes;
}

// A BAM of hole numbers 0 to count - 1 with its index.
fs::path IndexedBam(const TestDirectory& dir, const std::string& name, const int32_t count,
                    const std::size_t randomBases = 0) {
    const fs::path path = dir / name;
    test::WriteZmwBam(path, Range(0, count), randomBases);
    test::WriteVxi(path);
    return path;
}

int64_t OffsetOfRow(const fs::path& bam, const std::size_t row) {
    return VxiRawData{bam.string() + ".vxi"}.BasicData().fileOffset.at(row);
}

TEST(VxiIndexedBamReaderTest, SelectedRowsBecomeRunsOfConsecutiveRows) {
    const TestDirectory dir{"indexed"};
    const fs::path bam = IndexedBam(dir, "ten.bam", 10);
    struct Case {
        std::set<std::size_t> rows;
        std::vector<VxiSeekBlock> blocks;
    };
    const std::vector<Case> cases{
        {{3, 4, 5, 9}, {{3, 3, OffsetOfRow(bam, 3)}, {9, 1, OffsetOfRow(bam, 9)}}},
        {{3, 5}, {{3, 1, OffsetOfRow(bam, 3)}, {5, 1, OffsetOfRow(bam, 5)}}},
        {{0, 9}, {{0, 1, OffsetOfRow(bam, 0)}, {9, 1, OffsetOfRow(bam, 9)}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        VxiIndexedBamReader reader{Rows(c.rows), bam};
        EXPECT_THAT(reader.SeekBlocks(), ElementsAreArray(c.blocks));
        EXPECT_EQ(static_cast<int>(c.rows.size()), reader.NumReads());
        const std::vector<int32_t> expected(c.rows.begin(), c.rows.end());
        EXPECT_EQ(expected, test::Holes(reader));
        EXPECT_THAT(reader.SeekBlocks(), IsEmpty());
    }
}

TEST(VxiIndexedBamReaderTest, AFilterWithoutChildrenSelectsEverythingWithoutTestingARow) {
    const TestDirectory dir{"indexed"};
    const fs::path bam = IndexedBam(dir, "ten.bam", 10);
    for (const auto type : {VxiFilter::INTERSECT, VxiFilter::UNION}) {
        VxiIndexedBamReader reader{std::make_unique<VxiFilter>(type), BamFile{bam}};
        EXPECT_THAT(reader.SeekBlocks(), ElementsAre(VxiSeekBlock{0, 10, OffsetOfRow(bam, 0)}));
        EXPECT_EQ(10, reader.NumReads());
        EXPECT_EQ(Range(0, 10), test::Holes(reader));
    }
}

TEST(VxiIndexedBamReaderTest, ShortCircuitedChildrenAreNotAskedDuringTheSelection) {
    const TestDirectory dir{"indexed"};
    const fs::path bam = IndexedBam(dir, "ten.bam", 10);
    const RowsFilter none{{}};
    const RowsFilter all{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
    VxiFilter intersect{VxiFilter::INTERSECT};
    intersect.AddFilter(none).AddFilter(all);
    VxiIndexedBamReader{std::make_unique<VxiFilter>(intersect), bam};
    EXPECT_EQ(10, *none.asked);
    EXPECT_EQ(0, *all.asked);

    VxiFilter unionOf{VxiFilter::UNION};
    unionOf.AddFilter(all).AddFilter(none);
    VxiIndexedBamReader reader{std::make_unique<VxiFilter>(unionOf), bam};
    EXPECT_EQ(10, reader.NumReads());
    EXPECT_EQ(10, *all.asked);
    EXPECT_EQ(10, *none.asked);
}

TEST(VxiIndexedBamReaderTest, WithoutAFilterNothingIsReadUntilSetFilterWhichRestarts) {
    const TestDirectory dir{"indexed"};
    const fs::path bam = IndexedBam(dir, "ten.bam", 10);
    const auto index = std::make_shared<VxiRawData>(bam.string() + ".vxi");
    std::vector<VxiIndexedBamReader> readers;
    readers.emplace_back(BamFile{bam});
    readers.emplace_back(bam);
    readers.emplace_back(BamFile{bam}, index);
    readers.emplace_back(bam, index);
    for (VxiIndexedBamReader& reader : readers) {
        EXPECT_EQ(0, reader.NumReads());
        EXPECT_THAT(test::Holes(reader), IsEmpty());

        reader.SetFilter(Rows({2, 3, 7}));
        BamRecord record;
        ASSERT_TRUE(reader.GetNext(record));
        EXPECT_EQ(2, record.HoleNumber());
        // A new selection starts again from its first record, behind or ahead of the stream.
        reader.SetFilter(Rows({1, 8}));
        EXPECT_THAT(test::Holes(reader), ElementsAre(1, 8));
        reader.SetFilter(Rows({1, 8}));
        EXPECT_THAT(test::Holes(reader), ElementsAre(1, 8));
    }
}

TEST(VxiIndexedBamReaderTest, AnIndexWithoutRowsSelectsNothing) {
    const TestDirectory dir{"indexed"};
    const fs::path bam = dir / "empty.bam";
    test::WriteZmwBam(bam, std::vector<int32_t>{});
    test::WriteVxi(bam);
    VxiIndexedBamReader reader{std::make_unique<VxiFilter>(VxiFilter::INTERSECT), bam};
    EXPECT_THAT(reader.SeekBlocks(), IsEmpty());
    EXPECT_EQ(0, reader.NumReads());
    EXPECT_THAT(test::Holes(reader), IsEmpty());
}

TEST(VxiIndexedBamReaderTest, RunsFarApartAndCloseTogetherReadTheSameRecordsAsAPlainRead) {
    // Enough poorly compressing records for about 2 MB of BGZF blocks, so that runs are reached
    // both by seeking and by reading on; on the reader's own pool and on a shared one.
    const TestDirectory dir{"indexed"};
    const fs::path bam = IndexedBam(dir, "many.bam", 20000, 400);
    ASSERT_GT(fs::file_size(bam), 1500000U);
    std::set<std::size_t> rows;
    std::vector<int32_t> expected;
    for (std::size_t row = 0; row < 20000; ++row) {
        if ((row < 5000 && row % 7 == 3) || (row > 12000 && row < 12050) || row % 5000 == 0 ||
            row == 19999) {
            rows.insert(row);
            expected.push_back(static_cast<int32_t>(row));
        }
    }
    {
        VxiIndexedBamReader reader{Rows(rows), bam};
        EXPECT_EQ(expected, test::Holes(reader));
    }
    htsThreadPool pool{hts_tpool_init(2), 0};
    ASSERT_NE(nullptr, pool.pool);
    {
        VxiIndexedBamReader reader{Rows(rows), bam, pool};
        EXPECT_EQ(expected, test::Holes(reader));
        reader.SetFilter(Rows({19999, 0}));
        EXPECT_THAT(test::Holes(reader), ElementsAre(0, 19999));
    }
    hts_tpool_destroy(pool.pool);
}

// A block that cannot be read, in a stretch the selection seeks over: with decompression threads
// the read either fails at once, when the threads that read ahead have given up on that block
// before the first row was taken, or hands out the rows on either side as a read without threads
// does; it never waits for ever. The seek used to wait for the thread that reads ahead, which
// had given up on the block: the damage lies where that thread gets to (some nine blocks ahead
// on a pool of two) once the first row is taken. Many rounds, as which comes first is a race.
TEST(VxiIndexedBamReaderTest, ADamagedBlockTheSelectionSeeksOverIsNeverWaitedOn) {
    const TestDirectory dir{"indexed"};
    const fs::path bam = IndexedBam(dir, "damaged.bam", 20000, 400);
    std::string bytes = Veltra::TestSupport::ReadFile(bam);
    const std::vector<test::BgzfBlock> blocks = test::WalkBgzfBlocks(bytes);
    const auto damaged = static_cast<int64_t>(blocks.at(10).compressedOffset);
    ASSERT_LT(OffsetOfRow(bam, 0) >> 16, damaged);
    ASSERT_GT(OffsetOfRow(bam, 19999) >> 16, damaged);
    bytes[blocks.at(10).compressedOffset] = '\0';  // no BGZF block starts here any more
    test::WriteText(bam, bytes);
    {
        VxiIndexedBamReader reader{Rows({0, 19999}), bam};
        EXPECT_THAT(test::Holes(reader), ElementsAre(0, 19999));
    }
    htsThreadPool pool{hts_tpool_init(2), 0};
    ASSERT_NE(nullptr, pool.pool);
    for (int round = 0; round < 50; ++round) {
        VxiIndexedBamReader reader{Rows({0, 19999}), bam, pool};
        std::vector<int32_t> holes;
        const std::string message =
            ThrownMessage<std::runtime_error>([&] { holes = test::Holes(reader); });
        if (message.empty()) {
            ASSERT_THAT(holes, ElementsAre(0, 19999)) << "round " << round;
        } else {
            ASSERT_THAT(message, StartsWith("[dorvan] BAM reader ERROR: cannot read from "
                                            "corrupted file:\n"))
                << "round " << round;
        }
    }
    hts_tpool_destroy(pool.pool);
}

TEST(VxiIndexedBamReaderTest, ReadsTheIndexTheIndexedWriterMakes) {
    // The writer's offsets come from its block map rather than from reading; runs must land on
    // the same records.
    const TestDirectory dir{"indexed"};
    const fs::path plain = dir / "plain.bam";
    test::WriteZmwBam(plain, Range(0, 6000), 300);
    const fs::path written = dir / "written.bam";
    {
        BamReader reader{plain};
        IndexedBamWriter writer{written, reader.Header(), -1, 2, -1, 1, 0, 65536};
        BamRecord record;
        while (reader.GetNext(record)) {
            writer.Write(record);
        }
        writer.Close();
    }
    VxiFilter tenth{VxiZmwModuloFilter{10, 3, FilterHash::UINT32CAST, Compare::EQUAL}};
    tenth.AddFilter(VxiZmwFilter{1000, Compare::NOT_EQUAL});
    VxiFilter anyOf = VxiFilter::Union(
        {tenth,
         VxiFilter{VxiZmwFilter{std::vector<int32_t>{0, 2500, 2501, 5999}, Compare::CONTAINS}}});
    std::vector<int32_t> expected;
    for (int32_t hole = 0; hole < 6000; ++hole) {
        if ((hole % 10 == 3 && hole != 1000) || hole == 0 || hole == 2500 || hole == 2501 ||
            hole == 5999) {
            expected.push_back(hole);
        }
    }
    VxiIndexedBamReader reader{std::make_unique<VxiFilter>(anyOf), written};
    EXPECT_EQ(expected, test::Holes(reader));
}

// An index that disagrees with its BAM file fails whatever rows are selected, naming both files,
// the row and what differs: the file ends before the index's last row (inside the last block or
// before it), has records after it (also when the index has no rows at all), or holds another
// ZMW at a row (the last row, or one inside a run).
TEST(VxiIndexedBamReaderTest, AnIndexThatDoesNotMatchItsFileFailsNamingBoth) {
    const TestDirectory dir{"indexed"};
    const fs::path ten = IndexedBam(dir, "ten.bam", 10);
    const fs::path manyBlocks = IndexedBam(dir, "blocks.bam", 60, 4000);
    const fs::path none = IndexedBam(dir, "none.bam", 0);
    struct Case {
        std::string bam;
        std::vector<int32_t> holes;
        std::size_t randomBases;
        fs::path index;
        std::set<std::size_t> rows;
        std::string row;
        std::string reason;
    };
    const std::string early = "the BAM file ends before this row";
    const std::vector<Case> cases{
        {"five.bam", Range(0, 5), 0, ten, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "9", early},
        {"five.bam", Range(0, 5), 0, ten, {2, 3}, "9", early},
        {"five.bam", Range(0, 5), 0, ten, {}, "9", early},
        {"thirty.bam", Range(0, 30), 4000, manyBlocks, {1}, "59", early},
        {"twelve.bam",
         Range(0, 12),
         0,
         ten,
         {0},
         "9",
         "the BAM file has records after the index's last row"},
        {"three.bam",
         Range(0, 3),
         0,
         none,
         {},
         "none",
         "the index has no rows, but the BAM file has records"},
        {"reversed.bam",
         {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
         0,
         ten,
         {4, 5},
         "9",
         "hole number 0 in the BAM file, 9 in the index"},
        {"swapped.bam",
         {0, 1, 2, 3, 5, 4, 6, 7, 8, 9},
         0,
         ten,
         {3, 4},
         "4",
         "hole number 5 in the BAM file, 4 in the index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bam + " rows " + std::to_string(c.rows.size()));
        const fs::path bam = dir / c.bam;
        test::WriteZmwBam(bam, c.holes, c.randomBases);
        const fs::path indexName = c.index.string() + ".vxi";
        const auto index = std::make_shared<VxiRawData>(indexName);
        VxiIndexedBamReader reader{Rows(c.rows), bam, index};
        EXPECT_EQ("[dorvan] indexed BAM reader ERROR: index does not match BAM file:\n  file: " +
                      test::QuotedPath(bam) + "\n  index: " + test::QuotedPath(indexName) +
                      "\n  row: " + c.row + "\n  reason: " + c.reason,
                  ThrownMessage<std::runtime_error>([&] { test::Holes(reader); }));
    }
    // Without a filter the whole file is read through the index, with the same checks.
    VxiIndexedBamReader all{std::make_unique<VxiFilter>(VxiFilter::INTERSECT), dir / "five.bam",
                            std::make_shared<VxiRawData>(ten.string() + ".vxi")};
    EXPECT_THAT(ThrownMessage<std::runtime_error>([&] { test::Holes(all); }),
                ::testing::EndsWith("\n  row: 9\n  reason: " + early));
}

// Every way of opening an index names the index file when it is no index at all (the loader's
// own message, which names no file, is kept and the file added).
TEST(VxiIndexedBamReaderTest, EveryWayOfOpeningAnIndexNamesAFileThatIsNone) {
    const TestDirectory dir{"indexed"};
    const fs::path bam = dir / "reads.bam";
    test::WriteZmwBam(bam, Range(0, 3));
    std::ofstream{bam.string() + ".vxi"} << "no index";
    const std::string expected =
        "[dorvan] VXI index I/O ERROR: expected VXI file, found unknown format instead:\n  file: " +
        test::QuotedPath(bam.string() + ".vxi");
    const std::vector<BamFile> files{BamFile{bam}};
    const std::vector<std::pair<std::string, std::function<void()>>> ways{
        {"reader", [&] { VxiIndexedBamReader{bam}; }},
        {"filtered reader",
         [&] {
             VxiIndexedBamReader{Rows({0}), bam};
         }},
        {"cache of a file", [&] { Veltra::BAM::MakeVxiIndexCache(files.front()); }},
        {"cache of a list", [&] { Veltra::BAM::MakeVxiIndexCache(files); }},
        {"aggregate",
         [&] {
             VxiRawData aggregate;
             Veltra::BAM::VxiFileIO::LoadFromBamFiles(aggregate, files);
         }},
        {"group query",
         [&] {
             Veltra::BAM::ZmwGroupQuery{{bam}, VxiFilter{VxiFilter::UNION}};
         }},
        {"whitelist query", [&] { Veltra::BAM::WhitelistedQuery({1}, files); }},
    };
    for (const auto& [way, open] : ways) {
        EXPECT_EQ(expected, ThrownMessage<std::runtime_error>(open)) << way;
    }
}

TEST(VxiIndexedBamReaderTest, ANegativeOffsetFailsToSeek) {
    const TestDirectory dir{"indexed"};
    const fs::path bam = IndexedBam(dir, "ten.bam", 10);
    auto index = std::make_shared<VxiRawData>(bam.string() + ".vxi");
    // htslib seeks lazily, so a bad positive offset fails at the read; a negative one cannot be
    // sought at all.
    const int64_t offset = -5;
    index->BasicData().fileOffset[7] = offset;
    VxiIndexedBamReader reader{Rows({7}), bam, index};
    const std::string message = ThrownMessage<std::runtime_error>([&] { test::Holes(reader); });
    EXPECT_THAT(message,
                StartsWith("[dorvan] indexed BAM reader  ERROR: could not seek in BAM "
                           "file:\n  file: " +
                           test::QuotedPath(bam) + "\n  offset: " + std::to_string(offset)));
    // The block is still pending.
    EXPECT_EQ(1U, reader.SeekBlocks().size());
}

TEST(VxiIndexedBamReaderTest, AMissingIndexFailsTheConstructionThatLoadsIt) {
    const TestDirectory dir{"indexed"};
    const fs::path bam = dir / "plain.bam";
    test::WriteZmwBam(bam, Range(0, 3));
    EXPECT_THROW(VxiIndexedBamReader{bam}, std::runtime_error);
    EXPECT_THROW((VxiIndexedBamReader{BamFile{bam}, nullptr}), std::runtime_error);
    EXPECT_THROW((VxiIndexedBamReader{nullptr, bam}), std::runtime_error);
}

}  // namespace
