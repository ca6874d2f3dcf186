/*
 * Converts tags between their SAM text form "name:type:value" and Tag values. Encoding visits the
 * stored alternative and writes numbers without locale influence; a map becomes tab-joined fields
 * with no leading tab, and null tags are left out. Decoding splits on tabs, picks a parser by the
 * type letter, and sizes integers by their value rather than by that letter. Malformed names,
 * unsupported type letters and out-of-range array elements throw through internal::ThrowError, and
 * numbers boost::lexical_cast cannot read throw from it.
 */
#include <dorvan/bam/SamTagCodec.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <vector>

#include <boost/lexical_cast.hpp>

#include <dorvan/utility/StringUtils.h>

#include "BamErrors.h"

namespace Veltra {
namespace BAM {
namespace {

using internal::kSamTagComponent;

// Decimal integers, and floats widened to double in a text stream's default form (general
// notation, six significant digits), independent of any locale.
template <typename T>
void AppendNumber(std::string& out, T value) {
    // 64 bytes holds any 32-bit integer or a six-digit double in general notation.
    char buffer[64];
    std::to_chars_result result;
    if constexpr (std::is_floating_point_v<T>) {
        // For example 0.1f becomes "0.1" and 1234567.0f becomes "1.23457e+06".
        result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(value),
                               std::chars_format::general, 6);
    } else if constexpr (sizeof(T) == 1) {
        result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<int>(value));
    } else {
        result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    }
    out.append(buffer, result.ptr);
}

template <typename T>
constexpr const char* ArrayPrefix() {
    if constexpr (std::is_same_v<T, int8_t>) {
        return "B:c";
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        return "B:C";
    } else if constexpr (std::is_same_v<T, int16_t>) {
        return "B:s";
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        return "B:S";
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return "B:i";
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        return "B:I";
    } else {
        return "B:f";
    }
}

// Appends "name:type:value" of a tag that is not none.
void AppendField(std::string& out, std::string_view name, const Tag& tag) {
    out.append(name).append(":");
    // The ASCII_CHAR check comes first, so a character tag writes "A:X" rather than a number;
    // ToAscii throws when the code lies outside 33..127.
    if (tag.HasModifier(TagModifier::ASCII_CHAR)) {
        const char c = tag.ToAscii();
        out.append("A:").append(1, c);
        return;
    }
    std::visit(
        [&out, &tag](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                // callers leave none values out
            } else if constexpr (std::is_integral_v<T>) {
                out.append("i:");
                AppendNumber(out, v);
            } else if constexpr (std::is_same_v<T, float>) {
                out.append("f:");
                AppendNumber(out, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                out.append(tag.HasModifier(TagModifier::HEX_STRING) ? "H:" : "Z:").append(v);
            } else {
                // Each element is written after a comma, so uint8_t values {1, 2} become
                // "B:C,1,2".
                out.append(ArrayPrefix<typename T::value_type>());
                for (const auto& element : v) {
                    out.append(1, ',');
                    AppendNumber(out, element);
                }
            }
        },
        tag.Data());
}

void CheckName(std::string_view name) {
    if (name.size() != 2) {
        internal::ThrowError(kSamTagComponent, std::string{"malformed tag name: "}.append(name));
    }
}

// Picks the narrowest type that holds the value: "-5" gives int8_t, "-200" int16_t, "200" uint8_t,
// "300" uint16_t and "70000" uint32_t. The leading sign alone decides signed versus unsigned;
// Decode only passes non-empty text.
Tag ParseInteger(const std::string& text) {
    if (text.front() == '-') {
        const auto v = boost::lexical_cast<int32_t>(text);
        if (v >= std::numeric_limits<int8_t>::min()) {
            return Tag{static_cast<int8_t>(v)};
        }
        if (v >= std::numeric_limits<int16_t>::min()) {
            return Tag{static_cast<int16_t>(v)};
        }
        return Tag{v};
    }
    const auto v = boost::lexical_cast<uint32_t>(text);
    if (v <= std::numeric_limits<uint8_t>::max()) {
        return Tag{static_cast<uint8_t>(v)};
    }
    if (v <= std::numeric_limits<uint16_t>::max()) {
        return Tag{static_cast<uint16_t>(v)};
    }
    return Tag{v};
}

// Reads the elements of a 'B' field from 'list' (the value text after the subtype): a number
// at a time from the second character on, each followed by one separator character. Text
// that is no number reads as 0 and parsing moves on by one character. An element that does
// not fit the array's type is refused rather than cut to its low bits.
template <typename T>
std::vector<T> ParseArray(std::string_view name, const std::string& list) {
    // For list ",1,2": pos 1 reads 1 ending at index 2, pos moves to 3 and reads 2 ending at 4,
    // and pos 5 ends the loop, giving {1, 2}. Base 0 lets "0x10" read as 16 and a leading 0 as
    // octal.
    std::vector<T> values;
    const char* begin = list.c_str();
    std::size_t pos = 1;
    while (pos < list.size()) {
        const char* start = begin + pos;
        char* end = nullptr;
        if constexpr (std::is_same_v<T, float>) {
            values.push_back(std::strtof(start, &end));
        } else {
            // Reset for every element, so an ERANGE left by an earlier call cannot refuse this
            // one.
            errno = 0;
            bool fits = false;
            if constexpr (std::is_signed_v<T>) {
                const long v = std::strtol(start, &end, 0);
                fits = errno != ERANGE && v >= std::numeric_limits<T>::min() &&
                       v <= std::numeric_limits<T>::max();
                values.push_back(static_cast<T>(v));
            } else {
                // strtoul accepts a leading '-' and wraps the result, so the sign is checked here:
                // "-0" passes while "-1" is refused.
                const bool negative = *start == '-';
                const unsigned long v = std::strtoul(start, &end, 0);
                fits =
                    errno != ERANGE && (!negative || v == 0) && v <= std::numeric_limits<T>::max();
                values.push_back(static_cast<T>(v));
            }
            if (!fits) {
                std::string detail{"array element out of range for tag '"};
                detail.append(name).append("': ").append(start,
                                                         static_cast<std::size_t>(end - start));
                internal::ThrowError(kSamTagComponent, detail);
            }
        }
        pos = static_cast<std::size_t>(end - begin) + 1;
    }
    return values;
}

Tag ParseArrayField(std::string_view name, const std::string& value) {
    // value is the text after "B:", such as "C,1,2"; its first character is the subtype and the
    // rest, leading comma included, goes to ParseArray.
    const char subtype = value.front();
    const std::string list = value.substr(1);
    switch (subtype) {
        case 'c':
            return Tag{ParseArray<int8_t>(name, list)};
        case 'C':
            return Tag{ParseArray<uint8_t>(name, list)};
        case 's':
            return Tag{ParseArray<int16_t>(name, list)};
        case 'S':
            return Tag{ParseArray<uint16_t>(name, list)};
        case 'i':
            return Tag{ParseArray<int32_t>(name, list)};
        case 'I':
            return Tag{ParseArray<uint32_t>(name, list)};
        case 'f':
            return Tag{ParseArray<float>(name, list)};
        default:
            break;
    }
    std::string detail{"unsupported array-tag-type encountered for tag '"};
    detail.append(name).append("': ").append(1, subtype);
    internal::ThrowError(kSamTagComponent, detail);
}

}  // namespace

