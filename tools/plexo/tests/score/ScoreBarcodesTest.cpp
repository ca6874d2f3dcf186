#include "score/ScoreBarcodes.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/DemuxFixtures.h"

namespace Veltra::Plexo {
namespace {

using test::MakeContext;
using test::MakeRead;
using test::Repeat;
using test::ReverseComplement;
using test::Settings;

// Four 16-base barcodes of two 8-base blocks each, so that every partial alignment is a block:
// against a window starting A8 C8, bc1 and bc3 align their A8 suffix (50), bc2 nothing (0).
const std::string kAC = Repeat('A', 8) + Repeat('C', 8);
const std::string kCA = Repeat('C', 8) + Repeat('A', 8);
const std::string kAG = Repeat('A', 8) + Repeat('G', 8);
const std::string kGA = Repeat('G', 8) + Repeat('A', 8);
const std::vector<std::string> kBarcodes{kAC, kCA, kAG, kGA};

// A 132-base consensus read: left barcode, 100 N, reverse-complemented right barcode.
std::string ConsensusRead(const std::string& left, const std::string& right) {
    return left + Repeat('N', 100) + ReverseComplement(right);
}

// Every end of a hit as "score@clip".
std::string Ends(const BarcodeHit& hit) {
    std::string text;
    for (std::size_t e = 0; e < hit.Scores.size(); ++e) {
        text +=
            (e > 0 ? " " : "") + std::to_string(hit.Scores[e]) + "@" + std::to_string(hit.Clips[e]);
    }
    return text;
}

TEST(ScoreBarcodesTest, ScoresEveryBarcodeAtBothEndsOfAConsensusRead) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> barcodes;
        std::string read;
        std::vector<std::string> expected;
    };
    const std::string shortBarcode = Repeat('G', 4) + Repeat('T', 4);
    const std::string spaced =
        Repeat('N', 20) + shortBarcode + Repeat('N', 44) + "GGGGGGGGTTTTTTTT";
    const Case cases[] = {
        // Windows of 48: A8 C8 N32 on the left, C8 A8 N32 (reverse complemented) on the right.
        // bc3 aligns its reverse complement T8 C8 on the right: C8 at the window's start.
        {"asymmetric",
         {},
         kBarcodes,
         ConsensusRead(kAC, kCA),
         {"100@16 50@124", "50@8 100@116", "0@0 0@132", "50@8 50@124"}},
        {"shared prefix keeps raw scores",
         {"--shared-prefix"},
         kBarcodes,
         ConsensusRead(kAC, kCA),
         {"64@16 32@124", "32@8 64@116", "0@0 0@132", "32@8 32@124"}},
        // Forward (end column 16) and reverse complement (end column 36) both score 100: the
        // reverse complement's clip is taken.
        {"forward equals reverse",
         {},
         {kAC},
         kAC + "NNNN" + ReverseComplement(kAC) + Repeat('N', 40),
         {"100@36 0@76"}},
        // A read shorter than the window: both windows are the whole read.
        {"short read", {}, {"ACGT"}, "ACGTNNNNNN", {"100@4 100@0"}},
        // The barcode (bases 8 to 23) is cut by the windows of 20 at both ends: 12 of 16 bases
        // align, 48 - 4 * 7 = 20 (31 %).
        {"window size",
         {"--window-size", "20"},
         {kAC},
         Repeat('N', 8) + kAC + Repeat('N', 8),
         {"31@20 31@12"}},
        {"match score 0 scores 0",
         {"--match-score", "0"},
         {kAC},
         ConsensusRead(kAC, kAC),
         {"0@0 0@132"}},
        // Fixed windows of 48 for both barcodes of 8 and 16 bases.
        {"fixed windows", {}, {kAC, shortBarcode}, spaced, {"0@0 100@72", "100@28 100@76"}},
        // A window far longer than any read is the whole read at both ends: on the right the
        // reverse complement G8 T8 ends the window.
        {"huge window multiple",
         {"--window-size-multi", "1e30"},
         {kAC},
         ConsensusRead(kAC, kCA),
         {"100@16 100@0"}},
    };
    for (const Case& c : cases) {
        const DemuxContext context = MakeContext(Settings(c.options), c.barcodes);
        const internal::ReadEndScores scored = internal::ScoreReadEnds(context, {MakeRead(c.read)});
        ASSERT_EQ(scored.Hits.size(), c.expected.size()) << c.name;
        for (std::size_t j = 0; j < c.expected.size(); ++j) {
            EXPECT_EQ(Ends(scored.Hits[j]), c.expected[j]) << c.name << " barcode " << j;
            EXPECT_EQ(scored.Hits[j].Index, j);
        }
        EXPECT_EQ(scored.ReadLengths, (std::vector<int32_t>{static_cast<int32_t>(c.read.size())}));
        EXPECT_EQ(scored.NumEnds, 2) << c.name;
    }

