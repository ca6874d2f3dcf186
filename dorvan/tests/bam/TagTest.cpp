/*
 * Checks Tag, a value that holds one alternative (nothing, an integer of one of six widths, a
 * float, a string or an array) together with a modifier that is kept apart from the value. One
 * list of tags, one per alternative, drives the type and predicate checks. Most other tests are
 * tables of cases run through a single expectation: range-checked integer conversions that throw
 * boost numeric overflow errors, refusals with exact error messages, std::get failures from the
 * wrong reader, equality, stream printing and heap-aware memory accounting.
 */
#include <dorvan/bam/Tag.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <support/TestSupport.h>
#include <boost/numeric/conversion/cast.hpp>

using Veltra::BAM::Tag;
using Veltra::BAM::TagDataType;
using Veltra::BAM::TagModifier;
using Veltra::TestSupport::ThrownMessage;

namespace {

// Goes through operator<<, so the text follows whatever formatting the stream carries; the
// printing and trace checks below compare against this.
std::string Printed(const Tag& tag) {
    std::ostringstream out;
    out << tag;
    return out.str();
}

// One tag of every alternative, in TagDataType order.
std::vector<Tag> EveryAlternative() {
    // Element i must be the alternative whose TagDataType value is i, because the type test casts
    // the loop index straight to TagDataType. Each array holds one element so none of them is
    // empty.
    return {Tag{},
            Tag{int8_t{-1}},
            Tag{uint8_t{1}},
            Tag{int16_t{-2}},
            Tag{uint16_t{2}},
            Tag{int32_t{-3}},
            Tag{uint32_t{3}},
            Tag{1.5f},
            Tag{std::string{"text"}},
            Tag{std::vector<int8_t>{1}},
            Tag{std::vector<uint8_t>{1}},
            Tag{std::vector<int16_t>{1}},
            Tag{std::vector<uint16_t>{1}},
            Tag{std::vector<int32_t>{1}},
            Tag{std::vector<uint32_t>{1}},
            Tag{std::vector<float>{1}}};
}

}  // namespace

TEST(TagTest, DefaultTagHoldsNothing) {
    const Tag tag;
    EXPECT_TRUE(tag.IsNull());
    EXPECT_EQ(TagDataType::INVALID, tag.Type());
    EXPECT_EQ("none", tag.Typename());
    EXPECT_TRUE(tag.HasModifier(TagModifier::NONE));
    // A null tag prints as nothing, not as a placeholder word.
    EXPECT_EQ("", Printed(tag));
    EXPECT_EQ(Tag{}, tag);
    // Even the empty tag refuses conversion instead of giving zero, and the message names
    // std::monostate as the source type.
    EXPECT_EQ("[dorvan] tag ERROR: cannot convert type std::monostate to int",
              ThrownMessage<std::runtime_error>([&] { tag.ToInt32(); }));
    EXPECT_EQ("[dorvan] tag ERROR: cannot convert std::monostate to ASCII",
              ThrownMessage<std::runtime_error>([&] { tag.ToAscii(); }));
}

