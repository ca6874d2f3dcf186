/*
 * Checks which rows of a VxiRawData the ZMW filters accept by hole number. IndexOfHoles builds an
 * index whose rows carry the given hole numbers, and AcceptedHoles runs a filter over every row
 * and returns the accepted hole numbers in row order. VxiZmwModuloFilter hashes the hole number,
 * takes the remainder by a denominator and compares it with a value. VxiZmwFilter compares the
 * hole number itself with one value or with a whitelist. Bad settings are expected to fail either
 * at construction or only when Accepts runs, and ThrownMessage captures the exact error text.
 */
#include <dorvan/index/VxiZmwFilter.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <dorvan/index/VxiFilter.h>

#include "VxiFilterIndex.h"
#include "support/TestSupport.h"

namespace Veltra {
namespace BAM {
namespace {

using test::AcceptedHoles;
using test::IndexOfHoles;
using TestSupport::ThrownMessage;

// A Compare::Type that no case here names, used to reach the unsupported-compare error inside
// Accepts.
constexpr auto kBadCompare = static_cast<Compare::Type>(8);

// The combined-hash values for a spread of hole numbers, up to the largest uint32.
TEST(VxiZmwModuloFilterTest, CombinedHashValues) {
    struct Case {
        uint32_t holeNumber;
        uint32_t hash;
    };
    const std::vector<Case> cases{{0, 1938908995u},
                                  {1, 3973340365u},
                                  {65536, 1931168924u},
                                  {4194368, 1885093269u},
                                  {4294967295u, 1753964725u}};
    for (const Case& c : cases) {
        // 4294967295 narrowed to int32 is stored as hole number -1, the form the index keeps.
        const VxiRawData index = IndexOfHoles({static_cast<int32_t>(c.holeNumber)});
        // With the largest denominator the remainder is the hash itself.
        const VxiZmwModuloFilter exact{0xFFFFFFFFu, c.hash, FilterHash::BOOSTHASHCOMBINE,
                                       Compare::EQUAL};
        // Asking for hash+1 must fail, so EQUAL really compares the exact remainder.
        const VxiZmwModuloFilter next{0xFFFFFFFFu, c.hash + 1, FilterHash::BOOSTHASHCOMBINE,
                                      Compare::EQUAL};
        EXPECT_TRUE(exact.Accepts(index, 0)) << c.holeNumber;
        EXPECT_FALSE(next.Accepts(index, 0)) << c.holeNumber;
    }
}

TEST(VxiZmwModuloFilterTest, SelectsByRemainder) {
    // Hashes 1938908995, 3973340365, 1931168924 and 1753964725.
    const VxiRawData hashed = IndexOfHoles({0, 1, 65536, -1});
    // Remainders by 10 of the four hashes are 5, 5, 4 and 5, so only hole 65536 is dropped.
    EXPECT_EQ(AcceptedHoles(VxiZmwModuloFilter{10, 5, FilterHash::BOOSTHASHCOMBINE, Compare::EQUAL},
                            hashed),
              (std::vector<int32_t>{0, 1, -1}));

    // With UINT32CAST the remainders by 10 are 0, 1, 3, 3, 6, 3, 4, 3 and 5, in row order.
    const VxiRawData index = IndexOfHoles({0, 1, 3, 13, 65536, 1003, 1004, 23, -1});
    EXPECT_EQ(
        AcceptedHoles(VxiZmwModuloFilter{10, 3, FilterHash::UINT32CAST, Compare::EQUAL}, index),
        (std::vector<int32_t>{3, 13, 1003, 23}));
    // A stored -1 counts as 4294967295, whose remainder by 10 is 5.
    EXPECT_EQ(
        AcceptedHoles(VxiZmwModuloFilter{10, 5, FilterHash::UINT32CAST, Compare::EQUAL}, index),
        (std::vector<int32_t>{-1}));
    // Remainders above 4 are only 6 (hole 65536) and 5 (hole -1).
    EXPECT_EQ(AcceptedHoles(
                  VxiZmwModuloFilter{10, 4, FilterHash::UINT32CAST, Compare::GREATER_THAN}, index),
              (std::vector<int32_t>{65536, -1}));
    // For a single value NOT_CONTAINS keeps every row whose remainder is not 3.
    EXPECT_EQ(AcceptedHoles(
                  VxiZmwModuloFilter{10, 3, FilterHash::UINT32CAST, Compare::NOT_CONTAINS}, index),
              (std::vector<int32_t>{0, 1, 65536, 1004, -1}));
}

TEST(VxiZmwModuloFilterTest, RefusesBadSettings) {
    // A zero denominator is refused as soon as the filter is constructed, before any division
    // could happen.
    EXPECT_EQ(ThrownMessage<std::runtime_error>([] {
                  VxiZmwModuloFilter{0, 0, FilterHash::UINT32CAST, Compare::EQUAL};
              }),
              "[dorvan] VXI filter ERROR: modulo filter denominator must not be 0");

    const VxiRawData index = IndexOfHoles({1});
    // Both the hash and the compare type are bad here, and the hash error is the one reported, so
    // the hash is checked first.
    const VxiZmwModuloFilter badHash{10, 1, static_cast<FilterHash>(2), kBadCompare};
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { badHash.Accepts(index, 0); }),
              "[dorvan] VXI filter ERROR: unsupported filter hash type");
    // The compare type is only checked inside Accepts, not at construction.
    const VxiZmwModuloFilter badCompare{10, 1, FilterHash::UINT32CAST, kBadCompare};
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { badCompare.Accepts(index, 0); }),
              "[dorvan] compare ERROR: encountered unsupported compare type");
    const VxiZmwModuloFilter good{10, 1, FilterHash::UINT32CAST, Compare::EQUAL};
    // The index has one row, so row 1 throws out_of_range even with valid settings.
    EXPECT_THROW(good.Accepts(index, 1), std::out_of_range);
}

