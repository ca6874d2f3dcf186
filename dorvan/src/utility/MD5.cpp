/*
 * Returns the MD5 digest of a byte string as 32 hex digits, computed in one pass through an htslib
 * MD5 context.
 */
#include <dorvan/utility/MD5.h>

#include <htslib/hts.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "utility/DorvanErrors.h"
#include "utility/HtslibOwners.h"

namespace Veltra {
namespace BAM {
std::string MD5Hash(std::string_view text) {
    const internal::Md5ContextOwner ctx{hts_md5_init()};
    if (!ctx) {
        // Throws std::runtime_error; the owner frees the context on every exit.
        internal::ThrowError("MD5 hash", "could not initialize context");
    }
    hts_md5_update(ctx.get(), text.data(), text.size());

    std::array<unsigned char, 16> digest{};
    hts_md5_final(digest.data(), ctx.get());

    // 33 bytes: hts_md5_hex writes 32 hex digits and a terminating null, which the returned string
    // leaves off.
    std::array<char, 33> hex{};
    hts_md5_hex(hex.data(), digest.data());
    return std::string(hex.data(), 32);
}

}  // namespace BAM
}  // namespace Veltra
