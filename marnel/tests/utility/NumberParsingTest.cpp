/*
 * Tests text-to-number parsers for int64, uint64 and double: the suffix family, scaling by a
 * trailing K, M or G, and the exponent family, reading scientific notation. Each table entry gives
 * either a value or an exception type with its exact message, and ExpectThrow turns the type tag
 * into a ThrowsMessage matcher. Errors from the standard conversions surface with the function's
 * name, such as "stoll", as message, while the parser's own errors carry the marnel prefix.
 */
#include <marnel/utility/NumberParsing.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

using namespace Veltra::Utility;
using testing::StrEq;
using testing::ThrowsMessage;

namespace {

const std::string kEmpty = "[marnel] string utility ERROR: cannot convert empty string to number.";

// The message quotes the whole input and names the rejected character.
std::string BadSuffix(const std::string& text, char suffix) {
    return "[marnel] string utility ERROR: cannot convert string '" + text +
           "' to number, suffix '" + suffix + "' is not a recognized multipler.";
}

std::string NoNumber(const std::string& text) {
    return "[marnel] string utility ERROR: cannot convert string '" + text + "' to number";
}

// Which exception a case expects; None means the value is checked instead.
enum class Err { None, Runtime, InvalidArgument, OutOfRange };

// Err::None reaching here is a mistake in the table, so it fails rather than passing silently.
template <typename F>
void ExpectThrow(F&& f, Err err, const std::string& message) {
    switch (err) {
        case Err::Runtime:
            EXPECT_THAT(f, ThrowsMessage<std::runtime_error>(StrEq(message)));
            break;
        case Err::InvalidArgument:
            EXPECT_THAT(f, ThrowsMessage<std::invalid_argument>(StrEq(message)));
            break;
        case Err::OutOfRange:
            EXPECT_THAT(f, ThrowsMessage<std::out_of_range>(StrEq(message)));
            break;
        case Err::None:
            FAIL() << "no error expected";
    }
}

}  // namespace

TEST(Utility_NumberParsing, signed_suffix_parser) {
    struct Case {
        std::string text;
        int64_t value;
        Err err;
        std::string message;
    };
    // The cases fit this order: a trailing non-digit is split off, the rest goes to std::stoll,
    // and only then is the character matched against K, M or G in either case, each a power of
    // 1000. So "abc" fails in stoll before 'c' is judged, "10T" fails on the suffix, " 12x5" ends
    // in a digit and stoll stops at x, and "1.5K" is 1 × 1000. A product past the range is
    // reported as stoll's out_of_range.
    const Case cases[] = {
        {"10K", 10000, Err::None, ""},
        {"10k", 10000, Err::None, ""},
        {"3m", 3000000, Err::None, ""},
        {"2G", 2000000000, Err::None, ""},
        {"7", 7, Err::None, ""},
        {"-2K", -2000, Err::None, ""},
        {" 12x5", 12, Err::None, ""},
        {"1.5K", 1000, Err::None, ""},  // the integer part only, then the multiplier
        {"1e3", 1, Err::None, ""},      // the exponent family handles this form
        {"9223372036854775807", INT64_MAX, Err::None, ""},
        {"-9223372036854775K", -9223372036854775000, Err::None, ""},
        {"", 0, Err::Runtime, kEmpty},
        {"10T", 0, Err::Runtime, BadSuffix("10T", 'T')},
        {"K", 0, Err::InvalidArgument, "stoll"},
        {"xK", 0, Err::InvalidArgument, "stoll"},
        {"abc", 0, Err::InvalidArgument, "stoll"},
        {"9223372036854775808", 0, Err::OutOfRange, "stoll"},
        {"9223372036854775807K", 0, Err::OutOfRange, "stoll"},
        {"-9223372036854776G", 0, Err::OutOfRange, "stoll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.err == Err::None) {
            EXPECT_EQ(c.value, ToInt64WithSuffix(c.text));
        } else {
            ExpectThrow([&] { ToInt64WithSuffix(c.text); }, c.err, c.message);
        }
    }
}

