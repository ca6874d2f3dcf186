// Building blocks of the binary tag codec, shared with the raw record so that tags can be
// validated completely before a record changes and then written straight into its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <dorvan/bam/Tag.h>

#include "BamErrors.h"

namespace Veltra::BAM::internal {

// Byte count of the value of 'tag' as written by WriteTagValue. Runs every check that
// writing could fail (Tag::ToAscii when 'asAscii', none values, NUL bytes in strings), so that
// WriteTagValue itself cannot fail. 'name' only serves error messages and may be empty.
std::size_t TagValueSize(const Tag& tag, bool asAscii, std::string_view name);

// Writes the value bytes of 'tag' to 'out', which has room for TagValueSize bytes, and
// returns their count.
std::size_t WriteTagValue(const Tag& tag, bool asAscii, uint8_t* out);

// The checks, size and bytes of a 'Z'/'H' value and of a 'B' array value (subtype, count and
// elements) as TagValueSize and WriteTagValue give them for a Tag holding the same value, for
// callers that have the value without a Tag. The array forms exist for the seven element types
// of Tag's arrays.
std::size_t StringValueSize(std::string_view text, std::string_view name);
std::size_t WriteStringValue(std::string_view text, uint8_t* out);
template <typename T>
std::size_t ArrayValueSize(std::size_t count, std::string_view name);
template <typename T>
std::size_t WriteArrayValue(std::span<const T> values, uint8_t* out);

// Byte count of a complete auxiliary block for 'tags', with every check of WriteTagBlock.
std::size_t TagBlockSize(const TagMap& tags);

// Writes the auxiliary block of 'tags' to 'out', which has room for TagBlockSize bytes.
void WriteTagBlock(const TagMap& tags, uint8_t* out);

// Byte count of the value that follows the type character at 'typeChar', not counting the
// type character. 'available' is the number of bytes after the type character. Unknown type
// or array subtype characters and values that do not fit throw a runtime error of
// 'component'; 'name' (may be empty) names the field in the message.
std::size_t CheckedValueSize(const uint8_t* typeChar, std::size_t available,
                             std::string_view component, std::string_view name);

// Decodes the value at 'typeChar' whose size CheckedValueSize has already confirmed.
Tag DecodeCheckedValue(const uint8_t* typeChar);

// Walks a complete tag block with the checks and messages of BinaryTagCodec::Decode, calling
// visit(name, typeChar, valueSize) for every field in block order.
template <typename Visit>
void ForEachTagField(const std::span<const uint8_t> block, Visit&& visit) {
    const uint8_t* data = block.data();
    const std::size_t length = block.size();
    std::size_t pos = 0;
    while (pos < length) {
        if (length - pos < 3) {
            ThrowError(kTagFormatComponent, "incomplete tag field at the end of the tag data (" +
                                                std::to_string(length - pos) + " bytes left)");
        }
        const std::string_view name{reinterpret_cast<const char*>(data + pos), 2};
        const uint8_t* typeChar = data + pos + 2;
        const std::size_t valueSize =
            CheckedValueSize(typeChar, length - pos - 3, kTagFormatComponent, name);
        visit(name, typeChar, valueSize);
        pos += 3 + valueSize;
    }
}

}  // namespace Veltra::BAM::internal
