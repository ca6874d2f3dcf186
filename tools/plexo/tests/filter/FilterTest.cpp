/*
 * Tests Filter, which takes a unit's records and its scored BarcodeHitPair and returns a
 * TaskResult with a pass/fail decision, pass and adapter counts, barcoded-region counts and a
 * report line, while adding to Summary counters. Every case starts from GoodUnit, a unit that
 * passes, changes the pair or the parameters through a lambda, and compares the change in counters
 * between Snapshots, so each case lists only the counters it moves. Edge cases sit at the
 * thresholds: minimum length, score, end score, lead and passes, bad-adapter ratio, barcode span,
 * neighbour and primer pairing. Sizes that disagree must raise internal-error alarms.
 */
#include "filter/Filter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <marnel/alarms/AlarmException.h>

#include "score/BarcodeHitPair.h"
#include "score/Summary.h"
#include "score/TaskResult.h"
#include "support/DemuxFixtures.h"
#include "support/RunObservers.h"

namespace Veltra::Plexo {
namespace {

using test::Counters;
using test::Snapshot;

// The counters that changed, with their changes.
Counters Delta(const Counters& before, const Counters& after) {
    // Only counters whose value changed are added, so a counter that stays the same never appears
    // and the expected maps list nonzero changes only; before.at throws if a name appears in
    // 'after' but not in 'before'.
    Counters delta;
    for (const auto& [name, value] : after) {
        if (value != before.at(name)) {
            delta[name] = value - before.at(name);
        }
    }
    return delta;
}

// One unit as the scoring would hand it to the filter: records, and a pair whose Mixed (and
// First) hit carries one entry per read end.
struct Unit {
    std::vector<BAM::BamRecord> Records;
    BarcodeHitPair Pair;
};

// 'n' CCS-like records of 1000 bases; every end scored 90 by barcode 0 with a 16-base barcode
// at either end, every end counted; pair score 90, score lead 50.
Unit GoodUnit(int n = 1) {
    // One hit is shared by all records: each record adds two ends, so a unit of n records has 2n
    // entries in every per-end vector.
    BarcodeHit hit;
    std::vector<int32_t> readLengths;
    std::vector<BAM::BamRecord> records;
    for (int i = 0; i < n; ++i) {
        records.push_back(test::MakeZmwRecord("CCS", 7, std::string(1000, 'A')));
        readLengths.push_back(1000);
        // 16 is the left clip and 984 the right one on a 1000-base read, giving an insert of 968
        // bases and a 16-base barcode at each end.
        for (const int32_t clip : {16, 984}) {
            hit.Scores.push_back(90);
            hit.Clips.push_back(clip);
            hit.Idxs.push_back(0);
            hit.NormFactors.push_back(64);
            hit.Counted.push_back(true);
        }
    }
    hit.MeanScore = 90;
    hit.ScoreCombinedFirst = 90;
    hit.ScoreCombinedSecond = 90;
    // The pair is built from the hit and the read lengths; the pair score and the lead are then
    // set outside the hit.
    Unit unit{std::move(records), BarcodeHitPair{hit, readLengths}};
    unit.Pair.ScoreCombined = 90;
    unit.Pair.ScoreLead = 50;
    return unit;
}

// Sets a per-end vector of both First and Mixed.
void SetScores(Unit& unit, std::vector<int32_t> scores) {
    // First and Mixed are kept the same length, so the size checks of Filter do not fire in tests
    // that are not about them.
    unit.Pair.First.Scores = scores;
    unit.Pair.Mixed.Scores = std::move(scores);
}
void SetClips(Unit& unit, std::vector<int32_t> clips) {
    unit.Pair.First.Clips = clips;
    unit.Pair.Mixed.Clips = std::move(clips);
}

struct Case {
    const char* Name;
    std::function<void(Unit&, DemuxParameters&)> Change;
    bool Passed;
    // A counter map of expected changes for this case.
    Counters Changed;  // besides ScoreTotal, which grows by the pair score
    // The number of records GoodUnit builds; cases about several passes or ends set 2, 3 or 4.
    int Records = 1;
};

void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new context and unit for each case, so a change made in one case never carries over to
        // the next.
        DemuxContext context = test::MakeContext();
        Unit unit = GoodUnit(c.Records);
        c.Change(unit, context.Params);
        Summary summary;
        const Counters before = Snapshot(summary);
        const TaskResult result = Filter(context, unit.Records, unit.Pair, summary);
        EXPECT_EQ(result.PassedFilters, c.Passed);
        Counters expected = c.Changed;
        // A score of 0 leaves ScoreTotal unchanged, and Delta then omits it, so it is expected
        // only when nonzero.
        if (unit.Pair.ScoreCombined != 0) {
            expected["ScoreTotal"] = unit.Pair.ScoreCombined;
        }
        EXPECT_EQ(Delta(before, Snapshot(summary)), expected);
    }
}

