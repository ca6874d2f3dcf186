// Progress reporting: the body of the thread that the writer thread runs next to itself while a
// pass consumes results. About once a second (ten pauses of 100 ms) it wakes up, logs a progress
// line at INFO at most every five seconds (a percentage with the estimated remaining time when the
// number of input ZMWs is known, a plain count otherwise) and, with --stderr-json-log, writes a
// "running" status line. When the running flag turns false it logs a last progress line, the number
// of processed results and the throughput, and returns.
//
//     std::atomic<bool> running{true};
//     std::thread progress{[&] { ProgressReporter(settings, total, running, processed); }};
//     ...  // consume results, adding 1 to processed for each
//     running = false;
//     progress.join();
//
// Its time comes from a ProgressClock: the steady clock and real sleeps unless a test hands in
// a clock of its own that it moves by hand.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace Veltra::Plexo {

struct PlexoSettings;

// Where the reporter reads the time and how it waits: Now() is a monotonic time in
// nanoseconds, Pause(n) returns after n nanoseconds. Both are called on the reporter's thread.
struct ProgressClock {
    std::function<int64_t()> Now;
    std::function<void(int64_t nanoseconds)> Pause;

    // The steady clock, and a sleep that goes on for the rest of its time when a signal cuts it
    // short.
    static ProgressClock Steady();
};

// Returns once `running` has been seen false (checked before every pause of 100 ms, so within
// one pause) and the closing lines are logged. Does nothing at all while an inference pass
// runs. Reads only; throws nothing of its own. `total` of 0 or less means the number of input
// ZMWs is unknown.
void ProgressReporter(const PlexoSettings& settings, int32_t total,
                      const std::atomic<bool>& running, const std::atomic<int64_t>& processed,
                      const ProgressClock& clock = ProgressClock::Steady());

namespace internal {

// The progress line for k results after `elapsedNs` nanoseconds: "k" for an unknown total,
// otherwise "P.PP%" and the estimated remaining time ("25.00% 5m", "50.00% ~40s", "0.00% -").
std::string ProgressLine(int32_t k, int32_t total, int64_t elapsedNs);

}  // namespace internal
}  // namespace Veltra::Plexo
