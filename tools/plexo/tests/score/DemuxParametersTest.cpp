/*
 * Checks how DemuxParameters is built from PlexoSettings, a barcode mask, a five-prime mask and
 * optional InputFacts, and how DemuxContext prepares barcodes. The constructor takes both masks by
 * move, stores the penalty options as negative alignment scores, counts active barcodes and copies
 * the other options. The context keeps every barcode but gives aligner groups only to active ones.
 * It also refuses barcode lists longer than the output tags can number.
 */
#include "score/DemuxParameters.h"

#include <string>
#include <vector>

#include <marnel/alarms/AlarmException.h>

#include <gtest/gtest.h>

#include "score/DemuxContext.h"
#include "support/DemuxFixtures.h"

namespace Veltra::Plexo {
namespace {

// Penalties are stored negated while the match score keeps its sign. The defaults 13, 7, 7 and 4
// become -13, -7, -7 and -4, and a penalty of 0 stays 0. NumActiveBarcodes counts the true entries
// in the mask.
TEST(DemuxParametersTest, NegatesPenaltiesCountsActiveBarcodesAndTakesTheMasksOver) {
    struct Case {
        std::vector<std::string> options;
        std::vector<bool> mask;
        AlignParameters expected;
        int32_t active;
    };
    const Case cases[] = {
        {{}, {true, false, true}, {4, -13, -7, -7, -4}, 2},
        {{"--match-score", "255", "--mismatch-penalty", "0", "--deletion-penalty", "255",
          "--insertion-penalty", "1", "--branch-penalty", "0"},
         {false, false},
         {255, 0, -255, -1, 0},
         0},
        {{"--match-score", "0"}, {true, true, true, true}, {0, -13, -7, -7, -4}, 4},
    };
    for (const Case& c : cases) {
        // The masks are moved in, so the emptied sources show they were taken over. For the same
        // reason, BarcodeMask is compared with the case's own copy.
        std::vector<bool> mask = c.mask;
        std::vector<bool> fivePrime{true, false};
        const DemuxParameters params{test::Settings(c.options), std::move(mask),
                                     std::move(fivePrime)};
        EXPECT_EQ(params.AlignParams.Match, c.expected.Match);
        EXPECT_EQ(params.AlignParams.Mismatch, c.expected.Mismatch);
        EXPECT_EQ(params.AlignParams.Deletion, c.expected.Deletion);
        EXPECT_EQ(params.AlignParams.Insertion, c.expected.Insertion);
        EXPECT_EQ(params.AlignParams.Branch, c.expected.Branch);
        EXPECT_EQ(params.NumActiveBarcodes, c.active);
        EXPECT_EQ(params.BarcodeMask, c.mask);
        EXPECT_EQ(params.FivePrimeMask, (std::vector<bool>{true, false}));
        EXPECT_TRUE(mask.empty());
        EXPECT_TRUE(fivePrime.empty());
    }
}

TEST(DemuxParametersTest, CopiesEveryOtherSetting) {
    PlexoSettings settings = test::Settings({"--score-full-pass",
                                             "--max-scored-adapters",
                                             "3",
                                             "--max-scored-barcodes",
                                             "4",
                                             "--max-input-length",
                                             "5000",
                                             "--max-scored-barcode-pairs",
                                             "6",
                                             "--window-size-multi",
                                             "2.5",
                                             "--window-size",
                                             "40",
                                             "--min-signal-increase",
                                             "7",
                                             "--min-score-lead",
                                             "8",
                                             "--bad-adapter-ratio",
                                             "0.5",
                                             "--no-clip",
                                             "--ignore-missing-adapters",
                                             "--single-end",
                                             "--shared-prefix",
                                             "--min-length",
                                             "20",
                                             "--min-score",
                                             "26",
                                             "--min-end-score",
                                             "11"});
    // InputFacts, not the options, supply the shared prefix length 9 and the variable barcode
    // region length.
    const DemuxParameters p{settings, {true}, {}, InputFacts{false, 9, true}};
    EXPECT_TRUE(p.FullPass);
    EXPECT_EQ(p.MaxAdapters, 3);
    EXPECT_EQ(p.MaxBarcodes, 4);
    EXPECT_EQ(p.MaxInputLength, 5000);
    EXPECT_EQ(p.MaxScoredReads, 6);
    EXPECT_DOUBLE_EQ(p.WindowSizeMult, 2.5);
    EXPECT_EQ(p.WindowSize, 40);
    EXPECT_EQ(p.MinSignalIncrease, 7);
    EXPECT_EQ(p.MinScoreLead, 8);
    EXPECT_FLOAT_EQ(p.BadAdapterRatio, 0.5F);
    EXPECT_FALSE(p.ClipEnabled);
    EXPECT_TRUE(p.IgnoreMissingAdapters);
    EXPECT_TRUE(p.SingleEnd);
    EXPECT_TRUE(p.SharedPrefix);
    EXPECT_EQ(p.MinLength, 20);
    EXPECT_EQ(p.MinScore, 26);
    EXPECT_EQ(p.MinEndScore, 11);
    EXPECT_TRUE(p.VariableBarcodeRegionLength);
    EXPECT_EQ(p.SharedPrefixLength, 9);
    EXPECT_FALSE(p.PerRead);
    // Segmented consensus reads are demultiplexed per read without --per-read.
    EXPECT_TRUE(
        (DemuxParameters{settings, {true}, {}, InputFacts{.segmentedReads = true}}.PerRead));

    // Empty masks and no InputFacts are accepted; the checks below read the defaults.
    const DemuxParameters defaults{test::Settings(), {}, {}};
    EXPECT_TRUE(defaults.ClipEnabled);
    EXPECT_FALSE(defaults.FullPass);
    EXPECT_DOUBLE_EQ(defaults.WindowSizeMult, 3.0);
    EXPECT_EQ(defaults.MinLength, 50);
    EXPECT_FLOAT_EQ(defaults.ScoredAdapterRatio, 0.25F);
    EXPECT_FLOAT_EQ(defaults.MinRefSpan, 0.5F);
    EXPECT_EQ(defaults.MinScoringRegions, 1);
}

// All three barcodes are kept with generated names, but aligner groups go only to active barcodes,
// numbered in order. Barcode 2 gets group 1, and inactive barcode 1 gets -1. The aligner holds the
// negated default mismatch.
TEST(DemuxContextTest, PreparesOnlyTheActiveBarcodesForAlignment) {
    const DemuxContext context =
        test::MakeContext(test::Settings(), {"ACGTACGT", "TTTTGGGG", "CCCCAAAAGG"},
                          std::vector<bool>{true, false, true});
    ASSERT_EQ(context.Barcodes.size(), 3U);
    EXPECT_EQ(context.Barcodes[1].Name, "bc1");
    EXPECT_EQ(context.Aligner.GroupOf(0), 0);
    EXPECT_EQ(context.Aligner.GroupOf(1), -1);
    EXPECT_EQ(context.Aligner.GroupOf(2), 1);
    EXPECT_EQ(context.Aligner.Params().Mismatch, -13);
}

// Barcode indices travel as signed 16-bit values into the output tags: a list longer than they
// can number is refused where it enters the core, never narrowed.
TEST(DemuxContextTest, RefusesMoreBarcodesThanTheTagsCanNumber) {
    const PlexoSettings settings = test::Settings();
    const auto contextOf = [&](std::size_t count) {
        // Inactive barcodes keep the aligner out of it.
        return test::MakeContext(settings, std::vector<std::string>(count, "ACGT"),
                                 std::vector<bool>(count, false));
    };
    // Indices 0 to 32767 fill the signed 16-bit range, so 32768 barcodes is the largest list
    // accepted.
    EXPECT_EQ(contextOf(32768).Barcodes.size(), 32768U);
    try {
        contextOf(32769);
        ADD_FAILURE() << "32769 barcodes were accepted";
    } catch (const Utility::AlarmException& e) {
        // The refusal is a fatal BarcodeError that states both the count and the limit.
        EXPECT_EQ(std::string{e.Message()},
                  "Too many barcodes: 32769; the barcode tags of the output hold at most 32768 "
                  "barcodes.");
        EXPECT_STREQ(e.Name(), "BarcodeError");
        EXPECT_STREQ(e.Severity(), "FATAL");
    }
}

}  // namespace
}  // namespace Veltra::Plexo
