/*
 * Tests the text WriteSummary builds from a Summary. The ZMW layout prints each count with its
 * percentage of a base that changes per section. The per-read layout prints bare counts and ends
 * in a blank line. FillTotals sets one consistent set of totals, and each test then changes single
 * fields to switch lines on or off. Percentages carry two decimals, and streaming a Summary gives
 * the same text as WriteSummary.
 */
#include "output/SummaryReport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "score/Summary.h"

namespace Veltra::Plexo {
namespace {

// 1000 ZMWs, 950 passing; the bad-adapter rule off.
void FillTotals(Summary& s) {
    // Below any threshold (C) is not stored: the text derives it as 1000 - 950 = 50.
    s.Input = 1000;
    s.AboveThresholds = 950;
    // The marginals are shares of C, not of the input: 20/50 prints 40.00% and 3/50 prints 6.00%.
    s.BelowMinLength = 20;
    s.BelowMinScore = 10;
    s.BelowMinEndScore = 5;
    s.BelowMinPasses = 5;
    s.BelowMinScoreLead = 5;
    s.BelowMinRefSpan = 3;
    s.WithoutAdapter = 2;
    s.UndesiredHybrids = 4;
    s.WithBadAdapter = -1;
    // Same and different pairs are shares of the 950 passing ZMWs: 900/950 prints 94.74%.
    s.WithSamePair = 900;
    s.WithDifferentPair = 50;
    // Printed as a percentage with two decimals: 40.82%.
    s.CoefficientOfVariation = 0.408248;
    // The Allow lines are shares of the input: 100/1000 = 10.00%.
    s.AllowDiffPair = 100;
    s.AllowSamePair = 990;
    // The read lines are shares of their own sum, 2000, not of the input: 1900/2000 = 95.00%.
    s.ReadsAboveLength = 1900;
    s.ReadsBelowLength = 100;
}

TEST(SummaryReportTest, ZmwLayout) {
    Summary s;
    FillTotals(s);
    EXPECT_EQ(WriteSummary(s),
              "ZMWs input                (A) : 1000\n"
              "ZMWs above all thresholds (B) : 950 (95.00%)\n"
              "ZMWs below any threshold  (C) : 50 (5.00%)\n"
              "\n"
              "ZMW marginals for (C):\n"
              "Below min length              : 20 (40.00%)\n"
              "Below min score               : 10 (20.00%)\n"
              "Below min end score           : 5 (10.00%)\n"
              "Below min passes              : 5 (10.00%)\n"
              "Below min score lead          : 5 (10.00%)\n"
              "Below min ref span            : 3 (6.00%)\n"
              "Without KAVRbell adapter      : 2 (4.00%)\n"
              "Undesired hybrids             : 4 (8.00%)\n"
              "\n"
              "ZMWs for (B):\n"
              "With same pair                : 900 (94.74%)\n"
              "With different pair           : 50 (5.26%)\n"
              "Coefficient of correlation    : 40.82%\n"
              "\n"
              "ZMWs for (A):\n"
              "Allow diff pair               : 100 (10.00%)\n"
              "Allow same pair               : 990 (99.00%)\n"
              "\n"
              "Reads for (B):\n"
              "Above length                  : 1900 (95.00%)\n"
              "Below length                  : 100 (5.00%)\n");
    // The stream operator must produce exactly the same text as WriteSummary.
    std::ostringstream streamed;
    streamed << s;
    EXPECT_EQ(streamed.str(), WriteSummary(s));
}

TEST(SummaryReportTest, BadAdapterLinesFollowTheRule) {
    const struct {
        int32_t withBadAdapter;
        std::string marginal;
        std::string yield;
    } cases[] = {
        {-1, "", "Bad adapter impurity          : 7 (0.70%)\n"},
        {0, "", "Bad adapter impurity          : 7 (0.70%)\n"},
        {3, "With bad adapter              : 3 (6.00%)\n",
         "Bad adapter yield loss        : 7 (0.70%)\n"},
    };
    for (const auto& c : cases) {
        Summary s;
        FillTotals(s);
        // Zeroing the hybrids drops their line, so the Without-adapter line is followed directly
        // by the bad-adapter marginal or, for -1 and 0, by the blank line.
        s.UndesiredHybrids = 0;
        s.WithBadAdapter = c.withBadAdapter;
        s.BadAdapterYieldLoss = 7;
        const std::string text = WriteSummary(s);
        // Each searched text ends with the blank line, so the check also proves the line closes
        // its section.
        EXPECT_NE(text.find("Without KAVRbell adapter      : 2 (4.00%)\n" + c.marginal + "\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Allow same pair               : 990 (99.00%)\n" + c.yield + "\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("Undesired hybrids"), std::string::npos);
    }
}

TEST(SummaryReportTest, ReadLayoutEndsWithABlankLine) {
    Summary s;
    FillTotals(s);
    // Per-read text uses Reads labels and no percentages. The hybrids count 4 shows as Wrong
    // different pair, and there are no ZMWs-for-(A) or reads-above-length sections.
    s.PerRead = true;
    const std::string common =
        "Reads input                    : 1000\n"
        "Reads above all thresholds (A) : 950\n"
        "Reads below any threshold  (B) : 50\n"
        "\n"
        "Read marginals for (B):\n"
        "Below min length               : 20\n"
        "Below min score                : 10\n"
        "Below min end score            : 5\n"
        "Below min passes               : 5\n"
        "Below min score lead           : 5\n"
        "Below min ref span             : 3\n"
        "Without KAVRbell adapter       : 2\n"
        "Wrong different pair           : 4\n";
    const std::string tail =
        "\n"
        "Reads for (A):\n"
        "With same pair                 : 900\n"
        "With different pair            : 50\n"
        "\n";
    EXPECT_EQ(WriteSummary(s), common + tail);
    // KelpraMode adds the two undesired-orientation lines after the marginals, both 0 because
    // FillTotals leaves them unset.
    s.KelpraMode = true;
    EXPECT_EQ(WriteSummary(s), common +
                                   "Undesired 5p--5p pairs         : 0\n"
                                   "Undesired 3p--3p pairs         : 0\n" +
                                   tail);
}

// A per-read run passes 2^31 reads: totals and their sums stay whole.
TEST(SummaryReportTest, TotalsBeyondTwoToThe31StayWhole) {
    Summary s;
    s.PerRead = true;
    // Input and the passing count exceed 2^31; the text prints them in full and derives 5e9 - 3e9
    // = 2e9 below threshold.
    s.Input = 5'000'000'000;
    s.AboveThresholds = 3'000'000'000;
    s.WithSamePair = 2'500'000'000;
    const std::string reads = WriteSummary(s);
    EXPECT_NE(reads.find("Reads input                    : 5000000000\n"), std::string::npos);
    EXPECT_NE(reads.find("Reads below any threshold  (B) : 2000000000\n"), std::string::npos);
    EXPECT_NE(reads.find("With same pair                 : 2500000000\n"), std::string::npos);
    s.PerRead = false;
    // ZMW shares: 3e9/5e9 = 60.00%. The read lines use their own sum: 3e9/(3e9 + 1e9) = 75.00%.
    s.ReadsAboveLength = 3'000'000'000;
    s.ReadsBelowLength = 1'000'000'000;
    const std::string zmws = WriteSummary(s);
    EXPECT_NE(zmws.find("ZMWs above all thresholds (B) : 3000000000 (60.00%)\n"), std::string::npos)
        << zmws;
    EXPECT_NE(zmws.find("Above length                  : 3000000000 (75.00%)\n"), std::string::npos)
        << zmws;
}

TEST(SummaryReportTest, AnEmptyInputPrintsTheStreamsTextForNaN) {
    const Summary s;
    // With Input 0 the percentage divides 0 by 0, and the NaN is printed in the stream's own text.
    const std::string text = WriteSummary(s);
    EXPECT_NE(text.find("ZMWs above all thresholds (B) : 0 ("), std::string::npos);
    EXPECT_NE(text.find("nan%)"), std::string::npos) << text;
}

}  // namespace
}  // namespace Veltra::Plexo
