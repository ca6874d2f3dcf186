/*
 * Tests MakeBioSampleInfo, which numbers barcode index pairs into biosample records stored under
 * both orders of a pair. It also tests FindBioSample's lookup in the resulting map and that every
 * record gets a fresh version-4 UUID.
 */
#include "input/BioSampleInfo.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace Veltra::Plexo {
namespace {

TEST(BioSampleInfoTest, MakesOneRecordPerOrderedPairUnderBothKeys) {
    // Five keys result: two each for (1,2) and (3,4), one for (5,5). Names follow each pair's
    // position in the list, and (1,0), at position 0, gets no entry.
    const BioSampleMap map = MakeBioSampleInfo({{1, 0}, {1, 2}, {1, 2}, {3, 4}, {5, 5}});
    ASSERT_EQ(map.size(), 5U);
    const auto& first = map.at({1, 2});
    EXPECT_EQ(first, map.at({2, 1}));
    EXPECT_EQ(first->Name, "BioSample_1");
    EXPECT_EQ(first->BarcodePair, (BarcodeIndexPair{1, 2}));
    EXPECT_TRUE(first->FirstBarcodeName.empty());
    EXPECT_TRUE(first->SecondBarcodeName.empty());
    // The repeated pair used up number 2 without being kept.
    EXPECT_EQ(map.at({4, 3})->Name, "BioSample_3");
    EXPECT_EQ(map.at({5, 5})->Name, "BioSample_4");
    EXPECT_FALSE(map.contains({1, 0}));
    EXPECT_EQ(FindBioSample(map, {0, 1}), nullptr);
    EXPECT_EQ(FindBioSample(map, {3, 4}), map.at({3, 4}));

    EXPECT_TRUE(MakeBioSampleInfo({}).empty());
}

TEST(BioSampleInfoTest, IdentifiersAreFreshVersion4Uuids) {
    // Two separate calls on the same pair must give different identifiers.
    const auto a = MakeBioSampleInfo({{0, 1}}).at({0, 1})->UniqueId;
    const auto b = MakeBioSampleInfo({{0, 1}}).at({0, 1})->UniqueId;
    EXPECT_TRUE(TestSupport::IsVersion4Uuid(a)) << a;
    EXPECT_TRUE(TestSupport::IsVersion4Uuid(b)) << b;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace Veltra::Plexo