// Filter counts these two for any unit that has a scored pair on both sides, also when a later
// threshold fails, as many failing cases below show.
const Counters kOnePass{{"AllowSamePair", 1}, {"AllowDiffPair", 1}};

Counters With(Counters counters, const Counters& more) {
    for (const auto& [name, value] : more) {
        counters[name] += value;
    }
    return counters;
}

auto NoChange = [](Unit&, DemuxParameters&) {};

TEST(FilterTest, LengthScoreAndPassThresholds) {
    RunCases({
        {"a good unit passes", NoChange, true, kOnePass},
        {"an insert of exactly the minimum length is too short",
         [](Unit& u, DemuxParameters&) {
             // The insert is 60-10 = 50 bases, which equals the context's default minimum; the
             // length must be above the minimum to pass.
             SetClips(u, {10, 60});
         },
         false, With(kOnePass, {{"BelowMinLength", 1}})},
        {"one base more is long enough",
         [](Unit& u, DemuxParameters&) {
             SetClips(u, {10, 61});
         },
         true, kOnePass},
        {"an inverted insert is too short even below a negative minimum",
         [](Unit& u, DemuxParameters& p) {
             // The insert is 57-60 = -3 bases: even with MinLength -5 such a length is counted as
             // too short.
             SetClips(u, {60, 57});
             p.MinLength = -5;
         },
         false, With(kOnePass, {{"BelowMinLength", 1}})},
        {"an empty insert is too short even below a negative minimum",
         [](Unit& u, DemuxParameters& p) {
             SetClips(u, {60, 60});
             p.MinLength = -5;
         },
         false, With(kOnePass, {{"BelowMinLength", 1}})},
        {"any long record is enough",
         [](Unit& u, DemuxParameters&) {
             // The first record's insert is 10 bases and the second's 984-16 = 968; one record
             // long enough is enough.
             SetClips(u, {10, 20, 16, 984});
         },
         true, kOnePass, 2},
        {"a score equal to the minimum is rejected",
         [](Unit& u, DemuxParameters& p) {
             // The pair score must be strictly above MinScore: 80 fails and 81 passes.
             u.Pair.ScoreCombined = 80;
             p.MinScore = 80;
         },
         false, With(kOnePass, {{"BelowMinScore", 1}})},
        {"a score one above the minimum passes",
         [](Unit& u, DemuxParameters& p) {
             u.Pair.ScoreCombined = 81;
             p.MinScore = 80;
         },
         true, kOnePass},
        {"a short insert with a low score counts both",
         [](Unit& u, DemuxParameters& p) {
             SetClips(u, {10, 60});
             p.MinScore = 95;
         },
         false, With(kOnePass, {{"BelowMinLength", 1}, {"BelowMinScore", 1}})},
        {"an end score equal to the minimum is rejected",
         [](Unit& u, DemuxParameters& p) {
             // An end score equal to MinEndScore fails, the same strict rule as for the pair
             // score.
             u.Pair.Mixed.ScoreCombinedSecond = 40;
             p.MinEndScore = 40;
         },
         false, With(kOnePass, {{"BelowMinEndScore", 1}})},
        {"too few passes alone is counted once", [](Unit&, DemuxParameters& p) { p.MinPasses = 2; },
         false, With(kOnePass, {{"BelowMinPasses", 1}})},
        {"two passes meet a minimum of two", [](Unit&, DemuxParameters& p) { p.MinPasses = 2; },
         true, kOnePass, 2},
        {"ends scored on one side only allow the same pair, no pass",
         [](Unit& u, DemuxParameters&) {
             // Two records whose scored ends (80 and 70) lie on opposite sides with -1 between
             // them: only AllowSamePair is counted, and the unit still passes.
             SetScores(u, {80, -1, -1, 70});
         },
         true,
         {{"AllowSamePair", 1}},
         2},
        {"an odd number of scores counts no adapter",
         [](Unit& u, DemuxParameters&) {
             // Three scores cannot form pairs of ends, so Filter counts only WithoutAdapter and
             // skips the pair counters.
             SetScores(u, {80, 80, 80});
         },
         false,
         {{"WithoutAdapter", 1}}},
    });
}

