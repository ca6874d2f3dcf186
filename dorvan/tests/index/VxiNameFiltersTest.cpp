/*
 * Tests the filters that choose rows by movie name, read group, reference id and reference name.
 * The indices come from IndexOf, with rgId filled from read group ids turned into numbers. Movie
 * name filters learn barcoded read group numbers from rows they have seen and carry that knowledge
 * into later copies. Read group matches depend on whether the index has barcode columns. Reference
 * names are resolved through a BAM header written beside a saved index. Unsupported compare types
 * are checked for their exact messages, some at construction and some on the first Accepts.
 */
#include <dorvan/index/VxiNameFilters.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/index/VxiFileIO.h>
#include <dorvan/index/VxiFilter.h>

#include "VxiFilterIndex.h"
#include "support/BamFileWriter.h"
#include "support/RecordBuilder.h"
#include "support/TestSupport.h"

namespace Veltra {
namespace BAM {
namespace {

using test::AcceptedRows;
using test::IndexOf;
using test::IndexRow;
using TestSupport::ThrownMessage;

using Rows = std::vector<std::size_t>;

// The conversion's result is cast to int32_t to fit the rgId column, so an id whose top bit is set
// becomes a negative number.
int32_t Number(const std::string& id) {
    return static_cast<int32_t>(ReadGroupInfo::IdToInt(id));
}

// The number of a read group id built without barcodes.
int32_t PlainNumber(const std::string& movie, const std::string& readType) {
    return Number(MakeReadGroupId(movie, readType));
}

// Mapped section only, so IndexOf leaves the barcode columns empty.
const uint16_t kNoBarcodes = VxiFileSections::MAPPED;

TEST(VxiMovieNameFilterTest, SelectsTheReadGroupsOfItsMoviesWithoutBarcodes) {
    // Rows 0, 2, 3 and 4 are movieA with different read types and no barcodes; row 5 is movieA
    // with barcodes 3 and 4 in its id.
    const VxiRawData index =
        IndexOf({{.rgId = PlainNumber("movieA", "SUBREAD")},
                 {.rgId = PlainNumber("movieB", "SUBREAD")},
                 {.rgId = PlainNumber("movieA", "CCS")},
                 {.rgId = PlainNumber("movieA", "SEGMENT")},
                 {.rgId = PlainNumber("movieA", "ZMW")},
                 {.rgId = Number(MakeReadGroupId("movieA", "SUBREAD", {3, 4}))},
                 {.rgId = PlainNumber("movieC", "TRANSCRIPT")}},
                kNoBarcodes);
    // In this index without barcode columns, EQUAL does not take row 5's barcoded movieA number,
    // and NOT_EQUAL does.
    EXPECT_EQ(AcceptedRows(VxiMovieNameFilter{"movieA", Compare::EQUAL}, index),
              (Rows{0, 2, 3, 4}));
    EXPECT_EQ(AcceptedRows(VxiMovieNameFilter{"movieA", Compare::NOT_EQUAL}, index),
              (Rows{1, 5, 6}));
    // The list's order does not matter: movieC and movieB select rows 6 and 1, returned in row
    // order.
    EXPECT_EQ(AcceptedRows(VxiMovieNameFilter{std::vector<std::string>{"movieC", "movieB"},
                                              Compare::CONTAINS},
                           index),
              (Rows{1, 6}));
}

TEST(VxiMovieNameFilterTest, FindsBarcodedReadGroupsAndKeepsThem) {
    const int32_t barcoded = Number(MakeReadGroupId("movieA", "CCS", {3, 4}));
    // Rows 0 and 1 share one barcoded number, but only row 0 carries the barcodes 3 and 4 written
    // in its id.
    const VxiRawData index = IndexOf(
        {{.rgId = barcoded, .bcForward = 3, .bcReverse = 4},
         {.rgId = barcoded, .bcForward = 5, .bcReverse = 6},
         {.rgId = Number(MakeReadGroupId("movieB", "CCS", {3, 4})), .bcForward = 3, .bcReverse = 4},
         {.rgId = PlainNumber("movieA", "SUBREAD")}});
    // copyBeforeUse is taken before fresh has seen any row, so it starts knowing no barcoded
    // number.
    const VxiMovieNameFilter fresh{"movieA", Compare::EQUAL};
    const VxiMovieNameFilter copyBeforeUse{fresh};

    // Row 1 carries the number but other barcodes: only a filter that has already found the
    // number through row 0 takes it.
    EXPECT_FALSE(fresh.Accepts(index, 1));
    EXPECT_TRUE(fresh.Accepts(index, 0));
    EXPECT_TRUE(fresh.Accepts(index, 1));
    // Row 2 is movieB's barcoded group and row 3 is plain movieA, so the scan yields 0, 1 and 3.
    EXPECT_EQ(AcceptedRows(fresh, index), (Rows{0, 1, 3}));
    // A copy taken after use carries the number fresh found through row 0, so it accepts row 1 at
    // once.
    const VxiMovieNameFilter copyAfterUse{fresh};
    EXPECT_TRUE(copyAfterUse.Accepts(index, 1));
    EXPECT_FALSE(copyBeforeUse.Accepts(index, 1));
    // A remembered miss answers as the derivations did.
    EXPECT_FALSE(copyBeforeUse.Accepts(index, 1));
    // Scanning from row 0 teaches the copy the number before it reaches row 1, so the full scan
    // matches fresh's.
    EXPECT_EQ(AcceptedRows(copyBeforeUse, index), (Rows{0, 1, 3}));
    // Row 0, tested first, has made row 1's number known.
    EXPECT_EQ(AcceptedRows(VxiMovieNameFilter{"movieA", Compare::NOT_CONTAINS}, index), Rows{2});
}

TEST(VxiReadGroupFilterTest, PlainAndBarcodedReadGroups) {
    const std::string id = MakeReadGroupId("movieA", "SUBREAD");
    const int32_t number = Number(id);
    const int32_t other = PlainNumber("movieB", "SUBREAD");
    const std::vector<IndexRow> rows{{.rgId = number, .bcForward = 3, .bcReverse = 4},
                                     {.rgId = number, .bcForward = 4, .bcReverse = 3},
                                     {.rgId = other, .bcForward = 3, .bcReverse = 4}};
    const VxiRawData barcoded = IndexOf(rows);
    // The same rows without barcode columns, to show how a read group match depends on the
    // sections present.
    const VxiRawData plain = IndexOf(rows, kNoBarcodes);

    // Rows 0 and 1 carry the plain id's number, but with barcode columns present they match only
    // an id naming their barcodes, and the bare id matches nothing.
    EXPECT_EQ(AcceptedRows(VxiReadGroupFilter{id, Compare::EQUAL}, barcoded), Rows{});
    EXPECT_EQ(AcceptedRows(VxiReadGroupFilter{id, Compare::EQUAL}, plain), (Rows{0, 1}));
    // Row 1's barcodes are 4 and 3, the reverse order, so "/3--4" takes only row 0; without
    // barcode columns it takes nothing.
    EXPECT_EQ(AcceptedRows(VxiReadGroupFilter{id + "/3--4", Compare::EQUAL}, barcoded), Rows{0});
    EXPECT_EQ(AcceptedRows(VxiReadGroupFilter{id + "/3--4", Compare::EQUAL}, plain), Rows{});
    EXPECT_EQ(AcceptedRows(VxiReadGroupFilter{id + "/3--4", Compare::NOT_EQUAL}, barcoded),
              (Rows{1, 2}));
    // A ReadGroupInfo works like its id string: "/4--3" picks row 1 alone.
    EXPECT_EQ(
        AcceptedRows(VxiReadGroupFilter{ReadGroupInfo{id + "/4--3"}, Compare::CONTAINS}, barcoded),
        Rows{1});

    // A number stands for its 8 hex digits, a negative one included.
    const std::vector<std::pair<int32_t, std::string>> numbers{
        {number, id}, {static_cast<int32_t>(0x8000000a), "8000000a"}};
    const VxiRawData negative =
        IndexOf({{.rgId = static_cast<int32_t>(0x8000000a)}, {.rgId = 10}}, kNoBarcodes);
    // For both the plain and the negative index, a filter made from the number accepts the same
    // rows as one made from its digits.
    for (const auto& [value, digits] : numbers) {
        for (const VxiRawData* index : {&plain, &negative}) {
            EXPECT_EQ(AcceptedRows(VxiReadGroupFilter{value, Compare::EQUAL}, *index),
                      AcceptedRows(VxiReadGroupFilter{digits, Compare::EQUAL}, *index))
                << digits;
        }
    }
    // The negative row's number is in neither list, so only row 1, holding 10, is accepted.
    EXPECT_EQ(
        AcceptedRows(VxiReadGroupFilter{std::vector<int32_t>{10, other}, Compare::EQUAL}, negative),
        Rows{1});
    // An id string that cannot be read as a read group is refused at construction.
    EXPECT_THROW(VxiReadGroupFilter("xyz", Compare::EQUAL), std::invalid_argument);
}

TEST(VxiReferenceIdFilterTest, MembershipAndComparisons) {
    const VxiRawData index =
        IndexOf({{.tId = -1}, {.tId = 0}, {.tId = 1}, {.tId = 2}, {.tId = 3}, {.tId = 2}});
    // A list of ids with EQUAL acts as membership and with NOT_EQUAL as exclusion; the -1 row is
    // excluded from neither list and so passes NOT_EQUAL.
    EXPECT_EQ(AcceptedRows(VxiReferenceIdFilter{std::vector<int32_t>{1, 3}, Compare::EQUAL}, index),
              (Rows{2, 4}));
    EXPECT_EQ(
        AcceptedRows(VxiReferenceIdFilter{std::vector<int32_t>{1, 3}, Compare::NOT_EQUAL}, index),
        (Rows{0, 1, 3, 5}));
    // A single id with CONTAINS matches like equality: tId 2 at rows 3 and 5.
    EXPECT_EQ(AcceptedRows(VxiReferenceIdFilter{2, Compare::CONTAINS}, index), (Rows{3, 5}));
    EXPECT_EQ(AcceptedRows(VxiReferenceIdFilter{2, Compare::GREATER_THAN_EQUAL}, index),
              (Rows{3, 4, 5}));
    // Only row 0 has tId -1, the one value below 0.
    EXPECT_EQ(AcceptedRows(VxiReferenceIdFilter{0, Compare::LESS_THAN}, index), Rows{0});

    // With sections set to 0, the index has no tId column, so the lookup of row 0 throws
    // out_of_range.
    EXPECT_THROW(VxiReferenceIdFilter(1, Compare::EQUAL).Accepts(IndexOf({{}}, 0), 0),
                 std::out_of_range);
    // Here compare type 8 passes construction and fails only when a row is tested, with the
    // compare message; the movie name filter below rejects the same cast at construction with a
    // different message.
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] {
                  VxiReferenceIdFilter(1, static_cast<Compare::Type>(8)).Accepts(index, 0);
              }),
              "[dorvan] compare ERROR: encountered unsupported compare type");
}

