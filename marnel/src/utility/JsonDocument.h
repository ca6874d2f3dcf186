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

// Rewrites 'fileName' with 'text'. The text is complete before the file is opened, so a failure
// to build it never leaves an empty or truncated file. Returns false when the file could not be
// opened, written or closed; the caller names the failure.
bool RewriteFile(const std::string& fileName, std::string_view text);

// A new random (version 4) UUID in lower-case text; safe to call from any thread.
std::string NewUuid();

}  // namespace internal
}  // namespace Utility
}  // namespace Veltra
