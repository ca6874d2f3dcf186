/*
 * Converts Tag values and whole tag maps to and from the binary tag layout of BAM, where each
 * field is a 2-byte name, a type character and a little-endian value. Encoding runs in two passes
 * over the same rules: the size functions validate every value and count its bytes, then the write
 * functions fill a buffer of exactly that size, so a write must follow a size call on the same
 * data. Decoding also runs in two steps: CheckedValueSize measures a value against the bytes left,
 * then DecodeCheckedValue reads it without further bounds checks.
 */
#include <dorvan/bam/BinaryTagCodec.h>

#include <bit>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "BamErrors.h"
#include "TagEncoding.h"

namespace Veltra {
namespace BAM {
namespace {

using internal::kTagFormatComponent;

// Passed as 'available' when the end of the data is unknown: no fixed-size or array value can
// exceed it, and strings are then measured with strlen.
constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

// Covers 1-, 2- and 4-byte types; any other width falls to uint32_t, which std::bit_cast then
// rejects at compile time for a type of a different size.
template <typename T>
using UnsignedOf = std::conditional_t<sizeof(T) == 1, uint8_t,
                                      std::conditional_t<sizeof(T) == 2, uint16_t, uint32_t>>;

// Builds the value from the lowest byte up, so the result does not depend on host byte order; for
// example, bytes 0x34 0x12 read as uint16_t give 0x1234. std::bit_cast then reinterprets those
// bits as a signed or float type.
template <typename T>
T ReadLittleEndian(const uint8_t* in) {
    UnsignedOf<T> bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        // The shift promotes narrow types to int, so the result is cast back before it is ORed in.
        bits |= static_cast<UnsignedOf<T>>(static_cast<UnsignedOf<T>>(in[i]) << (8 * i));
    }
    return std::bit_cast<T>(bits);
}

// Writes the lowest byte first; for example, int16_t -2 has the bits 0xFFFE and is written as FE
// FF.
template <typename T>
void WriteLittleEndian(T value, uint8_t* out) {
    const auto bits = std::bit_cast<UnsignedOf<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

// A little-endian host already holds the wire layout, so it copies in one memcpy; other hosts
// convert element by element.
template <typename T>
std::vector<T> ReadArray(const uint8_t* in, std::size_t count) {
    std::vector<T> values(count);
    if constexpr (std::endian::native == std::endian::little) {
        // Skipped for zero elements, where values.data() may be null.
        if (count > 0) {
            std::memcpy(values.data(), in, count * sizeof(T));
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = ReadLittleEndian<T>(in + i * sizeof(T));
        }
    }
    return values;
}

// The mirror of ReadArray; out must have room for values.size() * sizeof(T) bytes.
template <typename T>
void WriteArray(const std::span<const T> values, uint8_t* out) {
    if constexpr (std::endian::native == std::endian::little) {
        if (!values.empty()) {
            std::memcpy(out, values.data(), values.size() * sizeof(T));
        }
    } else {
        for (std::size_t i = 0; i < values.size(); ++i) {
            WriteLittleEndian(values[i], out + i * sizeof(T));
        }
    }
}

// The 'B' subtype letter of each element type; the static_assert rejects any other type at compile
// time.
template <typename T>
constexpr char ArraySubtype() {
    if constexpr (std::is_same_v<T, int8_t>) {
        return 'c';
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        return 'C';
    } else if constexpr (std::is_same_v<T, int16_t>) {
        return 's';
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        return 'S';
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return 'i';
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        return 'I';
    } else {
        static_assert(std::is_same_v<T, float>);
        return 'f';
    }
}

[[noreturn]] void ThrowUnsupportedType(int typeNumber) {
    internal::ThrowError(kTagFormatComponent,
                         "unsupported tag-type encountered: " + std::to_string(typeNumber));
}

// An empty name, as used by single-value encoding and decoding, gives the generic "tag value"
// label in messages.
std::string FieldLabel(std::string_view name) {
    if (name.empty()) {
        return "tag value";
    }
    std::string label{"tag '"};
    label.append(name).append("'");
    return label;
}

// Reports a value that needs more bytes than are left, for example "tag 'XY' of type 'i' runs past
// the end of the tag data (4 bytes needed, 2 left)".
[[noreturn]] void ThrowTruncated(std::string_view component, std::string_view name, char type,
                                 std::size_t needed, std::size_t available) {
    std::string detail = FieldLabel(name);
    detail.append(" of type '")
        .append(1, type)
        .append("' runs past the end of the tag data (")
        .append(std::to_string(needed))
        .append(" bytes needed, ")
        .append(std::to_string(available))
        .append(" left)");
    internal::ThrowError(component, detail);
}

}  // namespace

namespace internal {

std::size_t StringValueSize(const std::string_view text, const std::string_view name) {
    // A 'Z'/'H' value ends at its first NUL: an embedded one would cut the value short and turn
    // its remaining bytes into garbage fields of the block.
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos) {
        std::string detail = FieldLabel(name);
        detail.append(" holds a string with a NUL byte at position ")
            .append(std::to_string(nul))
            .append(", which a 'Z' or 'H' value cannot carry");
        ThrowError(kTagFormatComponent, detail);
    }
    // Counts the terminating NUL, so "AB" takes 3 bytes.
    return text.size() + 1;
}

// Does not look for embedded NULs, so StringValueSize must have accepted the text first; out needs
// room for text.size() + 1 bytes.
std::size_t WriteStringValue(const std::string_view text, uint8_t* out) {
    if (!text.empty()) {
        std::memcpy(out, text.data(), text.size());
    }
    out[text.size()] = 0;
    return text.size() + 1;
}

// One subtype byte, a 4-byte element count and the elements; for example, three int16_t values
// take 5 + 6 = 11 bytes. The count must fit in uint32_t because it is written as four bytes.
template <typename T>
std::size_t ArrayValueSize(const std::size_t count, const std::string_view name) {
    if (count > std::numeric_limits<uint32_t>::max()) {
        std::string detail = FieldLabel(name);
        detail.append(" holds an array of ")
            .append(std::to_string(count))
            .append(" elements, more than a BAM array can count");
        ThrowError(kTagFormatComponent, detail);
    }
    return 5 + count * sizeof(T);
}

template <typename T>
std::size_t WriteArrayValue(const std::span<const T> values, uint8_t* out) {
    out[0] = static_cast<uint8_t>(ArraySubtype<T>());
    // Safe to narrow: ArrayValueSize has already refused counts above the uint32_t maximum.
    WriteLittleEndian(static_cast<uint32_t>(values.size()), out + 1);
    WriteArray(values, out + 5);
    return 5 + values.size() * sizeof(T);
}

// Explicit instantiations for all seven element types, so that other translation units can call
// these templates without seeing their definitions.
template std::size_t ArrayValueSize<int8_t>(std::size_t, std::string_view);
template std::size_t WriteArrayValue<int8_t>(std::span<const int8_t>, uint8_t*);
template std::size_t ArrayValueSize<uint8_t>(std::size_t, std::string_view);
template std::size_t WriteArrayValue<uint8_t>(std::span<const uint8_t>, uint8_t*);
template std::size_t ArrayValueSize<int16_t>(std::size_t, std::string_view);
template std::size_t WriteArrayValue<int16_t>(std::span<const int16_t>, uint8_t*);
template std::size_t ArrayValueSize<uint16_t>(std::size_t, std::string_view);
template std::size_t WriteArrayValue<uint16_t>(std::span<const uint16_t>, uint8_t*);
template std::size_t ArrayValueSize<int32_t>(std::size_t, std::string_view);
template std::size_t WriteArrayValue<int32_t>(std::span<const int32_t>, uint8_t*);
template std::size_t ArrayValueSize<uint32_t>(std::size_t, std::string_view);
template std::size_t WriteArrayValue<uint32_t>(std::span<const uint32_t>, uint8_t*);
template std::size_t ArrayValueSize<float>(std::size_t, std::string_view);
template std::size_t WriteArrayValue<float>(std::span<const float>, uint8_t*);

// Gives the bytes of the value alone, without the 3-byte name and type prefix. An ASCII value
// always takes one byte; ToAscii is called only to throw for values it cannot convert.
std::size_t TagValueSize(const Tag& tag, bool asAscii, std::string_view name) {
    if (asAscii) {
        tag.ToAscii();  // throws for values that are no printable character
        return 1;
    }
    return std::visit(
        [&](const auto& v) -> std::size_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                ThrowUnsupportedType(0);
            } else if constexpr (std::is_arithmetic_v<T>) {
                return sizeof(T);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return StringValueSize(v, name);
            } else {
                return ArrayValueSize<typename T::value_type>(v.size(), name);
            }
        },
        tag.Data());
}

