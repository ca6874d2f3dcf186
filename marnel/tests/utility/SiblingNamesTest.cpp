#include <marnel/utility/SiblingNames.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <support/TestSupport.h>

namespace {

namespace fs = std::filesystem;
using Veltra::TestSupport::TestDirectory;
using Veltra::Utility::UniqueSiblingName;

std::size_t NameLimit(const fs::path& dir) {
    const long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : std::size_t{NAME_MAX};
}

// Temporary names stand beside their target, each one unique, and fit the directory's name limit
// whenever the target's own name does: a long name gives up its end, never part of a UTF-8
// character, and every name can be created.
TEST(Utility_SiblingNames, names_are_unique_beside_the_target_and_fit_the_name_limit) {
    const TestDirectory dir{"marnel_sibling_names"};
    const std::size_t limit = NameLimit(dir.Path());
    const std::string e = "\xC3\xA9";  // two bytes in UTF-8
    std::string accented;
    while (accented.size() + e.size() <= limit - 4) {
        accented += e;
    }
    const struct {
        const char* label;
        std::string name;
        const char* suffix;
    } cases[] = {
        {"short", "out.bam", ".tmp"},
        {"just short enough to keep", std::string(limit - 60, 'a') + ".bam", ".tmp"},
        {"final name at the limit", std::string(limit - 4, 'b') + ".bam", ".tmp"},
        {"index of a long name", std::string(limit - 8, 'c') + ".bam.vxi", ".build"},
        {"two-byte characters", accented + ".bam", ".tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_LE(c.name.size(), limit);
        const fs::path target = dir / c.name;
        std::set<std::string> seen;
        for (int i = 0; i < 50; ++i) {
            const fs::path name = UniqueSiblingName(target, c.suffix);
            EXPECT_EQ(dir.Path(), name.parent_path());
            const std::string file = name.filename().string();
            EXPECT_LE(file.size(), limit);
            EXPECT_TRUE(file.ends_with(c.suffix)) << file;
            EXPECT_TRUE(seen.insert(file).second) << "drawn twice: " << file;
            // The part kept of the final name, up to the token's dot.
            const std::string token = file.substr(0, file.size() - std::string{c.suffix}.size());
            const std::string kept = token.substr(0, token.rfind('.'));
            EXPECT_EQ(c.name.substr(0, kept.size()), kept);
            if (c.name.size() + 50 <= limit) {
                EXPECT_EQ(c.name, kept);
            }
            if (c.name.starts_with(e)) {
                EXPECT_EQ(0U, kept.size() % 2) << "a UTF-8 character cut in two";
            }
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            EXPECT_GE(fd, 0) << file;
            if (fd >= 0) {
                ::close(fd);
                fs::remove(name);
            }
        }
    }
    // A name in the working directory stays there.
    EXPECT_EQ(fs::path{}, UniqueSiblingName("out.bam", ".tmp").parent_path());
}

}  // namespace