TEST(TagTest, TypeTypenameAndPredicatesFollowTheAlternative) {
    const std::vector<std::string> typenames{"none",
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
                                             "vector<float>"};
    const auto tags = EveryAlternative();
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const Tag& t = tags[i];
        SCOPED_TRACE(typenames[i]);
        // Relies on TagDataType listing its values in the same order as EveryAlternative and
        // typenames, starting at 0 for the null tag.
        EXPECT_EQ(static_cast<TagDataType>(i), t.Type());
        EXPECT_EQ(typenames[i], t.Typename());
        EXPECT_EQ(i == 0, t.IsNull());
        // Index sets from EveryAlternative: signed scalars are 1, 3, 5 and unsigned are 2, 4, 6.
        // Integral covers 1 to 6, numeric adds the float at 7, and arrays are 9 to 15 with only 15
        // holding floats. The string at 8 is neither numeric nor an array.
        EXPECT_EQ(i == 1 || i == 3 || i == 5, t.IsSignedInt());
        EXPECT_EQ(i == 2 || i == 4 || i == 6, t.IsUnsignedInt());
        EXPECT_EQ(i >= 1 && i <= 6, t.IsIntegral());
        EXPECT_EQ(i >= 1 && i <= 7, t.IsNumeric());
        EXPECT_EQ(i == 7, t.IsFloat());
        EXPECT_EQ(i == 8, t.IsString());
        EXPECT_EQ(i == 9 || i == 11 || i == 13, t.IsSignedArray());
        EXPECT_EQ(i == 10 || i == 12 || i == 14, t.IsUnsignedArray());
        EXPECT_EQ(i >= 9 && i <= 14, t.IsIntegralArray());
        EXPECT_EQ(i >= 9, t.IsArray());
        EXPECT_EQ(i == 15, t.IsFloatArray());
    }
    // The width-specific predicates are exact: a uint16_t tag is not an int16_t tag even though
    // both are 16 bits.
    EXPECT_TRUE(Tag{uint16_t{1}}.IsUInt16());
    EXPECT_FALSE(Tag{uint16_t{1}}.IsInt16());
    // Hex-ness comes only from the HEX_STRING modifier, never from the string's content.
    EXPECT_TRUE(Tag(std::string{"ab"}, TagModifier::HEX_STRING).IsHexString());
    EXPECT_FALSE(Tag{std::string{"ab"}}.IsHexString());
}

TEST(TagTest, IntegerConversionsAreRangeChecked) {
    enum Outcome { OK, NEG, POS };
    struct Case {
        Tag tag;
        // Every reader result is widened to int64_t so that both int32_t and uint32_t results
        // compare exactly in one column.
        std::function<int64_t(const Tag&)> convert;
        Outcome outcome;
        int64_t expected;
    };
    const auto toI8 = [](const Tag& t) -> int64_t { return t.ToInt8(); };
    const auto toU8 = [](const Tag& t) -> int64_t { return t.ToUInt8(); };
    const auto toI16 = [](const Tag& t) -> int64_t { return t.ToInt16(); };
    const auto toU16 = [](const Tag& t) -> int64_t { return t.ToUInt16(); };
    const auto toI32 = [](const Tag& t) -> int64_t { return t.ToInt32(); };
    const auto toU32 = [](const Tag& t) -> int64_t { return t.ToUInt32(); };
    // The check is against the target's range, not the source type. uint32_t 2147483648 exceeds
    // the int32_t maximum 2147483647, giving positive_overflow, while uint32_t 7 still fits
    // int8_t. int8_t -1 gives negative_overflow for every unsigned target, even the wider
    // uint32_t.
    const std::vector<Case> cases{
        {Tag{int8_t{-1}}, toI16, OK, -1},
        {Tag{int8_t{-1}}, toI32, OK, -1},
        {Tag{int8_t{-1}}, toU8, NEG, 0},
        {Tag{int8_t{-1}}, toU16, NEG, 0},
        {Tag{int8_t{-1}}, toU32, NEG, 0},
        {Tag{uint32_t{2147483648u}}, toU32, OK, 2147483648},
        {Tag{uint32_t{2147483648u}}, toI32, POS, 0},
        {Tag{uint32_t{2147483647u}}, toI32, OK, 2147483647},
        {Tag{int32_t{-129}}, toI8, NEG, 0},
        {Tag{int32_t{128}}, toI8, POS, 0},
        {Tag{int32_t{-128}}, toI8, OK, -128},
        {Tag{int32_t{127}}, toI8, OK, 127},
        {Tag{uint16_t{255}}, toU8, OK, 255},
        {Tag{uint16_t{256}}, toU8, POS, 0},
        {Tag{uint16_t{32768}}, toI16, POS, 0},
        {Tag{int16_t{-5}}, toU32, NEG, 0},
        {Tag{uint8_t{200}}, toI8, POS, 0},
        {Tag{int32_t{70000}}, toU16, POS, 0},
        {Tag{uint32_t{7}}, toI8, OK, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printed(c.tag) + " " + c.tag.Typename());
        // NEG and POS map to boost's two overflow exceptions, so the direction of a failure is
        // checked as well as the fact that it failed.
        switch (c.outcome) {
            case OK:
                EXPECT_EQ(c.expected, c.convert(c.tag));
                break;
            case NEG:
                EXPECT_THROW(c.convert(c.tag), boost::numeric::negative_overflow);
                break;
            case POS:
                EXPECT_THROW(c.convert(c.tag), boost::numeric::positive_overflow);
                break;
        }
    }
}

