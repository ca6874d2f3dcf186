#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "score/ScoreBarcodes.h"
#include "support/DemuxFixtures.h"

namespace Veltra::Plexo {
namespace {

using test::MakeHit;
using test::Settings;

DemuxContext Context(const PlexoSettings& settings, const std::vector<bool>& mask) {
    return test::MakeContext(settings, std::vector<std::string>(mask.size(), "ACGT"), mask);
}

// Hits for every barcode; an empty score list gives an inactive barcode's -1 at every end.
std::vector<BarcodeHit> Hits(const std::vector<std::vector<int32_t>>& scores, std::size_t ends) {
    std::vector<BarcodeHit> hits;
    for (std::size_t j = 0; j < scores.size(); ++j) {
        hits.push_back(MakeHit(static_cast<uint16_t>(j),
                               scores[j].empty() ? std::vector<int32_t>(ends, -1) : scores[j]));
    }
    return hits;
}

struct Expected {
    int32_t first;
    int32_t mixed;
    int32_t second;
    int32_t firstAlt;
    int32_t secondAlt;
    int32_t mixedMean;
    int32_t combinedFirst;
    int32_t combinedSecond;
    int32_t signalIncrease;
    int32_t scoreLead;
};

// Indices of the five sub-hits as the report shows them (-1 for an empty or placeholder hit).
void ExpectPair(const BarcodeHitPair& pair, const Expected& e, const std::string& name) {
    const auto index = [](const BarcodeHit& hit) {
        const bool placeholder = hit.IsEmpty() || std::all_of(hit.Scores.begin(), hit.Scores.end(),
                                                              [](int32_t s) { return s == -1; });
        return placeholder ? -1 : int32_t{hit.Index};
    };
    EXPECT_EQ(index(pair.First), e.first) << name;
    EXPECT_EQ(index(pair.Mixed), e.mixed) << name;
    EXPECT_EQ(index(pair.Second), e.second) << name;
    EXPECT_EQ(index(pair.FirstAlt), e.firstAlt) << name;
    EXPECT_EQ(index(pair.SecondAlt), e.secondAlt) << name;
    EXPECT_EQ(pair.Mixed.MeanScore, e.mixedMean) << name;
    EXPECT_EQ(pair.ScoreCombined, e.mixedMean) << name;
    EXPECT_EQ(pair.Mixed.ScoreCombinedFirst, e.combinedFirst) << name;
    EXPECT_EQ(pair.Mixed.ScoreCombinedSecond, e.combinedSecond) << name;
    EXPECT_EQ(pair.SignalIncrease, e.signalIncrease) << name;
    EXPECT_EQ(pair.ScoreLead, e.scoreLead) << name;
}

TEST(PairChoiceTest, GenerateBHPBothChoosesFirstSecondAndAlternatives) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<bool> mask;
        std::vector<std::vector<int32_t>> scores;
        bool missingAdapter;
        Expected expected;
    };
    const Case cases[] = {
        // Means 45 and 44; the combination has 90 on the left and 88 on the right (mean 89).
        // Score lead: the left ends against bc5 (|90 - 0|); the right ends have no second
        // alternative.
        {"two sides",
         {},
         {false, false, false, true, false, true},
         {{}, {}, {}, {90, 0, 90, 0}, {}, {0, 88, 0, 88}},
         false,
         {3, 5, 5, 5, -1, 89, 90, 88, 44, 90}},
        // Every combination equals barcode 2 (90): the first one (barcode 0) is the second
        // candidate, without gain. bc1 is closest to bc2 (30) and to bc0 (10).
        {"one barcode everywhere",
         {},
         {true, true, true, false, true},
         {{50, 50}, {60, 60}, {90, 90}, {}, {10, 10}},
         false,
         {2, 2, 0, 1, 1, 90, 90, 90, 0, 30}},
        // Means 35, 92, 40; distances to bc1 57 (bc0) and 52 (bc2); bc2 is 10 from bc0.
        {"consensus read",
         {},
         {true, true, true},
         {{40, 30}, {95, 90}, {35, 45}},
         false,
         {1, 1, 0, 2, 2, 92, 92, 92, 0, 52}},
        // Barcode 0 comes first even though barcode 1 scores higher; every end then goes to
        // barcode 1, so only the second combined score is set.
        {"enforced first barcode",
         {"--enforce-first-barcode"},
         {true, true},
         {{10, 10}, {90, 90}},
         false,
         {0, 1, 1, 1, -1, 90, -1, 90, 80, -1}},
        // A masked-out barcode 0 shares no scored end with the others: distance 0, so the
        // first other barcode is the alternative, and there is no second barcode.
        {"enforced masked-out first barcode",
         {"--enforce-first-barcode"},
         {false, true, true},
         {{}, {80, 70}, {60, 65}},
         false,
         {-1, -1, -1, 1, -1, 0, 0, 0, -1, -1}},
        {"one active barcode",
         {},
         {false, true, false},
         {{}, {80, 70}, {}},
         false,
         {1, 1, -1, -1, -1, 75, 75, 75, -1, 100}},
        // With a missing adapter, single-end mode takes the best single end (99) over the
        // best mean (60).
        {"single end with missing adapter",
         {"--single-end"},
         {true, true},
         {{-1, 99, 10, 10}, {-1, 60, 60, 60}},
         true,
         {0, 0, -1, -1, -1, 39, 39, 39, -1, -1}},
        // The mean rule: bc1 (60) first; bc0 adds its 99 (mean 73, gain 13).
        {"single end without missing adapter",
         {"--single-end"},
         {true, true},
         {{-1, 99, 10, 10}, {-1, 60, 60, 60}},
         false,
         {1, 0, 0, 0, -1, 73, 60, 99, 13, 50}},
    };
    for (const Case& c : cases) {
        const DemuxContext context = Context(Settings(c.options), c.mask);
        std::size_t ends = 0;
        for (const std::vector<int32_t>& scores : c.scores) {
            ends = std::max(ends, scores.size());
        }
        std::vector<BarcodeHit> hits = Hits(c.scores, ends);
        // Every end that some barcode scored.
        int32_t n = 0;
        for (std::size_t e = 0; e < ends; ++e) {
            n += std::any_of(hits.begin(), hits.end(),
                             [e](const BarcodeHit& hit) { return hit.Scores[e] != -1; });
        }
        const BarcodeHitPair pair =
            GenerateBHPBoth(context, hits, n, hits.size(), {100, 100},
                            std::vector<bool>(ends, true), c.missingAdapter);
        ExpectPair(pair, c.expected, c.name);
        EXPECT_EQ(pair.MissingAdapterSeen, c.missingAdapter);
    }
}

