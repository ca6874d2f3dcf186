// Builders shared by the filter and clipping tests: records with the tags a case needs, and a
// logger that captures the warnings logged meanwhile.
#pragma once

#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/Tag.h>
#include <marnel/logging/Logging.h>

namespace Veltra::Plexo::test {

// An unmapped record named 'name' with these bases and qualities (FASTQ text, may be empty).
inline BAM::BamRecord MakeRecord(const std::string& name, const std::string& bases,
                                 const std::string& qualities = {}) {
    BAM::BamRecord record;
    record.Impl().SetName(name);
    record.Impl().SetSequenceAndQualities(bases, qualities);
    return record;
}

inline BAM::BamRecord& WithTag(BAM::BamRecord& record, const char* name, BAM::Tag value) {
    if (!record.Impl().EditTag(name, value)) {
        record.Impl().AddTag(name, value);
    }
    return record;
}

// Makes itself the current logger (WARN and above) until Text() or destruction.
class CapturedLog {
  public:
    CapturedLog()
        : previous_{Logging::CurrentLogger()},
          logger_{std::make_unique<Logging::Logger>(out_, Logging::LogLevel::WARN)} {
        Logging::CurrentLogger(logger_.get());
    }
    ~CapturedLog() { Stop(); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Everything logged so far; logging returns to the previous logger.
    std::string Text() {
        Stop();
        return out_.str();
    }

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

inline std::size_t CountOf(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace Veltra::Plexo::test
