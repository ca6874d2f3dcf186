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
    const std::string withNul{"a\0b", 3};
    const std::string digest = Veltra::BAM::MD5Hash(withNul);
    EXPECT_EQ(32u, digest.size());
    EXPECT_EQ(std::string::npos, digest.find_first_not_of("0123456789abcdef"));
    EXPECT_NE(Veltra::BAM::MD5Hash("a"), digest);
}
