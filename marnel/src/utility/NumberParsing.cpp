/*
 * Converts text to numbers in two ways. The ...WithSuffix functions hand the text to std::stoll,
 * std::stoull or std::stod, after first stripping a trailing K, M or G letter whose decimal
 * multiplier is then applied. StringToNumber instead reads any leading double with std::strtod,
 * and StringToInt64 and StringToUInt64 range-check that double and truncate it. Both paths throw
 * std::runtime_error with the "string utility" component text for empty or unreadable input.
 * Out-of-range results throw std::out_of_range, and errors thrown by the std conversions pass
 * through unchanged.
 */
#include <marnel/utility/NumberParsing.h>

#include <cctype>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "utility/MarnelErrors.h"

namespace Veltra {
namespace Utility {
namespace {

std::runtime_error StringUtilityError(const std::string& reason) {
    return std::runtime_error{internal::ErrorText("string utility", reason)};
}

std::runtime_error EmptyStringError() {
    return StringUtilityError("cannot convert empty string to number.");
}

// The multiplier of a suffix letter, or 0 when the letter is not one.
uint64_t Multiplier(char suffix) {
    switch (suffix) {
        case 'K':
        case 'k':
            // The multipliers are decimal and ignore case, so "2K" and "2k" both give 2000, not
            // 2048.
            return 1000;
        case 'M':
        case 'm':
            return 1000000;
        case 'G':
        case 'g':
            return 1000000000;
        default:
            return 0;
    }
}

// Splits 'text' into the number part and the multiplier of its letter suffix
// (1 when the last character is not a letter). Throws for an empty text; an
// unknown letter throws only after 'convert' has accepted the number part.
template <typename T, typename Convert>
T ParseWithSuffix(const std::string& text, Convert convert, T (*multiply)(T, uint64_t)) {
    if (text.empty()) {
        throw EmptyStringError();
    }
    const char last = text.back();
    // The cast to unsigned char keeps isalpha defined for bytes above 127. A text ending in a
    // digit or dot has no suffix, so "1e3" goes whole to convert.
    if (std::isalpha(static_cast<unsigned char>(last)) == 0) {
        return convert(text);
    }
    // The number part is converted before the letter is checked. So "10T" reaches the
    // unknown-suffix error below, while "xT" fails inside convert, and "K" alone hands convert an
    // empty string.
    const T value = convert(text.substr(0, text.size() - 1));
    const uint64_t multiplier = Multiplier(last);
    if (multiplier == 0) {
        throw StringUtilityError("cannot convert string '" + text + "' to number, suffix '" +
                                 std::string(1, last) + "' is not a recognized multipler.");
    }
    // For example, "3M" gives convert("3") = 3, times 1000000, which is 3000000.
    return multiply(value, multiplier);
}

int64_t MultiplyInt64(int64_t value, uint64_t multiplier) {
    int64_t result = 0;
    // The multiplier is at most 1000000000, so the cast to int64_t is exact. An overflowing
    // product throws the same exception type std::stoll uses for out-of-range text: "99999999999G"
    // is about 1e20, which is above 2^63.
    if (__builtin_mul_overflow(value, static_cast<int64_t>(multiplier), &result)) {
        throw std::out_of_range{"stoll"};
    }
    return result;
}

uint64_t MultiplyUInt64(uint64_t value, uint64_t multiplier) {
    uint64_t result = 0;
    if (__builtin_mul_overflow(value, multiplier, &result)) {
        throw std::out_of_range{"stoull"};
    }
    return result;
}

double MultiplyDouble(double value, uint64_t multiplier) {
    // Unlike the integer helpers, this has no range check; a product beyond the double range
    // becomes infinity.
    return value * static_cast<double>(multiplier);
}

}  // namespace

int64_t ToInt64WithSuffix(const std::string& text) {
    return ParseWithSuffix<int64_t>(
        text, [](const std::string& s) { return static_cast<int64_t>(std::stoll(s)); },
        &MultiplyInt64);
}

uint64_t ToUInt64WithSuffix(const std::string& text) {
    return ParseWithSuffix<uint64_t>(
        text, [](const std::string& s) { return static_cast<uint64_t>(std::stoull(s)); },
        &MultiplyUInt64);
}

double ToDoubleWithSuffix(const std::string& text) {
    return ParseWithSuffix<double>(
        text, [](const std::string& s) { return std::stod(s); }, &MultiplyDouble);
}

double StringToNumber(const std::string& text) {
    if (text.empty()) {
        throw EmptyStringError();
    }
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    // strtod skips leading whitespace and reads the longest numeric prefix, so "12abc" gives 12,
    // and "nan" and "inf" are accepted. Only a text with no number at its start is an error.
    if (end == begin) {
        throw StringUtilityError("cannot convert string '" + text + "' to number");
    }
    return value;
}

int64_t StringToInt64(const std::string& text) {
    // Bounds are exact powers of two; NaN fails both comparisons.
    constexpr double kLowest = -9223372036854775808.0;  // -2^63
    constexpr double kLimit = 9223372036854775808.0;    // 2^63
    const double value = StringToNumber(text);
    // The bounds allow -2^63 itself but not 2^63, so 9.3e18 throws std::out_of_range.
    if (!(value >= kLowest && value < kLimit)) {
        throw std::out_of_range{"stoll"};
    }
    // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int64_t>(value);
}

uint64_t StringToUInt64(const std::string& text) {
    // Anything above -1 truncates to a value >= 0.
    constexpr double kLimit = 18446744073709551616.0;  // 2^64
    const double value = StringToNumber(text);
    if (!(value > -1.0 && value < kLimit)) {
        throw std::out_of_range{"stoull"};
    }
    // For example, -0.5 passes and truncates to 0, while -1 is rejected.
    return static_cast<uint64_t>(value);
}

}  // namespace Utility
}  // namespace Veltra
