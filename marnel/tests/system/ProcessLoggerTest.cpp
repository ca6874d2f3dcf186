#include <marnel/system/ProcessLogger.h>

#include <marnel/logging/Logging.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

using namespace Veltra;
using namespace Veltra::System;
using Logging::LogLevel;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

namespace {

// Generous bound on waiting for a line the snapshot task is about to log; only a hang
// reaches it.
constexpr auto kLineWaitBound = std::chrono::seconds{30};
// Stop and Shutdown must not wait for the next scheduled sample, an hour away: a generous bound
// that only such a wait (or a hang) exceeds, even on a loaded machine under sanitizers.
constexpr auto kPromptBound = std::chrono::seconds{60};
constexpr int32_t kLongInterval = 3'600'000;

const std::string kLegendLine = "ProcessLogger | Snapshot : (Legend) % CPU / Threads / ResMem GiB";
const std::string kSnapshotLine =
    R"(operator\(\) \| Snapshot : [0-9]+\.[0-9]% / [0-9]+T / [0-9]+\.[0-9]G)";

bool IsSnapshotLine(const std::string& line) {
    return ::testing::Value(line, MatchesRegex(kSnapshotLine));
}

// A stream buffer that collects complete lines and lets a test wait for them while the
// logger's writer thread writes.
class LineSink : public std::streambuf {
  public:
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> lock{mutex_};
        return lines_;
    }

    // Waits (bounded) until `count` snapshot lines have arrived.
    bool WaitForSnapshots(std::size_t count) {
        std::unique_lock<std::mutex> lock{mutex_};
        return grew_.wait_for(lock, kLineWaitBound, [&] {
            std::size_t matching = 0;
            for (const auto& line : lines_) {
                matching += IsSnapshotLine(line) ? 1U : 0U;
            }
            return matching >= count;
        });
    }

  protected:
    int_type overflow(int_type ch) override {
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            const char c = traits_type::to_char_type(ch);
            Append(&c, 1);
        }
        return traits_type::not_eof(ch);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        Append(text, static_cast<std::size_t>(count));
        return count;
    }

  private:
    void Append(const char* text, std::size_t count) {
        std::lock_guard<std::mutex> lock{mutex_};
        for (std::size_t i = 0; i < count; ++i) {
            if (text[i] == '\n') {
                lines_.push_back(partial_);
                partial_.clear();
            } else {
                partial_ += text[i];
            }
        }
        grew_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable grew_;    // notified whenever text arrives
    std::string partial_;             // guarded by mutex_
    std::vector<std::string> lines_;  // guarded by mutex_
};

// Installs a logger that writes "<function> | <text>" lines into a LineSink as the
// current logger, and puts the previous one back.
class CapturedLog {
  public:
    explicit CapturedLog(LogLevel level) : previous_{Logging::CurrentLogger()} {
        Logging::LoggerConfig config{level};
        config.prefix = "";
        config.delimiter = " | ";
        config.fields = static_cast<uint32_t>(Logging::LogField::FUNCTION);
        logger_.emplace(stream_, config);
        Logging::CurrentLogger(&*logger_);
    }
    ~CapturedLog() { Close(); }

    LineSink& Sink() { return sink_; }

    // Writes out every queued line and returns all lines.
    std::vector<std::string> Close() {
        if (logger_) {
            Logging::CurrentLogger(previous_);
            logger_.reset();
        }
        return sink_.Lines();
    }

  private:
    LineSink sink_;
    std::ostream stream_{&sink_};
    Logging::Logger* previous_;
    std::optional<Logging::Logger> logger_;
};

