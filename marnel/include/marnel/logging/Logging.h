// Logging: severities, the format of a log line, and the threaded log sink.
//
// Code logs by composing a `LogMessage` for the current logger, usually through the
// MARNEL_LOG_* macros:
//     MARNEL_LOG_INFO << "read " << n << " records";
// The line is formatted on the calling thread and queued; the logger's own writer thread
// writes it. A line below the logger's level costs one comparison and formats nothing.
#pragma once

#include <atomic>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Veltra {
namespace Logging {

// A severity; levels compare by their integer, higher is more severe. Any integer is
// accepted; values outside TRACE..FATAL are named "OTHER".
class LogLevel {
  public:
    enum : int {
        TRACE = 0,
        DEBUG = 1,
        VERBOSE = 2,
        INFO = 3,
        NOTICE = 4,
        WARN = 5,
        ERROR = 6,
        CRITICAL = 7,
        FATAL = 8,
    };

    constexpr LogLevel(int value) noexcept : value_{value} {}
    // Same as FromString.
    explicit LogLevel(std::string_view name);

    // Exact, case-sensitive level name; "WARNING" is accepted for WARN.
    // Throws std::invalid_argument for any other text.
    static LogLevel FromString(std::string_view name);

    std::string ToString() const;
    constexpr int Value() const noexcept { return value_; }

    friend constexpr bool operator==(LogLevel a, LogLevel b) noexcept {
        return a.value_ == b.value_;
    }
    friend constexpr std::strong_ordering operator<=>(LogLevel a, LogLevel b) noexcept {
        return a.value_ <=> b.value_;
    }

  private:
    int value_;
};

// Bits of LoggerConfig::fields selecting the prefix fields of a line; other bits are ignored.
enum class LogField : std::uint32_t {
    TIMESTAMP = 1,
    LOG_LEVEL = 2,
    FUNCTION = 4,
    THREAD_ID = 8,
};

constexpr std::uint32_t operator|(LogField a, LogField b) noexcept {
    return static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b);
}
constexpr std::uint32_t operator|(std::uint32_t a, LogField b) noexcept {
    return a | static_cast<std::uint32_t>(b);
}

// The format settings of a logger. Made from a level alone it carries the library's default
// format: prefix ">|> ", delimiter " -|- " and all four prefix fields.
struct LoggerConfig {
    explicit LoggerConfig(LogLevel lvl = LogLevel::INFO) : level{lvl} {}

    LogLevel level;
    std::string prefix = ">|> ";
    std::string delimiter = " -|- ";
    std::uint32_t fields = 15;  // LogField bits
    std::int32_t width = 0;     // label width of LogWrapped lines
    bool alignLevel = false;    // widen the level name to 8 characters
    bool append = false;        // append to log files instead of truncating them
};

// One accepted line on its way from a LogMessage through the logger's queue to its writer.
struct LogLine {
    explicit LogLine(LogLevel lvl) : level{lvl} {}

    LogLevel level;
    std::ostringstream text;
};

class Logger;

// One log line being composed. The constructor decides whether the line is written and writes
// the configured prefix fields; the destructor hands the finished line to the logger.
// The logger must outlive the message.
class LogMessage {
  public:
    // `function` (the bare function name) must not be null; `file` and `line` are not written.
    LogMessage(const char* file, const char* function, int line, LogLevel level, Logger& logger);
    ~LogMessage();

    LogMessage(const LogMessage&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;

    // Appends the value to an accepted line; a refused line does not format it.
    template <typename V>
    LogMessage& operator<<(const V& value) {
        if (line_) {
            line_->text << value;
        }
        return *this;
    }
    LogMessage& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
        if (line_) {
            line_->text << manipulator;
        }
        return *this;
    }

  private:
    std::unique_ptr<LogLine> line_;  // empty when the logger refused the level
    Logger& logger_;
};

// The log sink: a queue of finished lines and one writer thread that writes them, in the order
// they were handed over, to one stream or to every log file.
class Logger {
  public:
    // Logs to `stream`, which is not owned and must outlive the logger.
    Logger(std::ostream& stream, const LoggerConfig& config);
    Logger(std::ostream& stream, LogLevel level);
    // Logs to each file (truncated, or appended to when config.append). Throws
    // std::runtime_error for an empty list or an empty path. A file that cannot be opened
    // loses its lines while the others get every one; one line on standard error names it.
    // When no file can be opened, the lines go to standard error instead, after a line that
    // says so.
    Logger(const std::vector<std::filesystem::path>& files, const LoggerConfig& config);
    Logger(const std::vector<std::filesystem::path>& files, LogLevel level);
    Logger(const std::filesystem::path& file, const LoggerConfig& config);
    Logger(const std::filesystem::path& file, LogLevel level);