// The three name filters accept only equality or membership, and each names itself in the message.
TEST(VxiNameFiltersTest, MembershipRuleMessages) {
    const std::string tail =
        " filter can only compare equality or presence in whitelist/blacklist.";
    const std::string head =
        "[dorvan] VXI filter ERROR: unsupported compare type (Compare::LESS_THAN) for this "
        "property. ";
    EXPECT_EQ(
        ThrownMessage<std::runtime_error>([] { VxiMovieNameFilter("movieA", Compare::LESS_THAN); }),
        head + "Movie name" + tail);
    EXPECT_EQ(ThrownMessage<std::runtime_error>(
                  [] { VxiReadGroupFilter("1234abcd", Compare::LESS_THAN); }),
              head + "Read group" + tail);
    EXPECT_EQ(ThrownMessage<std::runtime_error>(
                  [] { VxiReferenceNameFilter("chr1", Compare::LESS_THAN); }),
              head + "Reference name" + tail);
    // A list of ids refuses ordering comparisons at construction, while a single id allows them,
    // as LESS_THAN above shows.
    EXPECT_EQ(ThrownMessage<std::runtime_error>(
                  [] { VxiReferenceIdFilter(std::vector<int32_t>{1}, Compare::LESS_THAN); }),
              "[dorvan] VXI filter ERROR: multi-valued filters (e.g. whitelists) can only check "
              "for containment.");
    EXPECT_EQ(ThrownMessage<std::runtime_error>(
                  [] { VxiMovieNameFilter("movieA", static_cast<Compare::Type>(8)); }),
              "[dorvan] comparison ERROR: invalid comparison type encountered");
}