TEST(FilterTest, UnitsWithoutScoredEnds) {
    RunCases({
        {"without adapters a unit fails once, not as too short",
         [](Unit& u, DemuxParameters&) {
             // With no scored end, only WithoutAdapter is counted and BelowMinLength is not,
             // although the insert is 10 bases.
             SetScores(u, {-1, -1});
             SetClips(u, {10, 20});
         },
         false,
         {{"WithoutAdapter", 1}}},
        {"per read, a read without scored ends may pass",
         [](Unit& u, DemuxParameters& p) {
             // No clips and no indices at all, with a lead and minimum of -1: per read, the unit
             // passes and no counter changes.
             SetScores(u, {-1, -1});
             SetClips(u, {});
             u.Pair.Mixed.Idxs.clear();
             u.Pair.ScoreLead = -1;
             p.PerRead = true;
             p.MinScoreLead = -1;
         },
         true,
         {}},
        {"a unit without barcode indices is no neighbour pair",
         [](Unit& u, DemuxParameters& p) {
             // In neighbour mode a unit without indices adds NotDirectNeighbors to WithoutAdapter.
             SetScores(u, {-1, -1});
             u.Pair.Mixed.Idxs.clear();
             p.Neighbors = true;
         },
         false,
         {{"WithoutAdapter", 1}, {"NotDirectNeighbors", 1}}},
    });
}

TEST(FilterTest, ScoreLeadAndSingleEndRoute) {
    RunCases({
        {"a lead equal to the minimum is rejected",
         [](Unit& u, DemuxParameters& p) {
             u.Pair.ScoreLead = 30;
             p.MinScoreLead = 30;
         },
         false, With(kOnePass, {{"BelowMinScoreLead", 1}})},
        {"a minimum lead of -1 never rejects",
         [](Unit& u, DemuxParameters& p) {
             u.Pair.ScoreLead = -1;
             p.MinScoreLead = -1;
         },
         true, kOnePass},
        {"single end: one good end of the first barcode passes and forgives the lead",
         [](Unit& u, DemuxParameters& p) {
             // End scores 90 and 10: only one end has to clear MinEndScore 50, and a lead of 0 is
             // counted as BelowMinScoreLead without stopping the pass.
             p.SingleEnd = true;
             p.MinEndScore = 50;
             SetScores(u, {90, 10});
             u.Pair.ScoreLead = 0;
         },
         true, With(kOnePass, {{"BelowMinScoreLead", 1}})},
        {"single end: a combined index other than the first fails score and end score",
         [](Unit& u, DemuxParameters& p) {
             p.SingleEnd = true;
             // In single-end mode a Mixed index other than 0 counts as failing both the pair score
             // and the end score.
             u.Pair.Mixed.Index = 1;
         },
         false, With(kOnePass, {{"BelowMinScore", 1}, {"BelowMinEndScore", 1}})},
        {"a missing adapter takes the single-end route too",
         [](Unit& u, DemuxParameters& p) {
             // MissingAdapterSeen sends the unit down the single-end route even when SingleEnd is
             // off; MinEndScore 95 is above both end scores of 90.
             u.Pair.MissingAdapterSeen = true;
             p.MinEndScore = 95;
         },
         false, With(kOnePass, {{"BelowMinScore", 1}, {"BelowMinEndScore", 1}})},
        {"single side: too few counted adapters fail without a counter",
         [](Unit& u, DemuxParameters& p) {
             p.SingleSide = true;
             // One counted end of two is 0.5, below the required 0.75; the unit fails, yet no
             // counter beyond kOnePass moves.
             p.ScoredAdapterRatio = 0.75F;
             u.Pair.Mixed.Counted = {true, false};
             u.Pair.Mixed.Idxs = {1, 0};  // single-side flags
         },
         false, kOnePass},
        {"single side ignores the end scores",
         [](Unit& u, DemuxParameters& p) {
             p.SingleSide = true;
             p.MinEndScore = 95;
             u.Pair.Mixed.Idxs = {1, 1};
         },
         true, kOnePass},
    });
}

