// A path as the library's messages quote it, for tests that check those messages word for word:
//     EXPECT_THAT(error, HasSubstr("file: " + QuotedPath(dir / "say \"hi\".bam")));
#pragma once

#include <filesystem>
#include <string>

namespace Veltra {
namespace BAM {
namespace test {

// In double quotes, with '"' and '\' escaped by a backslash.
inline std::string QuotedPath(const std::filesystem::path& path) {
    std::string quoted{"\""};
    for (const char c : path.string()) {
        if (c == '"' || c == '\\')
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

}  // namespace test
}  // namespace BAM
}  // namespace Veltra