TEST(TagTest, NonIntegersAreNeverConvertedToIntegers) {
    struct Case {
        Tag tag;
        std::function<void(const Tag&)> convert;
        std::string message;
    };
    // Whole-valued floats (1.0, 3.0), a digit string ("7") and arrays, whether holding one element
    // or empty, are all refused. Nothing is truncated, parsed or unpacked.
    const std::vector<Case> cases{
        {Tag{1.0f}, [](const Tag& t) { t.ToInt8(); },
         "[dorvan] tag ERROR: cannot convert type float to signed char"},
        {Tag{3.0f}, [](const Tag& t) { t.ToInt32(); },
         "[dorvan] tag ERROR: cannot convert type float to int"},
        {Tag{std::string{"7"}}, [](const Tag& t) { t.ToUInt16(); },
         "[dorvan] tag ERROR: cannot convert type "
         "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > "
         "to unsigned short"},
        {Tag{std::vector<uint32_t>{1}}, [](const Tag& t) { t.ToUInt32(); },
         "[dorvan] tag ERROR: cannot convert type "
         "std::vector<unsigned int, std::allocator<unsigned int> > to unsigned int"},
        {Tag{std::vector<int8_t>{}}, [](const Tag& t) { t.ToUInt8(); },
         "[dorvan] tag ERROR: cannot convert type "
         "std::vector<signed char, std::allocator<signed char> > to unsigned char"},
        {Tag{std::vector<float>{}}, [](const Tag& t) { t.ToInt16(); },
         "[dorvan] tag ERROR: cannot convert type "
         "std::vector<float, std::allocator<float> > to short"},
    };
    for (const Case& c : cases) {
        // The messages spell the target as the C++ type (signed char, unsigned short) and the
        // source as its full standard-library type name.
        EXPECT_EQ(c.message, ThrownMessage<std::runtime_error>([&] { c.convert(c.tag); }));
    }
}

TEST(TagTest, ToAsciiAcceptsIntegerCodes33To127) {
    struct Case {
        Tag tag;
        std::string expected;  // the character, or the error message
    };
    const std::string outside = "[dorvan] tag ERROR: char is outside valid ASCII range";
    // The accepted window is 33 to 127: 32 and 128 are both refused, and so is a negative code
    // such as -200. Any integer width works, ASCII_CHAR does not change the result, and float and
    // array tags fail with their own message.
    const std::vector<Case> cases{
        {Tag{int8_t{32}}, outside},
        {Tag{int8_t{33}}, "!"},
        {Tag{int8_t{127}}, "\x7f"},
        {Tag{uint8_t{128}}, outside},
        {Tag{int16_t{-200}}, outside},
        {Tag{uint32_t{65}}, "A"},
        {Tag{uint32_t{65}}.Modifier(TagModifier::ASCII_CHAR), "A"},
        {Tag{1.0f}, "[dorvan] tag ERROR: cannot convert float to ASCII"},
        {Tag{std::vector<uint8_t>{65}},
         "[dorvan] tag ERROR: cannot convert std::vector<unsigned char, std::allocator<unsigned "
         "char> > to ASCII"},
    };
    for (const Case& c : cases) {
        std::string got;
        try {
            // The returned char is wrapped in a one-character string so that a result and an error
            // message compare in the same column.
            got = std::string(1, c.tag.ToAscii());
        } catch (const std::runtime_error& e) {
            got = e.what();
        }
        EXPECT_EQ(c.expected, got) << c.tag.Typename() << " " << Printed(c.tag);
    }
}

