/*
 * Checks the logging library: which logger the logging macros reach, how default and current
 * loggers are replaced, and how levels are parsed and named. Also covers the fields of a written
 * line, UTC timestamps, output to several files from many threads, fallbacks when files cannot be
 * opened, and shutdown. A Logger writes lines after they are handed over, so tests read its output
 * only once it has been destroyed. The current and default loggers are process-wide, so tests that
 * change them restore them through CurrentLoggerGuard, or by storing the default before their own
 * logger dies. WithinDeadline turns a hang into an abort, and CerrCapture collects what goes to
 * standard error.
 */
#include <marnel/logging/Logging.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <support/TestSupport.h>

using namespace Veltra::Logging;

namespace {

namespace fs = std::filesystem;
using Veltra::TestSupport::Lines;
using Veltra::TestSupport::ReadFile;
using Veltra::TestSupport::TestDirectory;

constexpr auto kDeadline = std::chrono::seconds{60};

// Runs f on its own thread; aborts the process if it does not finish in time, so a hang fails
// the test instead of stalling the suite.
template <typename F>
void WithinDeadline(F&& f) {
    // The launch::async policy gives f a thread of its own, so the wait below can time out while f
    // is stuck.
    auto done = std::async(std::launch::async, std::forward<F>(f));
    if (done.wait_for(kDeadline) != std::future_status::ready) {
        std::cerr << "test did not finish in time: hang\n";
        // Aborting skips the future's destructor, which would otherwise wait for the stuck thread
        // forever.
        std::abort();
    }
    // get rethrows anything f threw, on the test's own thread.
    done.get();
}

// True when `text` equals `pattern`, where each '#' of the pattern stands for one digit.
bool MatchesPattern(std::string_view text, std::string_view pattern) {
    // Lengths must match first, so each '#' matches exactly one digit; for example "20231114
    // 22:13:20.007" matches kStamp.
    if (text.size() != pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '#' ? !digit : text[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

// The date as eight digits, then hours, minutes, seconds and milliseconds, as the timestamp tests
// show.
constexpr std::string_view kStamp = "######## ##:##:##.###";

// With no prefix and no fields, a line is only its text and a newline.
LoggerConfig PlainConfig(LogLevel level = LogLevel::TRACE) {
    LoggerConfig config{level};
    config.prefix.clear();
    config.fields = 0;
    return config;
}

// A WARN-level config whose lines show "| ", the timestamp and the level, separated by " | ".
LoggerConfig ToolConfig() {
    LoggerConfig config{LogLevel::WARN};
    config.prefix = "| ";
    config.delimiter = " | ";
    config.fields = LogField::TIMESTAMP | LogField::LOG_LEVEL;
    return config;
}

// Logs one line through a fresh logger with `config` and returns everything it wrote.
std::string LogOneLine(const LoggerConfig& config, LogLevel level, const char* function,
                       const std::string& text) {
    std::ostringstream out;
    {
        // The logger lives in its own scope, so its destruction has written the line before the
        // stream is read.
        Logger logger{out, config};
        LogMessage{"file.cpp", function, 42, level, logger} << text;
    }
    return out.str();
}

std::vector<std::string> ReadLines(const fs::path& path) {
    return Lines(ReadFile(path));
}

// Sends what is written to std::cerr to a string while it lives.
class CerrCapture {
  public:
    // The previous buffer is stored and put back on destruction; copying is deleted so a saved
    // buffer is restored only once.
    CerrCapture() : previous_{std::cerr.rdbuf(captured_.rdbuf())} {}
    ~CerrCapture() { std::cerr.rdbuf(previous_); }
    CerrCapture(const CerrCapture&) = delete;
    CerrCapture& operator=(const CerrCapture&) = delete;
    std::string Text() const { return captured_.str(); }

  private:
    std::ostringstream captured_;
    std::streambuf* previous_;
};

// Restores the current logger that was stored before the test.
class CurrentLoggerGuard {
  public:
    CurrentLoggerGuard() : previous_{CurrentLogger()} {}
    ~CurrentLoggerGuard() { CurrentLogger(previous_); }

  private:
    Logger* previous_;
};

}  // namespace

// What CurrentLogger gives before any logger was stored, checked in a fresh process so that no
// other test can have stored one.
TEST(CurrentLogger, FallsBackToDefaultLoggerOnStandardErrorAtInfo) {
    // The threadsafe style runs the death test in a re-executed process, so the global loggers
    // start in their initial state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through standard error and its exit code. The default logger uses prefix
    // ">|> " and delimiter " -|- ", and the field-order test below shows which fields it writes.
    EXPECT_EXIT(
        {
            Logger* current = CurrentLogger();
            const bool expected =
                current != nullptr && current == DefaultLogger() &&
                current->Level() == LogLevel::INFO && current->Config().prefix == ">|> " &&
                current->Config().delimiter == " -|- " && current->Config().fields == 15u &&
                !current->ShouldLog(LogLevel::DEBUG) && current->ShouldLog(LogLevel::INFO);
            std::cerr << (expected ? "default logger as expected" : "unexpected logger");
            std::exit(expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "default logger as expected");
}

// Replacing the default logger while it is the current one must re-point the current logger,
// or the next line would be handed to a destroyed logger.
TEST(DefaultLogger, ReplacingTheCurrentDefaultRepointsTheCurrentLogger) {
    // The test records whether it started on the default, because that logger is destroyed below.
    Logger* previous = CurrentLogger();
    const bool previousWasDefault = previous == DefaultLogger();
    std::ostringstream out;
    CurrentLogger(DefaultLogger());
    Logger* replacement = new Logger{out, PlainConfig()};
    // Storing a new default returns it and, because the default was current, makes it current too.
    EXPECT_EQ(DefaultLogger(replacement), replacement);
    EXPECT_EQ(CurrentLogger(), replacement);
    MARNEL_LOG_INFO << "to the replacement";

    // Back to a default on standard error; the replacement is destroyed, its line written.
    DefaultLogger(new Logger{std::cerr, LoggerConfig{LogLevel::INFO}});
    EXPECT_EQ(CurrentLogger(), DefaultLogger());
    EXPECT_EQ(out.str(), "to the replacement\n");
    // When the previous logger was the default it no longer exists, and the new default is already
    // current.
    if (!previousWasDefault) {
        CurrentLogger(previous);
    }
}

// A replacement while another logger is current leaves that one current.
TEST(DefaultLogger, ReplacingItLeavesAnotherCurrentLoggerAlone) {
    CurrentLoggerGuard guard;
    std::ostringstream out;
    {
        Logger mine{out, PlainConfig()};
        CurrentLogger(&mine);
        DefaultLogger(new Logger{std::cerr, LoggerConfig{LogLevel::INFO}});
        EXPECT_EQ(CurrentLogger(), &mine);
        MARNEL_LOG_INFO << "still mine";
        // The current logger is switched back before mine is destroyed, so the global never points
        // at a dead logger.
        CurrentLogger(DefaultLogger());
    }
    EXPECT_EQ(out.str(), "still mine\n");
}

// Both parsing paths accept the same names, and WARNING is an alias of WARN.
TEST(LogLevel, ParsesNamesAndWarningAlias) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"TRACE", 0}, {"DEBUG", 1},   {"VERBOSE", 2}, {"INFO", 3},     {"NOTICE", 4},
        {"WARN", 5},  {"WARNING", 5}, {"ERROR", 6},   {"CRITICAL", 7}, {"FATAL", 8},
    };
    for (const auto& [name, value] : cases) {
        EXPECT_EQ(LogLevel::FromString(name).Value(), value) << name;
        EXPECT_EQ(LogLevel{std::string_view{name}}.Value(), value) << name;
    }
}

// Parsing is exact: lower or mixed case, empty text and trailing spaces are refused, and the text
// is quoted in the message.
TEST(LogLevel, RefusesOtherTextsNamingThem) {
    for (const std::string text : {"warn", "Info", "", "WARN "}) {
        try {
            LogLevel::FromString(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string{e.what()},
                      "[marnel] logging ERROR: invalid log level '" + text + "'");
        }
    }
}

// Values outside 0 to 8 print as OTHER but keep their numeric order, so 9 ranks above FATAL.
TEST(LogLevel, NamesAndOrder) {
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "TRACE"}, {1, "DEBUG"},    {2, "VERBOSE"}, {3, "INFO"},  {4, "NOTICE"}, {5, "WARN"},
        {6, "ERROR"}, {7, "CRITICAL"}, {8, "FATAL"},   {9, "OTHER"}, {-1, "OTHER"}, {1000, "OTHER"},
    };
    for (const auto& [value, name] : cases) {
        EXPECT_EQ(LogLevel{value}.ToString(), name) << value;
    }
    EXPECT_LT(LogLevel{LogLevel::WARN}, LogLevel{LogLevel::ERROR});
    EXPECT_GT(LogLevel{9}, LogLevel{LogLevel::FATAL});
}

