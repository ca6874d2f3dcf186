/*
 * Checks FormatDuration on nanosecond counts from zero up to INT64_MAX, and CpuTime against the C
 * library's process clock. The duration table pins the exact text, including its trailing space.
 * The CPU test burns real CPU time before reading both clocks, so the two readings are compared on
 * a nonzero value.
 */
#include <marnel/utility/Timing.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

using Veltra::Utility::FormatDuration;

TEST(Utility_Timing, format_duration_shows_mixed_units) {
    constexpr int64_t kUs = 1000;
    constexpr int64_t kMs = 1000 * kUs;
    constexpr int64_t kS = 1000 * kMs;
    constexpr int64_t kMin = 60 * kS;
    constexpr int64_t kH = 60 * kMin;
    constexpr int64_t kD = 24 * kH;
    struct Case {
        int64_t ns;
        std::string expected;
    };
    // Zero and any negative count give an empty string. Every other result shows at most two units
    // and ends in a space. INT64_MAX shows that the largest count formats as days and hours.
    const Case cases[] = {
        {0, ""},
        {-5, ""},
        {-kD, ""},
        {1, "1ns "},
        {999, "999ns "},
        {1000, "1us "},
        {1500, "1us 500ns "},
        {kMs + 5, "1ms "},
        {kMs + 5 * kUs + 7, "1ms 5us "},
        {kS + 500 * kMs, "1s 500ms "},
        {kS + 3 * kUs, "1s "},
        {60 * kS, "1m "},
        {90 * kS, "1m 30s "},
        {3725 * kS, "1h 2m "},
        {kH + 5 * kS + 300 * kMs, "1h 300ms "},
        {26 * kH, "1d 2h "},
        {kD - 1, "23h 59m "},
        {kD, "1d "},
        {3 * kD + 4 * kMin + 5 * kS, "3d 5s "},
        {INT64_MAX, "106751d 23h "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ns);
        EXPECT_EQ(c.expected, FormatDuration(c.ns));
    }
}

TEST(Utility_Timing, cpu_time_matches_the_process_clock) {
    // Burn about 0.2 s of CPU, then compare with the C library's process clock.
    const std::clock_t start = std::clock();
    // The volatile sink keeps the busy loop from being optimised away, so CPU time really passes.
    volatile uint64_t sink = 0;
    // Loops until the process clock has advanced by a fifth of a second, CLOCKS_PER_SEC / 5 ticks.
    while (std::clock() - start < CLOCKS_PER_SEC / 5) {
        for (int i = 0; i < 10000; ++i) {
            sink = sink + static_cast<uint64_t>(i);
        }
    }
    // std::clock counts from process start, not from start, so this is cumulative like CpuTime.
    const double clockSeconds = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    const double cpuSeconds = Veltra::Utility::CpuTime();
    // The busy loop alone used at least 0.2 s, so any lower reading means CpuTime undercounts.
    EXPECT_GE(cpuSeconds, 0.2);
    EXPECT_NEAR(clockSeconds, cpuSeconds, 0.1);
}
