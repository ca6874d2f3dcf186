#include "pass/DemuxPass.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include <pthread.h>

#include <marnel/logging/Logging.h>
#include <marnel/parallel/WorkQueue.h>

#include "pass/Interrupts.h"
#include "score/DemuxContext.h"
#include "score/Summary.h"
#include "score/TaskResult.h"
#include "settings/PlexoSettings.h"
#include "status/ProgressReporter.h"

namespace Veltra::Plexo {
namespace {

using ResultQueue = Parallel::WorkQueue<BatchResults>;

// Names the calling thread for profilers and thread listings ("plexo-work"); at most 15 bytes.
void NameThread(const char* name) noexcept {
    pthread_setname_np(pthread_self(), name);
}

// Runs the progress reporter for as long as it lives. Its pauses end early when it is stopped,
// so that the end of a pass waits for no pause.
class ProgressThread {
  public:
    ProgressThread(const PlexoSettings& settings, int32_t total,
                   const std::atomic<int64_t>& processed)
        : thread_{[this, &settings, total, &processed] {
              NameThread("plexo-progress");
              ProgressClock clock = ProgressClock::Steady();
              clock.Pause = [this](const int64_t nanoseconds) {
                  std::unique_lock lock{mutex_};
                  stop_.wait_for(lock, std::chrono::nanoseconds{nanoseconds},
                                 [this] { return !running_.load(); });
              };
              ProgressReporter(settings, total, running_, processed, clock);
          }} {}
    ~ProgressThread() { Stop(); }
    ProgressThread(const ProgressThread&) = delete;
    ProgressThread& operator=(const ProgressThread&) = delete;

