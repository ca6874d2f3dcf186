/*
 * Formats a nanosecond count as a short duration text, and reads the process's user plus system
 * CPU time in seconds.
 */
#include <marnel/utility/Timing.h>

#include <sys/resource.h>

namespace Veltra {
namespace Utility {

std::string FormatDuration(int64_t nanoseconds) {
    const int64_t t = nanoseconds;
    const int64_t d = t / 86400000000000;
    const int64_t h = (t / 3600000000000) % 24;
    const int64_t m = (t / 60000000000) % 60;
    const int64_t s = (t / 1000000000) % 60;
    const int64_t ms = (t / 1000000) % 1000;
    const int64_t us = (t / 1000) % 1000;
    const int64_t ns = t % 1000;

    std::string result;
    const auto append = [&result](int64_t value, const char* unit) {
        result += std::to_string(value);
        result += unit;
    };
    // A smaller unit is printed only while the unit two steps larger is zero. So 1h 2m 3s
    // (3723000000000 ns) prints "1h 2m ", and 2m 3s 4ms prints "2m 3s ". Each unit keeps a
    // trailing space, and zero gives "".
    if (t > 86399999999999) {
        append(d, "d ");
    }
    if (h > 0) {
        append(h, "h ");
    }
    if (m > 0 && d == 0) {
        append(m, "m ");
    }
    if (s > 0 && h == 0) {
        append(s, "s ");
    }
    if (ms > 0 && m == 0) {
        append(ms, "ms ");
    }
    if (us > 0 && s == 0) {
        append(us, "us ");
    }
    if (ns > 0 && ms == 0) {
        append(ns, "ns ");
    }
    return result;
}

double CpuTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Each field is split into seconds and microseconds; the microseconds of user and system time
    // are summed and scaled to seconds.
    return static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 0.000001 +
           static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec);
}

}  // namespace Utility
}  // namespace Veltra
