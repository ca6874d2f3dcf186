// A bounded work queue: jobs run on a fixed set of worker threads, and their results reach one
// consumer in submission order, whatever order they finish in.
//
//     WorkQueue<Result> queue{n, 2 * n};
//     auto writer = std::async(std::launch::async, [&] {
//         try {
//             while (queue.ConsumeResults([&](Result&& r) { Write(r); })) {}
//             CloseOutputs();
//         } catch (...) {
//             queue.Abort(std::current_exception());  // the writer's own failure
//         }
//     });
//     try {
//         for (...) queue.ProduceWith(RunBatch, std::move(batch));
//         queue.Finalize();
//     } catch (...) {
//         queue.Abort(std::current_exception());  // wakes the writer and the workers
//     }
//     writer.get();
//     queue.JoinWorkers();  // throws the run's first failure, whoever had it
//
// Both sides are bounded by `maxPending`: the producer blocks while that many jobs wait for a
// worker, and a worker takes no job while that many results wait for the consumer.
//
// Failure. The first failure is recorded once, whoever has it: a job's exception (recorded when
// the consumer reaches its result), an exception thrown by the consumer's continuation, a
// worker's own failure, or one handed to Abort by the producer or by the consumer's thread.
// Recording it wakes every thread: the producer gets it from every later ProduceWith, workers
// stop, the consumer's ConsumeResults returns false, and JoinWorkers throws it once. A thread
// that fails outside the queue's calls must call Abort, or the other side may wait for it for
// ever (the producer for room, the consumer for results); that is the one duty of the caller.
//
// Shutdown. JoinWorkers and the destructor are for after the consumer has stopped; workers then
// run the jobs still waiting without waiting for room for their results. If the queue is
// destroyed while the consumer waits in ConsumeResults, that call returns false and the
// destructor waits for it to return (the consumer must not call again). A failure that was
// neither thrown to a caller nor handed in by Abort is logged at ERROR by the destructor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace Veltra {
namespace Parallel {

namespace internal {

// Throws std::invalid_argument unless numThreads >= 1 and maxPending >= numThreads.
void CheckWorkQueueSize(std::int32_t numThreads, std::int32_t maxPending);
[[noreturn]] void ThrowFinalized();
// The failure recorded by Abort when it is handed no exception.
std::exception_ptr AbortedWithoutFailure();
// Logs, at ERROR, a failure that was recorded but never delivered to the caller.
void LogDroppedFailure(const std::exception_ptr& failure) noexcept;
// Rethrows the failure to start worker 'started' + 1 of 'numThreads'; a thread the system
// could not start (no memory for its stack) becomes a std::runtime_error that says so.
[[noreturn]] void RethrowStartFailure(const std::exception_ptr& failure, std::size_t started,
                                      std::int32_t numThreads);

}  // namespace internal

template <typename T>
class WorkQueue {
  public:
    // Starts numThreads workers. Throws std::invalid_argument when numThreads < 1 or
    // maxPending < numThreads (the queue could never drain).
    WorkQueue(std::int32_t numThreads, std::int32_t maxPending) : maxPending_{maxPending} {
        internal::CheckWorkQueueSize(numThreads, maxPending);
        workers_.reserve(static_cast<std::size_t>(numThreads));
        try {
            for (std::int32_t i = 0; i < numThreads; ++i) {
                workers_.emplace_back([this] { WorkerLoop(); });
            }
        } catch (...) {
            Close();
            for (auto& worker : workers_) {
                worker.join();
            }
            internal::RethrowStartFailure(std::current_exception(), workers_.size(), numThreads);
        }
    }

