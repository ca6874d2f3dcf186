// Tag: the in-memory value of one BAM auxiliary field, independent of its binary and SAM
// text forms. It holds one of sixteen alternatives (none, six integer scalars, float, string,
// and arrays of the seven numeric types) plus a TagModifier that says whether an integer
// stands for a character ('A') or a string for hexadecimal digits ('H'). TagMap holds a
// record's whole tag set by name. A Tag is a plain value: copies share nothing, scalars need
// no allocation, and strings and arrays are moved in when a Tag is built from them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace Veltra {
namespace BAM {

// The alternative a Tag holds; the numbers are the variant's indices.
enum class TagDataType : int32_t {
    INVALID = 0,
    INT8,
    UINT8,
    INT16,
    UINT16,
    INT32,
    UINT32,
    FLOAT,
    STRING,
    INT8_ARRAY,
    UINT8_ARRAY,
    INT16_ARRAY,
    UINT16_ARRAY,
    INT32_ARRAY,
    UINT32_ARRAY,
    FLOAT_ARRAY
};

// How an integer or string value is written out.
enum class TagModifier : int32_t { NONE = 0, ASCII_CHAR = 1, HEX_STRING = 2 };

class Tag {
  public:
    using Value = std::variant<std::monostate, int8_t, uint8_t, int16_t, uint16_t, int32_t,
                               uint32_t, float, std::string, std::vector<int8_t>,
                               std::vector<uint8_t>, std::vector<int16_t>, std::vector<uint16_t>,
                               std::vector<int32_t>, std::vector<uint32_t>, std::vector<float>>;

    Tag() = default;
    Tag(int8_t value) : value_{value} {}
    Tag(uint8_t value) : value_{value} {}
    Tag(int16_t value) : value_{value} {}
    Tag(uint16_t value) : value_{value} {}
    Tag(int32_t value) : value_{value} {}
    Tag(uint32_t value) : value_{value} {}
    Tag(float value) : value_{value} {}
    Tag(std::string value) : value_{std::move(value)} {}
    Tag(std::vector<int8_t> value) : value_{std::move(value)} {}
    Tag(std::vector<uint8_t> value) : value_{std::move(value)} {}
    Tag(std::vector<int16_t> value) : value_{std::move(value)} {}
    Tag(std::vector<uint16_t> value) : value_{std::move(value)} {}
    Tag(std::vector<int32_t> value) : value_{std::move(value)} {}
    Tag(std::vector<uint32_t> value) : value_{std::move(value)} {}
    Tag(std::vector<float> value) : value_{std::move(value)} {}

    // Accepts NONE and ASCII_CHAR; throws std::runtime_error for HEX_STRING.
    Tag(int8_t value, TagModifier modifier);
    // Accepts NONE and HEX_STRING; throws std::runtime_error for ASCII_CHAR.
    Tag(std::string value, TagModifier modifier);

    // Assigning a value replaces the value and keeps the modifier.
    Tag& operator=(std::monostate value);
    Tag& operator=(int8_t value);
    Tag& operator=(uint8_t value);
    Tag& operator=(int16_t value);
    Tag& operator=(uint16_t value);
    Tag& operator=(int32_t value);
    Tag& operator=(uint32_t value);
    Tag& operator=(float value);
    Tag& operator=(std::string value);
    Tag& operator=(std::vector<int8_t> value);
    Tag& operator=(std::vector<uint8_t> value);
    Tag& operator=(std::vector<int16_t> value);
    Tag& operator=(std::vector<uint16_t> value);
    Tag& operator=(std::vector<int32_t> value);
    Tag& operator=(std::vector<uint32_t> value);
    Tag& operator=(std::vector<float> value);

    Tag(const Tag&) = default;
    Tag(Tag&&) noexcept = default;
    Tag& operator=(const Tag&) = default;
    Tag& operator=(Tag&&) noexcept = default;
    ~Tag() = default;

    TagDataType Type() const { return static_cast<TagDataType>(value_.index()); }
    // "none", "std::int8_t", ..., "vector<float>".
    std::string Typename() const;

    TagModifier Modifier() const { return modifier_; }
    // Sets the modifier without checking it against the value.
    Tag& Modifier(TagModifier modifier) {
        modifier_ = modifier;
        return *this;
    }
    bool HasModifier(TagModifier modifier) const { return modifier_ == modifier; }

