#include <marnel/parallel/WorkQueue.h>

#include <marnel/logging/Logging.h>

#include <gtest/gtest.h>
#include <support/CapturedLog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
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
        for (std::size_t i = 0; i < results.size(); ++i) {
            ASSERT_TRUE(results[i]);
            EXPECT_EQ(*results[i], static_cast<int>(i));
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
            ASSERT_EQ(i, next[static_cast<std::size_t>(p)]++) << "producer " << p;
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
        bool consuming = false;
        // Until somebody consumes, no worker may start more than kBound jobs and the producer
        // may not get more than kBound further ones in: checked at every step of either.
        auto producer = std::async(std::launch::async, [&] {
            for (int i = 0; i < kJobs; ++i) {
                queue.ProduceWith(
                    [&](int value) {
                        monitor.Update([&] {
                            ++started;
                            if (!consuming) {
                                EXPECT_LE(started, kBound) << "a worker ignored the bound";
                            }
                        });
                        return value;
                    },
                    i);
                monitor.Update([&] {
                    ++submitted;
                    if (!consuming) {
                        EXPECT_LE(submitted, 2 * kBound) << "the producer ignored the bound";
                    }
                });
            }
            queue.Finalize();
        });

        // Nobody consumes: the run stalls exactly at the bounds, so both are reached.
        monitor.WaitFor([&] { return started == kBound && submitted == 2 * kBound; });
        monitor.Update([&] { consuming = true; });

        std::vector<int> results;
        while (queue.ConsumeResults([&results](int v) { results.push_back(v); })) {
        }
        producer.get();
        queue.JoinWorkers();
        ASSERT_EQ(results.size(), static_cast<std::size_t>(kJobs));
        for (std::size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i], static_cast<int>(i));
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
        std::iota(expected.begin(), expected.end(), 0);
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
                         [](const auto& paramInfo) {
                             return paramInfo.param ? std::string{"Job"}
                                                    : std::string{"Continuation"};
                         });

namespace {

// Bare "LEVEL message" lines logged at INFO and above while it lives.
class CapturedLog : public Veltra::TestSupport::CapturedLog {
  public:
    CapturedLog()
        : Veltra::TestSupport::CapturedLog{
              Bare(Veltra::Logging::LogLevel::INFO, Veltra::Logging::LogField::LOG_LEVEL, " ")} {}
};

enum class Failing { Producer, Job, Consumer, Writer };

struct ExampleRun {
    std::vector<int> results;               // what the writer was handed, in order
    std::vector<std::string> joinFailures;  // what two JoinWorkers calls threw
};

// The run laid out in the header's example, failing at the value kFailing on one side. Many more
// jobs than the bounds hold, so a failure that did not wake everyone would leave a thread
// waiting.
ExampleRun RunExample(Failing where) {
    constexpr int kJobs = 1000;
    ExampleRun run;
    WorkQueue<int> queue{3, 6};
    auto writer = std::async(std::launch::async, [&] {
        try {
            bool sawFailing = false;
            while (queue.ConsumeResults([&](int&& v) {
                if (where == Failing::Consumer && v == kFailing) {
                    throw std::runtime_error{"boom"};
                }
                sawFailing = sawFailing || v == kFailing;
                run.results.push_back(v);
            })) {
                if (where == Failing::Writer && sawFailing) {
                    throw std::runtime_error{"boom"};
                }
            }
        } catch (...) {
            queue.Abort(std::current_exception());
        }
    });
    try {
        for (int i = 0; i < kJobs; ++i) {
            if (where == Failing::Producer && i == kFailing) {
                throw std::runtime_error{"boom"};
            }
            queue.ProduceWith(
                [where](int v) {
                    if (where == Failing::Job && v == kFailing) {
                        throw std::runtime_error{"boom"};
                    }
                    return v;
                },
                i);
        }
        queue.Finalize();
    } catch (...) {
        queue.Abort(std::current_exception());
    }
    writer.get();
    for (int call = 0; call < 2; ++call) {
        try {
            queue.JoinWorkers();
        } catch (const std::exception& e) {
            run.joinFailures.emplace_back(e.what());
        }
    }
    return run;
}

}  // namespace

class WorkQueueExample : public ::testing::TestWithParam<Failing> {};

