// Writing of the JSON documents that alarms and reports leave behind: one serialisation, one
// way of replacing a file, one source of document ids.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace Veltra {
namespace Utility {
namespace internal {

// Indent 4, non-ASCII unescaped, no final line feed; invalid UTF-8 (a Latin-1 read or file
// name) is replaced rather than failing, often inside a failure handler or after the run's work.
std::string DumpJson(const nlohmann::json& value);

// Replaces 'fileName' with a file holding 'text': written under a unique temporary name beside
// it (beside the file a link points to), every write and the close checked, then renamed over
// it with the earlier file's permissions. A device or pipe is written in place. Returns false,
// with errno set, when any step failed; the earlier file is then unchanged and no temporary is
// left. The caller names the failure.
bool RewriteFile(const std::string& fileName, std::string_view text);

// A new random (version 4) UUID in lower-case text; safe to call from any thread.
std::string NewUuid();

}  // namespace internal
}  // namespace Utility
}  // namespace Veltra
