/*
 * Reads the system clock at nanosecond resolution and formats time points as UTC text, either ISO
 * 8601 with a millisecond fraction or the compact dataset form. Both formatters split the tick
 * count into whole seconds and whole milliseconds. They then pass the seconds through FormatTime,
 * which serialises its gmtime use with a mutex.
 */
#include <dorvan/utility/TimeUtils.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

#include "utility/DorvanErrors.h"

namespace Veltra {
namespace BAM {
namespace TimeUtils {
namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kNanosPerMilli = 1000000;

// Guards gmtime's process-wide result buffer between the conversion and strftime.
std::mutex gmtimeMutex;

struct SplitTime {
    std::time_t seconds;
    int64_t millis;  // whole milliseconds past 'seconds'; 0 when less than one
};

// Example: 1,234,567,890 ticks give 1 second and a remainder of 234,567,890, so millis is 234; any
// remainder under 1,000,000 gives 0.
SplitTime SplitNanos(const TimePoint& tp) {
    const int64_t t = tp.time_since_epoch().count();
    const int64_t s = t / kNanosPerSecond;
    const int64_t r = t - s * kNanosPerSecond;
    return {static_cast<std::time_t>(s), r > kNanosPerMilli - 1 ? r / kNanosPerMilli : 0};
}

}  // namespace

TimePoint CurrentTime() {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::string FormatTime(std::time_t seconds, const char* format) {
    std::array<char, 50> buffer{};
    std::size_t length = 0;
    {
        std::lock_guard<std::mutex> lock{gmtimeMutex};
        const std::tm* utc = std::gmtime(&seconds);
        if (utc == nullptr) {
            internal::ThrowError("time utility", "cannot convert " + std::to_string(seconds) +
                                                     " seconds to UTC time");
        }
        // strftime returns 0 when the text and its null do not fit in 50 bytes, and the result is
        // then an empty string.
        length = std::strftime(buffer.data(), buffer.size(), format, utc);
    }
    return std::string(buffer.data(), length);
}

std::string ToIso8601(const TimePoint& tp) {
    const SplitTime st = SplitNanos(tp);
    std::string result = FormatTime(st.seconds, "%FT%T");
    if (st.millis > 0) {
        // The fraction is always three digits: 7 ms is written ".007" and 234 ms ".234"; zero ms
        // leaves the fraction out, giving for example "T12:00:00Z" at the end.
        const auto ms = static_cast<int>(st.millis);
        result += '.';
        result += static_cast<char>('0' + ms / 100);
        result += static_cast<char>('0' + ms / 10 % 10);
        result += static_cast<char>('0' + ms % 10);
    }
    result += 'Z';
    return result;
}

std::string ToDataSetFormat(const TimePoint& tp) {
    const SplitTime st = SplitNanos(tp);
    std::string result = FormatTime(st.seconds, "%y%m%d_%H%M%S");
    if (st.millis > 0) {
        // Unlike ToIso8601, the millis are not padded: 7 ms appends "7", 234 ms appends "234", and
        // zero appends nothing.
        result += std::to_string(st.millis);
    }
    return result;
}

}  // namespace TimeUtils
}  // namespace BAM
}  // namespace Veltra
