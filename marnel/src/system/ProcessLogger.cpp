/*
 * Logs the process's resource use at one of three levels. NONE does nothing. EXIT_ONLY creates a
 * ProcessMonitor and, once at Shutdown, logs run time, CPU time, peak RSS and exit code. FULL also
 * starts an async task that samples the monitor on a fixed schedule and logs each snapshot. The
 * task and RequestStop share running_, mutex_ and wakeUp_, and Shutdown stops the task and waits
 * on it with get before writing the summary, which the destructor runs with exit code 1 if nobody
 * else did.
 */
#include <marnel/system/ProcessLogger.h>

#include <marnel/logging/Logging.h>
#include <marnel/system/ProcessStats.h>
#include <marnel/utility/Timing.h>

#include <cmath>
#include <exception>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "utility/MarnelErrors.h"

namespace Veltra::System {
namespace {

using Logging::LogLevel;

std::invalid_argument LevelError(std::string_view text) {
    std::string detail{"invalid process log level '"};
    detail += text;
    detail += '\'';
    return std::invalid_argument{Utility::internal::ErrorText("logging", detail)};
}

bool InfoIsLogged() {
    return Logging::CurrentLogger()->ShouldLog(LogLevel::INFO);
}

// CPU and memory get one decimal, and resident MiB is divided by 1024 for the G figure: 37.5 %
// CPU, 8 threads and 2048 MiB give "37.5% / 8T / 2.0G".
std::string FormatSnapshot(const ProcessSnapshot& snapshot) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(1) << snapshot.cpuPercent << "% / "
        << snapshot.numThreads << "T / " << snapshot.residentMemoryMiB / 1024.0 << 'G';
    return out.str();
}

// PeakRss is in bytes and is divided by 1024 three times: 1610612736 bytes give "1.500 GB".
std::string FormatPeakRss() {
    std::ostringstream out;
    out << std::fixed << std::setprecision(3)
        << static_cast<double>(PeakRss()) / 1024.0 / 1024.0 / 1024.0 << " GB";
    return out.str();
}

}  // namespace

// Matches the exact upper-case names only, so "full" throws.
ProcessLogLevel ProcessLogLevelFromString(std::string_view text) {
    if (text == "NONE") {
        return ProcessLogLevel::NONE;
    }
    if (text == "EXIT_ONLY") {
        return ProcessLogLevel::EXIT_ONLY;
    }
    if (text == "FULL") {
        return ProcessLogLevel::FULL;
    }
    throw LevelError(text);
}

ProcessLogger::ProcessLogger(ProcessLogLevel level, int32_t intervalMs)
    : startTime_{std::chrono::steady_clock::now()}, level_{level}, intervalMs_{intervalMs} {
    if (level_ == ProcessLogLevel::NONE) {
        return;
    }
    // Created for EXIT_ONLY as well as FULL, so a failure to read /proc surfaces here at either
    // level.
    monitor_ = std::make_unique<ProcessMonitor>();
    if (level_ != ProcessLogLevel::FULL) {
        return;
    }
    // Set before the task starts, so its first check of running_ does not end the loop at once.
    running_ = true;
    if (InfoIsLogged()) {
        Logging::LogWrapped(__FILE__, "ProcessLogger", __LINE__, LogLevel::INFO, "Snapshot",
                            "(Legend) % CPU / Threads / ResMem GiB");
    }
    try {
        // The task captures this, so the logger must outlive it; the get in Shutdown is what waits
        // for it.
        task_ = std::async(std::launch::async, [this] { SnapshotLoop(); });
    } catch (const std::system_error& e) {
        // Its stack could not be had: say what was being started.
        throw std::runtime_error{Utility::internal::ErrorText(
            "process monitor", std::string{"could not start its snapshot thread: "} + e.what())};
    }
}