// Whichever side fails, every thread ends, the writer gets an unbroken prefix of the results,
// JoinWorkers throws the failure exactly once, and nothing is logged as dropped.
TEST_P(WorkQueueExample, AnySideFailingEndsTheRunWithTheFailureOnce) {
    const Failing where = GetParam();
    CapturedLog log;
    ExampleRun run;
    WithinDeadline([&] { run = RunExample(where); });

    EXPECT_EQ(run.joinFailures, std::vector<std::string>{"boom"});
    for (std::size_t i = 0; i < run.results.size(); ++i) {
        ASSERT_EQ(run.results[i], static_cast<int>(i));
    }
    switch (where) {
        case Failing::Job:
        case Failing::Consumer:
            EXPECT_EQ(run.results.size(), static_cast<std::size_t>(kFailing));
            break;
        case Failing::Producer:
            EXPECT_LE(run.results.size(), static_cast<std::size_t>(kFailing));
            break;
        case Failing::Writer:
            EXPECT_GT(run.results.size(), static_cast<std::size_t>(kFailing));
            break;
    }
    EXPECT_EQ(log.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(Side, WorkQueueExample,
                         ::testing::Values(Failing::Producer, Failing::Job, Failing::Consumer,
                                           Failing::Writer),
                         [](const auto& paramInfo) {
                             switch (paramInfo.param) {
                                 case Failing::Producer:
                                     return std::string{"Producer"};
                                 case Failing::Job:
                                     return std::string{"Job"};
                                 case Failing::Consumer:
                                     return std::string{"Consumer"};
                                 case Failing::Writer:
                                     return std::string{"Writer"};
                             }
                             return std::string{};
                         });

TEST(WorkQueue, AbortWithoutAFailureStillEndsTheRun) {
    WithinDeadline([] {
        WorkQueue<int> queue{2, 4};
        std::vector<int> results;
        auto consumer = StartConsumer(queue, results);
        queue.ProduceWith([] { return 1; });
        queue.Abort(nullptr);
        consumer.get();
        try {
            queue.JoinWorkers();
            ADD_FAILURE() << "JoinWorkers did not throw";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string{e.what()},
                      "[marnel] work queue ERROR: run aborted without a failure");
        }
    });
}

TEST(WorkQueue, DestructorNeverThrowsNorLogsAFailureTheProducerGot) {
    CapturedLog log;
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
    EXPECT_EQ(log.Text(), "");
}

// Destroyed mid-run, without Finalize, while the consumer is inside ConsumeResults: the
// destructor runs the waiting jobs, the consumer's call returns false, and a job failure that
// nobody received is logged once.
TEST(WorkQueue, DestructionMidRunWakesTheConsumerAndLogsAFailureNobodyGot) {
    CapturedLog log;
    WithinDeadline([] {
        Monitor monitor;
        bool consumerHolds = false;
        bool lastJobRan = false;
        std::vector<int> results;
        std::vector<bool> returned;
        auto queue = std::make_unique<WorkQueue<int>>(1, 1);
        auto consumer = std::async(std::launch::async, [&] {
            // Holds the first result until the last job has run: with one slot for results,
            // the worker can only take that job once the destructor has stopped passing
            // results on.
            auto& q = *queue;
            returned.push_back(q.ConsumeResults([&](int v) {
                results.push_back(v);
                monitor.Update([&] { consumerHolds = true; });
                monitor.WaitFor([&] { return lastJobRan; });
            }));
        });
        queue->ProduceWith([] { return 0; });
        monitor.WaitFor([&] { return consumerHolds; });
        queue->ProduceWith([] { return 1; });
        queue->ProduceWith([&]() -> int {
            monitor.Update([&] { lastJobRan = true; });
            throw std::runtime_error{"boom"};
        });
        queue.reset();
        consumer.get();
        EXPECT_EQ(results, std::vector<int>{0});
        EXPECT_EQ(returned, std::vector<bool>{false});
    });
    EXPECT_EQ(log.Text(), "ERROR WorkQueue error: dropping undelivered failure: boom\n");
}

// A writer that stopped early, without a failure, leaves results unread: the workers must not
// wait for room for more, neither in JoinWorkers nor in the destructor.
TEST(WorkQueue, EndingWithoutConsumerRunsEveryJobAndReturns) {
    for (const bool join : {true, false}) {
        std::atomic<int> ran{0};
        WithinDeadline([&] {
            // Two jobs taken (their results wait, unread) and two waiting: a worker could only
            // take these if someone consumed.
            WorkQueue<int> queue{1, 2};
            for (int i = 0; i < 4; ++i) {
                queue.ProduceWith([&ran] { return ++ran; });
            }
            if (join) {
                queue.Finalize();
                queue.JoinWorkers();
            }
        });
        EXPECT_EQ(ran.load(), 4) << (join ? "JoinWorkers" : "destructor");
    }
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