TEST(LogMessage, WritesTheSelectedFieldsInOrder) {
    std::ostringstream threadId;
    // The thread field is the calling thread's id in hex after "0x", followed by "||", as the
    // logger writes it.
    threadId << "0x" << std::hex << static_cast<std::uintptr_t>(pthread_self()) << "||";
    const std::string tid = threadId.str();
    const std::string stamp{kStamp};

    // alignLevel pads the level name to eight characters, the length of CRITICAL, so WARN gets
    // four spaces before the delimiter.
    LoggerConfig aligned{LogLevel::TRACE};
    aligned.alignLevel = true;
    aligned.fields = LogField::LOG_LEVEL | LogField::FUNCTION;
    LoggerConfig functionOnly = PlainConfig();
    // Bits beyond the known fields are ignored, so only the function name prints.
    functionOnly.fields = static_cast<std::uint32_t>(LogField::FUNCTION) | 0xF0;  // stray bits
    functionOnly.delimiter = ": ";
    LoggerConfig threadOnly = PlainConfig();
    threadOnly.fields = static_cast<std::uint32_t>(LogField::THREAD_ID);
    threadOnly.delimiter = "#";

    struct Case {
        LoggerConfig config;
        LogLevel level;
        std::string pattern;  // '#' stands for a digit
    };
    // The first case uses the default layout: prefix, timestamp, level, function and thread id,
    // then the text.
    const std::vector<Case> cases = {
        {LoggerConfig{LogLevel::INFO}, LogLevel::INFO,
         ">|> " + stamp + " -|- INFO -|- Run -|- " + tid + " -|- text\n"},
        {ToolConfig(), LogLevel::WARN, "| " + stamp + " | WARN | text\n"},
        {ToolConfig(), LogLevel::FATAL, "| " + stamp + " | FATAL | text\n"},
        {PlainConfig(), LogLevel::INFO, "text\n"},
        {aligned, LogLevel::WARN, ">|> WARN     -|- Run -|- text\n"},
        {aligned, LogLevel::VERBOSE, ">|> VERBOSE  -|- Run -|- text\n"},
        {aligned, LogLevel::CRITICAL, ">|> CRITICAL -|- Run -|- text\n"},
        {aligned, LogLevel{12}, ">|> OTHER    -|- Run -|- text\n"},
        {functionOnly, LogLevel::INFO, "Run: text\n"},
    };
    for (const auto& c : cases) {
        const std::string line = LogOneLine(c.config, c.level, "Run", "text");
        EXPECT_TRUE(MatchesPattern(line, c.pattern))
            << "line:    '" << line << "'\npattern: '" << c.pattern << "'";
    }
    // A digit pattern cannot match the hex thread id, so this case is compared exactly.
    EXPECT_EQ(LogOneLine(threadOnly, LogLevel::INFO, "Run", "text"), tid + "#text\n");
    // A tool-format line below WARN is dropped.
    EXPECT_EQ(LogOneLine(ToolConfig(), LogLevel::INFO, "Run", "text"), "");
}