// A BAM file with these references and no records, and its index of these rows loaded back, so
// that the index knows its file name.
VxiRawData IndexBesideBam(const std::filesystem::path& bamFile,
                          const std::vector<std::string>& references,
                          const std::vector<IndexRow>& rows) {
    // Each reference gets the same length, "1000", since only names and their order matter here.
    std::vector<std::pair<std::string, std::string>> sequences;
    for (const std::string& name : references) {
        sequences.emplace_back(name, "1000");
    }
    // Only the header's sequence names matter here, so the BAM holds no records.
    test::WriteBamFile(bamFile, test::HeaderWith({}, sequences), {});
    // The index is saved as the BAM path plus ".vxi" and read back from there, so the loaded index
    // carries a file name from which the filter can find the BAM.
    const std::filesystem::path indexFile = bamFile.string() + ".vxi";
    VxiFileIO::Save(IndexOf(rows), indexFile);
    return VxiRawData{indexFile};
}

TEST(VxiReferenceNameFilterTest, ResolvesOnceThroughTheBamBesideTheIndex) {
    const TestSupport::TestDirectory dir{"vxi_refname"};
    const std::vector<IndexRow> rows{{.tId = 0}, {.tId = 1}, {.tId = 2}, {.tId = -1}};
    // The two BAMs list the same names in opposite orders: chr3 is id 2 in the first and id 0 in
    // the second.
    const VxiRawData first =
        IndexBesideBam(dir.Path() / "m1.subreads.bam", {"chr1", "chr2", "chr3"}, rows);
    const VxiRawData second =
        IndexBesideBam(dir.Path() / "m2.subreads.bam", {"chr3", "chr2", "chr1"}, rows);

    EXPECT_EQ(AcceptedRows(VxiReferenceNameFilter{"chr3", Compare::EQUAL}, first), Rows{2});
    EXPECT_EQ(AcceptedRows(VxiReferenceNameFilter{"chr3", Compare::EQUAL}, second), Rows{0});
    // NOT_CONTAINS also passes row 3, whose tId of -1 is not chr3's id 2.
    EXPECT_EQ(AcceptedRows(VxiReferenceNameFilter{"chr3", Compare::NOT_CONTAINS}, first),
              (Rows{0, 1, 3}));
    EXPECT_EQ(AcceptedRows(
                  VxiReferenceNameFilter{std::vector<std::string>{"chr1", "chr3"}, Compare::EQUAL},
                  first),
              (Rows{0, 2}));

    // Resolved against the first index it sees, and tested with those ids afterwards.
    const VxiReferenceNameFilter filter{"chr1", Compare::EQUAL};
    EXPECT_EQ(AcceptedRows(filter, first), Rows{0});
    // In the second BAM chr1 is id 2, yet row 0 is accepted, because the filter keeps id 0 from
    // the first index it resolved against.
    EXPECT_EQ(AcceptedRows(filter, second), Rows{0});
    const VxiReferenceNameFilter copy{filter};
    // A copy made after resolving keeps the resolved id, so it too gives row 0 on the second
    // index.
    EXPECT_EQ(AcceptedRows(copy, second), Rows{0});
}

