// The temporary files a writer keeps beside its target while it writes: "<target>.<token>.tmp",
// the token unique to the writer (Utility::UniqueSiblingName).
//
//     EXPECT_EQ(1U, test::SiblingTemporaries(target).size());
//     const fs::path temporary = test::OnlySiblingTemporary(target);
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace Veltra::BAM::test {

inline std::vector<std::filesystem::path> SiblingTemporaries(const std::filesystem::path& target,
                                                             const std::string& suffix = ".tmp") {
    std::vector<std::filesystem::path> found;
    const std::string prefix = target.filename().string() + ".";
    const std::filesystem::path directory =
        target.parent_path().empty() ? std::filesystem::path{"."} : target.parent_path();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator{directory, error}) {
        const std::string name = entry.path().filename().string();
        if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
            name.ends_with(suffix)) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// The one temporary file beside 'target'; a failure (and an empty path) when there is not
// exactly one.
inline std::filesystem::path OnlySiblingTemporary(const std::filesystem::path& target) {
    const auto found = SiblingTemporaries(target);
    EXPECT_EQ(1U, found.size()) << target;
    return found.size() == 1 ? found.front() : std::filesystem::path{};
}

}  // namespace Veltra::BAM::test
