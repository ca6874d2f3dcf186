// Progress reporting: the body of the thread that the writer thread runs next to itself while a
// pass consumes results. About once a second it wakes up, logs a progress line at INFO at most
// every five seconds (a percentage with the estimated remaining time when the number of input
// ZMWs is known, a plain count otherwise) and, with --stderr-json-log, writes a "running" status
// line. When the running flag turns false it logs a last progress line, the number of processed
// results and the throughput, and returns.
//
//     std::atomic<bool> running{true};
//     std::thread progress{[&] { ProgressReporter(settings, total, running, processed); }};
//     ...  // consume results, adding 1 to processed for each
//     running = false;
//     progress.join();
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace Veltra::Plexo {

struct PlexoSettings;

// Returns once `running` has been seen false (within about 100 ms) and the closing lines are
// logged. Does nothing at all while an inference pass runs. Reads only; throws nothing of its
// own. `total` of 0 or less means the number of input ZMWs is unknown.
void ProgressReporter(const PlexoSettings& settings, int32_t total,
                      const std::atomic<bool>& running, const std::atomic<int64_t>& processed);

namespace internal {

// The progress line for k results after `elapsedNs` nanoseconds: "k" for an unknown total,
// otherwise "P.PP%" and the estimated remaining time ("25.00% 5m", "50.00% ~40s", "0.00% -").
std::string ProgressLine(int32_t k, int32_t total, int64_t elapsedNs);

}  // namespace internal
}  // namespace Veltra::Plexo