TEST(FilterTest, BadAdaptersAndReferenceSpan) {
    const auto badFlags = [](Unit& u, std::vector<uint8_t> flags) {
        for (std::size_t i = 0; i < flags.size(); ++i) {
            // Tags are set on the first flags.size() records only; the others keep their context
            // flags.
            test::WithTag(u.Records[i], "cx", BAM::Tag{flags[i]});
        }
    };
    RunCases({
        {"ratio off: 1 bad of 2 scored passes but is yield loss",
         [&](Unit& u, DemuxParameters&) {
             // The case names treat these flag values as 1 bad of 2 scored adapters: the unit
             // passes but BadAdapterYieldLoss is counted.
             badFlags(u, {0x40, 0x80});
         },
         true, With(kOnePass, {{"BadAdapterYieldLoss", 1}}), 2},
        {"ratio off: 1 bad of 4 scored is within the yield bound",
         [&](Unit& u, DemuxParameters&) {
             badFlags(u, {0xC0, 0x13, 0x00, 0x03});
         },
         true, kOnePass, 4},
        {"ratio 0.25: 1 bad of 3 scored is accepted",
         [&](Unit& u, DemuxParameters& p) {
             // Only the first of three records is flagged; the case names give a ratio of 1 bad of
             // 3 scored, which passes against 0.25 and fails against 0.2.
             badFlags(u, {0xC0});
             p.BadAdapterRatio = 0.25F;
         },
         true, kOnePass, 3},
        {"ratio 0.2: 1 bad of 3 scored is rejected once",
         [&](Unit& u, DemuxParameters& p) {
             badFlags(u, {0xC0});
             p.BadAdapterRatio = 0.2F;
         },
         false, With(kOnePass, {{"WithBadAdapter", 1}, {"BadAdapterYieldLoss", 1}}), 3},
        {"barcodes spanning half their length or less fail the span test",
         [](Unit& u, DemuxParameters&) {
             // With 16-base barcodes a span must exceed 8: a left clip of 8 and a right span of
             // 1000-992 = 8 both fail, while a left clip of 9 in the next case passes.
             SetClips(u, {8, 992});
         },
         false, With(kOnePass, {{"BelowMinRefSpan", 1}})},
        {"one spanning region is enough by default",
         [](Unit& u, DemuxParameters&) {
             SetClips(u, {9, 992});
         },
         true, kOnePass},
        {"uncounted ends are not examined",
         [](Unit& u, DemuxParameters& p) {
             // The right end's span of 50 would pass, but it is not counted; the left span of 8
             // fails, so with MinScoringRegions 1 no region passes.
             u.Pair.Mixed.Counted = {true, false};
             SetClips(u, {8, 950});
             p.MinScoringRegions = 1;
         },
         false, With(kOnePass, {{"BelowMinRefSpan", 1}})},
    });

    DemuxContext context = test::MakeContext();
    Unit unit = GoodUnit(2);
    // Ends 8 | 984 for record 0 and 30 | 992 for record 1, with the right end of record 0 given
    // index -1.
    SetClips(unit, {8, 984, 30, 992});
    unit.Pair.Mixed.Idxs = {0, -1, 1, 1};
    unit.Pair.ReadLengths = {1000, 1000};
    test::WithTag(unit.Records[1], "cx", BAM::Tag{uint8_t{0x40}});
    Summary summary;
    // Three ends have an index other than -1: the left span 8 and right span 1000-992 = 8 fail,
    // and the left span 30 passes, giving 3 regions and 1 that passed.
    const TaskResult result = Filter(context, unit.Records, unit.Pair, summary);
    EXPECT_EQ(result.NumPasses, 2);
    EXPECT_DOUBLE_EQ(result.NumAdapters, 2.0);
    EXPECT_DOUBLE_EQ(result.NumScoredAdapters, 2.0);
    // Half a bad adapter over two scored adapters gives the ratio 0.5/2 = 0.25 checked on the next
    // line.
    EXPECT_DOUBLE_EQ(result.NumBadAdapters, 0.5);
    EXPECT_DOUBLE_EQ(result.NumBadAdapterRatio, 0.25);
    EXPECT_EQ(result.NumBarcodedRegions, 3);
    EXPECT_EQ(result.NumBarcodedRegionsPassed, 1);
}

