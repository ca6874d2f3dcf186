/*
 * Checks how ClipBaseModifications splits an MM tag's calls and their ML probabilities into calls
 * before, inside and after a window of the read. It also checks how the related parsers and the
 * formatter read and write MM text. Each clip result holds per-header maps of leading, clipped and
 * trailing skip counts and probabilities, plus a leading gap. Adding that gap to the first clipped
 * count gives back the original skip count. Table cases pin exact splits. Loops over every window
 * check that the pieces reassemble and that a BamRecord counts its bases the way its native text
 * does. The last cases fix the exact error text for malformed input.
 */
#include <dorvan/bam/BaseModifications.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

#include <dorvan/bam/BamRecord.h>

#include "support/RecordBuilder.h"

namespace {

using Veltra::TestSupport::ThrownMessage;
using namespace Veltra::BAM;

using Bytes = std::vector<uint8_t>;
using Counts = std::vector<int32_t>;

// One header's share of a clip, as the tests state it.
struct HeaderCut {
    // Header text the result maps are keyed by, in its canonical spelling: "C+m" is looked up as
    // "C+m?".
    std::string key;
    // Calls before the window keep their original skip counts, and so do trailing calls; only the
    // clipped counts are rebased.
    Counts leading;
    Bytes leadingMl;
    // Counts of the calls inside the window. The first counts matching bases only from the window
    // start; the later ones are unchanged.
    Counts clipped;
    Bytes clippedMl;
    Counts trailing;
    Bytes trailingMl;
    // Matching bases between the last leading call (or the read start) and the window start. The
    // cases with no kept call expect 0 here, even when matching bases precede the window.
    int32_t gap;
};

// One ClipBaseModifications call: its input, the expected split for each header, and the MM text
// and flat ML that the kept calls must format to.
struct ClipCase {
    std::string name;
    std::string seq;
    std::string mm;
    Bytes ml;
    // Window start and length, in bases of seq.
    std::size_t clipFrom;
    std::size_t clipLength;
    std::vector<HeaderCut> cuts;
    std::string newMm;
    Bytes newMl;
};

// Joins each header's probabilities in the map's key order. FormatBaseModificationTag writes
// headers in that same order, so the result is the ML that pairs with the new MM.
Bytes Flatten(const BaseModificationProbabilityMap& map) {
    Bytes flat;
    for (const auto& [key, values] : map) {
        flat.insert(flat.end(), values.begin(), values.end());
    }
    return flat;
}

TEST(BaseModificationsTest, ClipSplitsCallsAroundTheWindow) {
    // Worked example for the second case: the Cs of CCACCGC sit at 0, 1, 3, 4 and 6, so "C+m?,0,2"
    // calls the Cs at 0 and 4. For window 2..6 the call at 0 leads and the C at 1 forms a gap of
    // 1. Skipping only the C at 3 leaves a clipped count of 1, and 1 + 1 restores the 2.
    const std::vector<ClipCase> cases{
        {"call before and call inside",
         "CCACCGC",
         "C+m?,1,0;",
         {200, 100},
         2,
         3,
         {{"C+m?", {1}, {200}, {0}, {100}, {}, {}, 0}},
         "C+m?,0;",
         {100}},
        {"leading gap before the first kept call",
         "CCACCGC",
         "C+m?,0,2;",
         {200, 100},
         2,
         5,
         {{"C+m?", {0}, {200}, {1}, {100}, {}, {}, 1}},
         "C+m?,1;",
         {100}},
        {"only call before the window",
         "CCACCGC",
         "C+m?,0;",
         {7},
         2,
         5,
         {{"C+m?", {0}, {7}, {}, {}, {}, {}, 0}},
         "C+m?;",
         {}},
        {"calls before, inside and after",
         "CACACACACACA",  // C at 0, 2, 4, 6, 8, 10
         "C+m?,0,1,0,1;",
         {1, 2, 3, 4},  // calls at C ordinals 1, 3, 4, 6: positions 0, 4, 6, 10
         3,
         4,  // ACAC: positions 3..6, holding Cs 4 and 6 (ordinals 3 and 4)
         {{"C+m?", {0}, {1}, {0, 0}, {2, 3}, {1}, {4}, 1}},
         "C+m?,0,0;",
         {2, 3}},
        {"the gap takes every base before the window when no call precedes it",
         "CCCCCC",
         "C+m?,3;",
         {9},
         2,
         4,
         {{"C+m?", {}, {}, {1}, {9}, {}, {}, 2}},
         "C+m?,1;",
         {9}},
        {"two headers come back in key order with their ML",
         "CCACCGC",
         "C+m?,0;A+a.,0;",
         {10, 20},
         0,
         7,
         {{"A+a.", {}, {}, {0}, {20}, {}, {}, 0}, {"C+m?", {}, {}, {0}, {10}, {}, {}, 0}},
         "A+a.,0;C+m?,0;",
         {20, 10}},
        {"C+m is keyed C+m?",
         "CCACCGC",
         "C+m,0;",
         {5},
         0,
         7,
         {{"C+m?", {}, {}, {0}, {5}, {}, {}, 0}},
         "C+m?,0;",
         {5}},
        {"base letter absent from the read puts every call after the window",
         "CCACCGC",
         "T+g?,0,4;",
         {1, 2},
         1,
         3,
         {{"T+g?", {}, {}, {}, {}, {0, 4}, {1, 2}, 0}},
         "T+g?;",
         {}},
        {"two codes take two ML values per call",
         "CACAC",
         "C+mh?,0,1;",
         {1, 2, 3, 4},
         1,
         4,
         {{"C+mh?", {0}, {1, 2}, {1}, {3, 4}, {}, {}, 0}},
         "C+mh?,1;",
         {3, 4}},
        {"numeric code takes one ML value per call",
         "CACAC",
         "C+76792.,1;",
         {9},
         1,
         4,
         {{"C+76792.", {}, {}, {0}, {9}, {}, {}, 1}},
         "C+76792.,0;",
         {9}},
        {"N counts every base",
         "ACGTA",
         "N+n?,1,1;",
         {5, 6},  // calls at positions 1 and 3
         2,
         3,
         {{"N+n?", {1}, {5}, {1}, {6}, {}, {}, 0}},
         "N+n?,1;",
         {6}},
        {"empty value", "ACGT", "", {}, 1, 2, {}, "", {}},
        {"empty window",
         "CCCC",
         "C+m?,0,0,0;",
         {1, 2, 3},
         2,
         0,
         {{"C+m?", {0, 0}, {1, 2}, {}, {}, {0}, {3}, 0}},
         "C+m?;",
         {}},
    };

    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BaseModificationClipResult result =
            ClipBaseModifications(c.seq, c.mm, c.ml, c.clipFrom, c.clipLength);
        // Checks that the result holds no header beyond the listed cuts. ASSERT stops the case
        // before the at() lookups below meet a missing key.
        ASSERT_EQ(result.ClippedSkipCounts.size(), c.cuts.size());
        for (const HeaderCut& cut : c.cuts) {
            SCOPED_TRACE(cut.key);
            EXPECT_EQ(result.LeadingSkipCounts.at(cut.key), cut.leading);
            EXPECT_EQ(result.LeadingProbabilities.at(cut.key), cut.leadingMl);
            EXPECT_EQ(result.ClippedSkipCounts.at(cut.key), cut.clipped);
            EXPECT_EQ(result.ClippedProbabilities.at(cut.key), cut.clippedMl);
            EXPECT_EQ(result.TrailingSkipCounts.at(cut.key), cut.trailing);
            EXPECT_EQ(result.TrailingProbabilities.at(cut.key), cut.trailingMl);
            EXPECT_EQ(result.LeadingGaps.at(cut.key), cut.gap);
        }
        // The formatted MM writes headers in key order, so the two-header case comes back with
        // A+a. before C+m?.
        EXPECT_EQ(FormatBaseModificationTag(result.ClippedSkipCounts), c.newMm);
        EXPECT_EQ(Flatten(result.ClippedProbabilities), c.newMl);
    }
}