// A first Shutdown can throw the task's failure out of task_.get(). That failure is logged and
// Shutdown runs again; this time it finds task_ empty and finished_ still false, so it goes on to
// log the summary. Nothing escapes the destructor.
ProcessLogger::~ProcessLogger() {
    if (finished_) {
        return;
    }
    try {
        Shutdown(1);
        return;
    } catch (const std::exception& e) {
        // the snapshot task failed and nobody took its failure: report it, then the summary
        try {
            Logging::LogMessage(__FILE__, "~ProcessLogger", __LINE__, LogLevel::ERROR,
                                *Logging::CurrentLogger())
                << "snapshot task failed: " << e.what();
        } catch (...) {
        }
    } catch (...) {
    }
    try {
        Shutdown(1);
    } catch (...) {
    }
}

void ProcessLogger::RequestStop() {
    running_ = false;
    // Taking the mutex orders this after the task's check of running_: either the task sees
    // false, or it already waits and receives the notification.
    std::lock_guard<std::mutex> lock{mutex_};
    wakeUp_.notify_all();
}

// Only asks the task to stop and does not wait for it; the summary still comes from Shutdown.
void ProcessLogger::Stop() {
    RequestStop();
}

// Runs once: finished_ makes later calls, the destructor's included, return at once. At level NONE
// it only sets that flag.
void ProcessLogger::Shutdown(int32_t exitCode) {
    if (finished_ || level_ == ProcessLogLevel::NONE) {
        finished_ = true;
        return;
    }
    RequestStop();
    if (task_.valid()) {
        task_.get();  // empties task_ even when it throws the task's failure
    }
    if (InfoIsLogged()) {
        const auto elapsed = std::chrono::steady_clock::now() - startTime_;
        const auto elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
        // CpuTime() is scaled by 10^9 into the nanosecond count that FormatDuration also gets for
        // the run time.
        const auto cpuNs = static_cast<int64_t>(Utility::CpuTime() * 1000 * 1000 * 1000);
        Logging::LogWrapped(__FILE__, "Shutdown", __LINE__, LogLevel::INFO, "Run Time",
                            Utility::FormatDuration(elapsedNs.count()));
        Logging::LogWrapped(__FILE__, "Shutdown", __LINE__, LogLevel::INFO, "CPU Time",
                            Utility::FormatDuration(cpuNs));
        Logging::LogWrapped(__FILE__, "Shutdown", __LINE__, LogLevel::INFO, "Peak RSS",
                            FormatPeakRss());
        Logging::LogWrapped(__FILE__, "Shutdown", __LINE__, LogLevel::INFO, "Exit code",
                            std::to_string(exitCode));
    }
    finished_ = true;
}

// Whole milliseconds, truncated.
double ProcessLogger::ElapsedMs() const {
    const auto elapsed = std::chrono::steady_clock::now() - startTime_;
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// next starts at the current time, so the first sample is taken at once. With intervalMs_ 1000,
// samples fall due at 0, 1000 and 2000 ms; if the one due at 1000 ends at 2300, the wait comes out
// negative, the next sample runs at once, and the one after it is due at 3000.
void ProcessLogger::SnapshotLoop() {
    // Samples follow a fixed schedule from the first one: a late sample does not shift it.
    double next = ElapsedMs();
    while (running_) {
        const double waitMs = next - ElapsedMs();
        if (waitMs > 0) {
            // Rounded up, so the wait never ends before the sample is due.
            const std::chrono::nanoseconds wait{static_cast<int64_t>(std::ceil(waitMs * 1e6))};
            std::unique_lock<std::mutex> lock{mutex_};
            // The predicate absorbs spurious wake-ups and returns early once RequestStop clears
            // running_.
            wakeUp_.wait_for(lock, wait, [this] { return !running_; });
        }
        if (!running_) {
            break;
        }
        next += intervalMs_;
        const ProcessSnapshot snapshot = monitor_->Sample();
        // A sample marked initial carries no usage figures, and a sample finished after a stop
        // request is dropped.
        if (snapshot.initial || !running_) {
            continue;
        }
        if (InfoIsLogged()) {
            Logging::LogWrapped(__FILE__, "operator()", __LINE__, LogLevel::INFO, "Snapshot",
                                FormatSnapshot(snapshot));
        }
    }
}

}  // namespace Veltra::System
