// Names for the side files of an output being written: beside the target, unique to the object
// that writes them, so that two runs (or two writers of one run) never share one.
#pragma once

#include <filesystem>
#include <string_view>

namespace Veltra::BAM::internal {

// "<target>.<token><suffix>", the token made of the process id, a per-process counter and a
// random number (out.bam with ".tmp" gives out.bam.1234-7-9f3ac1d2.tmp). Thread-safe.
std::filesystem::path UniqueSiblingName(const std::filesystem::path& target,
                                        std::string_view suffix);

// Removes the file if it exists; never throws (side files are cleared on failure paths).
void RemoveQuietly(const std::filesystem::path& path) noexcept;

}  // namespace Veltra::BAM::internal