TEST(VxiZmwFilterTest, SingleAndWhitelistForms) {
    const VxiRawData index = IndexOfHoles({-1, 3, 4, 5, 99, 100, 101});
    const std::vector<int32_t> all{-1, 3, 4, 5, 99, 100, 101};
    // The duplicate 5 in the whitelist does not make hole 5 appear twice in the result.
    const std::vector<int32_t> whitelist{5, 3, 5};
    EXPECT_EQ(AcceptedHoles(VxiZmwFilter{whitelist, Compare::EQUAL}, index),
              (std::vector<int32_t>{3, 5}));
    EXPECT_EQ(AcceptedHoles(VxiZmwFilter{whitelist, Compare::CONTAINS}, index),
              (std::vector<int32_t>{3, 5}));
    // With a whitelist NOT_EQUAL acts as non-membership, and -1 is kept since it is not listed.
    EXPECT_EQ(AcceptedHoles(VxiZmwFilter{whitelist, Compare::NOT_EQUAL}, index),
              (std::vector<int32_t>{-1, 4, 99, 100, 101}));
    // The single form keeps no whitelist, so the membership types find nothing in it.
    EXPECT_EQ(AcceptedHoles(VxiZmwFilter{3, Compare::CONTAINS}, index), std::vector<int32_t>{});
    EXPECT_EQ(AcceptedHoles(VxiZmwFilter{3, Compare::NOT_CONTAINS}, index), all);
    // Comparisons use the signed hole number: -1 is not at least 100.
    EXPECT_EQ(AcceptedHoles(VxiZmwFilter{100, Compare::GREATER_THAN_EQUAL}, index),
              (std::vector<int32_t>{100, 101}));
    // Hole -1 counts as less than 100, unlike the modulo filter, where -1 becomes 4294967295.
    EXPECT_EQ(AcceptedHoles(VxiZmwFilter{100, Compare::LESS_THAN}, index),
              (std::vector<int32_t>{-1, 3, 4, 5, 99}));
    EXPECT_EQ(AcceptedHoles(VxiZmwFilter{4, Compare::NOT_EQUAL}, index),
              (std::vector<int32_t>{-1, 3, 5, 99, 100, 101}));

    // A composite made from the whitelist selects exactly what the whitelist does.
    EXPECT_EQ(AcceptedHoles(VxiFilter{VxiZmwFilter{whitelist, Compare::EQUAL}}, index),
              (std::vector<int32_t>{3, 5}));
}

TEST(VxiZmwFilterTest, RefusesBadCompareTypes) {
    // A whitelist with an ordering compare type is refused at construction, with the message
    // quoted here.
    EXPECT_EQ(ThrownMessage<std::runtime_error>([] {
                  VxiZmwFilter(std::vector<int32_t>{5, 3, 5}, Compare::LESS_THAN);
              }),
              "[dorvan] VXI filter ERROR: multi-valued filters (e.g. whitelists) can only check "
              "for containment.");
    const VxiRawData index = IndexOfHoles({1});
    // A single-value filter accepts any compare type when constructed and fails only inside
    // Accepts.
    const VxiZmwFilter bad{1, kBadCompare};
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { bad.Accepts(index, 0); }),
              "[dorvan] compare ERROR: encountered unsupported compare type");
    // A row index past the one-row index throws out_of_range.
    EXPECT_THROW(VxiZmwFilter(1, Compare::EQUAL).Accepts(index, 1), std::out_of_range);
}

}  // namespace
}  // namespace BAM
}  // namespace Veltra
