#include "status/ProgressReporter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/TestSupport.h>

#include "settings/PlexoSettings.h"
#include "support/DemuxFixtures.h"
#include "support/RunObservers.h"

namespace Veltra::Plexo {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMilli = 1'000'000;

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

// A run as the reporter sees it, on a clock that only its own pauses move: after each pause the
// processed counter is set to processedAt(time since the start) and, from stopAt on, the running
// flag is cleared.
struct Timeline {
    std::function<int64_t(int64_t elapsed)> processedAt;
    int64_t stopAt = 0;
};

struct Observed {
    std::vector<std::string> log;     // the messages of the INFO lines
    std::vector<std::string> status;  // the JSON bodies of the status lines
    std::vector<int64_t> pauses;      // the length of every pause, in order
    int64_t end = 0;                  // the time since the start when the reporter returned
};

Observed Report(const PlexoSettings& settings, const int32_t total, const Timeline& run,
                const bool runningAtStart = true) {
    constexpr int64_t kStart = 987 * kSecond;  // any monotonic origin
    int64_t now = kStart;
    std::atomic<bool> running{runningAtStart};
    std::atomic<int64_t> processed{runningAtStart ? 0 : run.processedAt(0)};
    Observed seen;
    const ProgressClock clock{[&] { return now; },
                              [&](const int64_t nanoseconds) {
                                  seen.pauses.push_back(nanoseconds);
                                  now += nanoseconds;
                                  processed = run.processedAt(now - kStart);
                                  if (now - kStart >= run.stopAt) {
                                      running = false;
                                  }
                              }};

    test::CapturedLog log{Logging::LogLevel::INFO};
    std::ostringstream captured;
    std::streambuf* const previous = std::cerr.rdbuf(captured.rdbuf());
    ProgressReporter(settings, total, running, processed, clock);
    std::cerr.rdbuf(previous);
    seen.end = now - kStart;

    for (const std::string& line : TestSupport::Lines(log.Text())) {
        // ">|> time -|- INFO -|- function -|- thread|| -|- message"
        const auto at = line.rfind(" -|- ");
        const bool info = line.find(" -|- INFO -|- ") != std::string::npos;
        seen.log.push_back(info && at != std::string::npos ? line.substr(at + 5)
                                                           : "not INFO: " + line);
    }
    for (const std::string& line : TestSupport::Lines(captured.str())) {
        const auto at = line.find(" | PLEXO_STATUS_REPORT ");
        seen.status.push_back(at == std::string::npos ? "not a status line: " + line
                                                      : line.substr(at + 23));
    }
    return seen;
}

const std::string kRule(49, '-');
const std::vector<std::string> kPercentLegend{
    kRule, "Logging info: P% ETA", "P%: Progress in percent",
    "ETA: Estimated remaining run time, ~extrapolated", kRule};
const std::vector<std::string> kCountLegend{kRule, "Logging info: N",
                                            "N: #ZMWs or #reads processed", kRule};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string Running(const int64_t count) {
    return R"({"reads_processed":)" + std::to_string(count) + R"(,"state":"running"})";
}

// One result every 100 ms for 12.3 s: the reporter pauses 100 ms at a time, checks the flag
// before each pause, wakes every ten pauses (a status line each time), logs a progress line at
// 5 s and 10 s (at most one per five whole seconds) and the closing lines when it sees the stop,
// without pausing again.
TEST(ProgressReporterTest, CadenceOfPausesStatusLinesAndProgressLines) {
    const Timeline run{[](const int64_t elapsed) { return elapsed / (100 * kMilli); },
                       12300 * kMilli};
    const Observed seen = Report(test::Settings({"--stderr-json-log"}), 1000, run);

    EXPECT_EQ(seen.pauses, std::vector<int64_t>(123, 100 * kMilli));
    EXPECT_EQ(seen.end, 12300 * kMilli);
    EXPECT_EQ(seen.log, Joined(kPercentLegend, {
                                                   "5.00% ~1m 35s",    // 5 s, 50 of 1000
                                                   "10.00% ~1m 30s",   // 10 s
                                                   "12.30% ~1m 27s",   // the stop, at 12.3 s
                                                   "Processed : 123",  //
                                                   "Throughput: 600/min",
                                               }));
    std::vector<std::string> status;
    for (int64_t second = 1; second <= 12; ++second) {
        status.push_back(Running(10 * second));
    }
    status.push_back(Running(123));  // the last, short cycle
    EXPECT_EQ(seen.status, status);
}

// The time since the last progress line counts in whole seconds, and a cycle without results
// logs none: the first line waits for the first result, the next comes five seconds after it.
TEST(ProgressReporterTest, ProgressLinesWaitForResultsAndFiveWholeSeconds) {
    // Nothing until 7 s, then 3 results a second; stopped at 13.05 s.
    const Timeline run{[](const int64_t elapsed) {
                           return elapsed < 7 * kSecond ? int64_t{0} : 3 * (elapsed / kSecond - 6);
                       },
                       13050 * kMilli};
    const Observed seen = Report(test::Settings(), -1, run);
    EXPECT_EQ(seen.pauses.size(), 131U);
    EXPECT_EQ(seen.log, Joined(kCountLegend, {
                                                 "3",   // 7 s: the first cycle with results
                                                 "18",  // 12 s
                                                 "21",  // 13.1 s: the stop
                                                 "Processed : 21",
                                                 "Throughput: 96/min",
                                             }));
    EXPECT_EQ(seen.status, std::vector<std::string>{}) << "no status lines without the option";
}

TEST(ProgressReporterTest, ShortRuns) {
    const struct {
        const char* name;
        int32_t total;
        Timeline run;
        bool runningAtStart;
        std::vector<std::string> log;
        std::size_t pauses;
        std::vector<std::string> status;
    } cases[] = {
        // Under five seconds: the legend, one line at the stop, the totals.
        {"half done in half a second",
         1000,
         {[](int64_t) { return int64_t{500}; }, 500 * kMilli},
         true,
         Joined(kPercentLegend, {"50.00% -", "Processed : 500", "Throughput: 60000/min"}),
         5,
         {Running(500)}},
        {"nothing processed",
         1000,
         {[](int64_t) { return int64_t{0}; }, 2500 * kMilli},
         true,
         Joined(kPercentLegend, {"0.00% -", "Processed : 0", "Throughput: 0/min"}),
         25,
         {Running(0), Running(0), Running(0)}},
        {"unknown total, nothing processed",
         -1,
         {[](int64_t) { return int64_t{0}; }, 7 * kSecond},
         true,
         Joined(kCountLegend, {"0", "Processed : 0", "Throughput: 0/min"}),
         70,
         std::vector<std::string>(7, Running(0))},
        // Stopped before the reporter started: no pause, no time passed (the throughput divides
        // by one millisecond).
        {"stopped at once",
         1000,
         {[](int64_t) { return int64_t{7}; }, 0},
         false,
         Joined(kPercentLegend, {"0.70% -", "Processed : 7", "Throughput: 420000/min"}),
         0,
         {Running(7)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Observed seen =
            Report(test::Settings({"--stderr-json-log"}), c.total, c.run, c.runningAtStart);
        EXPECT_EQ(seen.log, c.log);
        EXPECT_EQ(seen.pauses.size(), c.pauses);
        EXPECT_EQ(seen.status, c.status);
    }
}

TEST(ProgressReporterTest, InferencePassIsSilent) {
    PlexoSettings settings = test::Settings({"--stderr-json-log"});
    settings.GuessPassRunning = true;
    const Observed seen = Report(settings, 10, {[](int64_t) { return int64_t{5}; }, 3 * kSecond});
    EXPECT_EQ(seen.log, std::vector<std::string>{});
    EXPECT_EQ(seen.status, std::vector<std::string>{});
    EXPECT_EQ(seen.pauses, std::vector<int64_t>{});
}

// The clock of the tool: the steady clock, and pauses of real time.
TEST(ProgressReporterTest, SteadyClockPausesForReal) {
    const ProgressClock clock = ProgressClock::Steady();
    const int64_t before = clock.Now();
    clock.Pause(20 * kMilli);
    EXPECT_GE(clock.Now() - before, 20 * kMilli);
}

}  // namespace
}  // namespace Veltra::Plexo