    // Finalizes, runs the jobs still waiting, joins the workers and waits for a consumer still
    // inside ConsumeResults (which returns false). Never throws: a failure that nobody received
    // is logged at ERROR and dropped.
    ~WorkQueue() {
        try {
            Close();
            JoinStep();
            {
                std::unique_lock lock{mutex_};
                consumerLeft_.wait(lock, [this] { return !consuming_; });
            }
            if (failed_.load() && !delivered_.load()) {
                internal::LogDroppedFailure(exception_);
            }
        } catch (...) {
            // nothing can be reported from here
        }
    }

    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Submits a job calling f(args...) (the arguments are stored in the job and passed as
    // modifiable references); its return value is the job's result. Blocks while maxPending
    // jobs wait. Throws the recorded failure, or std::runtime_error once finalized.
    template <typename F, typename... Args>
    void ProduceWith(F&& f, Args&&... args) {
        if (!accepting_.load()) {
            internal::ThrowFinalized();
        }
        Job job{[fn = std::decay_t<F>(std::forward<F>(f)),
                 stored = std::tuple<std::decay_t<Args>...>(std::forward<Args>(
                     args)...)]() mutable -> T { return std::apply(fn, stored); }};
        if (failed_.load()) {
            ThrowRecordedFailure();
        }
        {
            std::unique_lock lock{mutex_};
            roomForJob_.wait(lock, [this] {
                return failed_.load() || !accepting_.load() ||
                       jobs_.size() < static_cast<std::size_t>(maxPending_);
            });
            if (failed_.load()) {
                lock.unlock();
                ThrowRecordedFailure();
            }
            if (!accepting_.load()) {
                internal::ThrowFinalized();
            }
            jobs_.emplace_back(std::move(job));
            // A worker that cannot take it for want of room for its result is woken again
            // when the consumer makes room.
        }
        jobQueued_.notify_one();
    }

    // Waits for results and hands each, in submission order, to cont. Returns true when more
    // may follow, false at the end of the run, on a failure (a job's exception and one thrown
    // by cont are recorded as the queue's failure) and when the queue is being destroyed.
    // For one consumer thread.
    template <typename Cont>
    bool ConsumeResults(Cont&& cont) {
        bool wasFull = false;
        {
            std::unique_lock lock{mutex_};
            consuming_ = true;
            resultQueued_.wait(lock,
                               [this] { return failed_.load() || closing_ || !results_.empty(); });
            if (failed_.load() || closing_) {
                return LeaveConsume(false);
            }
            taken_.swap(results_);
            // Workers wait for room for results only while results_ is full; otherwise
            // nobody is waiting for what this hand-over frees.
            wasFull = taken_.size() >= static_cast<std::size_t>(maxPending_);
        }
        if (wasFull) {
            jobQueued_.notify_all();
        }
        bool more = true;
        try {
            for (auto& entry : taken_) {
                if (!entry || failed_.load()) {
                    more = false;
                    break;
                }
                cont(entry->get());
            }
        } catch (...) {
            RecordFailure(std::current_exception(), false);
            more = false;
        }
        taken_.clear();
        std::lock_guard lock{mutex_};
        return LeaveConsume(more && !closing_);
    }

    // Ends submission; workers stop once every job submitted before has been taken.
    // Must not race with ProduceWith on another thread. Later calls do nothing.
    void Finalize() {
        std::call_once(finalizeOnce_, [this] {
            {
                std::lock_guard lock{mutex_};
                accepting_.store(false);
                jobs_.emplace_back(std::nullopt);
            }
            jobQueued_.notify_all();
            roomForJob_.notify_all();
        });
    }

    // Records `failure` as the queue's failure unless one is recorded already, and wakes the
    // producer, the workers and the consumer. For the producer's or the consumer thread's own
    // failures; the caller keeps its exception, so an aborted failure is never logged as
    // dropped. Any thread, any time; later calls only wake.
    void Abort(std::exception_ptr failure) noexcept {
        RecordFailure(failure ? std::move(failure) : internal::AbortedWithoutFailure(), true);
    }

    // For after the consumer has stopped: finalizes, lets workers run the jobs still waiting
    // without room for results, waits for every worker to end, then throws the recorded
    // failure if no earlier call threw it.
    void JoinWorkers() {
        Close();
        JoinStep();
        if (failed_.load() && !joinThrown_.exchange(true)) {
            delivered_.store(true);
            std::rethrow_exception(exception_);
        }
    }

  private:
    using Job = std::packaged_task<T()>;

    [[noreturn]] void ThrowRecordedFailure() {
        delivered_.store(true);
        std::rethrow_exception(exception_);
    }

    // Called with mutex_ held. Notifies under the lock: once consuming_ is false, the
    // destructor may free the condition variable.
    bool LeaveConsume(bool more) {
        consuming_ = false;
        consumerLeft_.notify_all();
        return more;
    }

    // Nobody takes results any more: workers run what waits without passing results on, and a
    // waiting consumer returns.
    void Close() {
        {
            std::lock_guard lock{mutex_};
            closing_ = true;
        }
        WakeAll();
    }

    void JoinStep() {
        std::call_once(joinOnce_, [this] {
            Finalize();
            jobQueued_.notify_all();
            for (auto& worker : workers_) {
                if (worker.joinable()) {
                    worker.join();
                }
            }
        });
    }

    void RecordFailure(std::exception_ptr failure, bool fromCaller) noexcept {
        {
            std::lock_guard lock{mutex_};
            if (!exception_) {
                exception_ = std::move(failure);
                if (fromCaller) {
                    delivered_.store(true);
                }
                failed_.store(true);
            }
        }
        WakeAll();
    }

    // A failure or closing concerns every waiting thread.
    void WakeAll() noexcept {
        jobQueued_.notify_all();
        roomForJob_.notify_all();
        resultQueued_.notify_all();
    }

    void WorkerLoop() noexcept {
        try {
            while (!failed_.load()) {
                std::optional<Job> job;
                std::future<T> ownFuture;  // while closing, nobody consumes results
                bool closing = false;
                bool passedResult = false;
                bool moreJobs = false;
                {
                    std::unique_lock lock{mutex_};
                    jobQueued_.wait(lock, [this] {
                        return failed_.load() ||
                               (!jobs_.empty() &&
                                (closing_ ||
                                 results_.size() < static_cast<std::size_t>(maxPending_)));
                    });
                    if (failed_.load()) {
                        return;
                    }
                    closing = closing_;
                    auto& front = jobs_.front();
                    if (front) {
                        if (closing) {
                            ownFuture = front->get_future();
                        } else {
                            results_.emplace_back(front->get_future());
                            passedResult = true;
                        }
                        job = std::move(jobs_.front());
                        jobs_.pop_front();
                    } else if (!closing) {
                        results_.emplace_back(std::nullopt);  // the end marker stays in jobs_
                        passedResult = true;
                    }
                    // The end marker stays, so every worker passes the wake-up on to the next
                    // one and all of them end.
                    moreJobs = !jobs_.empty();
                }
                // One producer and one consumer: each wake-up has one thread to reach.
                if (job) {
                    roomForJob_.notify_one();
                }
                if (passedResult) {
                    resultQueued_.notify_one();
                }
                if (moreJobs) {
                    jobQueued_.notify_one();
                }
                if (!job || failed_.load()) {
                    return;  // end marker, or a failure: an unrun job breaks its promise
                }
                (*job)();
                if (closing) {
                    ownFuture.get();
                }
            }
        } catch (...) {
            RecordFailure(std::current_exception(), false);
        }
    }

    std::vector<std::thread> workers_;

    std::mutex mutex_;
    // Guarded by mutex_: jobs not yet taken, oldest first; an empty entry is the end marker,
    // always last and never removed, so every worker sees it.
    std::deque<std::optional<Job>> jobs_;
    // Guarded by mutex_: futures of taken jobs in submission order; an empty entry is an end
    // marker passed on by a worker.
    std::deque<std::optional<std::future<T>>> results_;
    // Consumer thread only: the results being handed over.
    std::deque<std::optional<std::future<T>>> taken_;
    // Separate conditions per waiting role, so a hand-off wakes only the thread it concerns;
    // every one of them is broadcast on a failure and on closing.
    // The producer waits on it for room in jobs_: signalled when a worker has taken a job,
    // broadcast by Finalize.
    std::condition_variable roomForJob_;
    // The consumer waits on it for entries in results_: signalled when a worker has passed
    // one on.
    std::condition_variable resultQueued_;
    // Workers wait on it for a job they may take: signalled when a job is queued and by a
    // worker leaving more behind; broadcast when the consumer empties a full results_, by
    // Finalize and when joining.
    std::condition_variable jobQueued_;
    // Notified, under mutex_, when the consumer leaves ConsumeResults; the destructor waits on
    // it.
    std::condition_variable consumerLeft_;
    // Written once under mutex_, before failed_ is set; read-only afterwards.
    std::exception_ptr exception_;
    // Guarded by mutex_: set by JoinWorkers and the destructor; workers then run the remaining
    // jobs without passing results on, and the consumer returns false.
    bool closing_ = false;
    // Guarded by mutex_: the consumer is inside ConsumeResults.
    bool consuming_ = false;

    std::once_flag joinOnce_;
    std::once_flag finalizeOnce_;
    const std::int32_t maxPending_;
    std::atomic<bool> failed_{false};
    // The recorded failure was thrown to a caller or handed in by one (Abort).
    std::atomic<bool> delivered_{false};
    // JoinWorkers has thrown the recorded failure.
    std::atomic<bool> joinThrown_{false};
    std::atomic<bool> accepting_{true};
};

}  // namespace Parallel
}  // namespace Veltra
