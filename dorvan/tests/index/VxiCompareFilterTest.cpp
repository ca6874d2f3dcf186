/*
 * Checks how index filters judge a row, by comparing one column or a value derived from several
 * columns against a single value or a list. The hole-number filter is also checked, which counts
 * runs of equal hole numbers. Each case builds a small VxiRawData with IndexOf or IndexOfHoles and
 * calls Accepts for a row; AcceptedHoles gives the hole numbers of the rows a filter keeps. The
 * cases fix how each column's sign is read, how accuracy is clamped, how identity behaves with
 * NaN, what lists mean, and how missing sections, rows out of range and unsupported compare types
 * fail. The run-count filter keeps the counts it built from the first index it saw.
 */
#include <dorvan/index/VxiCompareFilter.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <dorvan/index/VxiBarcodeFilter.h>
#include <dorvan/index/VxiFilter.h>
#include <dorvan/index/VxiNumSubreadsFilter.h>

#include "VxiFilterIndex.h"
#include "support/TestSupport.h"

namespace Veltra {
namespace BAM {
namespace {

using test::AcceptedHoles;
using test::IndexOf;
using test::IndexOfHoles;
using test::IndexRow;
using TestSupport::ThrownMessage;

// A value cast to Compare::Type that every scalar compare path is expected to reject with an
// error.
constexpr auto kBadCompare = static_cast<Compare::Type>(8);

// A row aligned over 10 bases with 'mismatches' of them mismatched, its query qStart..qEnd.
IndexRow IdentityRow(const int32_t qStart, const int32_t qEnd, const uint32_t mismatches) {
    return {.qStart = qStart,
            .qEnd = qEnd,
            .tStart = 0,
            .tEnd = 10,
            .aStart = 0,
            .aEnd = 10,
            .nM = 10 - mismatches,
            .nMM = mismatches};
}

// The filter is tested against a one-row index, and accepted is the expected verdict for row 0.
struct RowCase {
    std::string name;
    VxiFilter filter;
    IndexRow row;
    bool accepted;
};

TEST(VxiCompareFilterTest, RowValuesAndComparisons) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // bcQual -1 is read as 255 and mapQV and tStart are also read unsigned, while bcForward and
    // bcReverse are signed. An aEnd below aStart wraps to a large aligned length. Accuracy above 1
    // is clamped to 1 in both the row and the filter. CONTAINS on cx tests shared bits: 3 & 2 is
    // nonzero, so the row is accepted, but 3 & 16 is zero, so it is not. For lists, CONTAINS means
    // "one of these" and every other type means "none of these", so an empty list with EQUAL
    // accepts. VxiBarcodeFilter with EQUAL accepts a match on either side, and with NOT_EQUAL it
    // rejects only when both sides match. VxiBarcodesFilter needs the pair in order.
    const std::vector<RowCase> cases{
        {"qs < 100, 99", VxiQueryStartFilter{100, Compare::LESS_THAN}, {.qStart = 99}, true},
        {"qs < 100, 100", VxiQueryStartFilter{100, Compare::LESS_THAN}, {.qStart = 100}, false},
        {"qs >= 100, 99",
         VxiQueryStartFilter{100, Compare::GREATER_THAN_EQUAL},
         {.qStart = 99},
         false},
        {"qs >= 100, 100",
         VxiQueryStartFilter{100, Compare::GREATER_THAN_EQUAL},
         {.qStart = 100},
         true},
        {"qe <= 50", VxiQueryEndFilter{50, Compare::LESS_THAN_EQUAL}, {.qEnd = 50}, true},
        {"length is qe - qs",
         VxiQueryLengthFilter{300, Compare::EQUAL},
         {.qStart = 200, .qEnd = 500},
         true},
        {"length may be negative",
         VxiQueryLengthFilter{0, Compare::LESS_THAN},
         {.qStart = 500, .qEnd = 200},
         true},
        {"bcf < 0 is signed",
         VxiBarcodeForwardFilter{0, Compare::LESS_THAN},
         {.bcForward = -1},
         true},
        {"bcr > -2 is signed",
         VxiBarcodeReverseFilter{-2, Compare::GREATER_THAN},
         {.bcReverse = -1},
         true},
        {"bq 255 > 100 is unsigned",
         VxiBarcodeQualityFilter{100, Compare::GREATER_THAN},
         {.bcQual = -1},
         true},
        {"mapqv 254 > 100 is unsigned",
         VxiMapQualityFilter{100, Compare::GREATER_THAN},
         {.mapQV = 254},
         true},
        {"aligned end below start wraps",
         VxiAlignedLengthFilter{5, Compare::GREATER_THAN},
         {.aStart = 10, .aEnd = 9},
         true},
        {"aligned length",
         VxiAlignedLengthFilter{5, Compare::EQUAL},
         {.aStart = 10, .aEnd = 15},
         true},
        {"as", VxiAlignedStartFilter{10, Compare::EQUAL}, {.aStart = 10}, true},
        {"ae", VxiAlignedEndFilter{10, Compare::NOT_EQUAL}, {.aEnd = 10}, false},
        {"ts above 2^31 is unsigned",
         VxiReferenceStartFilter{1, Compare::GREATER_THAN},
         {.tStart = 0x80000000u},
         true},
        {"te", VxiReferenceEndFilter{7, Compare::LESS_THAN}, {.tEnd = 6}, true},
        {"cx & 3 has ADAPTER_AFTER",
         VxiLocalContextFilter{3, Compare::CONTAINS},
         {.ctxt = 2},
         true},
        {"cx & 3 lacks FORWARD_PASS",
         VxiLocalContextFilter{3, Compare::CONTAINS},
         {.ctxt = 16},
         false},
        {"cx ~ 3 has FORWARD_PASS only",
         VxiLocalContextFilter{3, Compare::NOT_CONTAINS},
         {.ctxt = 16},
         true},
        {"cx ~ 3 has ADAPTER_AFTER",
         VxiLocalContextFilter{3, Compare::NOT_CONTAINS},
         {.ctxt = 18},
         false},
        {"cx == 3, 3", VxiLocalContextFilter{3, Compare::EQUAL}, {.ctxt = 3}, true},
        {"cx == 3, 1", VxiLocalContextFilter{3, Compare::EQUAL}, {.ctxt = 1}, false},
        {"cx list (1, 2) has no 3",
         VxiLocalContextFilter{std::vector<uint8_t>{1, 2}, Compare::CONTAINS},
         {.ctxt = 3},
         false},
        {"cx list (1, 2) has 2",
         VxiLocalContextFilter{std::vector<uint8_t>{1, 2}, Compare::CONTAINS},
         {.ctxt = 2},
         true},
        {"rq >= 0.99, stored 1.5 counts as 1",
         VxiReadAccuracyFilter{0.99f, Compare::GREATER_THAN_EQUAL},
         {.readQual = 1.5f},
         true},
        {"rq == 1.5 compares as 1",
         VxiReadAccuracyFilter{1.5f, Compare::EQUAL},
         {.readQual = 1.0f},
         true},
        {"rq < 0.5 keeps -1",
         VxiReadAccuracyFilter{0.5f, Compare::LESS_THAN},
         {.readQual = -1.0f},
         true},
        {"rq list holds clamped values",
         VxiReadAccuracyFilter{std::vector<Data::Accuracy>{2.0f}, Compare::CONTAINS},
         {.readQual = 1.0f},
         true},
        {"identity of 1 mismatch in 10", VxiIdentityFilter{0.9f, Compare::EQUAL},
         IdentityRow(0, 10, 1), true},
        {"identity of a zero length with errors is -inf",
         VxiIdentityFilter{-1e30f, Compare::LESS_THAN}, IdentityRow(5, 5, 1), true},
        {"identity of a zero length without errors is NaN: not ==",
         VxiIdentityFilter{0.0f, Compare::EQUAL}, IdentityRow(5, 5, 0), false},
        {"NaN: not <", VxiIdentityFilter{1.0f, Compare::LESS_THAN}, IdentityRow(5, 5, 0), false},
        {"NaN: not >=", VxiIdentityFilter{0.0f, Compare::GREATER_THAN_EQUAL}, IdentityRow(5, 5, 0),
         false},
        {"NaN: not CONTAINS", VxiIdentityFilter{nan, Compare::CONTAINS}, IdentityRow(5, 5, 0),
         false},
        {"NaN: !=", VxiIdentityFilter{0.0f, Compare::NOT_EQUAL}, IdentityRow(5, 5, 0), true},
        {"NaN: NOT_CONTAINS", VxiIdentityFilter{0.0f, Compare::NOT_CONTAINS}, IdentityRow(5, 5, 0),
         true},
        {"empty list, CONTAINS",
         VxiQueryStartFilter{std::vector<int32_t>{}, Compare::CONTAINS},
         {},
         false},
        {"empty list, NOT_CONTAINS",
         VxiQueryStartFilter{std::vector<int32_t>{}, Compare::NOT_CONTAINS},
         {},
         true},
        {"empty list, EQUAL",
         VxiQueryStartFilter{std::vector<int32_t>{}, Compare::EQUAL},
         {},
         true},
        {"list with EQUAL is a blacklist",
         VxiBarcodeForwardFilter{std::vector<int16_t>{1, 4}, Compare::EQUAL},
         {.bcForward = 4},
         false},
        {"list with CONTAINS is a whitelist",
         VxiBarcodeForwardFilter{std::vector<int16_t>{1, 4}, Compare::CONTAINS},
         {.bcForward = 4},
         true},
        {"bc != 4 passes (4, 5)",
         VxiBarcodeFilter{4, Compare::NOT_EQUAL},
         {.bcForward = 4, .bcReverse = 5},
         true},
        {"bc != 4 passes (5, 4)",
         VxiBarcodeFilter{4, Compare::NOT_EQUAL},
         {.bcForward = 5, .bcReverse = 4},
         true},
        {"bc != 4 rejects (4, 4)",
         VxiBarcodeFilter{4, Compare::NOT_EQUAL},
         {.bcForward = 4, .bcReverse = 4},
         false},
        {"bc == 4 takes the reverse side",
         VxiBarcodeFilter{4, Compare::EQUAL},
         {.bcForward = 5, .bcReverse = 4},
         true},
        {"bcs == (4, 5) passes (4, 5)",
         VxiBarcodesFilter{{4, 5}, Compare::EQUAL},
         {.bcForward = 4, .bcReverse = 5},
         true},
        {"bcs == (4, 5) rejects (5, 4)",
         VxiBarcodesFilter{{4, 5}, Compare::EQUAL},
         {.bcForward = 5, .bcReverse = 4},
         false},
    };
    for (const RowCase& c : cases) {
        // The case name is printed with a failure, because this loop has no SCOPED_TRACE.
        EXPECT_EQ(c.filter.Accepts(IndexOf({c.row}), 0), c.accepted) << c.name;
    }
}

TEST(VxiCompareFilterTest, MissingColumnsAndBadCompareTypes) {
    // The cases below show that the two default rows have neither mapped nor barcode columns.
    const VxiRawData basicOnly = IndexOf({{}, {}}, 0);
    const std::vector<std::pair<std::string, VxiFilter>> outOfRange{
        {"ts without mapped data", VxiReferenceStartFilter{0, Compare::GREATER_THAN_EQUAL}},
        {"identity without mapped data", VxiIdentityFilter{0.0f, Compare::NOT_EQUAL}},
        {"bcf without barcode data", VxiBarcodeForwardFilter{0, Compare::NOT_EQUAL}},
        {"bc without barcode data", VxiBarcodeFilter{0, Compare::NOT_EQUAL}},
    };
    for (const auto& [name, filter] : outOfRange) {
        // Reading a column the index lacks throws out_of_range rather than giving a false verdict.
        EXPECT_THROW(filter.Accepts(basicOnly, 0), std::out_of_range) << name;
    }
    // Row 2 is past the two rows, so even a basic column throws out_of_range.
    EXPECT_THROW(VxiQueryStartFilter(0, Compare::EQUAL).Accepts(basicOnly, 2), std::out_of_range);

    EXPECT_EQ(ThrownMessage<std::runtime_error>(
                  [&] { VxiQueryStartFilter(0, kBadCompare).Accepts(basicOnly, 0); }),
              "[dorvan] compare ERROR: encountered unsupported compare type");
    EXPECT_EQ(ThrownMessage<std::runtime_error>(
                  [&] { VxiReadAccuracyFilter(0.5f, kBadCompare).Accepts(basicOnly, 0); }),
              "[dorvan] compare ERROR: encountered unsupported compare type");
    // The local-context filter reports an unsupported type in its own wording, unlike the numeric
    // and accuracy filters above.
    EXPECT_EQ(ThrownMessage<std::runtime_error>(
                  [&] { VxiLocalContextFilter(1, kBadCompare).Accepts(basicOnly, 0); }),
              "[dorvan] comparison ERROR: invalid comparison type encountered");
    // The list form does not look at the type: anything but CONTAINS means "none of these".
    EXPECT_TRUE(VxiQueryStartFilter(std::vector<int32_t>{5}, kBadCompare).Accepts(basicOnly, 0));
}

TEST(VxiNumSubreadsFilterTest, CountsRunsOfHoleNumbers) {
    // Runs: hole 5 three times, hole 7 twice, hole 9 four times.
    const VxiRawData index = IndexOfHoles({5, 5, 5, 7, 7, 9, 9, 9, 9});
    EXPECT_EQ(AcceptedHoles(VxiNumSubreadsFilter{3, Compare::GREATER_THAN_EQUAL}, index),
              (std::vector<int32_t>{5, 5, 5, 9, 9, 9, 9}));
    EXPECT_EQ(AcceptedHoles(VxiNumSubreadsFilter{2, Compare::EQUAL}, index),
              (std::vector<int32_t>{7, 7}));
    // A scalar NOT_CONTAINS keeps every run whose count is not 2.
    EXPECT_EQ(AcceptedHoles(VxiNumSubreadsFilter{2, Compare::NOT_CONTAINS}, index),
              (std::vector<int32_t>{5, 5, 5, 9, 9, 9, 9}));

    // Runs of one hole number are counted apart; either passing keeps the hole number.
    const VxiRawData split = IndexOfHoles({5, 5, 7, 5});
    // The runs are 5:2, 7:1 and 5:1. With EQUAL 1, hole 7 and the last 5 pass, and one passing
    // 5-run keeps every row of hole 5.
    EXPECT_EQ(AcceptedHoles(VxiNumSubreadsFilter{1, Compare::EQUAL}, split),
              (std::vector<int32_t>{5, 5, 7, 5}));
    // Only the first 5-run has two rows, but it keeps all three rows of hole 5, while hole 7 drops
    // out.
    EXPECT_EQ(AcceptedHoles(VxiNumSubreadsFilter{2, Compare::EQUAL}, split),
              (std::vector<int32_t>{5, 5, 5}));
}

TEST(VxiNumSubreadsFilterTest, SetIsBuiltOncePerObjectAndCarriedByLaterCopies) {
    const VxiRawData twoEach = IndexOfHoles({1, 1, 2, 2});
    const VxiRawData oneEach = IndexOfHoles({1, 2});
    // Each filter object builds its run counts on first use. Copies made before that point build
    // their own, and copies made after it take the built counts with them.
    const VxiNumSubreadsFilter source{2, Compare::EQUAL};
    const VxiNumSubreadsFilter earlyCopy{source};
    VxiFilter earlyComposite{source};

    // Used first on twoEach, source fixes its counts as holes 1 and 2 having two rows each.
    EXPECT_EQ(AcceptedHoles(source, twoEach), (std::vector<int32_t>{1, 1, 2, 2}));
    // The early copies build from oneEach, where every hole has one row, so none pass.
    EXPECT_EQ(AcceptedHoles(earlyCopy, oneEach), std::vector<int32_t>{});
    EXPECT_EQ(AcceptedHoles(earlyComposite, oneEach), std::vector<int32_t>{});

    // Built from the first index it saw: the other index is answered with that set.
    EXPECT_EQ(AcceptedHoles(source, oneEach), (std::vector<int32_t>{1, 2}));
    const VxiNumSubreadsFilter lateCopy{source};
    const VxiFilter lateComposite{source};
    EXPECT_EQ(AcceptedHoles(lateCopy, oneEach), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(AcceptedHoles(lateComposite, oneEach), (std::vector<int32_t>{1, 2}));
}

TEST(VxiNumSubreadsFilterTest, UnsupportedCompareTypeFailsOnEveryTest) {
    const VxiRawData index = IndexOfHoles({1, 1, 2});
    const VxiNumSubreadsFilter filter{2, kBadCompare};
    // The error comes on both attempts, so a failed first call leaves nothing behind that lets the
    // second one pass.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { filter.Accepts(index, 0); }),
                  "[dorvan] compare ERROR: encountered unsupported compare type");
    }
    // Row 3 is past the three rows.
    EXPECT_THROW(VxiNumSubreadsFilter(1, Compare::EQUAL).Accepts(index, 3), std::out_of_range);
}

}  // namespace
}  // namespace BAM
}  // namespace Veltra