    // With the shared-prefix length the window of 20 grows to 24 and holds the whole barcode.
    const PlexoSettings prefixed = Settings({"--window-size", "20"});
    const internal::ReadEndScores scored = internal::ScoreReadEnds(
        MakeContext(prefixed, {kAC}, std::nullopt, InputFacts{.sharedPrefixLength = 4}),
        {MakeRead(Repeat('N', 8) + kAC + Repeat('N', 8))});
    EXPECT_EQ(Ends(scored.Hits[0]), "100@24 100@8");
}

TEST(ScoreBarcodesTest, VariableLengthBarcodesGetWindowsOfTheirOwn) {
    // 88 bases: N20, G4 T4, N44, G8 T8. The 8-base barcode's left window is 24 bases and misses
    // it; on the right its window of 24 holds A8 C8 N8, where its reverse complement A4 C4 ends
    // at column 12.
    const std::string shortBarcode = Repeat('G', 4) + Repeat('T', 4);
    const std::string read = Repeat('N', 20) + shortBarcode + Repeat('N', 44) + "GGGGGGGGTTTTTTTT";
    const InputFacts variableLength{.variableBarcodeRegionLength = true};
    PlexoSettings settings = Settings();
    internal::ReadEndScores scored = internal::ScoreReadEnds(
        MakeContext(settings, {kAC, shortBarcode}, std::nullopt, variableLength), {MakeRead(read)});
    EXPECT_EQ(Ends(scored.Hits[0]), "0@0 100@72");
    EXPECT_EQ(Ends(scored.Hits[1]), "0@0 100@76");

    // With --window-size 10 the end window is 10 bases, but a barcode's own window (24 for 8
    // bases) is cut from the read and may be longer. The right end has no adapter.
    // A huge multiple gives every barcode the whole read (left) or the whole end window.
    settings = Settings({"--window-size-multi", "1e30"});
    scored = internal::ScoreReadEnds(
        MakeContext(settings, {kAC, shortBarcode}, std::nullopt, variableLength), {MakeRead(read)});
    EXPECT_EQ(Ends(scored.Hits[0]), "100@88 100@72");
    EXPECT_EQ(Ends(scored.Hits[1]), "100@28 100@76");

    settings = Settings({"--window-size", "10"});
    const std::string read2 = Repeat('N', 10) + shortBarcode + Repeat('N', 70);
    for (const bool variable : {true, false}) {
        scored = internal::ScoreReadEnds(
            MakeContext(settings, {kAC, shortBarcode}, std::nullopt,
                        InputFacts{.variableBarcodeRegionLength = variable}),
            {MakeRead(read2, uint8_t{0x01})});
        EXPECT_EQ(Ends(scored.Hits[0]), "0@0 -1@88");
        EXPECT_EQ(Ends(scored.Hits[1]), variable ? "100@18 -1@88" : "0@0 -1@88");
    }
}

// Only the two ends of a read are read: a read stored reverse-complemented (a mapped read on the
// reverse strand) is scored on its native ends all the same, and a read far longer than the
// windows scores as its ends alone would.
TEST(ScoreBarcodesTest, ScoresTheNativeEndsOfEveryRead) {
    const DemuxContext context = MakeContext(Settings(), kBarcodes);
    const std::string native = kAC + Repeat('N', 3000) + ReverseComplement(kGA);
    const internal::ReadEndScores forward = internal::ScoreReadEnds(context, {MakeRead(native)});
    BAM::BamRecord stored = MakeRead(ReverseComplement(native));
    stored.Impl().SetReverseStrand(true);
    const internal::ReadEndScores reverse = internal::ScoreReadEnds(context, {stored});
    for (std::size_t j = 0; j < kBarcodes.size(); ++j) {
        EXPECT_EQ(Ends(reverse.Hits[j]), Ends(forward.Hits[j])) << j;
    }
    EXPECT_EQ(Ends(forward.Hits[0]), "100@16 0@3032");
    EXPECT_EQ(Ends(forward.Hits[3]), "50@8 100@3016");
    EXPECT_EQ(forward.ReadLengths, (std::vector<int32_t>{3032}));
}