// In single-side mode Idxs holds 1/0 flags: a flagged end is measured against the chosen
// barcode (Mixed.Index), ends flagged 0 or -1 are not examined.
TEST(FilterTest, SingleSideRegionTestMeasuresTheChosenBarcode) {
    struct RegionCase {
        const char* Name;
        // Every barcode is that many 'A's, so only its length matters to the span test.
        std::vector<std::size_t> Lengths;  // one barcode per entry
        uint16_t Chosen;
        std::vector<int32_t> Flags;
        std::vector<int32_t> Clips;
        int32_t Regions;
        int32_t Passed;
    };
    const std::vector<RegionCase> cases{
        // Barcode 2 (40 bases) needs more than 20: a clip of 15 would pass against barcode 1.
        {"short of the chosen barcode's span", {8, 16, 40}, 2, {1, 0}, {15, 1000}, 1, 0},
        {"beyond the chosen barcode's span", {8, 16, 40}, 2, {1, 0}, {21, 1000}, 1, 1},
        // Barcode 0 (8 bases) needs more than 4: a clip of 6 would fail against barcode 1.
        {"flags are not indices", {8, 16, 40}, 0, {1, 1}, {6, 994}, 2, 2},
        {"ends flagged 0 or -1 are skipped", {8, 16, 40}, 2, {-1, 0}, {30, 900}, 0, 0},
        // With one barcode, the flag 1 is no index past the list.
        {"one barcode", {16}, 0, {0, 1}, {0, 990}, 1, 1},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> bases;
        for (const std::size_t length : c.Lengths) {
            bases.push_back(std::string(length, 'A'));
        }
        // The barcodes passed here replace the context's defaults, so spans are measured against
        // these lengths.
        const DemuxContext context = test::MakeContext(test::Settings({"--single-side"}), bases);
        Unit unit = GoodUnit();
        SetClips(unit, c.Clips);
        // First and Mixed share the chosen index so that single-side code reading either one finds
        // the same barcode.
        unit.Pair.First.Index = c.Chosen;
        unit.Pair.Mixed.Index = c.Chosen;
        unit.Pair.Mixed.Idxs = c.Flags;
        Summary summary;
        const TaskResult result = Filter(context, unit.Records, unit.Pair, summary);
        EXPECT_EQ(result.NumBarcodedRegions, c.Regions);
        EXPECT_EQ(result.NumBarcodedRegionsPassed, c.Passed);
        // A single region that passed is enough to pass, as in the default MinScoringRegions.
        EXPECT_EQ(result.PassedFilters, c.Passed >= 1);
    }
}

TEST(FilterTest, NeighboursAndPrimers) {
    // Returns a case change that sets Mixed.Idxs and turns on neighbour mode.
    const auto indices = [](std::vector<int32_t> idxs) {
        return [idxs](Unit& u, DemuxParameters& p) {
            u.Pair.Mixed.Idxs = idxs;
            p.Neighbors = true;
        };
    };
    const auto primers = [](std::vector<int32_t> idxs) {
        return [idxs](Unit& u, DemuxParameters& p) {
            u.Pair.Mixed.Idxs = idxs;
            // The mask marks barcodes 0 and 2 as 5' primers and 1 and 3 as 3' primers, so every
            // case below reads its indices through this mask.
            p.KelpraMode = true;
            p.FivePrimeMask = {true, false, true, false};
        };
    };
    // 2,3 pass in either order while 1,2 fail, so being adjacent indices is not enough to be a
    // neighbour pair.
    RunCases({
        {"neighbours 2,3", indices({2, 3}), true, kOnePass},
        {"neighbours 3,2", indices({3, 2}), true, kOnePass},
        {"1,2 are no pair", indices({1, 2}), false, With(kOnePass, {{"NotDirectNeighbors", 1}})},
        {"0,0 are no pair", indices({0, 0}), false, With(kOnePass, {{"NotDirectNeighbors", 1}})},
        {"-1,0 are no pair", indices({-1, 0}), false, With(kOnePass, {{"NotDirectNeighbors", 1}})},
        {"one 5' and one 3' primer", primers({1, 0}), true, kOnePass},
        {"two 5' primers", primers({0, 2}), false, With(kOnePass, {{"Undesired5p5pPairs", 1}})},
        {"two 3' primers", primers({1, 3}), false, With(kOnePass, {{"Undesired3p3pPairs", 1}})},
        {"a primer on one side only", primers({-1, 0}), false,
         With(kOnePass, {{"UndesiredSingleSide", 1}})},
        {"no primer at all", primers({-1, -1}), false,
         With(kOnePass, {{"UndesiredNoHit", 1}, {"BelowMinRefSpan", 1}})},
        {"several records are never a transcript", primers({0, 1, 0, 1}), false, kOnePass, 2},
    });
}

