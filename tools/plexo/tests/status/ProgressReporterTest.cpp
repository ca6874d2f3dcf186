#include "status/ProgressReporter.h"

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/TestSupport.h>

#include "settings/PlexoSettings.h"
#include "support/DemuxFixtures.h"
#include "support/RunObservers.h"

namespace Veltra::Plexo {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

TEST(ProgressReporterTest, ProgressLines) {
    const struct {
        int32_t k;
        int32_t total;
        int64_t elapsedNs;
        const char* expected;
    } cases[] = {
        {250, 1000, 100 * kSecond, "25.00% 5m"},
        {500, 1000, 40 * kSecond, "50.00% ~40s"},
        {10, 1000, 3600 * kSecond, "1.00% 4d 3h"},
        // 1 day, 5 minutes and 7 seconds remain: the minutes are dropped beside days.
        {1, 2, (86400 + 300 + 7) * kSecond, "50.00% 1d 7s"},
        {0, 1000, 7 * kSecond, "0.00% -"},        // nothing to extrapolate from
        {1500, 1000, 10 * kSecond, "150.00% -"},  // more results than ZMWs
        {1000, 1000, 10 * kSecond, "100.00% -"},  // nothing left
        {17, -1, 10 * kSecond, "17"},             // unknown total
        {17, 0, 10 * kSecond, "17"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(internal::ProgressLine(c.k, c.total, c.elapsedNs), c.expected)
            << c.k << " of " << c.total;
    }
}

struct Observed {
    std::string log;
    std::string statusLines;
};

// Runs the reporter until `processed` has been raised to `count`, about `runFor` long.
Observed RunReporter(const PlexoSettings& settings, int32_t total, int64_t count,
                     std::chrono::milliseconds runFor) {
    test::CapturedLog log{Logging::LogLevel::INFO};
    std::ostringstream captured;
    std::streambuf* const previous = std::cerr.rdbuf(captured.rdbuf());
    std::atomic<bool> running{true};
    std::atomic<int64_t> processed{0};
    auto reporter = std::async(std::launch::async,
                               [&] { ProgressReporter(settings, total, running, processed); });
    std::this_thread::sleep_for(runFor);
    processed = count;
    running = false;
    // Generous: only a reporter that never notices the stop fails here.
    const bool ended = reporter.wait_for(std::chrono::seconds{60}) == std::future_status::ready;
    std::cerr.rdbuf(previous);
    EXPECT_TRUE(ended);
    return {log.Text(), captured.str()};
}

TEST(ProgressReporterTest, ShortRunLogsLegendOneLineAndTotals) {
    const Observed seen = RunReporter(test::Settings(), 1000, 500, std::chrono::milliseconds{50});
    const auto lines = TestSupport::Lines(seen.log);
    ASSERT_EQ(lines.size(), 8U) << seen.log;
    const std::string rule(49, '-');
    EXPECT_THAT(lines[0], testing::EndsWith(rule));
    EXPECT_THAT(lines[1], testing::EndsWith("Logging info: P% ETA"));
    EXPECT_THAT(lines[2], testing::EndsWith("P%: Progress in percent"));
    EXPECT_THAT(lines[3], testing::EndsWith("ETA: Estimated remaining run time, ~extrapolated"));
    EXPECT_THAT(lines[4], testing::EndsWith(rule));
    EXPECT_THAT(lines[5], testing::EndsWith(" 50.00% -"));  // under a second left: no estimate
    EXPECT_THAT(lines[6], testing::EndsWith("Processed : 500"));
    EXPECT_THAT(lines[7], testing::ContainsRegex("Throughput: [0-9]+/min$"));
    EXPECT_EQ(seen.statusLines, "") << "no status lines without --stderr-json-log";
}

TEST(ProgressReporterTest, UnknownTotalAndJsonStatusEverySecond) {
    const Observed seen =
        RunReporter(test::Settings({"--stderr-json-log"}), -1, 0, std::chrono::milliseconds{2500});
    EXPECT_THAT(seen.log, testing::HasSubstr("Logging info: N\n"));
    EXPECT_THAT(seen.log, testing::HasSubstr("N: #ZMWs or #reads processed"));
    EXPECT_THAT(seen.log, testing::HasSubstr("Processed : 0"));
    const auto status = TestSupport::Lines(seen.statusLines);
    ASSERT_GE(status.size(), 2U) << seen.statusLines;
    for (const std::string& line : status) {
        EXPECT_THAT(line, testing::EndsWith(R"({"reads_processed":0,"state":"running"})"));
    }
}

TEST(ProgressReporterTest, InferencePassIsSilent) {
    PlexoSettings settings = test::Settings({"--stderr-json-log"});
    settings.GuessPassRunning = true;
    const Observed seen = RunReporter(settings, 10, 5, std::chrono::milliseconds{1200});
    EXPECT_EQ(seen.log, "");
    EXPECT_EQ(seen.statusLines, "");
}

}  // namespace
}  // namespace Veltra::Plexo
