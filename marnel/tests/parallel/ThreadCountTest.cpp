/*
 * Checks that ResolveThreadCount maps a request of 0 to the processor count (or 1 when that count
 * is zero or negative), caps positive requests at a positive processor count, and passes negative
 * requests through unchanged.
 */
#include <marnel/parallel/ThreadCount.h>

#include <gtest/gtest.h>

#include <thread>
#include <tuple>
#include <vector>

using Veltra::Utility::ResolveThreadCount;

TEST(ResolveThreadCount, ResolvesAgainstTheProcessorCount) {
    // requested, processors reported, expected
    const std::vector<std::tuple<int, int, int>> cases = {
        {0, 8, 8}, {4, 8, 4},   {8, 8, 8},   {16, 8, 8}, {-2, 8, -2},  {1, 8, 1},
        {0, 0, 1}, {16, 0, 16}, {-2, 0, -2}, {0, -4, 1}, {16, -4, 16},
    };
    // For example, {16, 8, 8} is capped at 8, while {16, 0, 16} keeps 16 because no processor
    // count is known.
    for (const auto& [requested, processors, expected] : cases) {
        EXPECT_EQ(Veltra::Utility::internal::ResolveThreadCount(requested, processors), expected)
            << "requested " << requested << ", processors " << processors;
    }
}

TEST(ResolveThreadCount, UsesTheProcessorsOfThisMachine) {
    // hardware_concurrency returns 0 when the count cannot be determined, hence the fallback to 1.
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    EXPECT_EQ(ResolveThreadCount(0), processors > 0 ? processors : 1);
    EXPECT_EQ(ResolveThreadCount(1), 1);
    EXPECT_EQ(ResolveThreadCount(-1), -1);
}