namespace {

// Records whether its output operator was called.
struct Probe {
    bool* formatted;
};

std::ostream& operator<<(std::ostream& os, const Probe& probe) {
    *probe.formatted = true;
    return os << "probe";
}

}  // namespace

// INFO is below the logger's WARN level, so the refused message must not call operator<< on its
// argument at all.
TEST(LogMessage, RefusedLineFormatsNothing) {
    bool refusedFormatted = false;
    bool acceptedFormatted = false;
    std::ostringstream out;
    {
        Logger logger{out, PlainConfig(LogLevel::WARN)};
        LogMessage{"f.cpp", "F", 1, LogLevel::INFO, logger} << Probe{&refusedFormatted};
        LogMessage{"f.cpp", "F", 1, LogLevel::WARN, logger} << Probe{&acceptedFormatted};
    }
    EXPECT_FALSE(refusedFormatted);
    EXPECT_TRUE(acceptedFormatted);
    EXPECT_EQ(out.str(), "probe\n");
}

TEST(LogMessage, MacroPassesTheBareFunctionName) {
    CurrentLoggerGuard guard;
    std::ostringstream out;
    {
        LoggerConfig config = PlainConfig();
        config.fields = static_cast<std::uint32_t>(LogField::FUNCTION);
        config.delimiter = ": ";
        Logger logger{out, config};
        CurrentLogger(&logger);
        // The macro passes __func__, so the test body appears as TestBody and a lambda as
        // operator(). std::endl puts a newline into the text, which together with the logger's own
        // newline leaves an empty line.
        MARNEL_LOG_INFO << "value " << 7 << std::endl;
        [] { MARNEL_LOG_DEBUG << "in lambda"; }();
        // Manipulators such as std::hex act on the line's own stream.
        MARNEL_LOG(LogLevel::ERROR) << std::hex << 255;
        CurrentLogger(DefaultLogger());
    }
    EXPECT_EQ(out.str(), "TestBody: value 7\n\noperator(): in lambda\nTestBody: ff\n");
}