std::vector<std::string> LinesOf(const std::vector<std::string>& lines, const std::string& start) {
    std::vector<std::string> found;
    for (const auto& line : lines) {
        if (line.rfind(start, 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

void ExpectSummary(const std::vector<std::string>& summary, int exitCode) {
    const std::string duration = "([0-9]+(d|h|m|s|ms|us|ns) )+";
    ASSERT_EQ(summary.size(), 4u);
    EXPECT_THAT(summary[0], MatchesRegex("Shutdown \\| Run Time : " + duration));
    EXPECT_THAT(summary[1], MatchesRegex("Shutdown \\| CPU Time : " + duration));
    EXPECT_THAT(summary[2], MatchesRegex("Shutdown \\| Peak RSS : [0-9]+\\.[0-9]{3} GB"));
    EXPECT_EQ(summary[3], "Shutdown | Exit code : " + std::to_string(exitCode));
}

// Calls Shutdown on another thread; false when it did not return within kPromptBound.
bool ShutsDownPromptly(ProcessLogger& processLogger, int32_t exitCode) {
    auto done = std::async(std::launch::async, [&] { processLogger.Shutdown(exitCode); });
    if (done.wait_for(kPromptBound) != std::future_status::ready) {
        return false;
    }
    done.get();
    return true;
}

TEST(ProcessLogLevel, FromString) {
    EXPECT_EQ(ProcessLogLevelFromString("NONE"), ProcessLogLevel::NONE);
    EXPECT_EQ(ProcessLogLevelFromString("EXIT_ONLY"), ProcessLogLevel::EXIT_ONLY);
    EXPECT_EQ(ProcessLogLevelFromString("FULL"), ProcessLogLevel::FULL);
    for (const std::string text : {"full", "Full", "FULL ", "EXIT-ONLY", "", "2"}) {
        try {
            ProcessLogLevelFromString(text);
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), "[marnel] logging ERROR: invalid process log level '" + text + "'");
        }
    }
}

TEST(ProcessLogger, ExitOnlyLogsTheSummaryOnce) {
    CapturedLog log{LogLevel::INFO};
    {
        ProcessLogger processLogger{ProcessLogLevel::EXIT_ONLY, kLongInterval};
        processLogger.Stop();
        processLogger.Shutdown(3);
        processLogger.Shutdown(4);
    }
    const auto lines = log.Close();
    ExpectSummary(lines, 3);
}

TEST(ProcessLogger, DestructionWithoutShutdownReportsExitCodeOne) {
    for (const auto level : {ProcessLogLevel::EXIT_ONLY, ProcessLogLevel::FULL}) {
        SCOPED_TRACE(static_cast<int>(level));
        CapturedLog log{LogLevel::INFO};
        { ProcessLogger processLogger{level, kLongInterval}; }
        ExpectSummary(LinesOf(log.Close(), "Shutdown |"), 1);
    }
}

TEST(ProcessLogger, NothingIsLoggedForLevelNoneOrBelowInfo) {
    struct Case {
        ProcessLogLevel level;
        LogLevel loggerLevel;
    };
    for (const auto& c : {Case{ProcessLogLevel::NONE, LogLevel::TRACE},
                          Case{ProcessLogLevel::EXIT_ONLY, LogLevel::WARN},
                          Case{ProcessLogLevel::FULL, LogLevel::WARN}}) {
        SCOPED_TRACE(static_cast<int>(c.level));
        CapturedLog log{c.loggerLevel};
        {
            ProcessLogger processLogger{c.level, 1};
            EXPECT_TRUE(ShutsDownPromptly(processLogger, 0));
            processLogger.Shutdown(0);
        }
        EXPECT_THAT(log.Close(), ElementsAre());
    }
}

TEST(ProcessLogger, FullLogsLegendSnapshotsAndSummary) {
    // Shutdown must end the wait for the next sample at once, with or without Stop.
    for (const bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "Stop, then Shutdown" : "Shutdown alone");
        CapturedLog log{LogLevel::INFO};
        {
            ProcessLogger processLogger{ProcessLogLevel::FULL, kLongInterval};
            ASSERT_TRUE(log.Sink().WaitForSnapshots(1));
            if (stopFirst) {
                processLogger.Stop();
            }
            EXPECT_TRUE(ShutsDownPromptly(processLogger, 0));
        }
        const auto lines = log.Close();
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines.front(), kLegendLine);
        EXPECT_THAT(lines[1], MatchesRegex(kSnapshotLine));
        // the main thread and the snapshot task at least
        const std::size_t threads = lines[1].find("% / ");
        ASSERT_NE(threads, std::string::npos);
        EXPECT_GE(std::stoi(lines[1].substr(threads + 4)), 2);
        const std::vector<std::string> summary(lines.end() - 4, lines.end());
        ExpectSummary(summary, 0);
        for (auto line = lines.begin() + 1; line != lines.end() - 4; ++line) {
            EXPECT_THAT(*line, MatchesRegex(kSnapshotLine));
        }
    }
}

// The cadence: three snapshots arrive well within the bound (so the interval is not taken for a
// longer unit), and never more than one per interval of the measured run time (a sample that
// came late does not bring a burst of catching-up ones beyond that).
TEST(ProcessLogger, FullLogsOneSnapshotPerInterval) {
    constexpr int32_t kIntervalMs = 20;
    CapturedLog log{LogLevel::INFO};
    const auto start = std::chrono::steady_clock::now();
    {
        ProcessLogger processLogger{ProcessLogLevel::FULL, kIntervalMs};
        ASSERT_TRUE(log.Sink().WaitForSnapshots(3));
        processLogger.Stop();
        processLogger.Shutdown(5);
    }
    const auto ranMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    const auto lines = log.Close();
    std::size_t snapshots = 0;
    for (const auto& line : lines) {
        snapshots += IsSnapshotLine(line) ? 1U : 0U;
    }
    EXPECT_GE(snapshots, 3u);
    EXPECT_LE(snapshots, static_cast<std::size_t>(ranMs / kIntervalMs) + 1)
        << "in " << ranMs << " ms";
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines.front(), kLegendLine);
    for (auto line = lines.begin() + 1; line != lines.end() - 4; ++line) {
        EXPECT_THAT(*line, MatchesRegex(kSnapshotLine));
    }
    ExpectSummary({lines.end() - 4, lines.end()}, 5);
}

}  // namespace