TEST(VxiReferenceNameFilterTest, UnknownNameOrMissingBamFailsOnEveryTest) {
    const TestSupport::TestDirectory dir{"vxi_refname_fail"};
    const VxiRawData index = IndexBesideBam(dir.Path() / "m1.subreads.bam", {"chr1"}, {{.tId = 0}});
    const VxiReferenceNameFilter missing{"chrX", Compare::EQUAL};
    // An unknown name is not remembered as a failure: each test looks it up again and throws the
    // same message.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { missing.Accepts(index, 0); }),
                  "[dorvan] BAM header ERROR: sequence name not found: chrX");
    }

    // The BAM file appears after a failed test: the next test resolves.
    const VxiRawData early = IndexBesideBam(dir.Path() / "m2.subreads.bam", {"chr1"}, {{.tId = 0}});
    // Moving the BAM away makes the next resolution fail for lack of a file rather than for an
    // unknown name.
    std::filesystem::rename(dir.Path() / "m2.subreads.bam", dir.Path() / "away.bam");
    // A fresh filter, so the earlier filters' resolved ids play no part.
    const VxiReferenceNameFilter retried{"chr1", Compare::EQUAL};
    EXPECT_THROW(retried.Accepts(early, 0), std::runtime_error);
    std::filesystem::rename(dir.Path() / "away.bam", dir.Path() / "m2.subreads.bam");
    // The failed attempt left nothing resolved, so once the BAM is back this test resolves chr1 to
    // id 0 and accepts row 0.
    EXPECT_TRUE(retried.Accepts(early, 0));
}

}  // namespace
}  // namespace BAM
}  // namespace Veltra
