/*
 * Checks ClipSubreadPileup, which cuts a read's run-length 'sa' pairs and its per-base 'sm' and
 * 'sx' values to a window of bases, giving a leading part, the window and a trailing part, and
 * refuses input that does not fit. Each case fills the per-base values with ramps, so a slice
 * shows which positions were kept. The run pieces, trims and emptied run value are then compared
 * against a table.
 */
#include <dorvan/bam/RecordClipping.h>

#include <cstdint>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

using Veltra::TestSupport::ThrownMessage;
using namespace Veltra::BAM;

using Runs = std::vector<uint32_t>;
using Bytes = std::vector<uint8_t>;

// 0, 1, 2, ... as per-base values, so that a cut shows which bases it kept.
Bytes Ramp(const std::size_t size, const uint8_t first = 0) {
    Bytes values(size);
    std::iota(values.begin(), values.end(), first);
    return values;
}

// One window over an 'sa' list of (length, value) pairs. A run the window only partly covers goes
// into the clipped runs, shortened, rather than into the leading or trailing runs. leftTrim and
// rightTrim count the bases cut from the run the window starts in and the run it ends in. emptied
// is the value of the run a zero-length window splits, else -1. For {10, 7} from 2 length 3, bases
// 2 to 4 give {3, 7}, with 2 cut before and 10 - 2 - 3 = 5 after.
struct PileupCase {
    std::string name;
    Runs sa;
    int32_t clipFrom;
    int32_t clipLength;
    Runs leading;
    Runs clipped;
    Runs trailing;
    int32_t leftTrim;
    int32_t rightTrim;
    int32_t emptied;
};

TEST(RecordClippingTest, PileupRunsAreCutToTheWindow) {
    const std::vector<PileupCase> cases{
        {"window inside one run", {10, 7}, 2, 3, {}, {3, 7}, {}, 2, 5, -1},
        {"empty window inside one run", {10, 7}, 2, 0, {}, {}, {}, 2, 8, 7},
        {"window on run boundaries", {3, 1, 4, 2, 5, 3}, 3, 4, {3, 1}, {4, 2}, {5, 3}, 0, 0, -1},
        {"window trims both end runs",
         {3, 1, 4, 2, 5, 3},
         2,
         6,
         {},
         {1, 1, 4, 2, 1, 3},
         {},
         2,
         4,
         -1},
        {"empty window between runs", {3, 1, 4, 2, 5, 3}, 7, 0, {3, 1, 4, 2}, {}, {5, 3}, 0, 0, -1},
        {"whole read", {3, 1, 4, 2}, 0, 7, {}, {3, 1, 4, 2}, {}, 0, 0, -1},
        {"runs longer than 16 bits",
         {70000, 4, 10, 5},
         69990,
         15,
         {},
         {10, 4, 5, 5},
         {},
         69990,
         5,
         -1},
        {"window after a long run",
         {65536, 1, 65536, 2},
         65536,
         65536,
         {65536, 1},
         {65536, 2},
         {},
         0,
         0,
         -1},
    };
    for (const PileupCase& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t bases = 0;
        // The read length is the sum of the run lengths, which are the even-indexed entries; {3,
        // 1, 4, 2, 5, 3} gives 12.
        for (std::size_t k = 0; k < c.sa.size(); k += 2) {
            bases += c.sa[k];
        }
        const Bytes sm = Ramp(static_cast<std::size_t>(bases));
        const Bytes sx = Ramp(static_cast<std::size_t>(bases), 100);
        const SubreadPileupClipResult result =
            ClipSubreadPileup(static_cast<int32_t>(bases), c.sa, sm, sx, c.clipFrom, c.clipLength);

        EXPECT_EQ(result.LeadingSa, c.leading);
        EXPECT_EQ(result.ClippedSa, c.clipped);
        EXPECT_EQ(result.TrailingSa, c.trailing);
        EXPECT_EQ(result.LeftTrim, c.leftTrim);
        EXPECT_EQ(result.RightTrim, c.rightTrim);
        EXPECT_EQ(result.EmptiedRunValue, c.emptied);

        // 'sm' must split exactly at the window; for 'sx' only the window itself is compared, and
        // the three pieces must add up to the whole.
        const auto from = sm.begin() + c.clipFrom;
        const auto to = from + c.clipLength;
        EXPECT_EQ(result.LeadingSm, Bytes(sm.begin(), from));
        EXPECT_EQ(result.ClippedSm, Bytes(from, to));
        EXPECT_EQ(result.TrailingSm, Bytes(to, sm.end()));
        EXPECT_EQ(result.ClippedSx,
                  Bytes(sx.begin() + c.clipFrom, sx.begin() + c.clipFrom + c.clipLength));
        EXPECT_EQ(result.LeadingSx.size() + result.ClippedSx.size() + result.TrailingSx.size(),
                  sx.size());
    }
}

// An empty 'sa' beside empty 'sm' and 'sx' counts as no pileup: nothing is cut and nothing is
// thrown, whereas an empty 'sa' beside ten 'sm' values is refused below.
TEST(RecordClippingTest, NoPileupGivesAnEmptyCut) {
    const SubreadPileupClipResult result = ClipSubreadPileup(12, {}, {}, {}, 2, 3);
    EXPECT_TRUE(result.ClippedSa.empty());
    EXPECT_TRUE(result.ClippedSm.empty());
    EXPECT_EQ(result.LeftTrim, 0);
    EXPECT_EQ(result.RightTrim, 0);
    EXPECT_EQ(result.EmptiedRunValue, -1);
}

TEST(RecordClippingTest, PileupThatDoesNotFitTheWindowIsRefused) {
    const std::string prefix = "[dorvan] BAM record ERROR: ";
    struct BadCase {
        Runs sa;
        std::size_t smCount;
        int32_t clipFrom;
        int32_t clipLength;
        std::string message;
    };
    const std::vector<BadCase> cases{
        {{10, 7},
         10,
         8,
         3,
         "subread pileup window of 3 bases from 8 lies outside a read of 10 bases"},
        {{10, 7},
         10,
         -1,
         3,
         "subread pileup window of 3 bases from -1 lies outside a read of 10 bases"},
        {{10, 7},
         10,
         2,
         -1,
         "subread pileup window of -1 bases from 2 lies outside a read of 10 bases"},
        {{10, 7, 3}, 10, 2, 3, "subread pileup tag 'sa' holds an odd number of values (3)"},
        {{4, 7, 5, 1}, 10, 2, 3, "subread pileup runs of 'sa' cover 9 bases but the read has 10"},
        {{}, 10, 2, 3, "subread pileup runs of 'sa' cover 0 bases but the read has 10"},
        {{10, 7}, 4, 2, 3, "subread pileup tag 'sm' holds 4 values but the window ends at base 5"},
    };
    // Each bad input throws a std::runtime_error whose whole message, prefix included, is
    // compared; 'sx' stays at 10 values in every case.
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.message);
        const Bytes sm(c.smCount);
        const Bytes sx(10);
        EXPECT_EQ(ThrownMessage<std::runtime_error>(
                      [&] { ClipSubreadPileup(10, c.sa, sm, sx, c.clipFrom, c.clipLength); }),
                  prefix + c.message);
    }
}

}  // namespace
