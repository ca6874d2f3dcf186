/*
 * Checks the string helpers Split, Join, WordWrap and QuotedPath against tables of inputs and
 * expected outputs. Each table case runs under SCOPED_TRACE with its input, so a failing
 * expectation names the case that broke. Split is tested with a set of delimiter characters and
 * with a single char, Join with a char and a string separator, WordWrap across widths down to
 * zero, and QuotedPath on paths holding quotes, backslashes, tabs and UTF-8 bytes.
 */
#include <marnel/utility/StringUtils.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Strings = std::vector<std::string>;

TEST(Utility_StringUtils, split_drops_only_a_trailing_empty_field) {
    struct Case {
        std::string text;
        std::string delims;
        Strings expected;
    };
    // Only the very last empty field drops: "a,b,," keeps one empty field and "," yields one. Any
    // character of the delimiter set splits, as ",; " shows, and an empty set leaves the text
    // whole.
    const Case cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {",a", ",", {"", "a"}},
        {"a,b,", ",", {"a", "b"}},
        {"a,b,,", ",", {"a", "b", ""}},
        {",", ",", {""}},
        {"", ",", {}},
        {"abc", ",", {"abc"}},
        {"a,b", "", {"a,b"}},
        {"a,b;c d", ",; ", {"a", "b", "c", "d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " | " + c.delims);
        EXPECT_EQ(c.expected, Veltra::Utility::Split(c.text, c.delims));
    }
    // The single-char overload follows the same rule: "x::y:" keeps the empty middle field and
    // drops the trailing one.
    EXPECT_EQ((Strings{"x", "", "y"}), Veltra::Utility::Split("x::y:", ':'));
}

TEST(Utility_StringUtils, join_places_separator_between_neighbours) {
    using Veltra::Utility::Join;
    EXPECT_EQ("plexo --log-level INFO in.bam",
              Join(Strings{"plexo", "--log-level", "INFO", "in.bam"}, ' '));
    EXPECT_EQ("a, b, c", Join(Strings{"a", "b", "c"}, ", "));
    EXPECT_EQ("one", Join(Strings{"one"}, ", "));
    // Two empty elements still get one separator between them, so Join counts elements, not their
    // content.
    EXPECT_EQ(",", Join(Strings{"", ""}, ','));
    EXPECT_EQ("", Join(Strings{}, ' '));
}

TEST(Utility_StringUtils, word_wrap_is_greedy_and_never_breaks_words) {
    struct Case {
        std::string text;
        std::size_t width;
        Strings expected;
    };
    // A word longer than the width gets a line of its own rather than being cut. Spaces, tabs, CR
    // and LF all separate words, and runs of them collapse to one space. Width 0 puts each word on
    // its own line, and whitespace-only text gives no lines. For "a b c d e" at width 3, "a b"
    // fills exactly 3, and adding " c" would make 5, so "c" starts the next line.
    const Case cases[] = {
        {"aaaa bbbbb cc", 10, {"aaaa bbbbb", "cc"}},
        {"aaaaaaaaaaaaaaa x", 5, {"aaaaaaaaaaaaaaa", "x"}},
        {"x aaaaaaaaaaaaaaa y", 5, {"x", "aaaaaaaaaaaaaaa", "y"}},
        {"  one\ttwo\nthree  \r\n four ", 9, {"one two", "three", "four"}},
        {"a b c d e", 3, {"a b", "c d", "e"}},
        {"abc", 3, {"abc"}},
        {"a b", 0, {"a", "b"}},
        {"", 10, {}},
        {" \n\t ", 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, Veltra::Utility::WordWrap(c.text, c.width));
    }
}

TEST(Utility_StringUtils, quoted_path_escapes_only_quotes_and_backslashes) {
    struct Case {
        std::string path;
        std::string expected;
    };
    // Tabs, apostrophes and non-ASCII bytes pass through unchanged. A lone backslash followed by a
    // quote becomes four characters inside the added quotes.
    const Case cases[] = {
        {"", R"("")"},
        {"/data/run 1/movie.bam", R"("/data/run 1/movie.bam")"},
        {R"(say "hi".bam)", R"("say \"hi\".bam")"},
        {R"(C:\dir\x.bam)", R"("C:\\dir\\x.bam")"},
        {R"(\")", R"("\\\"")"},
        {"it's\t\xc3\xa9.bam", "\"it's\t\xc3\xa9.bam\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.expected, Veltra::Utility::QuotedPath(c.path));
    }
}