// Cutting a read in three and putting the pieces back together must give the calls again:
// leading gap plus rebased first count restores the original skip count.
TEST(BaseModificationsTest, PiecesAddUpToTheWholeRead) {
    const std::string seq = "CGCAACCTTCGCCGACCCAGTCCAC";
    const std::string mm = "C+m?,0,2,1,0,3;G-m.,1;";
    // The five C+m? calls take ML values 1 to 5, and the one G-m. call takes 6.
    const Bytes ml{1, 2, 3, 4, 5, 6};
    // from runs up to the read length and length down to zero, so empty windows and windows
    // touching either end are covered.
    for (std::size_t from = 0; from <= seq.size(); ++from) {
        for (std::size_t length = 0; from + length <= seq.size(); ++length) {
            const auto result = ClipBaseModifications(seq, mm, ml, from, length);
            for (const auto& [key, clipped] : result.ClippedSkipCounts) {
                Counts rebuilt = result.LeadingSkipCounts.at(key);
                Counts kept = clipped;
                // Only a kept call absorbs the gap. With nothing kept, the leading and trailing
                // counts alone must cover every call.
                if (!kept.empty()) {
                    kept.front() += result.LeadingGaps.at(key);
                }
                rebuilt.insert(rebuilt.end(), kept.begin(), kept.end());
                const Counts& trailing = result.TrailingSkipCounts.at(key);
                rebuilt.insert(rebuilt.end(), trailing.begin(), trailing.end());
                EXPECT_EQ(rebuilt, ParseBaseModificationSkipCounts(mm).at(key))
                    << key << " window " << from << "+" << length;
                // Leading, clipped and trailing probabilities, joined in that order, must equal
                // the unclipped split for the header.
                Bytes probabilities = result.LeadingProbabilities.at(key);
                for (const auto* part : {&result.ClippedProbabilities.at(key),
                                         &result.TrailingProbabilities.at(key)}) {
                    probabilities.insert(probabilities.end(), part->begin(), part->end());
                }
                EXPECT_EQ(probabilities, BaseModificationProbabilities(mm, ml).at(key));
            }
        }
    }
}

