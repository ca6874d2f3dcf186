/*
 * Checks barcode guessing. An InferenceTally collects scores per pair of barcode indices.
 * PickGuessedBarcodes turns the tally into a GuessPick holding entries with picked flags, a
 * barcode mask, appended pairs and a listed count. ApplyGuessPick writes that pick into a run's
 * mask and pair list, and GuessPassSettings derives the settings of the guessing pass. Pick
 * settings are given as threshold, minimum count, then the same and different flags, followed by
 * the barcode count.
 */
#include "score/BarcodeInference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/RunTestSupport.h"

namespace Veltra::Plexo {
namespace {

// Adds 'count' scores of 'score' under (first, second).
void AddScores(InferenceTally& tally, const int32_t first, const int32_t second,
               const int32_t count, const int32_t score) {
    for (int32_t i = 0; i < count; ++i) {
        tally.Add(first, second, score);
    }
}

std::vector<bool> PickedFlags(const GuessPick& pick) {
    std::vector<bool> flags;
    for (const GuessEntry& entry : pick.entries) {
        flags.push_back(entry.picked);
    }
    return flags;
}

// A pair is picked only when its mean is above the threshold and it has at least the minimum
// count. listedCount sums every listed entry: 10 + 10 + 9 + 971 = 1000.
TEST(BarcodeInferenceTest, PicksPairsAboveTheThresholdWithEnoughScores) {
    InferenceTally tally;
    AddScores(tally, 0, 0, 10, 46);  // picked
    AddScores(tally, 1, 1, 10, 45);  // not above 45
    AddScores(tally, 2, 2, 9, 46);   // one score short
    AddScores(tally, 3, 3, 971, 20);
    ASSERT_EQ(tally.Total(), 1000);

    const GuessPick pick = PickGuessedBarcodes(tally, {45, 10, false, false}, 5);
    EXPECT_EQ(PickedFlags(pick), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(pick.barcodeMask, (std::vector<bool>{true, false, false, false, false}));
    EXPECT_TRUE(pick.differentPairs.empty());
    EXPECT_EQ(pick.listedCount, 1000);
    EXPECT_EQ(pick.entries[1].meanScore, 45);
    EXPECT_EQ(pick.entries[2].count, 9);
}

// When the whole tally holds no more than the minimum count (8 or 10 against 10), every listed
// pair is picked whatever its mean. At 11 the usual rule applies again, and a mean of 5 fails.
TEST(BarcodeInferenceTest, ATallyNoLargerThanTheMinimumCountPicksEveryListedPair) {
    for (const int32_t total : {8, 10}) {
        InferenceTally tally;
        AddScores(tally, 0, 0, total - 1, 5);
        AddScores(tally, 1, 2, 1, 0);
        const GuessPick pick = PickGuessedBarcodes(tally, {45, 10, false, false}, 3);
        EXPECT_EQ(PickedFlags(pick), (std::vector<bool>{true, true})) << total;
        EXPECT_EQ(pick.barcodeMask, (std::vector<bool>{true, true, true})) << total;
    }
    InferenceTally eleven;
    AddScores(eleven, 0, 0, 11, 5);
    EXPECT_FALSE(PickGuessedBarcodes(eleven, {45, 10, false, false}, 1).entries[0].picked);
}

TEST(BarcodeInferenceTest, MeansAreTruncatedAndSummedWithoutOverflow) {
    InferenceTally tally;
    tally.Add(0, 1, 50);
    tally.Add(0, 1, 51);
    // (50 + 51) / 2 = 50.5 truncates to 50; a minimum count of 0 lets two scores through.
    EXPECT_EQ(PickGuessedBarcodes(tally, {45, 0, false, false}, 2).entries[0].meanScore, 50);
    // 30 million groups of score 100 sum past 2^31.
    EXPECT_EQ((GuessScores{30'000'000, 3'000'000'000}.Mean()), 100);
    // Without scores the mean is 0, not a division by zero.
    EXPECT_EQ(GuessScores{}.Mean(), 0);
}

// The same flag keeps only pairs with one barcode at both ends, and the different flag keeps only
// pairs of two barcodes. With different set, each picked pair is appended in both orders, so (1,
// 1) appears twice. (3, 4) is listed but not picked, so barcodes 3 and 4 stay out of the mask.
TEST(BarcodeInferenceTest, SameAndDifferentChooseTheListedPairsAndTheAppendedOnes) {
    InferenceTally tally;
    AddScores(tally, 1, 1, 20, 90);
    AddScores(tally, 2, 5, 20, 90);
    AddScores(tally, 3, 4, 20, 10);
    const struct {
        bool same;
        bool different;
        std::vector<std::pair<uint16_t, uint16_t>> listed;
        std::vector<BarcodeIndexPair> appended;
        std::vector<bool> mask;
    } cases[] = {
        {false, false, {{1, 1}, {2, 5}, {3, 4}}, {}, {0, 1, 1, 0, 0, 1}},
        {true, false, {{1, 1}}, {}, {0, 1, 0, 0, 0, 0}},
        {false, true, {{2, 5}, {3, 4}}, {{2, 5}, {5, 2}}, {0, 0, 1, 0, 0, 1}},
        {true,
         true,
         {{1, 1}, {2, 5}, {3, 4}},
         {{1, 1}, {1, 1}, {2, 5}, {5, 2}},
         {0, 1, 1, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        const GuessPick pick = PickGuessedBarcodes(tally, {45, 10, c.same, c.different}, 6);
        std::vector<std::pair<uint16_t, uint16_t>> listed;
        for (const GuessEntry& entry : pick.entries) {
            listed.emplace_back(entry.first, entry.second);
        }
        const std::string which = std::to_string(c.same) + std::to_string(c.different);
        EXPECT_EQ(listed, c.listed) << which;
        EXPECT_EQ(pick.differentPairs, c.appended) << which;
        EXPECT_EQ(pick.barcodeMask, c.mask) << which;
        EXPECT_EQ(pick.listedCount, 20 * static_cast<int64_t>(c.listed.size())) << which;
    }
}

// The mask is replaced by the pick's mask, clearing barcodes 1 and 3 and setting 2. The picked
// pairs are appended after the existing (3, 3).
TEST(BarcodeInferenceTest, TheMaskRewriteKeepsOnlyThePickAndAppendsItsPairs) {
    InferenceTally tally;
    AddScores(tally, 0, 2, 20, 90);
    const GuessPick pick = PickGuessedBarcodes(tally, {45, 10, false, true}, 4);
    std::vector<bool> mask{true, true, false, true};
    std::vector<BarcodeIndexPair> pairs{{3, 3}};
    ApplyGuessPick(pick, mask, pairs);
    EXPECT_EQ(mask, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(pairs, (std::vector<BarcodeIndexPair>{{3, 3}, {0, 2}, {2, 0}}));

    // Nothing picked: no barcode stays in use.
    InferenceTally low;
    AddScores(low, 1, 1, 20, 10);
    ApplyGuessPick(PickGuessedBarcodes(low, {45, 10, false, false}, 4), mask, pairs);
    EXPECT_EQ(mask, std::vector<bool>(4, false));

    // A mask whose length differs from the pick's raises an Internal error and leaves the mask
    // unchanged.
    std::vector<bool> shorter(3, true);
    const test::RaisedAlarm alarm = test::AlarmOf([&] { ApplyGuessPick(pick, shorter, pairs); });
    EXPECT_EQ(alarm.name, "Internal error");
    EXPECT_EQ(shorter, std::vector<bool>(3, true));
}

// Refused indices are not added, so the tally stays empty. 65535 is accepted but lies beyond three
// barcodes, so picking raises.
TEST(BarcodeInferenceTest, IndicesOutsideTheBarcodesAreRefused) {
    InferenceTally tally;
    EXPECT_EQ(test::AlarmOf([&] { tally.Add(-1, 0, 10); }).name, "Internal error");
    EXPECT_EQ(test::AlarmOf([&] { tally.Add(0, 65536, 10); }).name, "Internal error");
    EXPECT_TRUE(tally.Empty());
    tally.Add(65535, 0, 10);
    EXPECT_EQ(test::AlarmOf([&] { PickGuessedBarcodes(tally, {}, 3); }).name, "Internal error");
}

// MinPasses below 1 is raised to 1. The pass skips reports only when the main run writes them and
// is not guess-only.
TEST(BarcodeInferenceTest, PassSettingsWriteNoReadsAndTurnTheReportsAround) {
    const struct {
        int32_t minPasses;
        bool noReports;
        bool guessOnly;
        int32_t passMinPasses;
        bool passNoReports;
    } cases[] = {
        {0, false, false, 1, true},
        {-2, true, false, 1, false},
        {3, false, true, 3, false},
        {1, true, true, 1, false},
    };
    for (const auto& c : cases) {
        PlexoSettings settings = test::SettingsFor({"--guess", "45"});
        settings.MinPasses = c.minPasses;
        settings.NoReports = c.noReports;
        settings.GuessOnly = c.guessOnly;
        const PlexoSettings pass = GuessPassSettings(settings);
        EXPECT_TRUE(pass.GuessPassRunning);
        EXPECT_TRUE(pass.NoBam);
        EXPECT_EQ(pass.MinPasses, c.passMinPasses) << c.minPasses;
        EXPECT_EQ(pass.NoReports, c.passNoReports) << c.noReports << c.guessOnly;
        EXPECT_EQ(pass.Guess, 45);
    }
}

}  // namespace
}  // namespace Veltra::Plexo