TEST(Utility_NumberParsing, unsigned_suffix_parser) {
    struct Case {
        std::string text;
        uint64_t value;
        Err err;
        std::string message;
    };
    // "18446744073709551K" is the largest thousand multiple below 2^64; "18446744073709552K"
    // passes it and "-2K" has no unsigned value, both reported as stoull's out_of_range.
    const Case cases[] = {
        {"10K", 10000, Err::None, ""},
        {"4g", 4000000000, Err::None, ""},
        {"18446744073709551615", UINT64_MAX, Err::None, ""},
        {"18446744073709551K", 18446744073709551000u, Err::None, ""},
        {"", 0, Err::Runtime, kEmpty},
        {"5X", 0, Err::Runtime, BadSuffix("5X", 'X')},
        {"m", 0, Err::InvalidArgument, "stoull"},
        {"18446744073709551616", 0, Err::OutOfRange, "stoull"},
        {"18446744073709552K", 0, Err::OutOfRange, "stoull"},
        {"-2K", 0, Err::OutOfRange, "stoull"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.err == Err::None) {
            EXPECT_EQ(c.value, ToUInt64WithSuffix(c.text));
        } else {
            ExpectThrow([&] { ToUInt64WithSuffix(c.text); }, c.err, c.message);
        }
    }
}

TEST(Utility_NumberParsing, double_suffix_parser) {
    struct Case {
        std::string text;
        double value;
        Err err;
        std::string message;
    };
    // Fractions survive scaling here, so 0.25g is 2.5e8; "1e999" overflows inside stod.
    const Case cases[] = {
        {"1.5k", 1500.0, Err::None, ""},
        {"2.5M", 2500000.0, Err::None, ""},
        {"0.25g", 250000000.0, Err::None, ""},
        {"-0.5", -0.5, Err::None, ""},
        {"1e3", 1000.0, Err::None, ""},
        {"", 0, Err::Runtime, kEmpty},
        {"2.5q", 0, Err::Runtime, BadSuffix("2.5q", 'q')},
        {"inf", 0, Err::InvalidArgument, "stod"},  // "in" + suffix 'f'
        {".K", 0, Err::InvalidArgument, "stod"},
        {"1e999", 0, Err::OutOfRange, "stod"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.err == Err::None) {
            EXPECT_DOUBLE_EQ(c.value, ToDoubleWithSuffix(c.text));
        } else {
            ExpectThrow([&] { ToDoubleWithSuffix(c.text); }, c.err, c.message);
        }
    }
}

// Unlike the suffix family, StringToNumber reads the longest numeric prefix and lets overflow
// become infinity, so "12xyz" gives 12 and "1e999" gives inf rather than an error.
TEST(Utility_NumberParsing, exponent_parsers) {
    EXPECT_DOUBLE_EQ(1000.0, StringToNumber("1e3"));
    EXPECT_DOUBLE_EQ(0.25, StringToNumber("2.5E-1"));
    EXPECT_DOUBLE_EQ(12.0, StringToNumber("12xyz"));
    EXPECT_TRUE(std::isinf(StringToNumber("1e999")));

    EXPECT_EQ(1500, StringToInt64("1.5e3"));
    // Integer results truncate toward zero: 2.7 gives 2 and -2.7 gives -2.
    EXPECT_EQ(2, StringToInt64("2.7e0"));
    EXPECT_EQ(-2, StringToInt64("-2.7e0"));
    // -2^63 is exact as a double, so the lowest int64 is reachable.
    EXPECT_EQ(INT64_MIN, StringToInt64("-9.223372036854775808e18"));
    EXPECT_EQ(1500u, StringToUInt64("1.5e3"));
    // -0.5 truncates to 0, which is in range, while -1 and -1.5 below are rejected.
    EXPECT_EQ(0u, StringToUInt64("-0.5e0"));
    // The largest double below 2^64, that is 2^64 - 2048; 2^64 itself, tested below, is out of
    // range.
    EXPECT_EQ(18446744073709549568u, StringToUInt64("1.8446744073709549568e19"));

    struct Case {
        std::string text;
        Err err;
        std::string message;
    };
    // Text without leading digits, such as "e5", fails with the parser's own message in all three
    // functions.
    const Case failures[] = {
        {"", Err::Runtime, kEmpty},
        {"e5", Err::Runtime, NoNumber("e5")},
        {"abc", Err::Runtime, NoNumber("abc")},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.text);
        ExpectThrow([&] { StringToNumber(c.text); }, c.err, c.message);
        ExpectThrow([&] { StringToInt64(c.text); }, c.err, c.message);
        ExpectThrow([&] { StringToUInt64(c.text); }, c.err, c.message);
    }

    // Doubles outside the integer type are rejected rather than converted.
    for (const std::string text : {"9.3e18", "-9.3e18", "1e999", "nan"}) {
        SCOPED_TRACE(text);
        ExpectThrow([&] { StringToInt64(text); }, Err::OutOfRange, "stoll");
    }
    for (const std::string text : {"1.8446744073709551616e19", "-1e0", "-1.5e0", "nan"}) {
        SCOPED_TRACE(text);
        ExpectThrow([&] { StringToUInt64(text); }, Err::OutOfRange, "stoull");
    }
}
