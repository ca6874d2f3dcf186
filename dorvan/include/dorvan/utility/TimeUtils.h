// Wall-clock time stamps for dataset documents: the current time, its ISO 8601
// form (creation-time attributes) and the compact form used in generated names.
// All formatting is in UTC.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace Veltra {
namespace BAM {
namespace TimeUtils {

// Nanoseconds since the Unix epoch (signed 64-bit) on the system clock.
using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

TimePoint CurrentTime();

// "YYYY-MM-DDTHH:MM:SS.mmmZ", or "YYYY-MM-DDTHH:MM:SSZ" when less than one whole
// millisecond has passed since the second began.
std::string ToIso8601(const TimePoint& tp);

// "YYMMDD_HHMMSS" directly followed by the whole milliseconds without padding
// (1-3 digits), or nothing when less than one millisecond has passed.
std::string ToDataSetFormat(const TimePoint& tp);

// strftime of the UTC broken-down time of 'seconds'. Results longer than 49
// characters are not supported. Serialised by one process-wide mutex.
std::string FormatTime(std::time_t seconds, const char* format);

}  // namespace TimeUtils
}  // namespace BAM
}  // namespace Veltra
