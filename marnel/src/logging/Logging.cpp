#include <marnel/logging/Logging.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <marnel/utility/StringUtils.h>

#include "utility/MarnelErrors.h"

namespace Veltra {
namespace Logging {
namespace {

constexpr std::string_view kLevelNames[] = {"TRACE", "DEBUG", "VERBOSE",  "INFO", "NOTICE",
                                            "WARN",  "ERROR", "CRITICAL", "FATAL"};

[[noreturn]] void ThrowLoggingError(std::string_view reason, bool invalidArgument) {
    const std::string message = Utility::internal::ErrorText("logging", reason);
    if (invalidArgument) {
        throw std::invalid_argument{message};
    }
    throw std::runtime_error{message};
}

std::int64_t WallClockNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<std::filesystem::path> OnePath(const std::filesystem::path& file) {
    return {file};
}

}  // namespace

// --- LogLevel ------------------------------------------------------------------------------

LogLevel::LogLevel(std::string_view name) : value_{FromString(name).Value()} {}

LogLevel LogLevel::FromString(std::string_view name) {
    for (int i = TRACE; i <= FATAL; ++i) {
        if (name == kLevelNames[i]) {
            return LogLevel{i};
        }
    }
    if (name == "WARNING") {
        return LogLevel{WARN};
    }
    std::string reason = "invalid log level '";
    reason += name;
    reason += '\'';
    ThrowLoggingError(reason, true);
}

std::string LogLevel::ToString() const {
    if (value_ < TRACE || value_ > FATAL) {
        return "OTHER";
    }
    return std::string{kLevelNames[value_]};
}

// --- time stamps ---------------------------------------------------------------------------

void internal::WriteTimestamp(std::ostream& out, std::int64_t nanosecondsSinceEpoch) {
    constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
    constexpr std::int64_t kNanosPerMilli = 1'000'000;
    const std::time_t seconds = static_cast<std::time_t>(nanosecondsSinceEpoch / kNanosPerSecond);
    const std::int64_t millis = (nanosecondsSinceEpoch % kNanosPerSecond) / kNanosPerMilli;

    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[64];
    const std::size_t length = std::strftime(buffer, sizeof(buffer), "%Y%m%d %T.", &utc);
    out.write(buffer, static_cast<std::streamsize>(length));
    out << std::setw(3) << std::setfill('0') << millis;
}

std::ostream& PrintTimestamp() {
    internal::WriteTimestamp(std::cerr, WallClockNanoseconds());
    return std::cerr;
}

// --- LogMessage ----------------------------------------------------------------------------

LogMessage::LogMessage(const char* /*file*/, const char* function, int /*line*/, LogLevel level,
                       Logger& logger)
    : logger_{logger} {
    if (!logger.ShouldLog(level)) {
        return;
    }
    line_ = std::make_unique<LogLine>(level);
    const LoggerConfig& config = logger.Config();
    std::ostringstream& text = line_->text;
    text << config.prefix;
    if (config.fields & static_cast<std::uint32_t>(LogField::TIMESTAMP)) {
        internal::WriteTimestamp(text, WallClockNanoseconds());
        text << config.delimiter;
    }
    if (config.fields & static_cast<std::uint32_t>(LogField::LOG_LEVEL)) {
        if (logger.AlignLevel()) {
            text << std::left << std::setw(8) << std::setfill(' ') << level.ToString()
                 << std::right;
        } else {
            text << level.ToString();
        }
        text << config.delimiter;
    }
    if (config.fields & static_cast<std::uint32_t>(LogField::FUNCTION)) {
        text << function << config.delimiter;
    }
    if (config.fields & static_cast<std::uint32_t>(LogField::THREAD_ID)) {
        text << "0x" << std::hex << static_cast<std::uintptr_t>(pthread_self()) << std::dec << "||"
             << config.delimiter;
    }
}

LogMessage::~LogMessage() {
    if (line_) {
        // A logger that is shutting down refuses the line; it is dropped.
        logger_.TryHandle(std::move(line_));
    }
}

// --- Logger --------------------------------------------------------------------------------

Logger::Logger(std::ostream& stream, const LoggerConfig& config) : config_{config} {
    streams_.push_back(&stream);
    StartWriter();
}

Logger::Logger(std::ostream& stream, LogLevel level) : Logger{stream, LoggerConfig{level}} {}

Logger::Logger(const std::vector<std::filesystem::path>& files, const LoggerConfig& config)
    : config_{config} {
    if (files.empty()) {
        ThrowLoggingError("empty file list provided", false);
    }
    files_.reserve(files.size());
    streams_.reserve(files.size());
    const auto mode = std::ios::out | (config.append ? std::ios::app : std::ios::trunc);
    bool anyOpen = false;
    for (const auto& path : files) {
        if (path.empty()) {
            ThrowLoggingError("empty filename provided", false);
        }
        errno = 0;
        files_.emplace_back(path, mode);
        if (!files_.back().is_open()) {
            // Its lines are lost while the other files get them; say so once, where a user
            // looks when nothing else is written.
            const int err = errno;
            std::string detail = "cannot open log file " + Utility::QuotedPath(path.string());
            if (err != 0) {
                detail += ": ";
                detail += std::strerror(err);
            }
            std::cerr << Utility::internal::ErrorText("logging", detail) << '\n';
        } else {
            anyOpen = true;
        }
        streams_.push_back(&files_.back());
    }
    if (!anyOpen) {
        // Every line would be lost, the one that says why the run failed among them.
        std::cerr << Utility::internal::ErrorText("logging", "logging to standard error instead")
                  << '\n';
        streams_.assign(1, &std::cerr);
    }
    StartWriter();
}

Logger::Logger(const std::vector<std::filesystem::path>& files, LogLevel level)
    : Logger{files, LoggerConfig{level}} {}

Logger::Logger(const std::filesystem::path& file, const LoggerConfig& config)
    : Logger{OnePath(file), config} {}

Logger::Logger(const std::filesystem::path& file, LogLevel level)
    : Logger{OnePath(file), LoggerConfig{level}} {}

Logger::~Logger() {
    {
        std::lock_guard lock{mutex_};
        accepting_ = false;
        queue_.emplace_back(nullptr);
    }
    pushed_.notify_all();
    // Nothing is queued behind the stop marker, so the writer ends once it has written every
    // line handed over before it.
    writer_.join();
    for (auto& file : files_) {
        file.close();
    }
}

void Logger::StartWriter() {
    accepting_ = true;
    try {
        writer_ = std::thread{[this] { WriterLoop(); }};
    } catch (const std::system_error& e) {
        // Its stack could not be had: say what was being started.
        accepting_ = false;
        throw std::runtime_error{Utility::internal::ErrorText(
            "logging", std::string{"could not start the writer thread: "} + e.what())};
    }
}

bool Logger::TryHandle(std::unique_ptr<LogLine>&& line) noexcept {
    // An empty line has nothing to write, and queued it would read as the stop marker.
    if (!line) {
        return true;
    }
    try {
        {
            std::lock_guard lock{mutex_};
            if (!accepting_) {
                return false;
            }
            queue_.push_back(std::move(line));
        }
        pushed_.notify_all();
        return true;
    } catch (...) {
        return false;
    }
}

Logger& Logger::Handle(std::unique_ptr<LogLine>&& line) {
    if (!TryHandle(std::move(line))) {
        throw std::runtime_error{"this logger is dead!"};
    }
    return *this;
}

void Logger::WriterLoop() {
    const auto write = [this](LogLine& line) {
        if (!ShouldLog(line.level)) {
            return;
        }
        // The line and its newline go out in one write, so that a line written to the same
        // stream by another thread (a status line) never lands inside it.
        line.text << '\n';
        const std::string_view text = line.text.view();
        for (std::ostream* stream : streams_) {
            try {
                stream->write(text.data(), static_cast<std::streamsize>(text.size()));
            } catch (...) {
                // a failing output loses the line; the others still get it
            }
        }
    };
    // Takes every waiting line at once, so logging threads contend for the mutex only with
    // one take per burst; lines keep the order in which they were handed over. The writer runs
    // on a thread of its own, where an exception would end the process: should memory run out
    // for the lines taken at once, it takes them one at a time, which needs none.
    try {
        std::deque<std::unique_ptr<LogLine>> taken;
        while (true) {
            {
                std::unique_lock lock{mutex_};
                pushed_.wait(lock, [this] { return !queue_.empty(); });
                taken.swap(queue_);
            }
            for (auto& line : taken) {
                if (!line) {
                    return;  // the stop marker; nothing is queued behind it
                }
                write(*line);
            }
            taken.clear();
        }
    } catch (const std::bad_alloc&) {
    }
    while (true) {
        std::unique_ptr<LogLine> line;
        {
            std::unique_lock lock{mutex_};
            pushed_.wait(lock, [this] { return !queue_.empty(); });
            line = std::move(queue_.front());
            queue_.pop_front();
        }
        if (!line) {
            return;
        }
        write(*line);
    }
}

// --- process-wide loggers ------------------------------------------------------------------

namespace {

struct DefaultLoggerSlot {
    std::mutex mutex;
    std::unique_ptr<Logger> logger;  // guarded by mutex
};

DefaultLoggerSlot& DefaultSlot() {
    static DefaultLoggerSlot slot;
    return slot;
}

// The stored current logger. Written under the default slot's mutex whenever it is or becomes
// the default logger, so replacing the default can never leave it on the destroyed one.
std::atomic<Logger*> currentLogger{nullptr};

// Called with the slot's mutex held.
Logger* DefaultLoggerLocked(DefaultLoggerSlot& slot) {
    if (!slot.logger) {
        slot.logger = std::make_unique<Logger>(std::cerr, LoggerConfig{LogLevel::INFO});
    }
    return slot.logger.get();
}

}  // namespace

Logger* DefaultLogger(Logger* replacement) {
    DefaultLoggerSlot& slot = DefaultSlot();
    std::unique_ptr<Logger> replaced;  // destroyed after the lock is released
    std::lock_guard lock{slot.mutex};
    if (replacement && replacement != slot.logger.get()) {
        replaced = std::exchange(slot.logger, std::unique_ptr<Logger>{replacement});
        Logger* old = replaced.get();
        currentLogger.compare_exchange_strong(old, replacement, std::memory_order_acq_rel);
    }
    return DefaultLoggerLocked(slot);
}

Logger* CurrentLogger(Logger* logger) {
    if (logger) {
        currentLogger.store(logger, std::memory_order_release);
        return logger;
    }
    Logger* current = currentLogger.load(std::memory_order_acquire);
    if (current) {
        return current;
    }
    // Stored under the slot's lock, so a replacement of the default cannot slip in between.
    DefaultLoggerSlot& slot = DefaultSlot();
    std::lock_guard lock{slot.mutex};
    Logger* fallback = DefaultLoggerLocked(slot);
    if (currentLogger.compare_exchange_strong(current, fallback, std::memory_order_acq_rel)) {
        return fallback;
    }
    return current;
}

LogLevel LoggerLevel() {
    return CurrentLogger()->Level();
}

std::int32_t LoggerWidth() {
    return CurrentLogger()->Width();
}

bool LoggerAlignLevel() {
    return CurrentLogger()->AlignLevel();
}

void LogWrapped(const char* file, const char* function, int line, LogLevel level,
                std::string_view label, std::string_view value) {
    if (level < LoggerLevel()) {
        return;
    }
    std::int32_t width = LoggerWidth();
    if (!LoggerAlignLevel() && level.Value() >= LogLevel::TRACE &&
        level.Value() <= LogLevel::FATAL) {
        width -= static_cast<std::int32_t>(kLevelNames[level.Value()].size());
    }
    LogMessage message{file, function, line, level, *CurrentLogger()};
    if (value.empty()) {
        message << label;
    } else {
        message << std::setw(std::max(width, 0)) << std::setfill(' ') << std::left << label << " : "
                << value;
    }
}

}  // namespace Logging
}  // namespace Veltra
