#include <dorvan/utility/ErrnoReason.h>

#include <cerrno>
#include <cstring>
#include <ostream>

namespace Veltra {
namespace BAM {

std::ostream& PrintErrnoReason(std::ostream& out) {
    // Read errno once: the stream may itself set it while writing.
    const int err = errno;
    if (err != 0) {
        out << "\n  reason: " << std::strerror(err);
    }
    return out;
}

}  // namespace BAM
}  // namespace Veltra