// Nanoseconds since the epoch print in UTC with milliseconds cut, not rounded.
// 1,700,000,000,007,999,999 ns is 1,700,000,000 whole seconds plus 7.999999 ms, which prints as
// .007, and 999,999,999 ns prints as .999.
TEST(Timestamp, WritesUtcWithMillisecondsTruncated) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "19700101 00:00:00.000"},
        {5'000'000, "19700101 00:00:00.005"},
        {999'999'999, "19700101 00:00:00.999"},
        {1'700'000'000'007'999'999, "20231114 22:13:20.007"},
        {951'782'400'123'000'000, "20000229 00:00:00.123"},
    };
    // TZ is saved so it can be restored or removed afterwards, leaving other tests unaffected.
    const char* savedTz = std::getenv("TZ");
    const std::string saved = savedTz ? savedTz : "";
    // Also under a local time zone far from UTC.
    for (const char* tz : {"UTC0", "ABC-9:30"}) {
        ::setenv("TZ", tz, 1);
        ::tzset();
        // Each case runs under UTC0 and under ABC-9:30, which POSIX TZ rules place nine and a half
        // hours ahead of UTC; getting the same text under both shows local time is not used.
        for (const auto& [nanos, expected] : cases) {
            std::ostringstream out;
            internal::WriteTimestamp(out, nanos);
            EXPECT_EQ(out.str(), expected) << tz;
        }
    }
    if (savedTz) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(Timestamp, LoggedLineCarriesTheCurrentUtcTimeUnderAnotherZone) {
    ::setenv("TZ", "ABC-9:30", 1);
    ::tzset();
    using namespace std::chrono;
    // The start is floored to milliseconds because the stamp truncates them; otherwise a line
    // written in the same millisecond could compare as earlier.
    const auto before = floor<milliseconds>(system_clock::now());
    const std::string line = LogOneLine(ToolConfig(), LogLevel::WARN, "Run", "text");
    const auto after = system_clock::now();
    ::unsetenv("TZ");
    ::tzset();

    ASSERT_TRUE(MatchesPattern(line, "| " + std::string{kStamp} + " | WARN | text\n")) << line;
    auto field = [&](std::size_t pos, std::size_t length) {
        // The offset of 2 skips the "| " prefix; positions inside the stamp follow kStamp.
        return std::stoi(line.substr(2 + pos, length));
    };
    // The fields are read back as UTC, so the check passes only when the logger wrote UTC time
    // despite TZ.
    const sys_days date = year{field(0, 4)} / month{static_cast<unsigned>(field(4, 2))} /
                          day{static_cast<unsigned>(field(6, 2))};
    const auto stamp = date + hours{field(9, 2)} + minutes{field(12, 2)} + seconds{field(15, 2)} +
                       milliseconds{field(18, 3)};
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
}