    // Writes every line queued before it, then stops the writer and closes the files.
    // No thread may hand over lines while the destructor runs.
    ~Logger();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Queues the line. Throws std::runtime_error "this logger is dead!" once the logger is
    // shutting down; the line is then not queued.
    Logger& Handle(std::unique_ptr<LogLine>&& line);
    // As Handle, but reports refusal by returning false instead of throwing.
    bool TryHandle(std::unique_ptr<LogLine>&& line) noexcept;

    bool ShouldLog(LogLevel level) const noexcept { return level.Value() >= config_.level.Value(); }
    LogLevel Level() const noexcept { return config_.level; }
    std::int32_t Width() const noexcept { return config_.width; }
    bool AlignLevel() const noexcept { return config_.alignLevel; }
    const LoggerConfig& Config() const noexcept { return config_; }

  private:
    void StartWriter();
    void WriterLoop();

    std::vector<std::ofstream> files_;  // reserved once, never reallocated: streams_ points in
    std::vector<std::ostream*> streams_;
    const LoggerConfig config_;

    std::mutex mutex_;
    std::condition_variable pushed_;  // broadcast when a line or the stop marker is queued
    // Guarded by mutex_: lines waiting for the writer; an empty pointer is the stop marker.
    std::deque<std::unique_ptr<LogLine>> queue_;
    // Guarded by mutex_: false once the stop marker is queued; no line is accepted after it.
    bool accepting_ = false;
    std::thread writer_;
};

// The process's default logger (standard error, default format, INFO), created on first use
// and destroyed at normal exit. Given a replacement, takes ownership of it, makes it the
// current logger if the previous default was, destroys the previous default logger and
// returns the replacement.
Logger* DefaultLogger(Logger* replacement = nullptr);

// The current logger, never owned. Given a logger, stores it as current and returns it; given
// null, returns the stored one, storing the default logger first if none was stored.
// Install the logger before other threads log through it.
Logger* CurrentLogger(Logger* logger = nullptr);

LogLevel LoggerLevel();
std::int32_t LoggerWidth();
bool LoggerAlignLevel();

// Writes "label : value" to the current logger, the label widened to the logger's width
// (less the level name's length unless levels are aligned); an empty value writes the label.
void LogWrapped(const char* file, const char* function, int line, LogLevel level,
                std::string_view label, std::string_view value);

// Writes the UTC time stamp of a log line ("yyyymmdd hh:mm:ss.mmm") to standard error and
// returns standard error, so the caller continues the line.
std::ostream& PrintTimestamp();

namespace internal {

// Writes the time stamp of a log line for a wall-clock reading in nanoseconds since the epoch.
void WriteTimestamp(std::ostream& out, std::int64_t nanosecondsSinceEpoch);

}  // namespace internal

}  // namespace Logging
}  // namespace Veltra

// A LogMessage for the current logger at `level`, carrying the caller's file, function and line.
#define MARNEL_LOG(level)                                                \
    ::Veltra::Logging::LogMessage(__FILE__, __func__, __LINE__, (level), \
                                  *::Veltra::Logging::CurrentLogger())

#define MARNEL_LOG_TRACE MARNEL_LOG(::Veltra::Logging::LogLevel::TRACE)
#define MARNEL_LOG_DEBUG MARNEL_LOG(::Veltra::Logging::LogLevel::DEBUG)
#define MARNEL_LOG_VERBOSE MARNEL_LOG(::Veltra::Logging::LogLevel::VERBOSE)
#define MARNEL_LOG_INFO MARNEL_LOG(::Veltra::Logging::LogLevel::INFO)
#define MARNEL_LOG_NOTICE MARNEL_LOG(::Veltra::Logging::LogLevel::NOTICE)
#define MARNEL_LOG_WARN MARNEL_LOG(::Veltra::Logging::LogLevel::WARN)
#define MARNEL_LOG_ERROR MARNEL_LOG(::Veltra::Logging::LogLevel::ERROR)
#define MARNEL_LOG_CRITICAL MARNEL_LOG(::Veltra::Logging::LogLevel::CRITICAL)
#define MARNEL_LOG_FATAL MARNEL_LOG(::Veltra::Logging::LogLevel::FATAL)