// Must write exactly as many bytes as TagValueSize reported for the same tag and asAscii flag,
// because the caller sized the buffer from that figure.
std::size_t WriteTagValue(const Tag& tag, bool asAscii, uint8_t* out) {
    if (asAscii) {
        out[0] = static_cast<uint8_t>(tag.ToAscii());
        return 1;
    }
    return std::visit(
        [out](const auto& v) -> std::size_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                ThrowUnsupportedType(0);
            } else if constexpr (std::is_arithmetic_v<T>) {
                WriteLittleEndian(v, out);
                return sizeof(T);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return WriteStringValue(v, out);
            } else {
                using Element = typename T::value_type;
                return WriteArrayValue(std::span<const Element>{v}, out);
            }
        },
        tag.Data());
}

// Every non-null field costs 3 bytes plus its value. Names are checked only here, so WriteTagBlock
// depends on this having run first before it reads name[0] and name[1].
std::size_t TagBlockSize(const TagMap& tags) {
    std::size_t size = 0;
    for (const auto& [name, tag] : tags) {
        if (name.size() != 2) {
            ThrowError(kTagFormatComponent, "tag name (" + name + ") must have 2 characters only");
        }
        // Null tags are skipped here and in WriteTagBlock alike, which keeps the size and the
        // written bytes in step.
        if (tag.IsNull()) {
            continue;
        }
        size += 3 + TagValueSize(tag, tag.HasModifier(TagModifier::ASCII_CHAR), name);
    }
    return size;
}

