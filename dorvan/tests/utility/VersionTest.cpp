/*
 * Checks Version parsing, ordering and printing, plus the library's own version texts. FromString
 * reads up to three dot-separated numbers, fills missing ones with 0 and ignores anything after
 * the third; bad text throws runtime_error with the messages shown. The profile constants are
 * pinned at 3.0.1 for MinimumVxVersion and 5.0.0 for CurrentVxVersion.
 */
#include <dorvan/utility/DorvanVersion.h>
#include <dorvan/utility/Version.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>

using Veltra::BAM::CurrentVxVersion;
using Veltra::BAM::MinimumVxVersion;
using Veltra::BAM::Version;

namespace {

// Builds the expected parse-failure message; every parse failure here reports "stoi", so
// non-numeric, empty and too-large parts all read the same.
std::string ParseFailure(const std::string& text, const std::string& reason) {
    return "[dorvan] version string parsing ERROR: failed to parse:\n  version: " + text +
           "\n  reason: " + reason;
}

}  // namespace

TEST(BAM_Version, parses_text_into_three_components) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // A leading space, '+', leading zeros and a suffix such as -beta are all accepted; 2147483647
    // is the largest int and still parses, while 3000000000 in the next test fails.
    const Case cases[] = {
        {"3.0.1", "3.0.1"},     {"5", "5.0.0"},          {"3.1", "3.1.0"},
        {"3.0.1.7", "3.0.1"},   {"3.0.1-beta", "3.0.1"}, {" 3.0.1", "3.0.1"},
        {"003.00.01", "3.0.1"}, {"+4.2.0", "4.2.0"},     {"2147483647.0.0", "2147483647.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, Version::FromString(c.text).ToString());
    }
    const Version v = Version::FromString("7.8.9");
    EXPECT_EQ(7, v.Major());
    EXPECT_EQ(8, v.Minor());
    EXPECT_EQ(9, v.Revision());
}

// Negative parts get their own message instead of the stoi one, wherever they sit; "3..1" fails
// because its empty middle part cannot be parsed.
TEST(BAM_Version, rejects_bad_text_with_its_message) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"3..1", ParseFailure("3..1", "stoi")},
        {"a.b.c", ParseFailure("a.b.c", "stoi")},
        {"", ParseFailure("", "stoi")},
        {"3.x", ParseFailure("3.x", "stoi")},
        {"3000000000.0.0", ParseFailure("3000000000.0.0", "stoi")},
        {"1.0.3000000000", ParseFailure("1.0.3000000000", "stoi")},
        {"-1.0.0", "[dorvan] version string ERROR: cannot contain negative numbers"},
        {"3.-2.0", "[dorvan] version string ERROR: cannot contain negative numbers"},
        {"3.0.-1", "[dorvan] version string ERROR: cannot contain negative numbers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THAT([&] { Version::FromString(c.text); },
                    testing::ThrowsMessage<std::runtime_error>(testing::StrEq(c.message)));
    }
}

// Comparison goes major, then minor, then revision, numerically: 3.0.10 is at least 3.0.1, and
// 3.1.0 beats 3.0.99.
TEST(BAM_Version, orders_lexicographically_against_the_profile_minimum) {
    EXPECT_LT(Version(3, 0, 0), MinimumVxVersion);
    EXPECT_LT(Version(2, 99, 99), MinimumVxVersion);
    EXPECT_GE(Version(3, 0, 1), MinimumVxVersion);
    EXPECT_GE(Version(3, 0, 10), MinimumVxVersion);
    EXPECT_GE(Version(4, 0, 0), MinimumVxVersion);
    EXPECT_GT(Version(3, 1, 0), Version(3, 0, 99));
    EXPECT_EQ(Version(3, 0, 1), Version::FromString("3.0.1"));
    EXPECT_NE(Version(3, 0, 1), Version(3, 0, 2));
}

TEST(BAM_Version, prints_the_constants) {
    EXPECT_EQ("5.0.0", CurrentVxVersion.ToString());
    std::ostringstream out;
    // operator<< prints the same text as ToString.
    out << MinimumVxVersion << ' ' << CurrentVxVersion;
    EXPECT_EQ("3.0.1 5.0.0", out.str());
}

// The tag is the plain version with a leading "v", and the numbers come back as a tuple of three
// ints.
TEST(BAM_Version, library_version_texts) {
    EXPECT_EQ("2.8.0", Veltra::DorvanVersion());
    EXPECT_EQ("v2.8.0", Veltra::DorvanVersionTag());
    EXPECT_EQ(std::make_tuple(2, 8, 0), Veltra::DorvanVersionNumbers());
}
