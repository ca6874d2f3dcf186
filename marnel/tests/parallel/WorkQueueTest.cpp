#include <marnel/parallel/WorkQueue.h>

#include <marnel/logging/Logging.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Veltra::Parallel::WorkQueue;

namespace {

constexpr auto kDeadline = std::chrono::seconds{60};
constexpr int kFailing = 37;  // the value whose job or handling fails
const std::string kFinalized = "WorkQueue error: Cannot dispatch jobs to finalized work queue!";

// Runs f on its own thread; aborts the process if it does not finish in time, so a hang fails
// the test instead of stalling the suite.
template <typename F>
void WithinDeadline(F&& f) {
    auto done = std::async(std::launch::async, std::forward<F>(f));
    if (done.wait_for(kDeadline) != std::future_status::ready) {
        std::cerr << "work queue test did not finish in time: hang\n";
        std::abort();
    }
    done.get();
}

// Blocks until `predicate` holds, checking after every Notify.
class Monitor {
  public:
    template <typename P>
    void WaitFor(P predicate) {
        std::unique_lock lock{mutex_};
        cv_.wait(lock, predicate);
    }
    template <typename F>
    void Update(F f) {
        {
            std::lock_guard lock{mutex_};
            f();
        }
        cv_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
};

// Consumes every result into `out` on its own thread until ConsumeResults returns false.
template <typename T>
std::future<void> StartConsumer(WorkQueue<T>& queue, std::vector<T>& out) {
    return std::async(std::launch::async, [&queue, &out] {
        while (queue.ConsumeResults([&out](T&& value) { out.push_back(std::move(value)); })) {
        }
    });
}

}  // namespace

class WorkQueueOrder : public ::testing::TestWithParam<int> {};

TEST_P(WorkQueueOrder, ResultsComeBackInSubmissionOrder) {
    const int numThreads = GetParam();
    constexpr int kJobs = 400;
    WithinDeadline([&] {
        WorkQueue<std::unique_ptr<int>> queue{numThreads, 2 * numThreads};
        std::vector<std::unique_ptr<int>> results;
        auto consumer = StartConsumer(queue, results);
        std::mt19937 random{12345};
        std::uniform_int_distribution<int> micros{0, 300};
        for (int i = 0; i < kJobs; ++i) {
            // Move-only argument and result; later jobs often finish first.
            queue.ProduceWith(
                [](std::unique_ptr<int>& value, int delay) {
                    std::this_thread::sleep_for(std::chrono::microseconds{delay});
                    return std::move(value);
                },
                std::make_unique<int>(i), micros(random));
        }
        queue.Finalize();
        consumer.get();
        queue.JoinWorkers();
        ASSERT_EQ(results.size(), static_cast<std::size_t>(kJobs));
        for (int i = 0; i < kJobs; ++i) {
            ASSERT_TRUE(results[i]);
            EXPECT_EQ(*results[i], i);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Threads, WorkQueueOrder, ::testing::Values(1, 3, 8));

TEST(WorkQueue, SeveralProducersKeepEachOnesOrder) {
    constexpr int kProducers = 4;
    constexpr int kJobs = 300;
    WithinDeadline([&] {
        WorkQueue<std::pair<int, int>> queue{4, 8};
        std::vector<std::pair<int, int>> results;
        auto consumer = StartConsumer(queue, results);
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([&queue, p] {
                for (int i = 0; i < kJobs; ++i) {
                    queue.ProduceWith([](int a, int b) { return std::make_pair(a, b); }, p, i);
                }
            });
        }
        for (auto& producer : producers) {
            producer.join();
        }
        queue.Finalize();
        consumer.get();
        queue.JoinWorkers();
        ASSERT_EQ(results.size(), static_cast<std::size_t>(kProducers * kJobs));
        std::vector<int> next(kProducers, 0);
        for (const auto& [p, i] : results) {
            ASSERT_EQ(i, next[p]++) << "producer " << p;
        }
    });
}

TEST(WorkQueue, FinalizeRightAwayEndsTheRunAndRefusesJobs) {
    WithinDeadline([] {
        WorkQueue<int> queue{4, 8};
        queue.Finalize();
        queue.Finalize();
        EXPECT_FALSE(queue.ConsumeResults([](int) { ADD_FAILURE() << "no result expected"; }));

        auto argument = std::make_unique<int>(5);
        try {
            queue.ProduceWith([](std::unique_ptr<int>& v) { return *v; }, std::move(argument));
            ADD_FAILURE() << "accepted a job after Finalize";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string{e.what()}, kFinalized);
        }
        EXPECT_TRUE(argument) << "a refused job must leave its arguments with the caller";
        queue.JoinWorkers();
        queue.JoinWorkers();
    });
}

TEST(WorkQueue, BackPressureBoundsTakenAndWaitingJobs) {
    constexpr int kThreads = 2;
    constexpr int kBound = 2 * kThreads;
    constexpr int kJobs = 50;
    WithinDeadline([&] {
        WorkQueue<int> queue{kThreads, kBound};
        Monitor monitor;
        int started = 0;
        int submitted = 0;
        auto producer = std::async(std::launch::async, [&] {
            for (int i = 0; i < kJobs; ++i) {
                queue.ProduceWith(
                    [&monitor, &started](int value) {
                        monitor.Update([&] { ++started; });
                        return value;
                    },
                    i);
                monitor.Update([&] { ++submitted; });
            }
            queue.Finalize();
        });

        // Nobody consumes: the workers stop after kBound taken jobs, the producer after kBound
        // more waiting ones.
        monitor.WaitFor([&] { return started >= kBound && submitted >= 2 * kBound; });
        std::this_thread::sleep_for(std::chrono::milliseconds{50});
        monitor.WaitFor([&] {
            EXPECT_EQ(started, kBound);
            EXPECT_EQ(submitted, 2 * kBound);
            return true;
        });

        std::vector<int> results;
        while (queue.ConsumeResults([&results](int v) { results.push_back(v); })) {
        }
        producer.get();
        queue.JoinWorkers();
        ASSERT_EQ(results.size(), static_cast<std::size_t>(kJobs));
        for (int i = 0; i < kJobs; ++i) {
            EXPECT_EQ(results[i], i);
        }
    });
}

class WorkQueueFailure : public ::testing::TestWithParam<bool> {};

// The first failure, from a job or from the consumer's continuation, reaches the producer,
// stops the consumer at the failing result and is thrown once by JoinWorkers.
TEST_P(WorkQueueFailure, ReachesProducerConsumerAndJoinOnce) {
    const bool jobThrows = GetParam();
    WithinDeadline([&] {
        WorkQueue<int> queue{3, 6};
        std::vector<int> results;
        auto consumer = std::async(std::launch::async, [&] {
            while (true) {
                const bool more = queue.ConsumeResults([&](int v) {
                    if (!jobThrows && v == kFailing) {
                        throw std::runtime_error{"boom"};
                    }
                    results.push_back(v);
                });
                if (!more) {
                    break;
                }
            }
            // Once failed, the queue keeps reporting the end.
            EXPECT_FALSE(queue.ConsumeResults([](int) { ADD_FAILURE() << "value after failure"; }));
        });

        int producerFailures = 0;
        for (int i = 0; i < 100000; ++i) {
            try {
                queue.ProduceWith(
                    [jobThrows](int v) {
                        if (jobThrows && v == kFailing) {
                            throw std::runtime_error{"boom"};
                        }
                        return v;
                    },
                    i);
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string{e.what()}, "boom");
                ++producerFailures;
                break;
            }
        }
        EXPECT_EQ(producerFailures, 1);
        // The failure stays recorded: every later submission throws it too.
        EXPECT_THROW(queue.ProduceWith([](int v) { return v; }, 0), std::runtime_error);
        consumer.get();

        std::vector<int> expected(kFailing);
        for (int i = 0; i < kFailing; ++i) {
            expected[i] = i;
        }
        EXPECT_EQ(results, expected);

        try {
            queue.JoinWorkers();
            ADD_FAILURE() << "JoinWorkers did not throw the failure";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string{e.what()}, "boom");
        }
        EXPECT_NO_THROW(queue.JoinWorkers());
    });
}