TEST(ScoreBarcodesTest, MaskedOutBarcodesAreNotScored) {
    const DemuxContext context =
        MakeContext(Settings(), kBarcodes, std::vector<bool>{true, false, true, false});
    const internal::ReadEndScores scored =
        internal::ScoreReadEnds(context, {MakeRead(ConsensusRead(kAC, kCA))});
    EXPECT_EQ(Ends(scored.Hits[0]), "100@16 50@124");
    EXPECT_EQ(Ends(scored.Hits[1]), "-1@0 -1@132");
    EXPECT_EQ(Ends(scored.Hits[2]), "0@0 0@132");
    EXPECT_EQ(Ends(scored.Hits[3]), "-1@0 -1@132");
    EXPECT_EQ(scored.Hits[1].NormFactors, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(scored.Hits[2].NormFactors, (std::vector<int32_t>{64, 64}));

    // A mask shorter than the barcode list fails at the first missing bit.
    EXPECT_THROW(
        internal::ScoreReadEnds(MakeContext(Settings(), kBarcodes, std::vector<bool>{true, true}),
                                {MakeRead(ConsensusRead(kAC, kCA))}),
        std::out_of_range);
}

// The pair and the 26 report columns it contributes (columns 2 to 27 of the per-read report).
TEST(ScoreBarcodesTest, ChoosesThePairOfAConsensusRead) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string read;
        std::string report;
    };
    const Case cases[] = {
        // Means 100, 50, 0, 50. Every combination with bc0 keeps bc0's scores (mean 100), so
        // the first one (bc1) is the second candidate; no gain, the pair is bc0--bc0. bc1 and
        // bc3 are equally close to bc0 (50): the earlier one is the alternative; bc3 equals bc1
        // at both ends and is bc1's alternative. Score lead: |100 - 50| at both ends.
        {"same barcode",
         {},
         ConsensusRead(kAC, kAC),
         "0\t0\t1\t1\t3\t100\t100\t50\t50\t50\t100\t100\t"
         "100,100\t100,100\t50,50\t50,50\t50,50\t132\t0,0\t"
         "16,116\t16,116\t8,124\t8,124\t8,124\t50\t0"},
        // Means 75, 75, 0, 50: bc0 comes first on the tie. bc0 + bc1 gives 100 at both ends
        // (gain 25 > 10): the pair is bc0--bc1. bc3 ties bc0 on the right end and takes it (25
        // from bc0, closer than bc1's 50); it is also the closest to bc1 (25, bc2: 75). Score
        // lead: |100 - 50| on the left (bc0 vs bc3), |100 - 50| on the right (bc1 vs bc3).
        {"different barcodes",
         {},
         ConsensusRead(kAC, kCA),
         "0\t1\t1\t3\t3\t75\t100\t75\t50\t50\t100\t100\t"
         "100,50\t100,100\t50,100\t50,50\t50,50\t132\t0,1\t"
         "16,124\t16,116\t8,116\t8,124\t8,124\t50\t25"},
        {"gain above the minimum",
         {"--min-signal-increase", "24"},
         ConsensusRead(kAC, kCA),
         "0\t1\t1\t3\t3\t75\t100\t75\t50\t50\t100\t100\t"
         "100,50\t100,100\t50,100\t50,50\t50,50\t132\t0,1\t"
         "16,124\t16,116\t8,116\t8,124\t8,124\t50\t25"},
        // A gain equal to the minimum keeps bc0 at both ends; the lead compares bc0 with bc3
        // only: (50 + 0) / 2.
        {"gain equal to the minimum",
         {"--min-signal-increase", "25"},
         ConsensusRead(kAC, kCA),
         "0\t0\t1\t3\t3\t75\t75\t75\t50\t50\t75\t75\t"
         "100,50\t100,50\t50,100\t50,50\t50,50\t132\t0,0\t"
         "16,124\t16,124\t8,116\t8,124\t8,124\t25\t25"},
        // Raw scores until the pair is chosen, then percentages: the signal increase is the
        // raw gain 64 - 48.
        {"shared prefix",
         {"--shared-prefix"},
         ConsensusRead(kAC, kCA),
         "0\t1\t1\t3\t3\t75\t100\t75\t50\t50\t100\t100\t"
         "100,50\t100,100\t50,100\t50,50\t50,50\t132\t0,1\t"
         "16,124\t16,116\t8,116\t8,124\t8,124\t50\t16"},
    };
    for (const Case& c : cases) {
        const DemuxContext context = MakeContext(Settings(c.options), kBarcodes);
        const BarcodeHitPair pair = ScoreBarcodes(context, {MakeRead(c.read)});
        EXPECT_EQ(pair.ReportLine(), c.report) << c.name;
    }
}

