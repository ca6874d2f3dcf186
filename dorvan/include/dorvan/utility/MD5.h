// MD5 digest of a text as lower-case hexadecimal, used for read-group
// identifiers and file fingerprints.
#pragma once

#include <string>
#include <string_view>

namespace Veltra {
namespace BAM {

// Returns the 32 lower-case hex digits of the MD5 digest of the text's bytes.
// Throws std::runtime_error when no digest context can be created.
std::string MD5Hash(std::string_view text);

}  // namespace BAM
}  // namespace Veltra
