/*
 * Checks MD5Hash against fixed digests given as lowercase hex text, and that it hashes a string by
 * its stored length instead of stopping at an embedded NUL.
 */
#include <dorvan/utility/MD5.h>

#include <gtest/gtest.h>

#include <string>

TEST(BAM_MD5, hashes_known_texts) {
    struct Case {
        std::string text;
        std::string digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.digest, Veltra::BAM::MD5Hash(c.text));
    }
}

TEST(BAM_MD5, hashes_every_byte_including_nul) {
    // A text cut at the NUL would hash as "a" (0cc175b9c0f1b6a831c399e269772661).
    const std::string withNul{"a\0b", 3};
    EXPECT_EQ("70350f6027bce3713f6b76473084309b", Veltra::BAM::MD5Hash(withNul));
}