TEST(FilterTest, ReportLineNamesTheZmw) {
    DemuxContext context = test::MakeContext();
    Unit unit = GoodUnit();
    Summary summary;
    // The report line is the ZMW name, a tab, and the pair's own report line.
    EXPECT_EQ(Filter(context, unit.Records, unit.Pair, summary).ReportLine,
              "m54/7\t" + unit.Pair.ReportLine());
    context.Params.NoReports = true;
    // The same Summary is reused; only the report line is checked, and NoReports leaves it empty.
    EXPECT_EQ(Filter(context, unit.Records, unit.Pair, summary).ReportLine, "");
}

TEST(FilterTest, InconsistentPairsRaiseInternalErrors) {
    struct AlarmCase {
        std::function<void(Unit&, DemuxParameters&)> Change;
        std::string Message;
        // The function name recorded in the alarm; one case below raises from inside a lambda and
        // expects "operator()".
        const char* Function = "Filter";
    };
    const std::vector<AlarmCase> cases{
        {[](Unit& u, DemuxParameters&) { u.Pair.First.Clips.pop_back(); },
         "Internal error, clips sizes not equal!"},
        {[](Unit& u, DemuxParameters&) {
             // Three clips cannot split into pairs of ends; the message names the count and the
             // record, m54/7/ccs.
             SetClips(u, {1, 2, 3});
         },
         "Uneven number of clips: 3 for m54/7/ccs"},
        {[](Unit& u, DemuxParameters&) { u.Pair.First.Scores.push_back(1); },
         "Internal error, scores sizes not equal!"},
        {[](Unit& u, DemuxParameters&) { u.Pair.Mixed.Counted.pop_back(); }, "ERROR: Out of Masks"},
        {[](Unit& u, DemuxParameters&) { u.Records.push_back(u.Records.front()); },
         "ERROR: Out of Masks"},
        {[](Unit& u, DemuxParameters&) { u.Pair.ReadLengths.push_back(5); }, "ERROR: Out of RL"},
        {[](Unit& u, DemuxParameters&) { u.Pair.Mixed.Idxs.pop_back(); }, "ERROR: Out of Idxs"},
        {[](Unit& u, DemuxParameters&) {
             // Index 4 lies past the context's barcodes; the message shows the index and the
             // count, both 4.
             u.Pair.Mixed.Idxs = {0, 4};
         },
         "ERROR: Out of RL normalizers 4 4"},
        {[](Unit& u, DemuxParameters& p) {
             p.KelpraMode = true;
             // A mask of two entries, while index 3 reaches past it in kelpra mode.
             p.FivePrimeMask = {true, false};
             u.Pair.Mixed.Idxs = {0, 3};
         },
         "ERROR: P5 out of bounds! Please use CCS as input for kelpra mode. ZMW: m54/7/ccs",
         "operator()"},
    };
    for (const AlarmCase& c : cases) {
        DemuxContext context = test::MakeContext();
        Unit unit = GoodUnit();
        c.Change(unit, context.Params);
        Summary summary;
        try {
            Filter(context, unit.Records, unit.Pair, summary);
            // Reached only when Filter returned normally, so a missing alarm fails the case with
            // the message that was expected.
            ADD_FAILURE() << c.Message;
        } catch (const Utility::AlarmException& e) {
            // Every alarm must match the message, the name "Internal error", the severity FATAL
            // and the function it was raised in.
            EXPECT_EQ(std::string{e.Message()}, c.Message);
            EXPECT_STREQ(e.Name(), "Internal error");
            EXPECT_STREQ(e.Severity(), "FATAL");
            EXPECT_STREQ(e.FunctionName(), c.Function);
        }
    }
}

}  // namespace
}  // namespace Veltra::Plexo