// Counting limits on a ZMW of four subreads: the first without an adapter before it, the last
// without one after it. Each end is shown as '.' (not scored), 's' (scored, not counted) or 'c'
// (scored and counted).
TEST(ScoreBarcodesTest, CountingLimitsEndByEnd) {
    constexpr uint8_t kBefore = 0x01;
    constexpr uint8_t kAfter = 0x02;
    constexpr uint8_t kAfterBad = 0x80;
    const std::string subread = kAC + Repeat('N', 20) + ReverseComplement(kAC);
    const std::string longSubread = kAC + Repeat('N', 40) + ReverseComplement(kAC);
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<uint8_t> flags;
        std::optional<int8_t> secondMissing;
        std::string used;
        // Counted bits of the barcode's hit.
        std::string counted;
        int32_t n;
        bool missingAdapterSeen;
    };
    const std::vector<uint8_t> flags{kAfter, kBefore | kAfter, kBefore | kAfter, kBefore};
    const std::vector<uint8_t> badFlags{kAfter, kBefore | kAfter, kBefore | kAfter | kAfterBad,
                                        kBefore};
    const Case cases[] = {
        {"no limit", {}, flags, {}, ".cccccc.", "01111110", 6, false},
        {"one pair",
         {"--max-scored-barcode-pairs", "1"},
         flags,
         {},
         ".ccssss.",
         "01100000",
         2,
         false},
        {"three barcodes",
         {"--max-scored-barcodes", "3"},
         flags,
         {},
         ".cccsss.",
         "01110000",
         3,
         false},
        {"pairs and barcodes",
         {"--max-scored-barcode-pairs", "2", "--max-scored-barcodes", "3"},
         flags,
         {},
         ".cccsss.",
         "01110000",
         3,
         false},
        // The adapter after a subread lets its right end and the next left end count.
        {"one adapter",
         {"--max-scored-adapters", "1"},
         flags,
         {},
         ".ccssss.",
         "01100000",
         2,
         false},
        {"two adapters",
         {"--max-scored-adapters", "2"},
         flags,
         {},
         ".ccccss.",
         "01111000",
         4,
         false},
        {"full pass", {"--score-full-pass"}, flags, {}, ".sccccs.", "00111100", 4, false},
        // Bad adapters only matter with a bad-adapter ratio.
        {"bad adapter ignored", {}, badFlags, {}, ".cccccc.", "01111110", 6, false},
        {"bad adapter",
         {"--bad-adapter-ratio", "0.5"},
         badFlags,
         {},
         ".cccc.c.",
         "01111010",
         5,
         false},
        {"missing adapter ignored", {}, flags, int8_t{1}, ".cccccc.", "01111110", 6, false},
        {"missing adapter",
         {"--ignore-missing-adapters"},
         flags,
         int8_t{1},
         ".c.cccc.",
         "01011110",
         5,
         true},
        {"missing adapter after",
         {"--ignore-missing-adapters"},
         flags,
         int8_t{2},
         ".cc.ccc.",
         "01101110",
         5,
         true},
    };
    for (const Case& c : cases) {
        std::vector<BAM::BamRecord> records;
        for (std::size_t i = 0; i < c.flags.size(); ++i) {
            records.push_back(
                MakeRead(subread, c.flags[i], i == 1 ? c.secondMissing : std::optional<int8_t>{}));
        }
        const internal::ReadEndScores scored =
            internal::ScoreReadEnds(MakeContext(Settings(c.options), {kAC}), records);
        std::string used;
        std::string counted;
        const BarcodeHit& hit = scored.Hits[0];
        for (std::size_t e = 0; e < hit.Scores.size(); ++e) {
            used += hit.Scores[e] == -1 ? '.' : (scored.UsedEnds[e] ? 'c' : 's');
            counted += hit.Counted[e] ? '1' : '0';
        }
        EXPECT_EQ(used, c.used) << c.name;
        EXPECT_EQ(counted, c.counted) << c.name;
        EXPECT_EQ(scored.NumEnds, c.n) << c.name;
        EXPECT_EQ(scored.MissingAdapterSeen, c.missingAdapterSeen) << c.name;
        EXPECT_EQ(hit.NumCounted,
                  static_cast<int32_t>(std::count(counted.begin(), counted.end(), '1')));
    }

    // Reads at or above the maximum input length are scored and marked used, but their scores
    // do not count.
    std::vector<BAM::BamRecord> records;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        records.push_back(MakeRead(i == 1 ? longSubread : subread, flags[i]));
    }
    const internal::ReadEndScores scored = internal::ScoreReadEnds(
        MakeContext(Settings({"--max-input-length", "60"}), {kAC}), records);
    EXPECT_EQ(scored.UsedEnds,
              (std::vector<bool>{false, true, true, true, true, true, true, false}));
    EXPECT_EQ(scored.Hits[0].Counted,
              (std::vector<bool>{false, true, false, false, true, true, true, false}));
    EXPECT_EQ(scored.ReadLengths, (std::vector<int32_t>{52, 72, 52, 52}));
    EXPECT_EQ(scored.NumEnds, 6);
}