TEST(TagTest, ModifierConstructorsRefuseMismatchedModifiers) {
    // Constructors with a modifier check it against the value: HEX_STRING is for strings only and
    // ASCII_CHAR is not for strings.
    EXPECT_EQ(
        "[dorvan] tag ERROR: HEX_STRING is not a valid tag modifier for std::int8_t data. It is "
        "intended for string-type data only.",
        ThrownMessage<std::runtime_error>([] { Tag(int8_t{65}, TagModifier::HEX_STRING); }));
    EXPECT_EQ(
        "[dorvan] tag ERROR: ASCII_CHAR is not a valid tag modifier for string-type data. To "
        "construct an ASCII char tag, use a single-quoted value (e.g. 'X' instead of \"X\")",
        ThrownMessage<std::runtime_error>([] { Tag(std::string{"X"}, TagModifier::ASCII_CHAR); }));

    // ASCII_CHAR on an integer is accepted and leaves the value an int8_t; it changes no type
    // predicate.
    const Tag ascii(int8_t{65}, TagModifier::ASCII_CHAR);
    EXPECT_TRUE(ascii.HasModifier(TagModifier::ASCII_CHAR));
    EXPECT_TRUE(ascii.IsInt8());
    const Tag hex(std::string{"1F"}, TagModifier::HEX_STRING);
    EXPECT_TRUE(hex.IsHexString());
    EXPECT_EQ("1F", hex.ToString());
}

TEST(TagTest, ModifierIsIndependentOfTheValue) {
    Tag tag{std::string{"abc"}};
    tag.Modifier(TagModifier::ASCII_CHAR);  // no check
    EXPECT_TRUE(tag.HasModifier(TagModifier::ASCII_CHAR));

    Tag hex(std::string{"ff"}, TagModifier::HEX_STRING);
    // Assigning a new value of any alternative, null included, leaves the modifier as it was.
    hex = 2.5f;
    EXPECT_TRUE(hex.IsFloat());
    EXPECT_TRUE(hex.HasModifier(TagModifier::HEX_STRING));
    hex = std::vector<uint16_t>{1, 2};
    EXPECT_TRUE(hex.IsUInt16Array());
    hex = std::monostate{};
    EXPECT_TRUE(hex.IsNull());
    EXPECT_TRUE(hex.HasModifier(TagModifier::HEX_STRING));
}

TEST(TagTest, ReadersReturnOnlyTheStoredAlternative) {
    const Tag f{1.0f};
    EXPECT_EQ(1.0f, f.ToFloat());
    const Tag s{std::string{"abc"}};
    EXPECT_EQ("abc", s.ToString());
    EXPECT_EQ("abc", Tag{std::string{"abc"}}.ToString());  // moved out of a temporary
    EXPECT_EQ((std::vector<int16_t>{-1, 2}), (Tag{std::vector<int16_t>{-1, 2}}.ToInt16Array()));
    const Tag floats{std::vector<float>{0.5f}};
    EXPECT_EQ((std::vector<float>{0.5f}), floats.ToFloatArray());

    // The caught text is std::get's own message, so readers are plain std::get on the variant with
    // no conversion.
    try {
        Tag{int32_t{1}}.ToFloat();
        FAIL() << "no exception";
    } catch (const std::bad_variant_access& e) {
        EXPECT_STREQ("std::get: wrong index for variant", e.what());
    }
    // Array readers do not convert between element types, and an empty array of another type still
    // throws.
    EXPECT_THROW(Tag{std::vector<uint8_t>{1}}.ToUInt16Array(), std::bad_variant_access);
    EXPECT_THROW(Tag{int32_t{1}}.ToString(), std::bad_variant_access);
    EXPECT_THROW(Tag{}.ToInt8Array(), std::bad_variant_access);
    EXPECT_THROW(Tag{std::vector<int32_t>{}}.ToUInt32Array(), std::bad_variant_access);
}