// out must hold TagBlockSize(tags) bytes. The fields are written in the map's iteration order,
// each one immediately after the previous.
void WriteTagBlock(const TagMap& tags, uint8_t* out) {
    for (const auto& [name, tag] : tags) {
        if (tag.IsNull()) {
            continue;
        }
        const bool asAscii = tag.HasModifier(TagModifier::ASCII_CHAR);
        out[0] = static_cast<uint8_t>(name[0]);
        out[1] = static_cast<uint8_t>(name[1]);
        out[2] = static_cast<uint8_t>(asAscii ? 'A' : BinaryTagCodec::TagTypeCode(tag));
        out += 3 + WriteTagValue(tag, asAscii, out + 3);
    }
}

// Returns the number of value bytes after the type character, where 'available' counts only those
// bytes. It throws for unknown types, for strings without a NUL, and for values that run past
// 'available'.
std::size_t CheckedValueSize(const uint8_t* typeChar, std::size_t available,
                             std::string_view component, std::string_view name) {
    const char type = static_cast<char>(*typeChar);
    const uint8_t* value = typeChar + 1;
    std::size_t needed = 0;
    switch (type) {
        case 'A':
        case 'a':
        case 'c':
        case 'C':
            needed = 1;
            break;
        case 's':
        case 'S':
            needed = 2;
            break;
        case 'i':
        case 'I':
        case 'f':
            needed = 4;
            break;
        case 'Z':
        case 'H': {
            if (available == kUnbounded) {
                return std::strlen(reinterpret_cast<const char*>(value)) + 1;
            }
            // The value's length is the distance to its first NUL plus one, so "AB\0" gives 3.
            const void* nul = std::memchr(value, 0, available);
            if (nul == nullptr) {
                std::string detail = FieldLabel(name);
                detail.append(" of type '")
                    .append(1, type)
                    .append("' has no terminating NUL before the end of the tag data");
                ThrowError(component, detail);
            }
            return static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - value) + 1;
        }
        case 'B': {
            // The subtype byte must be present before it can be read; the 5-byte header is then
            // reported as the amount needed.
            if (available < 1) {
                ThrowTruncated(component, name, type, 5, available);
            }
            // A width of 0 marks a subtype letter that ArraySubtypeWidth does not know.
            const std::size_t width = BinaryTagCodec::ArraySubtypeWidth(value[0]);
            if (width == 0) {
                ThrowError(component, std::string{"unsupported array-tag-type encountered: "} +
                                          static_cast<char>(value[0]));
            }
            if (available < 5) {
                ThrowTruncated(component, name, type, 5, available);
            }
            // 64-bit arithmetic: a count of up to 2^32 - 1 elements of 4 bytes cannot overflow.
            const uint64_t count = ReadLittleEndian<uint32_t>(value + 1);
            // For example, subtype 's' with a count of 3 needs 5 + 3 * 2 = 11 bytes.
            needed = static_cast<std::size_t>(5 + count * width);
            break;
        }
        default:
            ThrowError(component, std::string{"unsupported tag-type encountered: "} + type);
    }
    // This one check covers both the fixed-size types and the array total computed above.
    if (needed > available) {
        ThrowTruncated(component, name, type, needed, available);
    }
    return needed;
}

