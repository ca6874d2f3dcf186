// Interrupts: the run's answer to SIGINT, SIGTERM and SIGHUP.
//
// main() calls WatchInterrupts() before any other thread starts: the three signals are blocked in
// every thread, and one thread of its own waits for them. The first one makes the run fail as on
// any other failure: the pass in progress is aborted (InterruptHook) or the run stops at its next
// check (ThrowIfInterrupted), its outputs are abandoned (temporaries removed, nothing published,
// earlier files left as they were) and the runner ends it with a FATAL line naming the signal
// and exit status 128 + the signal's number. A second signal ends the process at once with that
// status.
//
//     int main(...) { WatchInterrupts(); ... }
//     ...
//     const InterruptHook hook{[&queue] { queue.Abort(InterruptFailure()); }};
//     ThrowIfInterrupted();   // between steps of the run
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>

namespace Veltra::Plexo {

// The failure of an interrupted run: "Interrupted by SIGINT".
class Interrupted : public std::runtime_error {
  public:
    explicit Interrupted(int signal);
    int Signal() const noexcept { return signal_; }
    // 128 + the signal's number.
    int ExitCode() const noexcept { return 128 + signal_; }

  private:
    int signal_;
};

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, so in every thread started after it,
// and starts the thread that waits for them. Called once, before any other thread exists; later
// calls do nothing.
void WatchInterrupts();

// The signal that interrupted the run; 0 while none did.
int InterruptSignal() noexcept;

// Throws Interrupted once a signal has arrived.
void ThrowIfInterrupted();

// Interrupted for the signal that arrived, as an exception pointer.
std::exception_ptr InterruptFailure();

// While it lives, the first signal also calls 'abort' on the watching thread, to wake a pass that
// waits; called at once by the constructor when the signal came before. Destruction waits for a
// call in progress. One hook at a time.
class InterruptHook {
  public:
    explicit InterruptHook(std::function<void()> abort);
    ~InterruptHook();
    InterruptHook(const InterruptHook&) = delete;
    InterruptHook& operator=(const InterruptHook&) = delete;

  private:
    std::function<void()> abort_;
};

}  // namespace Veltra::Plexo
