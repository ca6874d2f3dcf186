// Process monitor: writes the process's own resource use into the current log.
// With FULL a snapshot line (CPU load, threads, resident memory) is logged every
// interval while the application runs; with EXIT_ONLY or FULL `Shutdown` logs a
// summary of run time, CPU time, peak resident memory and exit code. The
// command-line framework makes one per run, the application stops the snapshot
// lines with `Stop` when its work is done, and the framework calls `Shutdown`
// with the exit code.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>

namespace Veltra::System {

class ProcessMonitor;

enum class ProcessLogLevel : int32_t {
    NONE = 0,       // nothing is measured or logged
    EXIT_ONLY = 1,  // the summary at Shutdown only
    FULL = 2,       // snapshot lines while running, and the summary
};

// "NONE", "EXIT_ONLY" or "FULL", exactly; anything else throws
// std::invalid_argument "[marnel] logging ERROR: invalid process log level '<text>'".
ProcessLogLevel ProcessLogLevelFromString(std::string_view text);

class ProcessLogger {
  public:
    // Starts monitoring at the given level; intervalMs is the time between
    // snapshots. Throws what the ProcessMonitor constructor throws (not for NONE).
    ProcessLogger(ProcessLogLevel level, int32_t intervalMs);

    // Writes the summary with exit code 1 unless Shutdown has done its work;
    // throws nothing.
    ~ProcessLogger();

    ProcessLogger(const ProcessLogger&) = delete;
    ProcessLogger& operator=(const ProcessLogger&) = delete;
    ProcessLogger(ProcessLogger&&) = delete;
    ProcessLogger& operator=(ProcessLogger&&) = delete;

    // Ends the snapshot lines; the snapshot task stops at once. Any thread.
    void Stop();

    // Stops and waits for the snapshot task, then logs the summary; does its
    // work once. A failure of the snapshot task is thrown here, before any
    // summary line, and a later call (or the destructor) writes the summary.
    void Shutdown(int32_t exitCode);

  private:
    void SnapshotLoop();
    // Milliseconds since construction, whole milliseconds.
    double ElapsedMs() const;
    void RequestStop();

    const std::chrono::steady_clock::time_point startTime_;
    std::unique_ptr<ProcessMonitor> monitor_;  // used only by the snapshot task once it runs
    const ProcessLogLevel level_;
    const int32_t intervalMs_;
    bool finished_ = false;   // owner thread only
    std::future<void> task_;  // owner thread only; valid while a snapshot task is to be joined
    std::atomic<bool> running_{false};  // written under mutex_ so a wake-up is never lost
    std::condition_variable wakeUp_;    // signalled when running_ turns false
    std::mutex mutex_;                  // guards the snapshot task's wait on wakeUp_
};

}  // namespace Veltra::System