INSTANTIATE_TEST_SUITE_P(Source, WorkQueueFailure, ::testing::Values(true, false),
                         [](const auto& info) {
                             return info.param ? std::string{"Job"} : std::string{"Continuation"};
                         });

TEST(WorkQueue, DestructorNeverThrowsAndLogsAnUndeliveredFailure) {
    using namespace Veltra::Logging;
    Logger* previous = CurrentLogger();
    std::ostringstream log;
    {
        LoggerConfig config{LogLevel::INFO};
        config.prefix.clear();
        config.fields = static_cast<std::uint32_t>(LogField::LOG_LEVEL);
        config.delimiter = " ";
        Logger logger{log, config};
        CurrentLogger(&logger);
        WithinDeadline([] {
            // The queue is destroyed while the failure thrown by ProduceWith propagates.
            try {
                WorkQueue<int> queue{2, 4};
                std::vector<int> results;
                auto consumer = StartConsumer(queue, results);
                queue.ProduceWith([]() -> int { throw std::runtime_error{"boom"}; });
                consumer.get();
                queue.ProduceWith([] { return 1; });
                ADD_FAILURE() << "the failure did not reach the producer";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string{e.what()}, "boom");
            }
        });
        CurrentLogger(previous);
    }
    EXPECT_EQ(log.str(), "ERROR WorkQueue error: dropping undelivered failure: boom\n");
}

TEST(WorkQueue, DestructionWithoutConsumerRunsEveryJobAndReturns) {
    std::atomic<int> ran{0};
    WithinDeadline([&] {
        // One job taken (its result waits, unread) and one waiting: a worker could only take
        // the second if someone consumed; the destructor must still finish.
        WorkQueue<int> queue{1, 1};
        for (int i = 0; i < 2; ++i) {
            queue.ProduceWith([&ran] { return ++ran; });
        }
    });
    EXPECT_EQ(ran.load(), 2);
}

TEST(WorkQueue, RefusesSizesThatCouldNeverDrain) {
    struct Case {
        int threads;
        int maxPending;
        std::string message;
    };
    const std::vector<Case> cases = {
        {0, 4, "[marnel] work queue ERROR: number of threads must be at least 1, got 0"},
        {-3, 4, "[marnel] work queue ERROR: number of threads must be at least 1, got -3"},
        {4, 3,
         "[marnel] work queue ERROR: maximum of pending jobs (3) must be at least the number of "
         "threads (4)"},
    };
    for (const auto& c : cases) {
        try {
            WorkQueue<int> queue{c.threads, c.maxPending};
            ADD_FAILURE() << c.threads << " threads, " << c.maxPending << " pending accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string{e.what()}, c.message);
        }
    }
}