// MakeSamTag("RG", "x") gives "\tRG:x"; unlike Encode, the result starts with a tab, and neither
// part is checked.
std::string MakeSamTag(std::string_view name, std::string_view value) {
    std::string field;
    field.reserve(2 + name.size() + value.size());
    field.append(1, '\t').append(name).append(1, ':').append(value);
    return field;
}

std::string SamTagText::Encode(std::string_view name, const Tag& tag) {
    CheckName(name);
    std::string field;
    // The name is checked even when the tag is null and nothing is written.
    if (!tag.IsNull()) {
        AppendField(field, name, tag);
    }
    return field;
}

std::string SamTagText::Encode(const TagMap& tags) {
    std::string text;
    for (const auto& [name, tag] : tags) {
        // Null tags are skipped before the name check, so a bad name on a null tag does not throw.
        if (tag.IsNull()) {
            continue;
        }
        CheckName(name);
        if (!text.empty()) {
            text.append(1, '\t');
        }
        AppendField(text, name, tag);
    }
    return text;
}

TagMap SamTagText::Decode(std::string_view text) {
    TagMap tags;
    for (const std::string& piece : Split(text, '\t')) {
        // Pieces of five characters or fewer carry no value and are dropped: "XY:Z:" decodes to
        // nothing while "XY:i:7" is kept. The colons at positions 2 and 4 are not checked.
        if (piece.size() <= 5) {
            continue;
        }
        const std::string name = piece.substr(0, 2);
        const char type = piece[3];
        const std::string value = piece.substr(5);
        switch (type) {
            case 'A':
            case 'a':
                // Only the value's first character is kept, and these two cases replace the whole
                // entry, modifier included.
                tags[name] = Tag{static_cast<int8_t>(value.front()), TagModifier::ASCII_CHAR};
                continue;
            case 'H':
                tags[name] = Tag{value, TagModifier::HEX_STRING};
                continue;
            default:
                break;
        }

        Tag parsed;
        switch (type) {
            case 'c':
            case 'C':
            case 's':
            case 'S':
            case 'i':
            case 'I':
                // The type letter only routes here; ParseInteger sizes the result by value, so
                // "XY:c:200" yields a uint8_t.
                parsed = ParseInteger(value);
                break;
            case 'f':
                parsed = Tag{boost::lexical_cast<float>(value)};
                break;
            case 'Z':
                parsed = Tag{value};
                break;
            case 'B':
                parsed = ParseArrayField(name, value);
                break;
            default: {
                std::string detail{"unsupported tag-type encountered for tag '"};
                detail.append(name).append("': ").append(1, type);
                internal::ThrowError(kSamTagComponent, detail);
            }
        }
        // Only the value is assigned: an entry keeps the modifier an earlier field gave it.
        Tag& entry = tags[name];
        // For "XY:A:x\tXY:i:5" the entry ends as 5 stored as uint8_t and still marked ASCII_CHAR;
        // with a repeated name the later field's value wins.
        const TagModifier previous = entry.Modifier();
        entry = std::move(parsed);
        entry.Modifier(previous);
    }
    return tags;
}

}  // namespace BAM
}  // namespace Veltra