// Reads without any bounds checks, so CheckedValueSize must already have accepted the same bytes.
// 'A' and 'a' become a uint8_t tag with the ASCII modifier, and 'H' becomes a string tag with the
// hex modifier.
Tag DecodeCheckedValue(const uint8_t* typeChar) {
    const uint8_t* value = typeChar + 1;
    switch (static_cast<char>(*typeChar)) {
        case 'A':
        case 'a':
            return Tag{value[0]}.Modifier(TagModifier::ASCII_CHAR);
        case 'c':
            return Tag{static_cast<int8_t>(value[0])};
        case 'C':
            return Tag{value[0]};
        case 's':
            return Tag{ReadLittleEndian<int16_t>(value)};
        case 'S':
            return Tag{ReadLittleEndian<uint16_t>(value)};
        case 'i':
            return Tag{ReadLittleEndian<int32_t>(value)};
        case 'I':
            return Tag{ReadLittleEndian<uint32_t>(value)};
        case 'f':
            return Tag{ReadLittleEndian<float>(value)};
        case 'Z':
            // Copies up to the first NUL, which CheckedValueSize has located within the data.
            return Tag{std::string{reinterpret_cast<const char*>(value)}};
        case 'H':
            return Tag{std::string{reinterpret_cast<const char*>(value)}, TagModifier::HEX_STRING};
        case 'B': {
            const std::size_t count = ReadLittleEndian<uint32_t>(value + 1);
            const uint8_t* elements = value + 5;
            switch (static_cast<char>(value[0])) {
                case 'c':
                    return Tag{ReadArray<int8_t>(elements, count)};
                case 'C':
                    return Tag{ReadArray<uint8_t>(elements, count)};
                case 's':
                    return Tag{ReadArray<int16_t>(elements, count)};
                case 'S':
                    return Tag{ReadArray<uint16_t>(elements, count)};
                case 'i':
                    return Tag{ReadArray<int32_t>(elements, count)};
                case 'I':
                    return Tag{ReadArray<uint32_t>(elements, count)};
                case 'f':
                    return Tag{ReadArray<float>(elements, count)};
                default:
                    break;
            }
            break;
        }
        default:
            break;
    }
    // CheckedValueSize has refused every other type character.
    ThrowError(kTagFormatComponent, "internal error: tag value was not checked before decoding");
}

}  // namespace internal

// Produces only the value bytes, with no name and no type character. The ASCII form is chosen
// either by the tag's own modifier or by additionalModifier.
std::vector<uint8_t> BinaryTagCodec::Encode(const Tag& tag, TagModifier additionalModifier) {
    const bool asAscii =
        tag.HasModifier(TagModifier::ASCII_CHAR) || additionalModifier == TagModifier::ASCII_CHAR;
    std::vector<uint8_t> bytes(internal::TagValueSize(tag, asAscii, {}));
    internal::WriteTagValue(tag, asAscii, bytes.data());
    return bytes;
}

std::vector<uint8_t> BinaryTagCodec::Encode(const TagMap& tags) {
    std::vector<uint8_t> bytes(internal::TagBlockSize(tags));
    internal::WriteTagBlock(tags, bytes.data());
    return bytes;
}

