// The one pair rule: the writer's decision per group and the read groups prepared for an unsplit
// output must agree for every mode, or a kept record finds no read group (or the wrong one).
#include "output/PairPolicy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/RunTestSupport.h"

namespace Veltra::Plexo {
namespace {

using Pairs = std::vector<BarcodeIndexPair>;

// Barcode 1 is not in use.
const std::vector<bool> kMask{true, false, true, true};

// One barcoding mode: its command line options, the pairs listed by an inference, the pairs the
// policy should prepare, and the mode an unsplit output should record.
struct Mode {
    std::string name;
    std::vector<std::string> options;
    Pairs listed;
    Pairs expected;
    BAM::BarcodeMode mode;
};

// Only barcodes 0, 2 and 3 are in use. "same" keeps the diagonal and "different" keeps the rest.
// "both" keeps the same pairs as "neither" but is symmetric. Tag order adds each pair's reverse.
// An inferred pair 3--2 is prepared as 2--3 unless tag order keeps both orders.
std::vector<Mode> Modes() {
    using BAM::BarcodeMode;
    return {
        {"neither",
         {},
         {},
         {{0, 0}, {0, 2}, {0, 3}, {2, 2}, {2, 3}, {3, 3}},
         BarcodeMode::Asymmetric},
        {"same", {"--same"}, {}, {{0, 0}, {2, 2}, {3, 3}}, BarcodeMode::Symmetric},
        {"different", {"--different"}, {}, {{0, 2}, {0, 3}, {2, 3}}, BarcodeMode::Asymmetric},
        {"both",
         {"--same", "--different"},
         {},
         {{0, 0}, {0, 2}, {0, 3}, {2, 2}, {2, 3}, {3, 3}},
         BarcodeMode::Symmetric},
        {"single side", {"--single-side"}, {}, {{0, 0}, {2, 2}, {3, 3}}, BarcodeMode::Asymmetric},
        {"tag order",
         {"--keep-tag-idx-order"},
         {},
         {{0, 0}, {0, 2}, {0, 3}, {2, 0}, {2, 2}, {2, 3}, {3, 0}, {3, 2}, {3, 3}},
         BarcodeMode::Asymmetric},
        {"inferred pairs",
         {"--different", "--guess", "10"},
         {{0, 2}, {3, 2}},
         {{0, 2}, {2, 3}},
         BarcodeMode::Asymmetric},
        {"inferred pairs in tag order",
         {"--different", "--guess", "10", "--keep-tag-idx-order"},
         {{0, 2}, {3, 2}},
         {{0, 2}, {2, 0}, {2, 3}, {3, 2}},
         BarcodeMode::Asymmetric},
    };
}

TEST(PairPolicyTest, PairsAreExactlyTheKeysOfTheGroupsItKeeps) {
    for (const Mode& mode : Modes()) {
        SCOPED_TRACE(mode.name);
        const PlexoSettings settings = test::SettingsFor(mode.options);
        // The policy is built from the settings, the mask of barcodes in use, and the pairs listed
        // by inference.
        const PairPolicy policy{settings, kMask, mode.listed};
        const Pairs pairs = policy.Pairs();
        EXPECT_EQ(pairs, mode.expected);
        EXPECT_EQ(policy.UnsplitMode(), mode.mode);

        // Every key a kept group's records can carry is prepared, and nothing else is.
        std::set<BarcodeIndexPair> reachable;
        // Every ordered pair of indices is tried, to find the keys that the records of kept groups
        // can carry.
        for (int32_t a = 0; a < 4; ++a) {
            for (int32_t b = 0; b < 4; ++b) {
                const bool inUse =
                    kMask[static_cast<std::size_t>(a)] && kMask[static_cast<std::size_t>(b)];
                // A single-side record always carries equal indices, so an unequal pair is never
                // reached even when the policy would keep it.
                if (!inUse || (settings.SingleSide && a != b) || !policy.Keeps(a, b)) {
                    continue;
                }
                // With tag order kept, both orders can reach a record; without it, the key is
                // sorted so the smaller index comes first.
                if (settings.NoTagSort) {
                    reachable.insert({a, b});
                    reachable.insert({b, a});
                } else {
                    reachable.insert({std::min(a, b), std::max(a, b)});
                }
            }
        }
        EXPECT_EQ(std::set<BarcodeIndexPair>(pairs.begin(), pairs.end()), reachable);
    }
}

TEST(PairPolicyTest, JudgesEachGroupByTheFirstMatchingRule) {
    using V = PairPolicy::Verdict;
    const struct {
        std::vector<std::string> options;
        Pairs listed;
        int32_t a;
        int32_t b;
        V verdict;
    } cases[] = {
        {{"--same"}, {}, 2, 2, V::Kept},
        {{"--same"}, {}, 2, 3, V::UndesiredDiffPair},
        {{"--same", "--different"}, {}, 2, 3, V::Kept},
        {{"--different"}, {}, 2, 2, V::UndesiredSamePair},
        {{"--different"}, {}, 3, 2, V::Kept},
        // After an inference the order of the listed pair counts.
        {{"--different", "--guess", "10"}, {{2, 5}}, 2, 5, V::Kept},
        {{"--different", "--guess", "10"}, {{2, 5}}, 5, 2, V::UndesiredHybrid},
        {{"--different"}, {{2, 5}}, 5, 2, V::Kept},
        {{}, {}, 4, 1, V::Kept},
    };
    for (const auto& c : cases) {
        // All six barcodes are in use here, so no case is excluded by the mask.
        const PairPolicy policy{test::SettingsFor(c.options), std::vector<bool>(6, true), c.listed};
        EXPECT_EQ(policy.Judge(c.a, c.b), c.verdict) << c.a << "--" << c.b;
    }
}

}  // namespace
}  // namespace Veltra::Plexo
