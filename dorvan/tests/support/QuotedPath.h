// A path as the library's messages quote it, for tests that check those messages word for word:
//     EXPECT_THAT(error, HasSubstr("file: " + QuotedPath(dir / "say \"hi\".bam")));
#pragma once

#include <filesystem>
#include <string>

#include <marnel/utility/StringUtils.h>

namespace Veltra {
namespace BAM {
namespace test {

// Utility::QuotedPath of the path's text: in double quotes, with '"' and '\' escaped by a
// backslash.
inline std::string QuotedPath(const std::filesystem::path& path) {
    return Utility::QuotedPath(path.string());
}

}  // namespace test
}  // namespace BAM
}  // namespace Veltra
