// The lengths a BAM stream's binary header claims, checked against the data before htslib reads
// the header: htslib takes the text length, the reference count and each name length as given
// and allocates that much before it reads a byte of it, so a damaged or hostile file of a few
// bytes could ask for gigabytes.
//
//     if (!CheckHeaderClaims(*file->fp.bgzf, "\n  file: \"in.bam\"")) { ...read error... }
//     sam_hdr_t* header = sam_hdr_read(file);  // the claims fit the data
#pragma once

#include <cstdint>
#include <string>

#include <htslib/bgzf.h>

namespace Veltra::BAM::internal {

// The longest reference name a header may claim, its closing NUL included.
inline constexpr uint32_t kMaxReferenceNameLength = uint32_t{1} << 20;

// Reads the binary header from the start of the decompressed data (where 'stream' must stand)
// without keeping it: the text length and the text, the reference count, and each reference's
// name length, name and length, through a buffer of fixed size. Then returns the stream to the
// start. A stream whose first bytes are not the BAM magic, or that ends before a length field
// other than a reference's, is left to htslib's reader, which refuses it without allocating.
//
// Returns false when the stream fails to read (its error code tells why; it is left where it
// failed). Throws std::runtime_error "[dorvan] BAM header ERROR: <what>" followed by 'where'
// (which names the input) when the text, the reference list or a name claims more than the
// data holds, when the reference count or a name length is beyond its bound, or when the stream
// cannot return to the start.
[[nodiscard]] bool CheckHeaderClaims(BGZF& stream, const std::string& where);

}  // namespace Veltra::BAM::internal