TEST(Timestamp, PrintTimestampWritesOnlyTheStampToStandardError) {
    ::testing::internal::CaptureStderr();
    // The stamp is written with no prefix, level or newline, so the text streamed after it follows
    // directly.
    PrintTimestamp() << "|tail";
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(MatchesPattern(written, std::string{kStamp} + "|tail")) << written;
}

TEST(Logger, ManyThreadsIntoTwoFilesKeepEveryLineInEachThreadsOrder) {
    const TestDirectory dir{"marnel_logging"};
    // The middle path lies in a directory that does not exist, so that file cannot open while the
    // other two can.
    const std::vector<fs::path> paths = {dir / "a.log", dir / "missing" / "x.log", dir / "b.log"};
    constexpr int kThreads = 8;
    constexpr int kLines = 2000;
    std::string errors;
    WithinDeadline([&] {
        CerrCapture cerr;
        Logger logger{paths, PlainConfig()};
        // Standard error is read right after construction, before any line is logged, so the open
        // failure is reported while the logger is built.
        errors = cerr.Text();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&logger, t] {
                for (int i = 0; i < kLines; ++i) {
                    // Lines from eight threads share one logger; the checks below need every line
                    // exactly once and each thread's numbers in increasing order.
                    LogMessage{"f.cpp", "F", 1, LogLevel::INFO, logger} << t << ' ' << i;
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    });

    const auto a = ReadLines(paths[0]);
    // Both opened files receive the same lines in the same order.
    EXPECT_EQ(a, ReadLines(paths[2]));
    EXPECT_FALSE(fs::exists(paths[1]));
    // The file that could not be opened is named once, where a user looks.
    EXPECT_EQ(errors, "[marnel] logging ERROR: cannot open log file \"" + paths[1].string() +
                          "\": No such file or directory\n");
    ASSERT_EQ(a.size(), static_cast<std::size_t>(kThreads * kLines));
    std::vector<int> next(kThreads, 0);
    // Interleaving between threads is free, but within a thread i must rise by one per line.
    for (const auto& line : a) {
        std::istringstream in{line};
        int t = -1;
        int i = -1;
        in >> t >> i;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        int& expected = next[static_cast<std::size_t>(t)];
        ASSERT_EQ(i, expected) << "thread " << t << " out of order";
        ++expected;
    }
}

// When no log file can be opened, no line is lost: after naming each file and saying so, the
// logger writes its lines to standard error, where the reason a run failed is then seen.
TEST(Logger, WithoutAnyFileThatOpensTheLinesGoToStandardError) {
    const TestDirectory dir{"marnel_logging"};
    const std::vector<fs::path> paths = {dir / "missing" / "a.log", dir / "missing" / "b.log"};
    std::string errors;
    {
        CerrCapture cerr;
        {
            Logger logger{paths, PlainConfig()};
            LogMessage{"f.cpp", "F", 1, LogLevel::FATAL, logger} << "the reason";
        }
        errors = cerr.Text();
    }
    std::string expected;
    for (const fs::path& path : paths) {
        expected += "[marnel] logging ERROR: cannot open log file \"" + path.string() +
                    "\": No such file or directory\n";
    }
    // After naming each file that failed, the logger says once that it falls back, then writes the
    // line itself to standard error.
    expected += "[marnel] logging ERROR: logging to standard error instead\nthe reason\n";
    EXPECT_EQ(errors, expected);
    // The logger does not create the missing directory.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(Logger, AppendKeepsExistingContentOtherwiseTruncates) {
    const TestDirectory dir{"marnel_logging"};
    for (const bool append : {true, false}) {
        const fs::path path = dir / "log.txt";
        // Each round starts from a file holding "old".
        std::ofstream{path} << "old\n";
        LoggerConfig config = PlainConfig();
        config.append = append;
        {
            Logger logger{path, config};
            LogMessage{"f.cpp", "F", 1, LogLevel::INFO, logger} << "new";
        }
        const std::vector<std::string> expected =
            append ? std::vector<std::string>{"old", "new"} : std::vector<std::string>{"new"};
        EXPECT_EQ(ReadLines(path), expected) << "append " << append;
    }
}

TEST(Logger, RefusesEmptyFileListAndEmptyPaths) {
    const TestDirectory dir{"marnel_logging"};
    const fs::path first = dir / "first.log";
    struct Case {
        std::vector<fs::path> paths;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, "[marnel] logging ERROR: empty file list provided"},
        {{first, ""}, "[marnel] logging ERROR: empty filename provided"},
    };
    for (const auto& c : cases) {
        try {
            // Both cases throw from the constructor; the second shows that an empty path is
            // refused even after a valid one.
            Logger logger{c.paths, LogLevel::INFO};
            ADD_FAILURE() << "accepted " << c.paths.size() << " paths";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string{e.what()}, c.message);
        }
    }
    try {
        // A single empty path is refused with the same message as an empty entry in a list.
        Logger logger{fs::path{}, LogLevel::INFO};
        ADD_FAILURE() << "accepted an empty path";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string{e.what()}, "[marnel] logging ERROR: empty filename provided");
    }
    // The paths before the empty one were already created.
    EXPECT_TRUE(fs::exists(first));
}

