/*
 * Records the first of SIGINT, SIGTERM and SIGHUP and wakes the pass in progress. WatchInterrupts
 * blocks the three signals and starts a detached thread that waits for them with sigwait. The
 * first signal is stored in `arrived`; the thread then calls the registered hook while holding
 * hookMutex. InterruptHook registers its abort function under the same mutex, so its destructor
 * waits for a call in progress.
 */
#include "pass/Interrupts.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace Veltra::Plexo {
namespace {

// 0 until the first signal arrives, then that signal's number; it is set only once.
std::atomic<int> arrived{0};

// The hook of the pass in progress; guarded by hookMutex.
std::mutex hookMutex;
std::function<void()>* currentHook = nullptr;

std::string SignalName(const int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(signal);
    }
}

sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

[[noreturn]] void WatchLoop(const sigset_t set) {
    while (true) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) {
            continue;
        }
        int none = 0;
        // Only the first signal swaps 0 for its number; a later one, e.g. SIGTERM (15) after
        // SIGINT, exits with 128 + 15 = 143.
        if (!arrived.compare_exchange_strong(none, signal)) {
            // The second one: the user does not want to wait for the clean-up.
            std::_Exit(128 + signal);
        }
        const std::lock_guard lock{hookMutex};
        if (currentHook != nullptr) {
            (*currentHook)();
        }
    }
}

}  // namespace

Interrupted::Interrupted(const int signal)
    : std::runtime_error{"Interrupted by " + SignalName(signal)}, signal_{signal} {}

void WatchInterrupts() {
    static std::once_flag started;
    std::call_once(started, [] {
        const sigset_t set = WatchedSignals();
        // Blocked before the thread starts, so the new thread inherits the mask.
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        // Runs until the process ends; it holds nothing that needs tearing down.
        std::thread{[set] { WatchLoop(set); }}.detach();
    });
}

int InterruptSignal() noexcept {
    return arrived.load(std::memory_order_relaxed);
}

void ThrowIfInterrupted() {
    if (const int signal = InterruptSignal(); signal != 0) {
        throw Interrupted{signal};
    }
}

std::exception_ptr InterruptFailure() {
    return std::make_exception_ptr(Interrupted{InterruptSignal()});
}

InterruptHook::InterruptHook(std::function<void()> abort) : abort_{std::move(abort)} {
    const std::lock_guard lock{hookMutex};
    currentHook = &abort_;
    // Checked after registering under the lock, so a signal that arrived earlier is not missed.
    if (InterruptSignal() != 0) {
        abort_();
    }
}

InterruptHook::~InterruptHook() {
    const std::lock_guard lock{hookMutex};
    currentHook = nullptr;
}

}  // namespace Veltra::Plexo