// The record form counts the bases on the stored SEQ: on both strands, for every window, and with
// bases whose complement is no letter ('='), it gives what the text form gives for the record's
// native bases.
TEST(BaseModificationsTest, RecordBasesCountAsTheirNativeText) {
    // Twenty-seven stored bases that mix '=' and the ambiguity letters N, M, R and Y with plain
    // bases.
    const std::string stored = "CG=CAACNTTMGCCGRAYCCAGTCCACG";
    // ML needs 11 values: 5 for C+m?, 2 for G-m., 1 for A+a?, 2 for N+n? and 1 for T+t?.
    const std::string mm = "C+m?,0,2,1,0,3;G-m.,1,0;A+a?,0;N+n?,4,2;T+t?,1;";
    const Bytes ml{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (const bool reverse : {false, true}) {
        BamRecord record = test::RecordBuilder{}.Name("m/1/ccs").Sequence(stored).Build();
        // The strand flag changes what Sequence() returns. The record overload must therefore
        // count on the same bases the text overload sees.
        record.Impl().SetReverseStrand(reverse);
        const std::string native = record.Sequence();
        for (std::size_t from = 0; from <= native.size(); ++from) {
            for (std::size_t length = 0; from + length <= native.size(); ++length) {
                // The text overload on the native sequence is the reference that each window of
                // the record overload is compared against.
                const auto expected = ClipBaseModifications(native, mm, ml, from, length);
                const auto counted = ClipBaseModifications(record, mm, ml, from, length);
                const std::string window = (reverse ? "reverse " : "forward ") +
                                           std::to_string(from) + "+" + std::to_string(length);
                EXPECT_EQ(counted.LeadingSkipCounts, expected.LeadingSkipCounts) << window;
                EXPECT_EQ(counted.ClippedSkipCounts, expected.ClippedSkipCounts) << window;
                EXPECT_EQ(counted.ClippedProbabilities, expected.ClippedProbabilities) << window;
                EXPECT_EQ(counted.TrailingSkipCounts, expected.TrailingSkipCounts) << window;
                EXPECT_EQ(counted.LeadingGaps, expected.LeadingGaps) << window;
            }
        }
        // A window of 10 bases from 20 runs past the 27-base read, so both overloads throw, and
        // they must throw the same message.
        EXPECT_EQ(ThrownMessage<std::runtime_error>(
                      [&] { ClipBaseModifications(native, mm, ml, 20, 10); }),
                  ThrownMessage<std::runtime_error>(
                      [&] { ClipBaseModifications(record, mm, ml, 20, 10); }));
    }
}

TEST(BaseModificationsTest, ParsersReadHeadersWholeInEntryOrder) {
    // Four headers: two codes with two calls, a header with no mode letter and one call, a numeric
    // code with no calls, and a '.' header with one call.
    const std::string good = "C+mh?,2,0;A-a,5;C+76792.;G+o.,12;";
    EXPECT_EQ(ParseBaseModificationHeaders(good),
              (std::vector<std::string>{"C+mh?", "A-a", "C+76792.", "G+o."}));
    // Parsed skip counts keep each header exactly as written, so "A-a" stays without a mode
    // letter.
    EXPECT_EQ(ParseBaseModificationSkipCounts(good),
              (BaseModificationSkipCounts{
                  {"C+mh?", {2, 0}}, {"A-a", {5}}, {"C+76792.", {}}, {"G+o.", {12}}}));
    // C+mh? takes four values (2 calls by 2 codes), A-a takes one, C+76792. takes none and G+o.
    // takes one. The seventh ML value is left unused rather than refused.
    EXPECT_EQ(BaseModificationProbabilities(good, Bytes{1, 2, 3, 4, 5, 6, 7}),
              (BaseModificationProbabilityMap{
                  {"C+mh?", {1, 2, 3, 4}}, {"A-a", {5}}, {"C+76792.", {}}, {"G+o.", {6}}}));
    // The header "C+m" keeps its text outside clipping.
    EXPECT_EQ(BaseModificationProbabilities("C+m,0;", Bytes{8}),
              (BaseModificationProbabilityMap{{"C+m", {8}}}));
    // An entry with an empty key is dropped and keys come out sorted. A header with no counts is
    // written as the bare header followed by ';'.
    EXPECT_EQ(FormatBaseModificationTag({{"", {1}}, {"C+m?", {}}, {"A+a.", {0, 12}}}),
              "A+a.,0,12;C+m?;");
}

TEST(BaseModificationsTest, MalformedValuesAreRefused) {
    const std::string prefix = "[dorvan] BAM record ERROR: ";
    struct BadCase {
        std::string mm;
        Bytes ml;
        std::size_t clipFrom;
        std::size_t clipLength;
        std::string message;
    };
    // Every case clips the 4-base read CCCC. A window running past the end is refused, and so is a
    // start beyond the end even at length 0. ML must hold one value per call per code. "C+m" and
    // "C+m?" count as the same modification, and the message names the later spelling.
    const std::vector<BadCase> cases{
        {"C+m?,0;",
         {1},
         3,
         2,
         "base modification window of 2 bases from 3 lies outside a read of 4 bases"},
        {"C+m?,0;",
         {1},
         5,
         0,
         "base modification window of 0 bases from 5 lies outside a read of 4 bases"},
        {"C+m?,0,0;", {1}, 0, 4, "ML tag holds 1 values but the calls of its MM tag need 2"},
        {"C+mh?,0;", {1}, 0, 4, "ML tag holds 1 values but the calls of its MM tag need 2"},
        {"C+m?,0;C+m?,1;", {1, 2}, 0, 4, "MM tag lists base modification 'C+m?' more than once"},
        {"C+m?,0;C+m,1;", {1, 2}, 0, 4, "MM tag lists base modification 'C+m' more than once"},
        {"X+m?,0;",
         {1},
         0,
         4,
         "malformed base modification entry 'X+m?,0' in MM tag: expected a base letter, a strand "
         "sign and a code"},
        {"C+M?,0;",
         {1},
         0,
         4,
         "malformed base modification entry 'C+M?,0' in MM tag: expected a modification code"},
        {"C+m?0;",
         {1},
         0,
         4,
         "malformed base modification entry 'C+m?0' in MM tag: expected ',' after the header"},
        {"C+m?,0,;",
         {1, 2},
         0,
         4,
         "malformed base modification entry 'C+m?,0,' in MM tag: skip counts must be decimal "
         "numbers separated by ','"},
        {"C+m?,-1;",
         {1},
         0,
         4,
         "malformed base modification entry 'C+m?,-1' in MM tag: skip counts must be decimal "
         "numbers separated by ','"},
        {"C+m?,2147483648;",
         {1},
         0,
         4,
         "malformed base modification entry 'C+m?,2147483648' in MM tag: skip count out of "
         "range"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.mm);
        EXPECT_EQ(ThrownMessage<std::runtime_error>(
                      [&] { ClipBaseModifications("CCCC", c.mm, c.ml, c.clipFrom, c.clipLength); }),
                  prefix + c.message);
    }
    // The probability split alone also refuses an ML tag that is too short.
    EXPECT_EQ(ThrownMessage<std::runtime_error>(
                  [] { BaseModificationProbabilities("C+m?,0,1;", Bytes{1}); }),
              prefix + "ML tag holds 1 values but the calls of its MM tag need 2");
    // The largest skip count is accepted; ordinals beyond it do not wrap.
    const auto result = ClipBaseModifications("CCCC", "C+m?,2147483647;", Bytes{1}, 0, 4);
    // The single call lies beyond the read's four Cs, so it stays trailing with its count
    // unchanged.
    EXPECT_EQ(result.TrailingSkipCounts.at("C+m?"), Counts{2147483647});
    // A repeat after many entries is found, whether of an early or of a late one.
    for (const int repeated : {3, 60}) {
        std::string many;
        for (int code = 0; code < 80; ++code) {
            many += "C+" + std::to_string(1000 + code) + ".;";
        }
        many += "C+" + std::to_string(1000 + repeated) + ".;";
        EXPECT_EQ(ThrownMessage<std::runtime_error>(
                      [&] { ClipBaseModifications("CCCC", many, Bytes{}, 0, 4); }),
                  prefix + "MM tag lists base modification 'C+" + std::to_string(1000 + repeated) +
                      ".' more than once");
    }
}

}  // namespace
