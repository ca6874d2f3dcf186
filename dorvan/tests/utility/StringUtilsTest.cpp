/*
 * Checks Split, Join and RemoveAllWhitespace. Split keeps empty fields at both ends and between
 * neighbouring delimiters, so n delimiters give n+1 fields. Join takes a character or a string as
 * separator and puts it only between elements, so one element gets none and an empty list gives
 * "".
 */
#include <dorvan/utility/StringUtils.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Strings = std::vector<std::string>;

TEST(BAM_StringUtils, split_keeps_every_empty_field) {
    struct Case {
        std::string text;
        char delim;
        Strings expected;
    };
    // The n+1 rule covers the edges too: "" gives one empty field and "/" gives two.
    const Case cases[] = {
        {"a/b/", '/', {"a", "b", ""}},
        {"/a", '/', {"", "a"}},
        {"a//b", '/', {"a", "", "b"}},
        {"", '/', {""}},
        {"/", '/', {"", ""}},
        {"abc", '/', {"abc"}},
        {"movie_0006/4194370/ccs", '/', {"movie_0006", "4194370", "ccs"}},
        {"a\tb", '\t', {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, Veltra::BAM::Split(c.text, c.delim));
    }
}

TEST(BAM_StringUtils, join_places_separator_between_neighbours) {
    using Veltra::BAM::Join;
    EXPECT_EQ("a-b-c", Join(Strings{"a", "b", "c"}, '-'));
    EXPECT_EQ("a--b--c", Join(Strings{"a", "b", "c"}, "--"));
    EXPECT_EQ("-x-", Join(Strings{"", "x", ""}, "-"));
    EXPECT_EQ("one", Join(Strings{"one"}, ", "));
    EXPECT_EQ("", Join(Strings{}, '-'));
    // Split and Join are inverses for one-character separators.
    const std::string text = "/a//b/";
    EXPECT_EQ(text, Join(Veltra::BAM::Split(text, '/'), '/'));
}

TEST(BAM_StringUtils, remove_all_whitespace) {
    using Veltra::BAM::RemoveAllWhitespace;
    EXPECT_EQ("ab", RemoveAllWhitespace("\ta b\n"));
    EXPECT_EQ("abc", RemoveAllWhitespace(" \v\f\r a\nb c "));
    EXPECT_EQ("", RemoveAllWhitespace(" \t\n"));
    // The two bytes of a multi-byte UTF-8 character are kept while the spaces around them go.
    EXPECT_EQ("a\xC3\xA9z", RemoveAllWhitespace("a \xC3\xA9 z"));
}
