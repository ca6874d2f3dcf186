/*
 * Checks the clipping functions on hand-built alignments: clipping a read to a query window,
 * clipping it to a reference window, and cutting per-base data with ApplyClip. Each test builds a
 * request from a small Alignment, runs the function and compares every ClipResult field, or
 * compares the exact out_of_range message. The CIGAR-trimming cases show the rule for each
 * operation type: soft clips are cut base by base, hard clips go whole, deletions go with the
 * bases they sit among, and insertions are kept unless excision is asked for. On a reverse strand
 * the native front of the read is the CIGAR's last operation.
 */
#include <marnel/data/Clipping.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Veltra {
namespace Data {
namespace {

// One read's alignment as the clipping requests see it: its strand, CIGAR text, native query range
// and first reference position.
struct Alignment {
    Strand strand;
    const char* cigar;
    int32_t queryStart;
    int32_t queryEnd;
    int32_t templateStart;
};

// The five ClipResult fields a case checks. Offset is measured from queryStart, so it equals
// queryStart only when the query range begins at 0.
struct Expected {
    uint64_t offset;
    int32_t queryStart;
    int32_t queryEnd;
    int32_t templateStart;
    const char* cigar;
};

// Builds a QueryClipRequest in the aggregate's field order. isMapped defaults to true, so only the
// unmapped tests pass false.
QueryClipRequest Request(const Alignment& a, int32_t clipStart, int32_t clipEnd,
                         bool isMapped = true) {
    return {a.queryStart,    a.queryEnd, clipStart,      clipEnd,
            a.templateStart, a.strand,   Cigar{a.cigar}, isMapped};
}

// Compares every checked field and tags each failure with the case name, so the failing row of a
// table shows up.
void ExpectResult(const ClipResult& result, const Expected& expected, const std::string& name) {
    EXPECT_EQ(result.Offset, expected.offset) << name;
    EXPECT_EQ(result.QueryStart, expected.queryStart) << name;
    EXPECT_EQ(result.QueryEnd, expected.queryEnd) << name;
    EXPECT_EQ(result.TemplateStart, expected.templateStart) << name;
    EXPECT_EQ(result.Cigar.ToStdString(), expected.cigar) << name;
}

// Runs f and returns the message of the std::out_of_range it throws, or a fixed text if it throws
// nothing. Other exception types are not caught and fail the test.
template <typename F>
std::string OutOfRangeMessage(F&& f) {
    try {
        f();
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "no std::out_of_range";
}

// Example for the reverse case: with CIGAR 10=5I20= and window [3,30), the 3 bases cut from the
// native front come off the last op (20= becomes 17=). The 5 cut from the native end come off the
// first op (10= becomes 5=), so templateStart moves 100 to 105.
TEST(ClipToQueryTest, TrimsTheCigarFromTheNativeEnds) {
    const struct {
        const char* name;
        Alignment alignment;
        int32_t clipStart;
        int32_t clipEnd;
        Expected expected;
    } cases[] = {
        {"forward, insertion kept",
         {Strand::FORWARD, "10=5I10=", 0, 25, 100},
         3,
         20,
         {3, 3, 20, 103, "7=5I5="}},
        {"reverse: native front is the last operation",
         {Strand::REVERSE, "10=5I20=", 0, 35, 100},
         3,
         30,
         {3, 3, 30, 105, "5=5I17="}},
        {"deletion removed whole with the bases before it",
         {Strand::FORWARD, "5=10D20=", 0, 25, 100},
         7,
         25,
         {7, 7, 25, 117, "18="}},
        {"deletion left first when trimming ends on it",
         {Strand::FORWARD, "5=10D20=", 0, 25, 100},
         5,
         25,
         {5, 5, 25, 105, "10D20="}},
        {"reverse, deletion inside the native front",
         {Strand::REVERSE, "4=2D6=", 0, 10, 50},
         0,
         4,
         {0, 0, 4, 58, "4="}},
        {"soft clips trimmed like bases",
         {Strand::FORWARD, "2S8=2S", 0, 12, 7},
         1,
         11,
         {1, 1, 11, 7, "1S8=1S"}},
        {"hard clip goes whole", {Strand::FORWARD, "3H4=", 0, 4, 20}, 1, 4, {1, 1, 4, 21, "3="}},
        {"query range not starting at 0",
         {Strand::FORWARD, "10=", 100, 110, 0},
         102,
         105,
         {2, 102, 105, 2, "3="}},
        {"whole range kept", {Strand::REVERSE, "2S8=1I", 0, 11, 9}, 0, 11, {0, 0, 11, 9, "2S8=1I"}},
        {"empty window", {Strand::FORWARD, "5=5I", 0, 10, 30}, 10, 10, {10, 10, 10, 35, ""}},
    };
    // The deletion rows show the rule: cutting 7 from 5=10D20= removes 5= (+5), the whole 10D
    // (+10) and 2 more bases (+2), so templateStart is 117. Cutting exactly 5 stops before the
    // deletion and leaves it first.
    for (const auto& c : cases) {
        ExpectResult(ClipMappedReadToQuery(Request(c.alignment, c.clipStart, c.clipEnd)),
                     c.expected, c.name);
    }
}

TEST(ClipToQueryTest, UnmappedReadKeepsOnlyTheWindow) {
    // With isMapped false the strand and CIGAR are not used. The result keeps only the window,
    // with templateStart -1 and an empty CIGAR.
    const Alignment unmapped{Strand::UNMAPPED, "", 0, 100, -1};
    ExpectResult(ClipMappedReadToQuery(Request(unmapped, 10, 90, false)), {10, 10, 90, -1, ""},
                 "unmapped");
    // Without an alignment the CIGAR is not looked at.
    const Alignment ignored{Strand::FORWARD, "100=", 0, 100, 5};
    ExpectResult(ClipMappedReadToQuery(Request(ignored, 10, 90, false)), {10, 10, 90, -1, ""},
                 "ignored CIGAR");
}

// The window must lie inside the query range and must not be inverted. Each row is tried both
// mapped and unmapped, so the check comes before the mapped/unmapped branch.
TEST(ClipToQueryTest, RefusesWindowsOutsideTheQueryRange) {
    const struct {
        int32_t queryStart;
        int32_t queryEnd;
        int32_t clipStart;
        int32_t clipEnd;
        const char* message;
    } cases[] = {
        {0, 10, -1, 5, "query window [-1, 5) is not inside the query range [0, 10)"},
        {0, 10, 2, 11, "query window [2, 11) is not inside the query range [0, 10)"},
        {0, 10, 6, 5, "query window [6, 5) is not inside the query range [0, 10)"},
        {10, 20, 5, 15, "query window [5, 15) is not inside the query range [10, 20)"},
        {-1, -1, 2, 8, "query window [2, 8) is not inside the query range [-1, -1)"},
    };
    for (const auto& c : cases) {
        for (const bool isMapped : {true, false}) {
            // The CIGAR here is never reached, because the range check fails first.
            const Alignment a{Strand::FORWARD, "10=", c.queryStart, c.queryEnd, 0};
            EXPECT_EQ(OutOfRangeMessage([&] {
                          ClipMappedReadToQuery(Request(a, c.clipStart, c.clipEnd, isMapped));
                      }),
                      std::string{"[marnel] clipping ERROR: "} + c.message);
        }
    }
}

// Example for "both ends": 10=5I10= covers reference [100,120). Window [105,115) cuts 5 reference
// bases from each end, leaving 5=5I5= over query [5,20). An insertion at a window edge is kept
// unless excise is set.
TEST(ClipToReferenceTest, TrimsTheCigarToTheReferenceWindow) {
    const struct {
        const char* name;
        Alignment alignment;
        int32_t templateEnd;
        int32_t clipStart;
        int32_t clipEnd;
        bool excise;
        Expected expected;
    } cases[] = {
        {"insertion left at the end",
         {Strand::FORWARD, "10=5I10=", 0, 25, 100},
         120,
         100,
         110,
         false,
         {0, 0, 15, 100, "10=5I"}},
        {"flanking insertion excised",
         {Strand::FORWARD, "10=5I10=", 0, 25, 100},
         120,
         100,
         110,
         true,
         {0, 0, 10, 100, "10="}},
        {"reverse: reference end is the native front",
         {Strand::REVERSE, "10=5I10=", 0, 25, 100},
         120,
         100,
         110,
         false,
         {10, 10, 25, 100, "10=5I"}},
        {"both ends",
         {Strand::FORWARD, "10=5I10=", 0, 25, 100},
         120,
         105,
         115,
         false,
         {5, 5, 20, 105, "5=5I5="}},
        {"window after the alignment",
         {Strand::FORWARD, "10=5I10=", 0, 25, 100},
         120,
         130,
         140,
         false,
         {25, 25, 25, 130, ""}},
        {"leading insertion kept",
         {Strand::FORWARD, "5=3I10=", 0, 18, 100},
         115,
         105,
         115,
         false,
         {5, 5, 18, 105, "3I10="}},
        {"leading insertion excised",
         {Strand::FORWARD, "5=3I10=", 0, 18, 100},
         115,
         105,
         115,
         true,
         {8, 8, 18, 105, "10="}},
        {"soft clip removed with the front",
         {Strand::FORWARD, "2S10=", 0, 12, 100},
         110,
         103,
         110,
         false,
         {5, 5, 12, 103, "7="}},
        {"deletion cut at the window",
         {Strand::FORWARD, "5=3D5=", 0, 10, 100},
         113,
         100,
         106,
         false,
         {0, 0, 5, 100, "5=1D"}},
        {"window covers all",
         {Strand::REVERSE, "1I10=1I", 0, 12, 100},
         110,
         90,
         120,
         false,
         {0, 0, 12, 100, "1I10=1I"}},
    };
    // The query window -7/-9 lies outside every query range here. These rows pass only because
    // reference clipping ignores the query window fields.
    for (const auto& c : cases) {
        // The reference-specific fields follow the base request: the alignment's reference end,
        // the reference window, and whether flanking insertions are excised.
        const ReferenceClipRequest request{Request(c.alignment, -7, -9), c.templateEnd, c.clipStart,
                                           c.clipEnd, c.excise};
        ExpectResult(ClipMappedReadToReference(request), c.expected, c.name);
    }
}

TEST(ClipToReferenceTest, RefusesInvertedWindowsAndCigarsLongerThanTheRead) {
    // An inverted reference window is refused before any CIGAR work.
    const Alignment a{Strand::FORWARD, "10=5I10=", 0, 25, 100};
    EXPECT_EQ(OutOfRangeMessage([&] {
                  ClipMappedReadToReference({Request(a, 0, 25), 120, 110, 105, false});
              }),
              "[marnel] clipping ERROR: reference window [110, 105) starts after its end");
    // The CIGAR spans 25 query bases, but the query range holds only 20. A window past the
    // alignment would remove all 25, and that is refused.
    const Alignment shortRead{Strand::REVERSE, "10=5I10=", 0, 20, 100};
    EXPECT_EQ(OutOfRangeMessage([&] {
                  ClipMappedReadToReference({Request(shortRead, 0, 20), 120, 130, 140, false});
              }),
              "[marnel] clipping ERROR: reference window [130, 140) removes 25 query bases, "
              "more than the query range [0, 20) holds");
}

// The per-base data ApplyClip cuts. The two frame tracks are optional, so an absent track can be
// tested.
struct Fields {
    std::string seq;
    QualityValues qualities;
    std::optional<Frames> pulseWidth;
    std::optional<Frames> ipd;
};

// Ten bases with matching quality values, pulse widths and IPDs. Index i holds i in pulse widths
// and 10+i in IPDs, so a kept slice shows its own positions.
Fields FullFields() {
    return {"ACGTACGTAC", QualityValues::FromFastq("0123456789"),
            Frames{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
            Frames{{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}}};
}

// ApplyClip is checked only through Offset, so the other ClipResult fields stay default.
ClipResult WithOffset(uint64_t offset) {
    ClipResult result;
    result.Offset = offset;
    return result;
}

TEST(ApplyClipTest, CutsEveryPresentField) {
    Fields f = FullFields();
    // Offset 2 with 5 kept keeps positions [2,7) of every field. For ACGTACGTAC that is GTACG.
    ApplyClip(WithOffset(2), 5, f.seq, f.qualities, f.pulseWidth, f.ipd);
    EXPECT_EQ(f.seq, "GTACG");
    EXPECT_EQ(f.qualities.Fastq(), "23456");
    EXPECT_EQ(f.pulseWidth, Frames({2, 3, 4, 5, 6}));
    EXPECT_EQ(f.ipd, Frames({12, 13, 14, 15, 16}));

    // Empty data, an absent track and an empty track are all left as they are. Here offset 3 plus
    // 4 kept would exceed their length, yet nothing is refused.
    Fields none{"", {}, std::nullopt, Frames{}};
    ApplyClip(WithOffset(3), 4, none.seq, none.qualities, none.pulseWidth, none.ipd);
    EXPECT_EQ(none.seq, "");
    EXPECT_TRUE(none.qualities.empty());
    EXPECT_FALSE(none.pulseWidth);
    EXPECT_EQ(none.ipd, Frames{});
}

TEST(ApplyClipTest, RefusesDataShorterThanTheWindowAndChangesNothing) {
    const struct {
        uint64_t offset;
        int32_t kept;
        void (*shorten)(Fields&);
        const char* message;
    } cases[] = {
        {8, 5, [](Fields&) {}, "cannot keep [8, 13) of 10 bases"},
        {11, 0, [](Fields&) {}, "cannot keep [11, 11) of 10 bases"},
        {2, 5, [](Fields& f) { f.qualities = QualityValues::FromFastq("012345"); },
         "cannot keep [2, 7) of 6 quality values"},
        {2, 5, [](Fields& f) { f.pulseWidth->Data().resize(3); },
         "cannot keep [2, 7) of 3 pulse widths"},
        {2, 5, [](Fields& f) { f.ipd->Data().resize(6); }, "cannot keep [2, 7) of 6 IPDs"},
        {0, -1, [](Fields&) {}, "cannot keep a negative number of bases (-1)"},
    };
    // Each row shortens one field, then checks the exact message. It also checks that no field
    // changed, including those checked before the failing one, so all lengths are validated before
    // any cut.
    for (const auto& c : cases) {
        Fields f = FullFields();
        c.shorten(f);
        const Fields before = f;
        EXPECT_EQ(OutOfRangeMessage([&] {
                      ApplyClip(WithOffset(c.offset), c.kept, f.seq, f.qualities, f.pulseWidth,
                                f.ipd);
                  }),
                  std::string{"[marnel] clipping ERROR: "} + c.message);
        EXPECT_EQ(f.seq, before.seq) << c.message;
        EXPECT_EQ(f.qualities.Fastq(), before.qualities.Fastq()) << c.message;
        EXPECT_EQ(f.pulseWidth, before.pulseWidth) << c.message;
        EXPECT_EQ(f.ipd, before.ipd) << c.message;
    }
}

}  // namespace
}  // namespace Data
}  // namespace Veltra