TEST(PairChoiceTest, GenerateBHPBothDetails) {
    // The first barcode's Idxs: -1 where its first and last ends are unscored.
    const DemuxContext context = Context(Settings(), {true, true});
    std::vector<BarcodeHit> hits = Hits({{-1, 90, 80, -1}, {-1, 20, 10, -1}}, 4);
    BarcodeHitPair pair =
        GenerateBHPBoth(context, hits, 2, 2, {50, 60}, {false, true, true, false}, false);
    EXPECT_EQ(pair.First.Idxs, (std::vector<int32_t>{-1, 0, 0, -1}));
    EXPECT_EQ(pair.First.MeanScore, 85);
    EXPECT_EQ(pair.ReadLengths, (std::vector<int32_t>{50, 60}));

    // Without hits: the zero pair.
    std::vector<BarcodeHit> none;
    pair = GenerateBHPBoth(context, none, 0, 0, {70}, {}, false);
    EXPECT_TRUE(pair.First.Scores.empty());
    EXPECT_EQ(pair.ScoreCombined, 0);
    EXPECT_EQ(pair.SignalIncrease, -1);
    EXPECT_EQ(pair.ReadLengths, (std::vector<int32_t>{70}));

    // With the shared prefix, raw scores (factor 64) are normalised once the pair is chosen.
    const DemuxContext prefixed = Context(Settings({"--shared-prefix"}), {true, true});
    hits = Hits({{64, 32}, {16, 8}}, 2);
    for (BarcodeHit& hit : hits) {
        hit.NormFactors = {64, 64};
    }
    pair = GenerateBHPBoth(prefixed, hits, 2, 2, {50}, {true, true}, false);
    EXPECT_EQ(pair.First.Scores, (std::vector<int32_t>{100, 50}));
    EXPECT_EQ(pair.First.MeanScore, 75);
    EXPECT_EQ(pair.FirstAlt.Scores, (std::vector<int32_t>{25, 12}));
    EXPECT_EQ(pair.ScoreCombined, 75);
    EXPECT_EQ(pair.ScoreLead, 56);
}

TEST(PairChoiceTest, ScoreSingleSideClustersTheEndsOfEachBarcode) {
    // Three subreads with the barcode on their left ends only.
    const std::vector<int32_t> lengths{300, 310, 320};
    const std::vector<bool> used(6, true);
    const DemuxContext context = Context(Settings({"--single-side"}), {true, true, false});
    std::vector<BarcodeHit> hits = Hits({{30, 20, 35, 25, 30, 20}, {90, 10, 92, 12, 88, 8}, {}}, 6);
    const BarcodeHitPair pair = ScoreSingleSide(context, hits, lengths, used);
    EXPECT_EQ(pair.First.Index, 1);
    EXPECT_EQ(pair.First.Counted, (std::vector<bool>{true, false, true, false, true, false}));
    EXPECT_EQ(pair.First.MeanScore, 90);
    EXPECT_EQ(pair.First.Idxs, (std::vector<int32_t>{1, 0, 1, 0, 1, 0}));
    // Ends outside the cluster are not clipped: 0 on the left, the read length on the right.
    EXPECT_EQ(pair.First.Clips, (std::vector<int32_t>{10, 300, 30, 310, 50, 320}));
    EXPECT_EQ(pair.Mixed.Scores, pair.First.Scores);
    EXPECT_EQ(pair.Second.Scores, std::vector<int32_t>(6, -1));
    EXPECT_EQ(pair.Second.Clips, std::vector<int32_t>(6, 0));
    EXPECT_TRUE(pair.Second.Idxs.empty());
    // bc0's scores form one cluster, all of it counted: mean 26; distance to bc1 over bc1's
    // cluster (60 + 57 + 58) / 3.
    EXPECT_EQ(pair.FirstAlt.Index, 0);
    EXPECT_EQ(pair.FirstAlt.MeanScore, 26);
    EXPECT_EQ(pair.SignalIncrease, -1);
    EXPECT_EQ(pair.ScoreCombined, 90);
    // Score lead against bc0 over all used ends: (60 + 10 + 57 + 13 + 58 + 12) / 6.
    EXPECT_EQ(pair.ScoreLead, 35);
}