// The ASCII path accepts only integral values from 33 to 126, that is, printable characters other
// than space; anything else throws. Otherwise the type code follows the tag's data type, and a
// string is written as 'H' when either the tag or additionalModifier asks for hex.
char BinaryTagCodec::TagTypeCode(const Tag& tag, TagModifier additionalModifier) {
    if (tag.HasModifier(TagModifier::ASCII_CHAR) || additionalModifier == TagModifier::ASCII_CHAR) {
        return std::visit(
            [&tag](const auto& v) -> char {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_integral_v<T>) {
                    const int64_t code = v;
                    if (code < 33 || code > 126) {
                        internal::ThrowError(
                            kTagFormatComponent,
                            "invalid integer value for ASCII char, value: " + std::to_string(code));
                    }
                    return 'A';
                } else {
                    internal::ThrowError(kTagFormatComponent,
                                         "tag-type not convertible to ASCII, tag-type: " +
                                             std::to_string(static_cast<int>(tag.Type())));
                }
            },
            tag.Data());
    }
    const bool hex =
        tag.HasModifier(TagModifier::HEX_STRING) || additionalModifier == TagModifier::HEX_STRING;
    switch (tag.Type()) {
        case TagDataType::INT8:
            return 'c';
        case TagDataType::UINT8:
            return 'C';
        case TagDataType::INT16:
            return 's';
        case TagDataType::UINT16:
            return 'S';
        case TagDataType::INT32:
            return 'i';
        case TagDataType::UINT32:
            return 'I';
        case TagDataType::FLOAT:
            return 'f';
        case TagDataType::STRING:
            return hex ? 'H' : 'Z';
        case TagDataType::INT8_ARRAY:
        case TagDataType::UINT8_ARRAY:
        case TagDataType::INT16_ARRAY:
        case TagDataType::UINT16_ARRAY:
        case TagDataType::INT32_ARRAY:
        case TagDataType::UINT32_ARRAY:
        case TagDataType::FLOAT_ARRAY:
            return 'B';
        case TagDataType::INVALID:
            break;
    }
    ThrowUnsupportedType(static_cast<int>(tag.Type()));
}

// With no known end, only the type is checked: strings are read up to their NUL and array counts
// are trusted as written.
Tag BinaryTagCodec::DecodeTagValue(const uint8_t* typeChar) {
    internal::CheckedValueSize(typeChar, kUnbounded, kTagFormatComponent, {});
    return internal::DecodeCheckedValue(typeChar);
}

// length includes the type character, so length - 1 bytes remain for the value; zero leaves no
// room even for the type.
Tag BinaryTagCodec::DecodeTagValue(const uint8_t* typeChar, std::size_t length) {
    if (length == 0) {
        internal::ThrowError(kTagFormatComponent, "tag value has no type character");
    }
    internal::CheckedValueSize(typeChar, length - 1, kTagFormatComponent, {});
    return internal::DecodeCheckedValue(typeChar);
}

// Each field is decoded into the map under its name, so a later field with the same name replaces
// an earlier one.
TagMap BinaryTagCodec::Decode(std::span<const uint8_t> block) {
    TagMap tags;
    internal::ForEachTagField(
        block, [&tags](const std::string_view name, const uint8_t* typeChar, std::size_t) {
            Tag decoded = internal::DecodeCheckedValue(typeChar);
            // Only 'A' and 'H' set a modifier; any other value keeps the one an earlier field of
            // the same name left behind.
            auto [entry, inserted] = tags.try_emplace(std::string{name});
            const TagModifier previous = entry->second.Modifier();
            entry->second = std::move(decoded);
            const char type = static_cast<char>(*typeChar);
            if (type != 'A' && type != 'a' && type != 'H') {
                entry->second.Modifier(previous);
            }
        });
    return tags;
}

// Returns 0 for an unknown subtype, which CheckedValueSize turns into an error.
std::size_t BinaryTagCodec::ArraySubtypeWidth(const uint8_t subtype) {
    switch (subtype) {
        case 'c':
        case 'C':
            return 1;
        case 's':
        case 'S':
            return 2;
        case 'i':
        case 'I':
        case 'f':
            return 4;
        default:
            return 0;
    }
}

}  // namespace BAM
}  // namespace Veltra
