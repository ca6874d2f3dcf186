// The lines logged while a test runs: a logger writing into memory is the current one from
// construction until Text(), Lines() or destruction, then the previous logger is back.
//
//     TestSupport::CapturedLog log{TestSupport::CapturedLog::Bare(
//         Logging::LogLevel::INFO, Logging::LogField::LOG_LEVEL, " | ")};
//     ...
//     EXPECT_THAT(log.Lines(), testing::Contains("WARN | ..."));
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <marnel/logging/Logging.h>

#include <support/TestSupport.h>

namespace Veltra {
namespace TestSupport {

class CapturedLog {
  public:
    // Lines at 'level' and above in the logger's usual layout.
    explicit CapturedLog(Logging::LogLevel level = Logging::LogLevel::WARN)
        : CapturedLog{Logging::LoggerConfig{level}} {}
    explicit CapturedLog(const Logging::LoggerConfig& config)
        : previous_{Logging::CurrentLogger()},
          logger_{std::make_unique<Logging::Logger>(out_, config)} {
        Logging::CurrentLogger(logger_.get());
    }
    ~CapturedLog() { Stop(); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Lines without prefix: only 'fields' (Logging::LogField bits), joined by 'delimiter'.
    static Logging::LoggerConfig Bare(Logging::LogLevel level, std::uint32_t fields,
                                      std::string delimiter) {
        Logging::LoggerConfig config{level};
        config.prefix.clear();
        config.delimiter = std::move(delimiter);
        config.fields = fields;
        return config;
    }
    static Logging::LoggerConfig Bare(Logging::LogLevel level, Logging::LogField field,
                                      std::string delimiter) {
        return Bare(level, static_cast<std::uint32_t>(field), std::move(delimiter));
    }

    // Everything logged so far; logging returns to the previous logger.
    std::string Text() {
        Stop();
        return out_.str();
    }
    std::vector<std::string> Lines() { return TestSupport::Lines(Text()); }

  private:
    void Stop() {
        if (logger_) {
            Logging::CurrentLogger(previous_);
            logger_.reset();  // writes every queued line
        }
    }

    std::ostringstream out_;
    Logging::Logger* previous_;
    std::unique_ptr<Logging::Logger> logger_;
};

}  // namespace TestSupport
}  // namespace Veltra