TEST(PairChoiceTest, ScoreSingleSideWithSharedPrefixClustersPercentages) {
    // Raw scores of a 16-base barcode (factor 64). Clustered as percentages 90, 9, 92, 12, 87,
    // 7, the barcode's mean is 89; raw scores taken for percentages would give 57.
    const DemuxContext context =
        Context(Settings({"--single-side", "--shared-prefix"}), {true, true});
    std::vector<BarcodeHit> hits = Hits({{1, 2, 1, 2, 1, 2}, {58, 6, 59, 8, 56, 5}}, 6);
    for (BarcodeHit& hit : hits) {
        hit.NormFactors.assign(6, 64);
    }
    const BarcodeHitPair pair =
        ScoreSingleSide(context, hits, {300, 310, 320}, std::vector<bool>(6, true));
    EXPECT_EQ(pair.First.Index, 1);
    EXPECT_EQ(pair.First.Scores, (std::vector<int32_t>{90, 9, 92, 12, 87, 7}));
    EXPECT_EQ(pair.First.MeanScore, 89);
    EXPECT_EQ(pair.ScoreCombined, 89);
}

TEST(PairChoiceTest, ScoreSingleSideEdgeUnits) {
    const DemuxContext one = Context(Settings({"--single-side"}), {true});
    std::vector<BarcodeHit> hits = Hits({{90, 10}}, 2);
    // A barcode list of one barcode is clustered like many: its high cluster is its barcoded
    // end, the other sub-hits are placeholders shaped like it, and the lead is full.
    BarcodeHitPair pair = ScoreSingleSide(one, hits, {400}, {true, true});
    EXPECT_EQ(pair.First.Counted, (std::vector<bool>{true, false}));
    EXPECT_EQ(pair.First.MeanScore, 90);
    EXPECT_EQ(pair.Mixed.Idxs, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(pair.ScoreCombined, 90);
    EXPECT_EQ(pair.ScoreLead, 100);
    for (const BarcodeHit* hit : {&pair.Second, &pair.FirstAlt, &pair.SecondAlt}) {
        EXPECT_EQ(hit->Scores, (std::vector<int32_t>{-1, -1}));
        EXPECT_EQ(hit->Clips, (std::vector<int32_t>{0, 0}));
    }
    EXPECT_EQ(pair.ReportLine(),
              "0\t0\t0\t0\t0\t90\t90\t0\t0\t0\t-1\t-1\t90,-1\t90,-1\t-1,-1\t-1,-1\t-1,-1\t"
              "400\t1,-1\t10,400\t10,400\t0,0\t0,0\t0,0\t100\t-1");

    // No end of the best barcode in the high cluster: the zero pair.
    const DemuxContext two = Context(Settings({"--single-side"}), {true, true});
    hits = Hits({{-1, -1}, {-1, -1}}, 2);
    pair = ScoreSingleSide(two, hits, {400}, {false, false});
    EXPECT_TRUE(pair.First.Scores.empty());
    EXPECT_EQ(pair.ReadLengths, (std::vector<int32_t>{400}));

    std::vector<BarcodeHit> none;
    pair = ScoreSingleSide(two, none, {}, {});
    EXPECT_TRUE(pair.Mixed.Scores.empty());
}

TEST(PairChoiceTest, PlaceholderIsShapedLikeItsReference) {
    BarcodeHit reference = MakeHit(7, {90, -1, 80});
    reference.MeanScore = 85;
    reference.Clips.pop_back();
    const BarcodeHit placeholder = PlaceholderHit(reference);
    EXPECT_EQ(placeholder.Index, 0);
    EXPECT_EQ(placeholder.MeanScore, 0);
    EXPECT_EQ(placeholder.ScoreCombinedFirst, -1);
    EXPECT_EQ(placeholder.Scores, (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_EQ(placeholder.Idxs, (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_EQ(placeholder.Clips, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(placeholder.NormFactors, (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(placeholder.Counted, (std::vector<bool>{false, false, false}));
}

}  // namespace
}  // namespace Veltra::Plexo