namespace {

// A stream buffer whose first write blocks until released, to hold a logger's writer.
class GateBuffer : public std::stringbuf {
  public:
    // open_ is set under the mutex so a writer waiting in xsputn cannot miss the change before it
    // is woken.
    void Release() {
        {
            std::lock_guard lock{mutex_};
            open_ = true;
        }
        cv_.notify_all();
    }
    // Returns once a write has started, so the caller knows the logger's writer is now blocked.
    void WaitUntilEntered() {
        std::unique_lock lock{mutex_};
        cv_.wait(lock, [this] { return entered_; });
    }

  protected:
    // Each write marks entry, wakes any WaitUntilEntered caller, then blocks until Release. The
    // lock is dropped before the real write is made.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        {
            std::unique_lock lock{mutex_};
            entered_ = true;
            cv_.notify_all();
            cv_.wait(lock, [this] { return open_; });
        }
        return std::stringbuf::xsputn(s, n);
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool open_ = false;
};

}  // namespace

TEST(Logger, ShutdownWritesEarlierLinesAndRefusesLaterOnes) {
    GateBuffer buffer;
    std::ostream out{&buffer};
    WithinDeadline([&] {
        auto logger = std::make_unique<Logger>(out, PlainConfig());
        LogMessage{"f.cpp", "F", 1, LogLevel::INFO, *logger} << "first";
        // The writer is blocked inside the write of "first", so lines handed over now queue behind
        // it.
        buffer.WaitUntilEntered();  // the writer now holds "first"

        Logger* raw = logger.get();
        // The destroyer queues the stop marker and then waits on the writer, which stays blocked
        // until Release, while this thread keeps handing the logger lines.
        std::thread destroyer{[&logger] { logger.reset(); }};
        // Lines handed over before the stop marker are kept; once it is queued the logger
        // refuses cheaply and without throwing from ~LogMessage.
        int accepted = 0;
        // TryHandle reports refusal by returning false. Every empty line accepted before the stop
        // marker is later written as a bare newline.
        while (raw->TryHandle(std::make_unique<LogLine>(LogLevel::INFO))) {
            ++accepted;
        }
        auto line = std::make_unique<LogLine>(LogLevel::INFO);
        line->text << "late";
        // Handle reports the same refusal by throwing.
        EXPECT_THROW(raw->Handle(std::move(line)), std::runtime_error);
        try {
            raw->Handle(std::make_unique<LogLine>(LogLevel::INFO));
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string{e.what()}, "this logger is dead!");
        }
        // A message to the stopping logger is dropped without an error, since ~LogMessage must not
        // throw.
        EXPECT_NO_THROW((LogMessage{"f.cpp", "F", 1, LogLevel::INFO, *raw} << "dropped"));

        // Releasing the writer lets it write "first" and every accepted line, then stop.
        buffer.Release();
        destroyer.join();
        EXPECT_EQ(buffer.str(), "first\n" + std::string(static_cast<std::size_t>(accepted), '\n'));
    });
}