    bool IsNull() const { return Type() == TagDataType::INVALID; }
    bool IsInt8() const { return Type() == TagDataType::INT8; }
    bool IsUInt8() const { return Type() == TagDataType::UINT8; }
    bool IsInt16() const { return Type() == TagDataType::INT16; }
    bool IsUInt16() const { return Type() == TagDataType::UINT16; }
    bool IsInt32() const { return Type() == TagDataType::INT32; }
    bool IsUInt32() const { return Type() == TagDataType::UINT32; }
    bool IsFloat() const { return Type() == TagDataType::FLOAT; }
    bool IsString() const { return Type() == TagDataType::STRING; }
    bool IsHexString() const { return IsString() && modifier_ == TagModifier::HEX_STRING; }
    bool IsInt8Array() const { return Type() == TagDataType::INT8_ARRAY; }
    bool IsUInt8Array() const { return Type() == TagDataType::UINT8_ARRAY; }
    bool IsInt16Array() const { return Type() == TagDataType::INT16_ARRAY; }
    bool IsUInt16Array() const { return Type() == TagDataType::UINT16_ARRAY; }
    bool IsInt32Array() const { return Type() == TagDataType::INT32_ARRAY; }
    bool IsUInt32Array() const { return Type() == TagDataType::UINT32_ARRAY; }
    bool IsFloatArray() const { return Type() == TagDataType::FLOAT_ARRAY; }

    bool IsSignedInt() const { return IsInt8() || IsInt16() || IsInt32(); }
    bool IsUnsignedInt() const { return IsUInt8() || IsUInt16() || IsUInt32(); }
    bool IsIntegral() const { return IsSignedInt() || IsUnsignedInt(); }
    bool IsNumeric() const { return IsIntegral() || IsFloat(); }
    bool IsSignedArray() const { return IsInt8Array() || IsInt16Array() || IsInt32Array(); }
    bool IsUnsignedArray() const { return IsUInt8Array() || IsUInt16Array() || IsUInt32Array(); }
    bool IsIntegralArray() const { return IsSignedArray() || IsUnsignedArray(); }
    bool IsArray() const { return IsIntegralArray() || IsFloatArray(); }

    // Any integer alternative, range-checked: boost::numeric::negative_overflow or
    // positive_overflow when the value does not fit, std::runtime_error for other kinds.
    int8_t ToInt8() const;
    uint8_t ToUInt8() const;
    int16_t ToInt16() const;
    uint16_t ToUInt16() const;
    int32_t ToInt32() const;
    uint32_t ToUInt32() const;

    // The character of an integer value in 33..127; std::runtime_error otherwise.
    char ToAscii() const;

    // Exactly the stored alternative, never converted; std::bad_variant_access otherwise.
    // On a temporary Tag the string or array is moved out instead of copied.
    float ToFloat() const;
    std::string ToString() const&;
    std::string ToString() &&;
    std::vector<int8_t> ToInt8Array() const&;
    std::vector<int8_t> ToInt8Array() &&;
    std::vector<uint8_t> ToUInt8Array() const&;
    std::vector<uint8_t> ToUInt8Array() &&;
    std::vector<int16_t> ToInt16Array() const&;
    std::vector<int16_t> ToInt16Array() &&;
    std::vector<uint16_t> ToUInt16Array() const&;
    std::vector<uint16_t> ToUInt16Array() &&;
    std::vector<int32_t> ToInt32Array() const&;
    std::vector<int32_t> ToInt32Array() &&;
    std::vector<uint32_t> ToUInt32Array() const&;
    std::vector<uint32_t> ToUInt32Array() &&;
    std::vector<float> ToFloatArray() const&;
    std::vector<float> ToFloatArray() &&;

    // Read-only view of the value, for code that dispatches on the alternative itself.
    const Value& Data() const { return value_; }

    // Same alternative, equal values (floats by IEEE comparison) and equal modifiers.
    bool operator==(const Tag& other) const;

    // Estimate of the bytes held by this Tag including the heap storage of its value.
    uint32_t MemoryFootprint() const;

  private:
    Value value_;
    TagModifier modifier_ = TagModifier::NONE;
};

// Writes the value with the stream's formatting: integers in decimal (8-bit ones as numbers),
// floats widened to double, strings as they are, arrays comma-separated; none writes nothing.
std::ostream& operator<<(std::ostream& out, const Tag& tag);

// Tags by name, in byte order of the names.
using TagMap = std::map<std::string, Tag>;

}  // namespace BAM
}  // namespace Veltra