TEST(TagTest, EqualityNeedsSameAlternativeValueAndModifier) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Tag a;
        Tag b;
        bool equal;
    };
    // Equality needs the same alternative, element-wise equal values under float ==, and the same
    // modifier. So NaN never equals itself, even inside arrays, while 0.0f equals -0.0f. int32_t 5
    // and uint32_t 5 differ, and two empty arrays of different element types differ.
    const std::vector<Case> cases{
        {Tag{int16_t{7}}, Tag{uint16_t{7}}, false},
        {Tag{int32_t{5}}, Tag{uint32_t{5}}, false},
        {Tag{int32_t{5}}, Tag{int32_t{5}}, true},
        {Tag{nan}, Tag{nan}, false},
        {Tag{0.0f}, Tag{-0.0f}, true},
        {Tag{std::vector<float>{1, nan}}, Tag{std::vector<float>{1, nan}}, false},
        {Tag{std::vector<float>{1, 2}}, Tag{std::vector<float>{1, 2}}, true},
        {Tag{std::vector<int8_t>{}}, Tag{std::vector<uint8_t>{}}, false},
        {Tag{std::vector<int32_t>{1, 2}}, Tag{std::vector<int32_t>{1}}, false},
        {Tag(std::string{"ab"}, TagModifier::HEX_STRING), Tag{std::string{"ab"}}, false},
        {Tag{std::string{"ab"}}, Tag{std::string{"ab"}}, true},
        {Tag{std::string{"ab"}}, Tag{std::string{"abc"}}, false},
        {Tag{uint8_t{65}}.Modifier(TagModifier::ASCII_CHAR), Tag{uint8_t{65}}, false},
        {Tag{}, Tag{}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.equal, c.a == c.b) << Printed(c.a) << " vs " << Printed(c.b);
    }
}

TEST(TagTest, PrintsValuesWithTheStreamFormatting) {
    struct Case {
        Tag tag;
        std::string text;
    };
    // Arrays print comma-separated with no spaces, and an empty array prints nothing. uint8_t and
    // int8_t print as numbers, even with ASCII_CHAR. Floats use the stream defaults of six
    // significant digits, so 1234567 becomes 1.23457e+06.
    const std::vector<Case> cases{
        {Tag{std::vector<int8_t>{-1, 2, 3}}, "-1,2,3"},
        {Tag{uint8_t{65}}.Modifier(TagModifier::ASCII_CHAR), "65"},
        {Tag{int8_t{-128}}, "-128"},
        {Tag{uint32_t{4294967295u}}, "4294967295"},
        {Tag{std::vector<float>{}}, ""},
        {Tag{0.5f}, "0.5"},
        {Tag{1234567.0f}, "1.23457e+06"},
        {Tag{std::vector<float>{0.25f, 2.0f}}, "0.25,2"},
        {Tag{std::vector<uint8_t>{200, 0}}, "200,0"},
        {Tag{std::string{"a b"}}, "a b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, Printed(c.tag));
    }
    std::ostringstream precise;
    // A precision set on the caller's stream is honoured: two significant digits turn 0.125 into
    // 0.12.
    precise.precision(2);
    precise << Tag{0.125f};
    EXPECT_EQ("0.12", precise.str());
}

TEST(TagTest, MemoryFootprintCountsHeapStorage) {
    // 44 is the fixed size the test expects for any tag whose value keeps no heap storage.
    EXPECT_EQ(44u, Tag{int32_t{1}}.MemoryFootprint());
    EXPECT_EQ(44u, Tag{}.MemoryFootprint());
    // 15 characters still fit inside the string object under short-string optimisation (the
    // messages above show the GNU library). One more character moves them to the heap, adding at
    // least 16 to reach 60.
    EXPECT_EQ(44u, Tag{std::string(15, 'x')}.MemoryFootprint());
    const Tag longText{std::string(16, 'x')};
    EXPECT_GE(longText.MemoryFootprint(), 60u);
    // The heap part is the string's capacity, not its length.
    EXPECT_EQ(44u + std::get<std::string>(longText.Data()).capacity(), longText.MemoryFootprint());
    std::vector<uint16_t> values;
    values.reserve(10);
    values.push_back(1);
    // Capacity again, not size: 10 reserved uint16_t values add 10 * 2 = 20 bytes although only
    // one is stored, giving 64.
    EXPECT_EQ(44u + 20u, Tag{std::move(values)}.MemoryFootprint());
}
