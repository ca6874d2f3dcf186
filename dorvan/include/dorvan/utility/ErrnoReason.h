// Appends the operating system's reason for the last failed call to an error
// message being composed:
//     std::ostringstream msg;
//     msg << "[dorvan] ... ERROR: could not open file:\n  file: " << name;
//     PrintErrnoReason(msg);
//     throw std::runtime_error{msg.str()};
#pragma once

#include <iosfwd>

namespace Veltra {
namespace BAM {

// Writes "\n  reason: " and strerror(errno) when errno is non-zero; nothing
// otherwise. errno is left unchanged. Returns 'out'.
std::ostream& PrintErrnoReason(std::ostream& out);

}  // namespace BAM
}  // namespace Veltra
