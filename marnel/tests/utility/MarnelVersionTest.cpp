/*
 * Checks the library version as text, as a "v"-prefixed tag and as a number tuple.
 */
#include <marnel/utility/MarnelVersion.h>

#include <gtest/gtest.h>

#include <tuple>

TEST(Utility_MarnelVersion, library_version_texts) {
    EXPECT_EQ("2.7.0", Veltra::MarnelVersion());
    EXPECT_EQ("v2.7.0", Veltra::MarnelVersionTag());
    EXPECT_EQ(std::make_tuple(2, 7, 0), Veltra::MarnelVersionNumbers());
}
