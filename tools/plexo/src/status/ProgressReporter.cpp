/*
 * Runs the progress thread's loop and formats its lines: ProgressReporter samples the atomic
 * counters that the consuming thread writes, times itself only through the injected ProgressClock,
 * and wraps every log or status write in Report so that nothing escapes the thread. ProgressLine
 * turns a count into a percentage and leaves the estimate to RemainingTime, which extrapolates
 * from the average time per result so far.
 */
#include "status/ProgressReporter.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <marnel/logging/Logging.h>

#include "settings/PlexoSettings.h"
#include "status/StatusLines.h"

namespace Veltra::Plexo {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kNanosPerMinute = 60 * kNanosPerSecond;
constexpr int64_t kNanosPerHour = 60 * kNanosPerMinute;
constexpr int64_t kNanosPerDay = 24 * kNanosPerHour;

constexpr int64_t kPauseNanos = 100'000'000;
constexpr int kPausesPerCycle = 10;

// The estimated remaining time, e.g. "1d 7s"; empty when nothing can be estimated.
std::string RemainingTime(int32_t k, int32_t total, int64_t elapsedNs) {
    if (k <= 0) {
        return {};  // nothing processed yet: no rate to extrapolate from
    }
    // The estimate assumes the rate so far holds: 25 of 100 done after 100 s gives 75 × 4 s = 300
    // s, shown as "5m".
    const int64_t r =
        static_cast<int64_t>(static_cast<double>(total - k) * (static_cast<double>(elapsedNs) / k));
    const int64_t d = r / kNanosPerDay;
    const int64_t h = (r / kNanosPerHour) % 24;
    const int64_t m = (r / kNanosPerMinute) % 60;
    const int64_t s = (r / kNanosPerSecond) % 60;
    std::string text;
    // This means r is at least one day. A day count hides the minutes and an hour count hides the
    // seconds, so 1 day 0 h 0 m 7 s reads "1d 7s" and 2 h 3 m 4 s reads "2h 3m".
    if (r > kNanosPerDay - 1) {
        text += std::to_string(d) + "d ";
    }
    if (h >= 1) {
        text += std::to_string(h) + "h ";
    }
    if (m > 0 && d == 0) {
        text += std::to_string(m) + "m ";
    }
    if (s > 0 && h == 0) {
        text += std::to_string(s) + "s ";
    }
    // Strips the separator after the last unit; under one second nothing is appended and the
    // result stays empty.
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// Makes and hands over some lines. The reporter runs on a thread of its own, where an exception
// would end the process: lines that cannot be made or handed to the logger (memory running out)
// are dropped, and the run meets its failure elsewhere.
template <typename Lines>
void Report(const Lines& lines) noexcept {
    try {
        lines();
    } catch (...) {
    }
}

}  // namespace

ProgressClock ProgressClock::Steady() {
    return {[] {
                return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                std::chrono::steady_clock::now().time_since_epoch())
                                                .count());
            },
            // sleep_for sleeps again for what is left when a signal interrupts it.
            [](const int64_t nanoseconds) {
                std::this_thread::sleep_for(std::chrono::nanoseconds{nanoseconds});
            }};
}

std::string internal::ProgressLine(int32_t k, int32_t total, int64_t elapsedNs) {
    if (total <= 0) {
        return std::to_string(k);
    }
    // The division is done in double, so k * 10000 cannot overflow int32; 1 of 3 gives 33.33%.
    const auto percent = static_cast<float>((k * 10000.0 / total) / 100.0);
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.2f%%", static_cast<double>(percent));
    std::string line{buffer};
    const std::string remaining = RemainingTime(k, total, elapsedNs);
    // The result is empty both before the first result and when less than a second is left, so
    // either case shows as "-".
    if (remaining.empty()) {
        line += " -";
    } else {
        line += ' ';
        // A tilde marks estimates made in the first minute of the run.
        if (elapsedNs / kNanosPerSecond < 60) {
            line += '~';
        }
        line += remaining;
    }
    return line;
}

void ProgressReporter(const PlexoSettings& settings, int32_t total,
                      const std::atomic<bool>& running, const std::atomic<int64_t>& processed,
                      const ProgressClock& clock) {
    if (settings.GuessPassRunning) {
        return;
    }
    const int64_t start = clock.Now();
    int64_t lastLine = start;

    Report([total] {
        const char* const rule = "-------------------------------------------------";
        MARNEL_LOG_INFO << rule;
        if (total > 0) {
            MARNEL_LOG_INFO << "Logging info: P% ETA";
            MARNEL_LOG_INFO << "P%: Progress in percent";
            MARNEL_LOG_INFO << "ETA: Estimated remaining run time, ~extrapolated";
        } else {
            MARNEL_LOG_INFO << "Logging info: N";
            MARNEL_LOG_INFO << "N: #ZMWs or #reads processed";
        }
        MARNEL_LOG_INFO << rule;
    });

    bool stopped = false;
    while (!stopped) {
        // running is checked before each pause, so a stop is seen within one 100 ms pause rather
        // than after the full second.
        for (int pause = 0; pause < kPausesPerCycle && running.load(); ++pause) {
            clock.Pause(kPauseNanos);
        }
        stopped = !running.load();
        const auto k = static_cast<int32_t>(processed.load());
        const int64_t now = clock.Now();
        // A line needs at least one result and five seconds since the last line; once stopped, a
        // final line is logged regardless, even with zero results.
        if ((k > 0 || stopped) && ((now - lastLine) / kNanosPerSecond >= 5 || stopped)) {
            lastLine = now;
            Report([&] { MARNEL_LOG_INFO << internal::ProgressLine(k, total, now - start); });
        }
        // The status line is written on every cycle, independently of the five-second limit on log
        // lines.
        if (settings.StderrJsonLog) {
            Report([&] { WriteRunningStatus(processed.load()); });
        }
    }

    const int64_t end = clock.Now();
    const int64_t n = processed.load();
    int64_t millis = (end - start) / 1'000'000;
    if (millis <= 0) {
        millis = 1;
    }
    Report([&] {
        MARNEL_LOG_INFO << "Processed : " << n;
        // This gives results per minute: 1200 results in 30000 ms give 1200 × 60000 / 30000 =
        // 2400/min.
        MARNEL_LOG_INFO << "Throughput: "
                        << static_cast<int64_t>(static_cast<double>(n) * 60000.0 /
                                                static_cast<double>(millis))
                        << "/min";
    });
}

}  // namespace Veltra::Plexo
