/*
 * Holds the checks and error builders the work queue relies on: size validation, the error for
 * dispatching to a finalized queue, an exception for a run aborted with no failure of its own,
 * last-resort logging of a failure nobody collected, and rewording of a thread start failure.
 * Messages pass through ErrorText with the "work queue" component, except the finalized-queue
 * error, which carries its text directly.
 */
#include <marnel/parallel/WorkQueue.h>

#include <marnel/logging/Logging.h>

#include "utility/MarnelErrors.h"

#include <stdexcept>
#include <string>
#include <system_error>

namespace Veltra {
namespace Parallel {
namespace internal {
namespace {

constexpr std::string_view kComponent = "work queue";

[[noreturn]] void ThrowWorkQueueError(const std::string& reason) {
    throw std::invalid_argument{Utility::internal::ErrorText(kComponent, reason)};
}

}  // namespace

// Throws invalid_argument unless there is at least one thread and at least one pending slot per
// thread: 4 threads with maxPending 3 throws, while 4 with 4 passes.
void CheckWorkQueueSize(std::int32_t numThreads, std::int32_t maxPending) {
    if (numThreads < 1) {
        ThrowWorkQueueError("number of threads must be at least 1, got " +
                            std::to_string(numThreads));
    }
    if (maxPending < numThreads) {
        ThrowWorkQueueError("maximum of pending jobs (" + std::to_string(maxPending) +
                            ") must be at least the number of threads (" +
                            std::to_string(numThreads) + ")");
    }
}

void ThrowFinalized() {
    throw std::runtime_error{"WorkQueue error: Cannot dispatch jobs to finalized work queue!"};
}

std::exception_ptr AbortedWithoutFailure() {
    return std::make_exception_ptr(std::runtime_error{
        Utility::internal::ErrorText(kComponent, "run aborted without a failure")});
}

// The failure is rethrown only to read its message, and anything not derived from std::exception
// is logged as "unknown exception". The outer catch keeps this noexcept if logging itself throws.
void LogDroppedFailure(const std::exception_ptr& failure) noexcept {
    try {
        std::string what = "unknown exception";
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        MARNEL_LOG_ERROR << "WorkQueue error: dropping undelivered failure: " << what;
    } catch (...) {
        // logging itself failed; nothing else can be done in a destructor
    }
}

// Only a std::system_error is reworded, and started + 1 names the thread that failed: started 2 of
// 4 reads "thread 3 of 4". Any other exception leaves the rethrow unchanged.
void RethrowStartFailure(const std::exception_ptr& failure, const std::size_t started,
                         const std::int32_t numThreads) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& e) {
        throw std::runtime_error{Utility::internal::ErrorText(
            kComponent, "could not start worker thread " + std::to_string(started + 1) + " of " +
                            std::to_string(numThreads) + ": " + e.what())};
    }
}

}  // namespace internal
}  // namespace Parallel
}  // namespace Veltra
