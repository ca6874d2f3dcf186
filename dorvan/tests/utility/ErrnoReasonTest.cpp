/*
 * Checks that PrintErrnoReason writes nothing when errno is 0, and otherwise appends a newline and
 * an indented strerror reason while leaving errno unchanged.
 */
#include <dorvan/utility/ErrnoReason.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

TEST(BAM_ErrnoReason, appends_the_reason_only_when_errno_is_set) {
    std::ostringstream out;
    out << "message";
    errno = 0;
    Veltra::BAM::PrintErrnoReason(out);
    EXPECT_EQ("message", out.str());

    errno = ENOENT;
    Veltra::BAM::PrintErrnoReason(out);
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(std::string{"message\n  reason: "} + std::strerror(ENOENT), out.str());
    errno = 0;
}
