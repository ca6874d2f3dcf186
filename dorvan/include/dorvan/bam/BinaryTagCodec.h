// BinaryTagCodec turns Tag values into the bytes of BAM auxiliary fields and back: one value
// (value bytes and type character), a whole TagMap as a complete auxiliary block, and the
// decoding of one field or of a block. All multi-byte numbers are little-endian. Values are
// written in the width of their own alternative, never narrowed. The codec has no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <dorvan/bam/Tag.h>

namespace Veltra {
namespace BAM {

class BinaryTagCodec {
  public:
    // The value bytes of 'tag' (no name, no type character). With ASCII_CHAR on the tag or in
    // 'additionalModifier' the one byte of Tag::ToAscii. Throws std::runtime_error for a none
    // value and for a string holding a NUL byte (a 'Z'/'H' value ends at its first NUL).
    static std::vector<uint8_t> Encode(const Tag& tag,
                                       TagModifier additionalModifier = TagModifier::NONE);

    // The complete auxiliary block of 'tags' in name order; none values are left out.
    // Throws std::runtime_error for a name that is not two characters or an unencodable value.
    static std::vector<uint8_t> Encode(const TagMap& tags);

    // The BAM type character for 'tag': 'A' when either modifier is ASCII_CHAR (integer values
    // 33..126 only), 'H' for a string when either is HEX_STRING, otherwise by the alternative.
    static char TagTypeCode(const Tag& tag, TagModifier additionalModifier = TagModifier::NONE);

    // Decodes the field whose type character 'typeChar' points at. The caller guarantees that
    // the whole value follows; data read from files go through the bounded form below.
    static Tag DecodeTagValue(const uint8_t* typeChar);

    // As above, reading at most 'length' bytes counted from the type character; a value that
    // runs past them (truncated field, oversized array count, string without its NUL) throws
    // std::runtime_error.
    static Tag DecodeTagValue(const uint8_t* typeChar, std::size_t length);

    // The bytes of one element of a 'B' array of the given subtype; 0 for a character that is
    // no array subtype.
    static std::size_t ArraySubtypeWidth(uint8_t subtype);

    // Decodes a complete auxiliary block. Every field is checked against the block's end;
    // a malformed block throws std::runtime_error and nothing is returned.
    static TagMap Decode(std::span<const uint8_t> block);
};

}  // namespace BAM
}  // namespace Veltra
