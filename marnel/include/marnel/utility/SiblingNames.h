// Names for the side files of an output being written: beside the target, unique to the object
// that writes them, so that two runs (or two writers of one run) never share one, and never
// longer than the directory allows a name to be.
//
//     const auto temporary = Utility::UniqueSiblingName("out.bam", ".tmp");
//     // out.bam.1234-7-9f3ac1d2.tmp
#pragma once

#include <filesystem>
#include <string_view>

namespace Veltra {
namespace Utility {

// "<target>.<token><suffix>", the token made of the process id, a per-process counter and a
// random number (out.bam with ".tmp" gives out.bam.1234-7-9f3ac1d2.tmp). When that name is longer
// than the target directory's limit for a name (pathconf's _PC_NAME_MAX, 255 when it cannot be
// read), the part taken from the target's file name is cut short, never inside a UTF-8
// character, so that the name fits; the token keeps it unique. Thread-safe.
std::filesystem::path UniqueSiblingName(const std::filesystem::path& target,
                                        std::string_view suffix);

// Removes the file if it exists; never throws (side files are cleared on failure paths).
void RemoveQuietly(const std::filesystem::path& path) noexcept;

}  // namespace Utility
}  // namespace Veltra
