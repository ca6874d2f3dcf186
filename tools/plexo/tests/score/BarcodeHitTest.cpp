/*
 * Checks BarcodeHit, which records scores end by end, and BarcodeHitPair, which is built from five
 * such hits. A hit grows through AddCountedScore or AddScore, which keep Scores, Clips,
 * NormFactors and Counted in step. NormalizeScores rescales raw scores by their factors, and
 * ComputeMean or NormalizedMean reduce the counted ends to MeanScore. The pair constructor takes
 * First, Second, Mixed, FirstAlt and SecondAlt, checks that they agree, and derives ScoreCombined
 * and ScoreLead. ReportLine prints the pair as one tab-separated row.
 */
#include "score/BarcodeHit.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <marnel/alarms/AlarmException.h>

#include "score/BarcodeHitPair.h"
#include "support/DemuxFixtures.h"

namespace Veltra::Plexo {
namespace {

using test::MakeHit;

// Only scores of zero or more are counted, so -1 is stored but left out; AddScore never counts. Of
// 90, -1, 80 and 0, only 90 and 0 count, giving NumCounted 2 and ScoreSum 90.
TEST(BarcodeHitTest, CountsOnlyScoresOfZeroOrMoreAndTruncatesMeans) {
    BarcodeHit hit{4};
    hit.AddCountedScore(90, 16, 64);
    hit.AddCountedScore(-1, 0, 1);
    hit.AddScore(80, 100, 64);
    hit.AddCountedScore(0, 5, 64);
    EXPECT_EQ(hit.Scores, (std::vector<int32_t>{90, -1, 80, 0}));
    EXPECT_EQ(hit.Clips, (std::vector<int32_t>{16, 0, 100, 5}));
    EXPECT_EQ(hit.NormFactors, (std::vector<int32_t>{64, 1, 64, 64}));
    EXPECT_EQ(hit.Counted, (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(hit.NumCounted, 2);
    EXPECT_DOUBLE_EQ(hit.ScoreSum, 90.0);
    // The mean divides ScoreSum by the count passed in, not by NumCounted, and truncates: 90 / 4 =
    // 22.5 becomes 22, where NumCounted would give 45.
    hit.ComputeMean(4);
    EXPECT_EQ(hit.MeanScore, 22);
    // A count of zero gives 0 instead of dividing by zero.
    hit.ComputeMean(0);
    EXPECT_EQ(hit.MeanScore, 0);
}

// Scores split into a low and a high group, and only the high one is marked. A -1 joins neither
// group and stays false. In the first case, 10 falls low while 90, 92 and 88 form the high group.
TEST(BarcodeHitTest, ScoreClusteringMarksTheHighCluster) {
    struct Case {
        std::vector<int32_t> scores;
        std::vector<bool> expected;
    };
    const Case cases[] = {
        {{90, 92, 10, 88}, {true, true, false, true}},
        // All join the centre that starts at 70; the empty centre becomes 0.
        {{40, 40, 40}, {true, true, true}},
        // A tie in distance goes to the centre that starts at 0, which is then the higher one.
        {{35, 35}, {true, true}},
        {{-1, 90, 92, -1}, {false, true, true, false}},
        {{-1, -1}, {false, false}},
        {{}, {}},
        {{0, 1, 100}, {false, false, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScoreClustering(c.scores, 10), c.expected);
        // Into a buffer that held other bits, as a reused hit's Counted does.
        std::vector<bool> reused(7, true);
        // The in-place form must resize and overwrite its buffer: seven stale true bits become
        // exactly the case's flags, or nothing for the empty case.
        ScoreClusteringInto(c.scores, 10, reused);
        EXPECT_EQ(reused, c.expected);
    }
}

// Each score becomes score * 100 / factor, truncated: 64 of 64 gives 100, and 33 of 64 gives 51.5,
// cut to 51. A factor of 0 yields 0, and -1 is left alone.
TEST(BarcodeHitTest, NormalizesOnceAndNeverDividesByZero) {
    BarcodeHit hit;
    hit.AddCountedScore(64, 16, 64);
    hit.AddCountedScore(-1, 0, 64);
    hit.AddCountedScore(33, 0, 64);
    hit.AddCountedScore(12, 0, 0);
    hit.NormalizeScores();
    EXPECT_EQ(hit.Scores, (std::vector<int32_t>{100, -1, 51, 0}));
    // A second call changes nothing, so a hit is normalized at most once.
    hit.NormalizeScores();
    EXPECT_EQ(hit.Scores, (std::vector<int32_t>{100, -1, 51, 0}));
    // The three counted ends include the one with factor 0: (100 + 51 + 0) / 3 = 50.3, truncated
    // to 50.
    hit.NormalizedMean();
    EXPECT_EQ(hit.MeanScore, 50);

    // With no counted end, NormalizedMean leaves the earlier MeanScore, here 7.
    BarcodeHit uncounted;
    uncounted.AddScore(50, 0, 100);
    uncounted.MeanScore = 7;
    uncounted.NormalizedMean();
    EXPECT_EQ(uncounted.MeanScore, 7);
}

// Mismatched Scores and NormFactors lengths raise a runtime_error listing the scores, then the
// factors, then both lengths.
TEST(BarcodeHitTest, NormalizationFailures) {
    BarcodeHit uneven;
    uneven.Scores = {64, -1};
    uneven.NormFactors = {64};
    try {
        uneven.NormalizeScores();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "64 -1 \n64 \nProblem with score normalization. Different vector lengths: "
                     "2 vs 1");
    }
    BarcodeHit tooHigh;
    tooHigh.AddCountedScore(150, 0, 100);
    // Flagged as normalized, the hit skips rescaling, so the raw 150 reaches the mean unchanged
    // and raises.
    tooHigh.Normalized = true;
    try {
        tooHigh.NormalizedMean();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Problem with score normalization");
    }
}

// A hit is empty with no scores or exactly one -1; a lone 0 or two -1 entries are not empty.
TEST(BarcodeHitTest, EmptyMeansNoScoresOrOneUnscoredEnd) {
    EXPECT_TRUE(BarcodeHit{}.IsEmpty());
    EXPECT_TRUE(MakeHit(3, {-1}).IsEmpty());
    EXPECT_FALSE(MakeHit(3, {0}).IsEmpty());
    EXPECT_FALSE(MakeHit(3, {-1, -1}).IsEmpty());
}

// --- BarcodeHitPair ---------------------------------------------------------------------------

BarcodeHit WithMean(BarcodeHit hit, int32_t mean, std::vector<int32_t> idxs = {}) {
    // The hit is taken by value, so the caller's fixture stays untouched.
    hit.MeanScore = mean;
    hit.Idxs = std::move(idxs);
    return hit;
}

// ScoreLead takes each used end that has a score on both sides, subtracts the alternative of the
// barcode that Mixed's Idxs attributes it to, and averages the absolute differences with
// truncation. It is -1 when Second's mean is 0, when SecondAlt's is -1, or when no end compares.
// With one active barcode it is 100, unless Mixed's mean is 0.
TEST(BarcodeHitPairTest, ScoreLeadFollowsTheChosenBarcodesOverTheUsedEnds) {
    const BarcodeHit first = MakeHit(1, {95, 90, 80, -1});
    const BarcodeHit second = MakeHit(0, {40, 85, 30, -1});
    const BarcodeHit firstAlt = MakeHit(2, {35, 45, -1, -1});
    const BarcodeHit secondAlt = MakeHit(4, {20, 60, 10, -1});
    struct Case {
        const char* name;
        BarcodeHit mixed;
        BarcodeHit second;
        BarcodeHit secondAlt;
        std::vector<bool> used;
        bool oneActive;
        int32_t lead;
    };
    const Case cases[] = {
        // Same barcode at both ends: first against its alternative, over used ends scored by
        // both: (60 + 45) / 2.
        {"same",
         WithMean(first, 88, {1, 1, 1, -1}),
         WithMean(second, 51),
         WithMean(secondAlt, 30),
         {true, true, true, true},
         false,
         52},
        {"same, unused end",
         WithMean(first, 88, {1, 1, 1, -1}),
         WithMean(second, 51),
         WithMean(secondAlt, 30),
         {false, true, true, true},
         false,
         45},
        // Two barcodes: each end against the alternative of the barcode it is attributed to:
        // |95 - 35| and |85 - 60|, the third end has no FirstAlt score.
        {"different",
         WithMean(MakeHit(0, {95, 85, 80, -1}), 86, {1, 0, 1, -1}),
         WithMean(second, 51),
         WithMean(secondAlt, 30),
         {true, true, true, true},
         false,
         42},
        // The second candidate without a score: no lead.
        {"second scores 0",
         WithMean(MakeHit(0, {95, 85, 80, -1}), 86, {1, 0, 1, -1}),
         WithMean(second, 0),
         WithMean(secondAlt, 30),
         {true, true, true, true},
         false,
         -1},
        {"second alt unset",
         WithMean(MakeHit(0, {95, 85, 80, -1}), 86, {1, 0, 1, -1}),
         WithMean(second, 51),
         WithMean(secondAlt, -1),
         {true, true, true, true},
         false,
         -1},
        {"nothing comparable",
         WithMean(first, 88, {1, 1, 1, -1}),
         WithMean(second, 51),
         WithMean(secondAlt, 30),
         {false, false, true, true},
         false,
         -1},
        {"one active barcode",
         WithMean(first, 88),
         WithMean(second, 51),
         WithMean(secondAlt, 30),
         {true, true, true, true},
         true,
         100},
        {"mixed scores 0",
         WithMean(first, 0),
         WithMean(second, 51),
         WithMean(secondAlt, 30),
         {true, true, true, true},
         true,
         -1},
    };
    for (const Case& c : cases) {
        // Arguments in order: First, Second, Mixed, FirstAlt, SecondAlt, read lengths, signal
        // increase, used ends, the one-active flag and the missing-adapter flag.
        const BarcodeHitPair pair{WithMean(first, 88), c.second,   c.mixed, WithMean(firstAlt, 40),
                                  c.secondAlt,         {100, 200}, 12,      c.used,
                                  c.oneActive,         true};
        EXPECT_EQ(pair.ScoreLead, c.lead) << c.name;
        EXPECT_EQ(pair.ScoreCombined, c.mixed.MeanScore) << c.name;
        EXPECT_EQ(pair.SignalIncrease, 12);
        EXPECT_TRUE(pair.MissingAdapterSeen);
        EXPECT_EQ(pair.ReadLengths, (std::vector<int32_t>{100, 200}));
    }
}

// Each inconsistency raises a fatal Internal error from BarcodeHitPair: a Mixed mean above 100, or
// score lists of unequal size, reported with all five sizes.
TEST(BarcodeHitPairTest, InconsistentHitsRaiseInternalErrors) {
    const BarcodeHit two = MakeHit(1, {90, 80});
    const BarcodeHit one = MakeHit(2, {90});
    struct Case {
        BarcodeHit mixed;
        BarcodeHit secondAlt;
        const char* message;
    };
    const Case cases[] = {
        {WithMean(two, 101), two, "BHP, MeanScore > 100: 101"},
        {WithMean(two, 85), one,
         "Internal error, score sizes not equal!\nFirst    : 2\nSecond   : 2\nMixed    : 2\n"
         "FirstAlt : 2\nSecondAlt: 1"},
    };
    for (const Case& c : cases) {
        try {
            const BarcodeHitPair pair{two, two, c.mixed,      two,   c.secondAlt,
                                      {},  -1,  {true, true}, false, false};
            ADD_FAILURE() << c.message;
        } catch (const Utility::AlarmException& e) {
            EXPECT_STREQ(e.Name(), "Internal error");
            EXPECT_STREQ(e.Severity(), "FATAL");
            EXPECT_STREQ(e.FunctionName(), "BarcodeHitPair");
            EXPECT_STREQ(e.Message(), c.message);
            EXPECT_STREQ(e.Info(), "");
            EXPECT_STREQ(e.Exception(), "");
        }
    }
    // A used end without an Idxs entry.
    EXPECT_THROW((BarcodeHitPair{two,
                                 WithMean(two, 50),
                                 WithMean(two, 85, {1}),
                                 two,
                                 WithMean(two, 40),
                                 {},
                                 -1,
                                 {true, true},
                                 false,
                                 false}),
                 std::out_of_range);
}

// The 26 columns are: five indices, five means, two combined scores, five score lists, read
// lengths, an Idxs list, five clip lists, then ScoreLead and SignalIncrease.
TEST(BarcodeHitPairTest, ReportLineColumns) {
    // Idx and score columns print -1 for empty sub-hits; lists print "-" when empty and -1 where
    // an end is not counted.
    BarcodeHit first = WithMean(MakeHit(3, {91, -1, 77}), 84, {3, -1, 3});
    // The third end, 77, has no Counted entry and prints as -1 in the score and Idxs lists, just
    // like the uncounted second end.
    first.Counted = {true, false};
    BarcodeHit mixed = first;
    mixed.Index = 5;
    mixed.ScoreCombinedFirst = 91;
    mixed.ScoreCombinedSecond = 77;
    BarcodeHitPair pair{first,
                        WithMean(MakeHit(5, {12, 0, 80}), 30),
                        mixed,
                        MakeHit(0, {-1, -1, -1}),
                        MakeHit(0, {-1, -1, -1}),
                        {1000, 420},
                        40,
                        {true, false, true},
                        false,
                        false};
    // The alternatives are set after construction because the constructor rejects sub-hits whose
    // sizes differ. The single -1 of SecondAlt makes it empty, so its mean of 3 prints as -1.
    pair.FirstAlt = BarcodeHit{};
    pair.SecondAlt = WithMean(MakeHit(7, {-1}), 3);
    pair.ScoreLead = 17;
    EXPECT_EQ(pair.ReportLine(),
              "3\t5\t5\t-1\t-1\t84\t84\t30\t-1\t-1\t91\t77\t"
              "91,-1,-1\t91,-1,-1\t12,0,80\t-\t-1\t1000,420\t3,-1,-1\t"
              "10,20,30\t10,20,30\t10,20,30\t-\t10\t17\t40");

    // A ZMW without scored ends: the Mixed sub-hit holds one -1 and counts as empty.
    BarcodeHit none;
    none.Scores = {-1};
    none.NormFactors = {1};
    // Given one hit and the read lengths, the row carries only the length 77; every other column
    // is -1 or "-".
    const BarcodeHitPair unscored{none, {77}};
    EXPECT_EQ(unscored.ReportLine(),
              "-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t"
              "-1\t-1\t-1\t-1\t-\t77\t-\t-\t-\t-\t-\t-\t-1\t-1");
}

}  // namespace
}  // namespace Veltra::Plexo