    void Stop() {
        {
            std::lock_guard lock{mutex_};
            running_.store(false);
        }
        stop_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable stop_;
    std::atomic<bool> running_{true};  // written by the writer thread, read by the reporter
    std::thread thread_;
};

// What the producer and the writer thread share besides the queue.
struct PassControl {
    // Set by the producer, before it finalizes the queue, once every batch is dispatched.
    std::atomic<bool> inputComplete{false};
    // Written by the producer before inputComplete; read by the writer after the end marker.
    std::atomic<std::size_t> dispatched{0};
    // Set by the writer thread when it fails outside the queue's calls (its end phase); the
    // producer stops reading when it sees it.
    std::atomic<bool> abort{false};
    // Guarded by mutex: the writer's own failure, read by the producer after the writer ended.
    std::mutex mutex;
    std::exception_ptr writerFailure;
};

void WriterThread(const PlexoSettings& settings, ResultQueue& queue, IPassOutput& output,
                  BatchResultsPool& pool, int32_t inputZmws, std::atomic<int64_t>& processed,
                  PassControl& control) noexcept {
    NameThread("plexo-write");
    try {
        std::size_t consumed = 0;
        {
            ProgressThread progress{settings, inputZmws, processed};
            // A throw of WriteBatch is recorded by the queue as the pass's failure: the
            // producer receives it from its next dispatch or when it joins the workers.
            while (queue.ConsumeResults([&](BatchResults&& batch) {
                ++consumed;
                processed += static_cast<int64_t>(batch.results.size());
                output.WriteBatch(batch);
                pool.Give(std::move(batch));
            })) {
            }
            progress.Stop();
        }
        // Only a pass whose every dispatched batch was written is complete; otherwise the
        // outputs are abandoned by the producer, never finished.
        if (control.inputComplete.load() && consumed == control.dispatched.load()) {
            output.Finish();
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        {
            std::lock_guard lock{control.mutex};
            control.writerFailure = failure;
        }
        control.abort.store(true);
        queue.Abort(failure);  // a producer waiting for room must see it too
    }
}

// Applies the producer's rules to one group; returns false when reading is to stop.
class Producer {
  public:
    Producer(const PlexoSettings& settings, const DemuxContext& context, Summary& summary,
             const IPassOutput& output, BatchResultsPool& pool, ResultQueue& queue,
             PassControl& control)
        : settings_{settings},
          context_{context},
          summary_{summary},
          output_{output},
          pool_{pool},
          queue_{queue},
          control_{control} {}

    bool Add(ZmwGroup& group) {
        ThrowIfInterrupted();
        ++summary_.Input;
        if (group.empty()) {
            MARNEL_LOG_ERROR << "Internal error: Empty ZMW, skipping";
            return true;
        }
        const BAM::BamRecord& first = group.front();
        if (first.HasNumPasses() && settings_.MinPasses > first.NumPasses()) {
            ++summary_.BelowMinPasses;
            return true;
        }
        if (first.HasReadAccuracy() &&
            settings_.MinAccuracy > static_cast<double>(static_cast<float>(first.ReadAccuracy()))) {
            return true;
        }
        bool split = context_.Params.PerRead;
        for (std::size_t i = 0; !split && i < group.size(); ++i) {
            split = IsByStrandRead(group[i]);
        }
        if (split) {
            SplitZmwPerRecord(group, batch_, groupCounter_, summary_.Input);
        } else {
            batch_.push_back(std::move(group));
            ++groupCounter_;
        }
        if (static_cast<int32_t>(batch_.size()) >= settings_.Chunks) {
            Dispatch();
        }
        if (settings_.Peek > 0 && groupCounter_ >= settings_.Peek) {
            return false;
        }
        if (control_.abort.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
            return false;
        }
        return true;
    }

    // Dispatches what is left unless the writer has failed, then ends submission.
    void Finish() {
        if (!batch_.empty() && !control_.abort.load()) {
            Dispatch();
        }
        control_.dispatched.store(dispatched_);
        control_.inputComplete.store(!control_.abort.load());
        queue_.Finalize();
    }

  private:
    void Dispatch() {
        queue_.ProduceWith(
            [&context = context_, &summary = summary_, &output = output_,
             &pool = pool_](Batch& batch) {
                thread_local const bool named = [] {
                    NameThread("plexo-work");
                    return true;
                }();
                static_cast<void>(named);
                BatchResults results = pool.Take();
                ProcessBatch(context, summary, batch, results.results);
                output.Prepare(results);
                return results;
            },
            std::move(batch_));
        ++dispatched_;
        batch_ = Batch{};
    }

    const PlexoSettings& settings_;
    const DemuxContext& context_;
    Summary& summary_;
    const IPassOutput& output_;
    BatchResultsPool& pool_;
    ResultQueue& queue_;
    PassControl& control_;
    Batch batch_;
    int64_t groupCounter_ = 0;
    std::size_t dispatched_ = 0;
};

}  // namespace

void RunPass(const PlexoSettings& settings, const DemuxContext& context, Summary& summary,
             IZmwGroupSource& source, IPassOutput& output, int32_t inputZmws,
             std::atomic<int64_t>& processed) {
    std::exception_ptr failure;
    try {
        PassControl control;
        // Outlives the queue, whose jobs take from it.
        BatchResultsPool pool;
        ResultQueue queue{settings.NumThreads, 2 * settings.NumThreads};
        // A signal wakes whoever waits on the queue; the pass then fails as on any failure.
        const InterruptHook interrupt{[&queue] { queue.Abort(InterruptFailure()); }};
        std::future<void> writer;
        try {
            writer = std::async(std::launch::async, [&] {
                WriterThread(settings, queue, output, pool, inputZmws, processed, control);
            });
            Producer producer{settings, context, summary, output, pool, queue, control};
            ZmwGroup group;
            while (source.NextGroup(group) && producer.Add(group)) {
                group.clear();
            }
            producer.Finish();
        } catch (...) {
            failure = std::current_exception();
            queue.Abort(failure);  // wakes the writer and the workers
        }
        if (writer.valid()) {
            writer.wait();
        }
        try {
            queue.JoinWorkers();  // throws the queue's first failure, once
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
        if (!failure && control.abort.load()) {
            std::lock_guard lock{control.mutex};
            failure = control.writerFailure;
        }
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        output.Abandon();
        std::rethrow_exception(failure);
    }
}

}  // namespace Veltra::Plexo