TEST(ScoreBarcodesTest, UnitsWithoutScoredEndsGiveTheOneHitPair) {
    const DemuxContext context = MakeContext(Settings({"--bad-adapter-ratio", "0.1"}), kBarcodes);
    // A consensus read without "cx" is scored at neither end when bad adapters are excluded.
    const BarcodeHitPair unscored = ScoreBarcodes(context, {MakeRead(ConsensusRead(kAC, kAC))});
    EXPECT_EQ(unscored.First.Scores, (std::vector<int32_t>{-1, -1}));
    EXPECT_EQ(unscored.First.NormFactors, (std::vector<int32_t>{1, 1}));
    EXPECT_TRUE(unscored.First.Clips.empty());
    EXPECT_EQ(unscored.ScoreCombined, 0);
    EXPECT_EQ(unscored.ReportLine(),
              "0\t0\t0\t0\t-1\t0\t0\t0\t0\t-1\t-1\t-1\t"
              "-1,-1\t-1,-1\t-1,-1\t-1,-1\t-\t132\t-\t-\t-\t-\t-\t-\t-1\t-1");

    // An empty unit reads no record.
    const BarcodeHitPair empty = ScoreBarcodes(context, {});
    EXPECT_TRUE(empty.First.Scores.empty());
    EXPECT_TRUE(empty.ReadLengths.empty());
    EXPECT_EQ(empty.ReportLine(),
              "-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t"
              "-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-1\t-1");
}

// Scoring works in buffers the context hands from ZMW to ZMW: whatever came before, a unit scores
// as it does on a context of its own.
TEST(ScoreBarcodesTest, ReusedBuffersKeepNothingFromEarlierUnits) {
    const std::vector<std::vector<BAM::BamRecord>> units{
        {MakeRead(ConsensusRead(kAC, kCA))},
        {MakeRead(kCA + Repeat('N', 60) + ReverseComplement(kAG), uint8_t{0x02}),
         MakeRead(kAG + Repeat('N', 70) + ReverseComplement(kAG), uint8_t{0x03}),
         MakeRead(kAG + Repeat('N', 80), uint8_t{0x01})},
        {},
        {MakeRead(Repeat('N', 40))},
        {MakeRead(ConsensusRead(kGA, kGA))},
        {MakeRead(ConsensusRead(kAC, kCA))},
    };
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--single-side"}}) {
        const DemuxContext shared = MakeContext(Settings(options), kBarcodes);
        for (int round = 0; round < 2; ++round) {
            for (std::size_t u = 0; u < units.size(); ++u) {
                const DemuxContext own = MakeContext(Settings(options), kBarcodes);
                EXPECT_EQ(ScoreBarcodes(shared, units[u]).ReportLine(),
                          ScoreBarcodes(own, units[u]).ReportLine())
                    << "unit " << u << (options.empty() ? "" : " single side");
            }
        }
    }
}

}  // namespace
}  // namespace Veltra::Plexo
