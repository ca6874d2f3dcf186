/*
 * Checks that CloseFile accepts a null handle and, as a std::unique_ptr deleter, closes the file
 * so buffered writes reach it.
 */
#include <marnel/utility/FileUtils.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

TEST(Utility_FileUtils, close_file_accepts_null_and_closes_handles) {
    Veltra::Utility::CloseFile(nullptr);
    const std::string name = std::string{PLEXO_TEST_BINARY_DIR} + "/utility_close_file.txt";
    {
        std::unique_ptr<std::FILE, decltype(&Veltra::Utility::CloseFile)> fp{
            std::fopen(name.c_str(), "w"), &Veltra::Utility::CloseFile};
        ASSERT_NE(nullptr, fp);
        std::fputs("written", fp.get());
    }
    // The buffered text reached the file only if the deleter closed it.
    std::unique_ptr<std::FILE, decltype(&Veltra::Utility::CloseFile)> in{
        std::fopen(name.c_str(), "r"), &Veltra::Utility::CloseFile};
    ASSERT_NE(nullptr, in);
    char buffer[16] = {};
    // Seven bytes, the length of "written"; the zeroed 16-byte buffer keeps the text terminated
    // for the string comparison.
    EXPECT_EQ(7u, std::fread(buffer, 1, sizeof(buffer), in.get()));
    EXPECT_EQ(std::string{"written"}, buffer);
    // Closes the file before it is removed.
    in.reset();
    std::remove(name.c_str());
}
