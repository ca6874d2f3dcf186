/*
 * Implements Tag, a value holding one alternative of Tag::Value plus a modifier. Constructors
 * refuse modifiers that do not suit their data, and the typed operator= overloads replace only the
 * value. Integer getters convert between widths with range checks, while the float, string and
 * array getters return only the exact stored alternative. Type names, the memory estimate,
 * equality and stream output all dispatch on the variant's index or alternative.
 */
#include <dorvan/bam/Tag.h>

#include <array>
#include <ostream>
#include <string_view>
#include <type_traits>

#include <boost/numeric/conversion/cast.hpp>

#include "BamErrors.h"

namespace Veltra {
namespace BAM {
namespace {

// Fixed amount MemoryFootprint counts for every tag; heap-held contents add to it.
constexpr uint32_t kTagFootprint = 44;
// Strings up to this length add nothing to the footprint; longer ones add their capacity.
constexpr size_t kShortStringLength = 15;

// Indexed by value_.index(), so the order must follow the alternatives of Tag::Value.
constexpr std::array<std::string_view, 16> kTypenames{
    "none",
    "std::int8_t",
    "std::uint8_t",
    "std::int16_t",
    "std::uint16_t",
    "std::int32_t",
    "std::uint32_t",
    "float",
    "string",
    "vector<std::int8_t>",
    "vector<std::uint8_t>",
    "vector<std::int16_t>",
    "vector<std::uint16_t>",
    "vector<std::int32_t>",
    "vector<std::uint32_t>",
    "vector<float>",
};

// Readable runtime type names of the alternatives, as conversion failures report them.
constexpr std::array<std::string_view, 16> kConversionNames{
    "std::monostate",
    "signed char",
    "unsigned char",
    "short",
    "unsigned short",
    "int",
    "unsigned int",
    "float",
    "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >",
    "std::vector<signed char, std::allocator<signed char> >",
    "std::vector<unsigned char, std::allocator<unsigned char> >",
    "std::vector<short, std::allocator<short> >",
    "std::vector<unsigned short, std::allocator<unsigned short> >",
    "std::vector<int, std::allocator<int> >",
    "std::vector<unsigned int, std::allocator<unsigned int> >",
    "std::vector<float, std::allocator<float> >",
};

// Finds T's name through the index a value-initialized Tag::Value of T takes, so T must be one of
// its alternatives.
template <typename T>
constexpr std::string_view ConversionName() {
    return kConversionNames[Tag::Value{T{}}.index()];
}

template <typename T>
constexpr bool kIsIntegerScalar = std::is_integral_v<T>;

// Any integer scalar converts to Target through boost::numeric_cast, which throws when the value
// does not fit, such as uint8_t 200 to int8_t or int16_t -1 to uint32_t. Every other alternative,
// float included, throws a "cannot convert type" error naming both types.
template <typename Target>
Target ConvertInteger(const Tag::Value& value) {
    return std::visit(
        [&value](const auto& v) -> Target {
            using Source = std::decay_t<decltype(v)>;
            if constexpr (kIsIntegerScalar<Source>) {
                return boost::numeric_cast<Target>(v);
            } else {
                std::string detail{"cannot convert type "};
                detail.append(kConversionNames[value.index()])
                    .append(" to ")
                    .append(ConversionName<Target>());
                internal::ThrowError(internal::kTagComponent, detail);
            }
        },
        value);
}

// Comma-separated with no spaces or prefix; bytes print as numbers and floats go through double.
template <typename T>
void PrintArray(std::ostream& out, const std::vector<T>& values) {
    bool first = true;
    for (const T& element : values) {
        if (!first) {
            out << ',';
        }
        first = false;
        if constexpr (std::is_same_v<T, float>) {
            out << static_cast<double>(element);
        } else if constexpr (sizeof(T) == 1) {
            out << static_cast<int>(element);
        } else {
            out << element;
        }
    }
}

}  // namespace

// Only HEX_STRING is refused, so any other modifier, ASCII_CHAR included, is accepted for int8_t
// data.
Tag::Tag(int8_t value, TagModifier modifier) : value_{value}, modifier_{modifier} {
    if (modifier == TagModifier::HEX_STRING) {
        internal::ThrowError(internal::kTagComponent,
                             "HEX_STRING is not a valid tag modifier for std::int8_t data. It is "
                             "intended for string-type data only.");
    }
}

// Refuses ASCII_CHAR; any other modifier is stored with the string.
Tag::Tag(std::string value, TagModifier modifier) : modifier_{modifier} {
    if (modifier == TagModifier::ASCII_CHAR) {
        internal::ThrowError(internal::kTagComponent,
                             "ASCII_CHAR is not a valid tag modifier for string-type data. To "
                             "construct an ASCII char tag, use a single-quoted value (e.g. 'X' "
                             "instead of \"X\")");
    }
    value_ = std::move(value);
}

// These overloads replace the value only; modifier_ stays as it was, so a tag marked ASCII_CHAR
// keeps that mark after taking a new value.
Tag& Tag::operator=(std::monostate value) {
    value_ = value;
    return *this;
}
Tag& Tag::operator=(int8_t value) {
    value_ = value;
    return *this;
}
Tag& Tag::operator=(uint8_t value) {
    value_ = value;
    return *this;
}
Tag& Tag::operator=(int16_t value) {
    value_ = value;
    return *this;
}
Tag& Tag::operator=(uint16_t value) {
    value_ = value;
    return *this;
}
Tag& Tag::operator=(int32_t value) {
    value_ = value;
    return *this;
}
Tag& Tag::operator=(uint32_t value) {
    value_ = value;
    return *this;
}
Tag& Tag::operator=(float value) {
    value_ = value;
    return *this;
}
Tag& Tag::operator=(std::string value) {
    value_ = std::move(value);
    return *this;
}
Tag& Tag::operator=(std::vector<int8_t> value) {
    value_ = std::move(value);
    return *this;
}
Tag& Tag::operator=(std::vector<uint8_t> value) {
    value_ = std::move(value);
    return *this;
}
Tag& Tag::operator=(std::vector<int16_t> value) {
    value_ = std::move(value);
    return *this;
}
Tag& Tag::operator=(std::vector<uint16_t> value) {
    value_ = std::move(value);
    return *this;
}
Tag& Tag::operator=(std::vector<int32_t> value) {
    value_ = std::move(value);
    return *this;
}
Tag& Tag::operator=(std::vector<uint32_t> value) {
    value_ = std::move(value);
    return *this;
}
Tag& Tag::operator=(std::vector<float> value) {
    value_ = std::move(value);
    return *this;
}

// Looks the name up by the stored alternative's index, giving "vector<float>" for a float array.
std::string Tag::Typename() const {
    return std::string{kTypenames[value_.index()]};
}

// Each integer getter accepts any stored integer width whose value fits the target; see
// ConvertInteger.
int8_t Tag::ToInt8() const {
    return ConvertInteger<int8_t>(value_);
}
uint8_t Tag::ToUInt8() const {
    return ConvertInteger<uint8_t>(value_);
}
int16_t Tag::ToInt16() const {
    return ConvertInteger<int16_t>(value_);
}
uint16_t Tag::ToUInt16() const {
    return ConvertInteger<uint16_t>(value_);
}
int32_t Tag::ToInt32() const {
    return ConvertInteger<int32_t>(value_);
}
uint32_t Tag::ToUInt32() const {
    return ConvertInteger<uint32_t>(value_);
}

char Tag::ToAscii() const {
    return std::visit(
        [this](const auto& v) -> char {
            using Source = std::decay_t<decltype(v)>;
            if constexpr (kIsIntegerScalar<Source>) {
                // Any integer width is accepted; codes 33 to 127 pass, so 88 gives 'X' while 32 or
                // 200 throws.
                const int64_t code = v;
                if (code < 33 || code > 127) {
                    internal::ThrowError(internal::kTagComponent,
                                         "char is outside valid ASCII range");
                }
                return static_cast<char>(code);
            } else {
                std::string detail{"cannot convert "};
                detail.append(kConversionNames[value_.index()]).append(" to ASCII");
                internal::ThrowError(internal::kTagComponent, detail);
            }
        },
        value_);
}

// No conversion: std::get throws std::bad_variant_access unless a float is stored, even when an
// integer is.
float Tag::ToFloat() const {
    return std::get<float>(value_);
}

// The const& getters copy the stored value and the && overloads move it out, leaving the tag's
// string or vector moved-from; each throws std::bad_variant_access for any other alternative.
std::string Tag::ToString() const& {
    return std::get<std::string>(value_);
}
std::string Tag::ToString() && {
    return std::move(std::get<std::string>(value_));
}
std::vector<int8_t> Tag::ToInt8Array() const& {
    return std::get<std::vector<int8_t>>(value_);
}
std::vector<int8_t> Tag::ToInt8Array() && {
    return std::move(std::get<std::vector<int8_t>>(value_));
}
std::vector<uint8_t> Tag::ToUInt8Array() const& {
    return std::get<std::vector<uint8_t>>(value_);
}
std::vector<uint8_t> Tag::ToUInt8Array() && {
    return std::move(std::get<std::vector<uint8_t>>(value_));
}
std::vector<int16_t> Tag::ToInt16Array() const& {
    return std::get<std::vector<int16_t>>(value_);
}
std::vector<int16_t> Tag::ToInt16Array() && {
    return std::move(std::get<std::vector<int16_t>>(value_));
}
std::vector<uint16_t> Tag::ToUInt16Array() const& {
    return std::get<std::vector<uint16_t>>(value_);
}
std::vector<uint16_t> Tag::ToUInt16Array() && {
    return std::move(std::get<std::vector<uint16_t>>(value_));
}
std::vector<int32_t> Tag::ToInt32Array() const& {
    return std::get<std::vector<int32_t>>(value_);
}
std::vector<int32_t> Tag::ToInt32Array() && {
    return std::move(std::get<std::vector<int32_t>>(value_));
}
std::vector<uint32_t> Tag::ToUInt32Array() const& {
    return std::get<std::vector<uint32_t>>(value_);
}
std::vector<uint32_t> Tag::ToUInt32Array() && {
    return std::move(std::get<std::vector<uint32_t>>(value_));
}
std::vector<float> Tag::ToFloatArray() const& {
    return std::get<std::vector<float>>(value_);
}
std::vector<float> Tag::ToFloatArray() && {
    return std::move(std::get<std::vector<float>>(value_));
}

// The modifier counts too, so an int8_t tag marked ASCII_CHAR and an unmarked one with the same
// value differ.
bool Tag::operator==(const Tag& other) const {
    // std::variant compares the alternative first, then the values with their own ==, which
    // for floats (and float vectors, element-wise) is the IEEE comparison.
    return value_ == other.value_ && modifier_ == other.modifier_;
}

// Adds heap storage to kTagFootprint: a vector<uint16_t> with capacity 10 gives 44 + 20 = 64, a
// 10-character string gives 44, and a longer string gives 44 plus its capacity. Scalars and none
// give 44.
uint32_t Tag::MemoryFootprint() const {
    return std::visit(
        [](const auto& v) -> uint32_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                if (v.size() <= kShortStringLength) {
                    return kTagFootprint;
                }
                return kTagFootprint + static_cast<uint32_t>(v.capacity());
            } else if constexpr (requires { v.capacity(); }) {
                return kTagFootprint +
                       static_cast<uint32_t>(v.capacity() * sizeof(typename T::value_type));
            } else {
                return kTagFootprint;
            }
        },
        value_);
}

// The modifier is ignored, so an ASCII_CHAR tag holding 'X' prints 88, and arrays print without
// the "B:" prefix the SAM text uses.
std::ostream& operator<<(std::ostream& out, const Tag& tag) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                // none writes nothing
            } else if constexpr (std::is_same_v<T, float>) {
                // Floats are widened to double and follow the stream's formatting settings.
                out << static_cast<double>(v);
            } else if constexpr (std::is_integral_v<T> && sizeof(T) == 1) {
                out << static_cast<int>(v);
            } else if constexpr (std::is_integral_v<T> || std::is_same_v<T, std::string>) {
                out << v;
            } else {
                PrintArray(out, v);
            }
        },
        tag.Data());
    return out;
}

}  // namespace BAM
}  // namespace Veltra