TEST(Logger, EmptyLineIsIgnoredAndDoesNotStopTheWriter) {
    std::ostringstream out;
    WithinDeadline([&] {
        {
            Logger logger{out, PlainConfig()};
            // A null line is skipped, and the writer keeps running for the next one.
            logger.Handle(nullptr);
            LogMessage{"f.cpp", "F", 1, LogLevel::INFO, logger} << "after";
        }
        EXPECT_EQ(out.str(), "after\n");
    });
}

TEST(CurrentLogger, StoringAnotherLeavesThePreviousWorking) {
    CurrentLoggerGuard guard;
    std::ostringstream firstOut;
    std::ostringstream secondOut;
    {
        Logger first{firstOut, PlainConfig()};
        Logger second{secondOut, PlainConfig()};
        // Storing a current logger returns the pointer that was stored.
        EXPECT_EQ(CurrentLogger(&first), &first);
        EXPECT_EQ(CurrentLogger(), &first);
        EXPECT_EQ(CurrentLogger(&second), &second);
        EXPECT_EQ(CurrentLogger(), &second);
        MARNEL_LOG_INFO << "to second";
        LogMessage{"f.cpp", "F", 1, LogLevel::INFO, first} << "to first";
        // The current logger goes back to the default before both loggers die.
        CurrentLogger(DefaultLogger());
    }
    EXPECT_EQ(firstOut.str(), "to first\n");
    EXPECT_EQ(secondOut.str(), "to second\n");
}

// With width 30 and INFO the label is padded to 26 = 30 - 4 characters, and with CRITICAL to 22 =
// 30 - 8. An empty value prints the label alone, and a width narrower than the label adds no
// padding.
TEST(LogWrapped, WidensTheLabelToTheLoggerWidth) {
    struct Case {
        std::int32_t width;
        bool alignLevel;
        LogLevel level;
        std::string value;
        std::string expected;
    };
    const std::string label = "Label";
    const std::vector<Case> cases = {
        {30, false, LogLevel::INFO, "v", label + std::string(21, ' ') + " : v\n"},
        {30, false, LogLevel::CRITICAL, "v", label + std::string(17, ' ') + " : v\n"},
        {30, false, LogLevel{20}, "v", label + std::string(25, ' ') + " : v\n"},
        {30, true, LogLevel::INFO, "v", label + std::string(25, ' ') + " : v\n"},
        {30, false, LogLevel::INFO, "", label + "\n"},
        {3, false, LogLevel::INFO, "v", label + " : v\n"},
        {30, false, LogLevel::DEBUG, "v", ""},  // below the logger's level
    };
    for (const auto& c : cases) {
        CurrentLoggerGuard guard;
        std::ostringstream out;
        {
            LoggerConfig config = PlainConfig(LogLevel::INFO);
            config.width = c.width;
            config.alignLevel = c.alignLevel;
            Logger logger{out, config};
            CurrentLogger(&logger);
            // The width, alignment and level queries read the current logger's config.
            EXPECT_EQ(LoggerWidth(), c.width);
            EXPECT_EQ(LoggerAlignLevel(), c.alignLevel);
            EXPECT_EQ(LoggerLevel(), LogLevel::INFO);
            LogWrapped("f.cpp", "F", 1, c.level, label, c.value);
            CurrentLogger(DefaultLogger());
        }
        EXPECT_EQ(out.str(), c.expected) << "width " << c.width << " level " << c.level.ToString();
    }
}
