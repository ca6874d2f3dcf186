/*
 * Pins the bytes BinaryTagCodec writes and reads for BAM auxiliary tags. Encode(tag) gives only a
 * value's bytes and TagTypeCode gives its type character; both take an extra modifier on top of
 * the tag's own. Encode(map) joins name, type and value for each tag in name order, and Decode and
 * DecodeTagValue read such bytes back. The cases fix exact little-endian bytes, round trips of
 * every kind of Tag, how repeated names merge, and the exact errors for unwritable values and for
 * blocks that end early.
 */
#include <dorvan/bam/BinaryTagCodec.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

using Veltra::BAM::BinaryTagCodec;
using Veltra::BAM::Tag;
using Veltra::BAM::TagMap;
using Veltra::BAM::TagModifier;
using Veltra::TestSupport::ThrownMessage;

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps the low byte of each int, so table entries can mix char literals with hex bytes such as
// 0xFF.
Bytes B(std::initializer_list<int> values) {
    Bytes bytes;
    for (int v : values) {
        bytes.push_back(static_cast<uint8_t>(v));
    }
    return bytes;
}

// Every alternative and modifier the codec can write, under distinct names.
TagMap EveryKindOfTag() {
    // Values sit at the edges of their types (the int32 minimum, 4294967295, -0.0f). They also
    // include an empty string and an empty array, so a round trip shows that nothing is narrowed
    // or dropped.
    return TagMap{
        {"a1", Tag{int8_t{-5}}},
        {"a2", Tag{uint8_t{250}}},
        {"a3", Tag{int16_t{-300}}},
        {"a4", Tag{uint16_t{60000}}},
        {"a5", Tag{int32_t{-70000}}},
        {"a6", Tag{uint32_t{4000000000u}}},
        {"a7", Tag{0.25f}},
        {"a8", Tag{std::string{"hello"}}},
        {"a9", Tag(std::string{"0AFF"}, TagModifier::HEX_STRING)},
        {"b1", Tag{std::vector<int8_t>{-1, 0, 1}}},
        {"b2", Tag{std::vector<uint8_t>{0, 255}}},
        {"b3", Tag{std::vector<int16_t>{-32768, 32767}}},
        {"b4", Tag{std::vector<uint16_t>{}}},
        {"b5", Tag{std::vector<int32_t>{-2147483647 - 1}}},
        {"b6", Tag{std::vector<uint32_t>{4294967295u, 1}}},
        {"b7", Tag{std::vector<float>{1.5f, -0.0f}}},
        {"c1", Tag{uint8_t{'x'}}.Modifier(TagModifier::ASCII_CHAR)},
        {"c2", Tag{std::string{}}},
    };
}

}  // namespace

TEST(BinaryTagCodecTest, EncodesOneValueByteExact) {
    struct Case {
        Tag tag;
        // Modifier passed alongside the tag. ASCII_CHAR here acts like one set on the tag itself,
        // while HEX_STRING on an integer changes nothing.
        TagModifier extra;
        char type;
        Bytes bytes;
    };
    const auto ascii = TagModifier::ASCII_CHAR;
    const auto none = TagModifier::NONE;
    // Integers keep their own width and are written little-endian: uint16 0x1234 becomes 34 12,
    // and float 1.0 (bits 0x3F800000) becomes 00 00 80 3F. An array is 'B', a subtype letter, a
    // 4-byte element count, then the elements.
    const std::vector<Case> cases{
        {Tag{uint8_t{65}}, none, 'C', B({0x41})},
        {Tag{uint8_t{65}}.Modifier(ascii), none, 'A', B({'A'})},
        {Tag{uint8_t{65}}, ascii, 'A', B({'A'})},
        {Tag{int32_t{126}}.Modifier(ascii), none, 'A', B({0x7E})},
        {Tag{int8_t{-1}}, none, 'c', B({0xFF})},
        {Tag{int16_t{-2}}, none, 's', B({0xFE, 0xFF})},
        {Tag{uint16_t{0x1234}}, none, 'S', B({0x34, 0x12})},
        {Tag{int32_t{-2}}, none, 'i', B({0xFE, 0xFF, 0xFF, 0xFF})},
        {Tag{uint32_t{5}}, none, 'I', B({0x05, 0, 0, 0})},  // never narrowed
        {Tag{1.0f}, none, 'f', B({0, 0, 0x80, 0x3F})},
        {Tag{std::string{"ab"}}, none, 'Z', B({'a', 'b', 0})},
        {Tag{std::string{}}, none, 'Z', B({0})},
        {Tag(std::string{"0A1B2C"}, TagModifier::HEX_STRING), none, 'H',
         B({'0', 'A', '1', 'B', '2', 'C', 0})},
        {Tag{std::string{"0A"}}, TagModifier::HEX_STRING, 'H', B({'0', 'A', 0})},
        {Tag{int32_t{7}}, TagModifier::HEX_STRING, 'i', B({7, 0, 0, 0})},
        {Tag{std::vector<int8_t>{-1, 2}}, none, 'B', B({'c', 2, 0, 0, 0, 0xFF, 2})},
        {Tag{std::vector<uint8_t>{}}, none, 'B', B({'C', 0, 0, 0, 0})},
        {Tag{std::vector<int16_t>{-1}}, none, 'B', B({'s', 1, 0, 0, 0, 0xFF, 0xFF})},
        {Tag{std::vector<uint16_t>{1, 2}}, none, 'B', B({'S', 2, 0, 0, 0, 1, 0, 2, 0})},
        {Tag{std::vector<int32_t>{-2}}, none, 'B', B({'i', 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF})},
        {Tag{std::vector<uint32_t>{0x01020304}}, none, 'B', B({'I', 1, 0, 0, 0, 4, 3, 2, 1})},
        {Tag{std::vector<float>{}}, none, 'B', B({'f', 0, 0, 0, 0})},
        {Tag{std::vector<float>{-2.0f}}, none, 'B', B({'f', 1, 0, 0, 0, 0, 0, 0, 0xC0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag.Typename() + " " + c.type);
        EXPECT_EQ(c.type, BinaryTagCodec::TagTypeCode(c.tag, c.extra));
        EXPECT_EQ(c.bytes, BinaryTagCodec::Encode(c.tag, c.extra));
    }
}

TEST(BinaryTagCodecTest, RefusesValuesItCannotWrite) {
    const auto ascii = TagModifier::ASCII_CHAR;
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // TagTypeCode and Encode fail with different prefixes for ASCII values, because the type check
    // belongs to the codec and the value conversion belongs to Tag.
    const std::vector<Case> cases{
        {[&] { BinaryTagCodec::TagTypeCode(Tag{int32_t{127}}, ascii); },
         "[dorvan] BAM tag format ERROR: invalid integer value for ASCII char, value: 127"},
        {[&] { BinaryTagCodec::TagTypeCode(Tag{int8_t{-3}}.Modifier(ascii)); },
         "[dorvan] BAM tag format ERROR: invalid integer value for ASCII char, value: -3"},
        {[&] { BinaryTagCodec::Encode(Tag{int32_t{200}}, ascii); },
         "[dorvan] tag ERROR: char is outside valid ASCII range"},
        {[&] { BinaryTagCodec::Encode(Tag{1.0f}, ascii); },
         "[dorvan] tag ERROR: cannot convert float to ASCII"},
        {[&] { BinaryTagCodec::TagTypeCode(Tag{1.0f}, ascii); },
         "[dorvan] BAM tag format ERROR: tag-type not convertible to ASCII, tag-type: 7"},
        {[&] { BinaryTagCodec::TagTypeCode(Tag{std::string{"x"}}.Modifier(ascii)); },
         "[dorvan] BAM tag format ERROR: tag-type not convertible to ASCII, tag-type: 8"},
        {[&] { BinaryTagCodec::TagTypeCode(Tag{}); },
         "[dorvan] BAM tag format ERROR: unsupported tag-type encountered: 0"},
        {[&] { BinaryTagCodec::Encode(Tag{}); },
         "[dorvan] BAM tag format ERROR: unsupported tag-type encountered: 0"},
        // A NUL inside a 'Z'/'H' value would end it early and corrupt every later field.
        {[&] {
             BinaryTagCodec::Encode(Tag{std::string{"ab\0cd", 5}});
         },
         "[dorvan] BAM tag format ERROR: tag value holds a string with a NUL byte at "
         "position 2, which a 'Z' or 'H' value cannot carry"},
        {[&] {
             BinaryTagCodec::Encode(TagMap{{"xy", Tag{std::string{"\0", 1}}}});
         },
         "[dorvan] BAM tag format ERROR: tag 'xy' holds a string with a NUL byte at position 0, "
         "which a 'Z' or 'H' value cannot carry"},
        {[&] {
             BinaryTagCodec::Encode(TagMap{{"xyz", Tag{int8_t{1}}}});
         },
         "[dorvan] BAM tag format ERROR: tag name (xyz) must have 2 characters only"},
        {[&] {
             // A name of the wrong length is refused even for an empty Tag, which the map encoder
             // otherwise leaves out, so the name check comes first.
             BinaryTagCodec::Encode(TagMap{{"x", Tag{}}});
         },
         "[dorvan] BAM tag format ERROR: tag name (x) must have 2 characters only"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.message, ThrownMessage<std::runtime_error>(c.call));
    }
    // 127 passes Tag::ToAscii, so the value byte alone is built; only the type check refuses it.
    EXPECT_EQ(B({0x7F}), BinaryTagCodec::Encode(Tag{int32_t{127}}, ascii));
}

TEST(BinaryTagCodecTest, EncodesAWholeMapInNameOrder) {
    // Names sort byte-wise, so "AB" comes before every lowercase name.
    const TagMap tags{
        {"zz", Tag{uint8_t{1}}},
        {"aa", Tag{}},  // none: left out
        {"bb", Tag{int8_t{1}}},
        {"AB", Tag{uint8_t{127}}.Modifier(TagModifier::ASCII_CHAR)},  // no 126 check here
        {"hx", Tag(std::string{"F0"}, TagModifier::HEX_STRING)},
        {"ar", Tag{std::vector<uint16_t>{1}}},
    };
    // Each field is two name bytes, one type byte and the value. For 'ar' that is 'B', 'S', a
    // count of 1 in four bytes, then the value 1 in two bytes.
    const Bytes expected = B({'A', 'B', 'A', 0x7F,                      //
                              'a', 'r', 'B', 'S',  1,   0, 0, 0, 1, 0,  //
                              'b', 'b', 'c', 1,                         //
                              'h', 'x', 'H', 'F',  '0', 0,              //
                              'z', 'z', 'C', 1});
    EXPECT_EQ(expected, BinaryTagCodec::Encode(tags));
    // The null Tag under "aa" writes nothing, not even its name.
    EXPECT_EQ(B({'b', 'b', 'c', 1}),
              BinaryTagCodec::Encode(TagMap{{"aa", Tag{}}, {"bb", Tag{int8_t{1}}}}));
    EXPECT_TRUE(BinaryTagCodec::Encode(TagMap{}).empty());
}

TEST(BinaryTagCodecTest, DecodesEveryTypeCharacter) {
    struct Case {
        Bytes field;  // type character and value
        Tag expected;
    };
    // 'Z' stops at the first NUL, so 'h', NUL, 'i' reads as "h". Both 'A' and 'a' read as a uint8
    // marked ASCII_CHAR.
    const std::vector<Case> cases{
        {B({'A', 'x'}), Tag{uint8_t{120}}.Modifier(TagModifier::ASCII_CHAR)},
        {B({'a', 'x'}), Tag{uint8_t{120}}.Modifier(TagModifier::ASCII_CHAR)},
        {B({'c', 0x80}), Tag{int8_t{-128}}},
        {B({'C', 0x80}), Tag{uint8_t{128}}},
        {B({'s', 0x00, 0x80}), Tag{int16_t{-32768}}},
        {B({'S', 0x00, 0x80}), Tag{uint16_t{32768}}},
        {B({'i', 0xFF, 0xFF, 0xFF, 0xFF}), Tag{int32_t{-1}}},
        {B({'I', 0xFF, 0xFF, 0xFF, 0xFF}), Tag{uint32_t{4294967295u}}},
        {B({'f', 0, 0, 0xC0, 0x3F}), Tag{1.5f}},
        {B({'Z', 'h', 'i', 0}), Tag{std::string{"hi"}}},
        {B({'Z', 'h', 0, 'i', 0}), Tag{std::string{"h"}}},
        {B({'H', '0', 'A', 0}), Tag(std::string{"0A"}, TagModifier::HEX_STRING)},
        {B({'B', 'c', 2, 0, 0, 0, 0xFF, 1}), Tag{std::vector<int8_t>{-1, 1}}},
        {B({'B', 'C', 0, 0, 0, 0}), Tag{std::vector<uint8_t>{}}},
        {B({'B', 's', 1, 0, 0, 0, 0xFE, 0xFF}), Tag{std::vector<int16_t>{-2}}},
        {B({'B', 'S', 2, 0, 0, 0, 1, 0, 2, 0}), Tag{std::vector<uint16_t>{1, 2}}},
        {B({'B', 'i', 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}), Tag{std::vector<int32_t>{-2}}},
        {B({'B', 'I', 1, 0, 0, 0, 4, 3, 2, 1}), Tag{std::vector<uint32_t>{0x01020304}}},
        {B({'B', 'f', 1, 0, 0, 0, 0, 0, 0xC0, 0x3F}), Tag{std::vector<float>{1.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.field[0])));
        EXPECT_EQ(c.expected, BinaryTagCodec::DecodeTagValue(c.field.data()));
        // The unsized and the sized overloads must agree on every field.
        EXPECT_EQ(c.expected, BinaryTagCodec::DecodeTagValue(c.field.data(), c.field.size()));
    }
    // A decoded 'A' writes back as 'A'.
    const Tag x = BinaryTagCodec::DecodeTagValue(B({'A', 'x'}).data());
    EXPECT_EQ('A', BinaryTagCodec::TagTypeCode(x));
    EXPECT_EQ(B({'x'}), BinaryTagCodec::Encode(x));
}

TEST(BinaryTagCodecTest, EveryAlternativeSurvivesARoundTrip) {
    const TagMap tags = EveryKindOfTag();
    const Bytes block = BinaryTagCodec::Encode(tags);
    EXPECT_EQ(tags, BinaryTagCodec::Decode(block));
    // Re-encoding the decoded map gives identical bytes, so decoding keeps every width and
    // modifier that encoding chose.
    EXPECT_EQ(block, BinaryTagCodec::Encode(BinaryTagCodec::Decode(block)));
    EXPECT_TRUE(BinaryTagCodec::Decode({}).empty());

    for (const auto& [name, tag] : tags) {
        // Builds the type-plus-value layout that DecodeTagValue reads, which is a field without
        // its two name bytes.
        Bytes field{static_cast<uint8_t>(BinaryTagCodec::TagTypeCode(tag))};
        const Bytes value = BinaryTagCodec::Encode(tag);
        field.insert(field.end(), value.begin(), value.end());
        EXPECT_EQ(tag, BinaryTagCodec::DecodeTagValue(field.data(), field.size())) << name;
    }
}

TEST(BinaryTagCodecTest, RepeatedNameKeepsLaterValueAndEarlierModifier) {
    // "xx" is written first as 'A' 'q', then as 'C' 7. "yy" is written first as 'C' 1, then as 'H'
    // "A".
    const Bytes block =
        B({'x', 'x', 'A', 'q', 'x', 'x', 'C', 7, 'y', 'y', 'C', 1, 'y', 'y', 'H', 'A', 0});
    const TagMap tags = BinaryTagCodec::Decode(block);
    ASSERT_EQ(2u, tags.size());
    // "xx" gets the later value 7 but stays ASCII_CHAR from its first field. "yy" takes both the
    // later value and its HEX_STRING.
    EXPECT_EQ(Tag{uint8_t{7}}.Modifier(TagModifier::ASCII_CHAR), tags.at("xx"));
    EXPECT_EQ(Tag(std::string{"A"}, TagModifier::HEX_STRING), tags.at("yy"));
}

TEST(BinaryTagCodecTest, RejectsMalformedBlocksWithoutReadingPastThem) {
    struct Case {
        Bytes block;
        std::string message;
    };
    const std::string prefix = "[dorvan] BAM tag format ERROR: ";
    // The 'B' 'I' case claims 4294967295 elements, so 1 subtype byte + 4 count bytes + 4 ×
    // 4294967295 = 17179869185 bytes are needed, against the 9 left after name and type. The
    // figure exceeds 32 bits, so the size is not wrapped. In the 'B' 'S' case the 5-byte
    // subtype-and-count header is itself cut short.
    const std::vector<Case> cases{
        {B({'x', 'x', 'd', 1}), prefix + "unsupported tag-type encountered: d"},
        {B({'x', 'x', 'B', 'd', 1, 0, 0, 0, 0}),
         prefix + "unsupported array-tag-type encountered: d"},
        {B({'x', 'x', 'i', 1, 2}),
         prefix +
             "tag 'xx' of type 'i' runs past the end of the tag data (4 bytes needed, 2 left)"},
        {B({'x', 'x', 'C'}),
         prefix +
             "tag 'xx' of type 'C' runs past the end of the tag data (1 bytes needed, 0 left)"},
        {B({'x', 'x', 'Z', 'a', 'b'}),
         prefix + "tag 'xx' of type 'Z' has no terminating NUL before the end of the tag data"},
        {B({'x', 'x', 'H'}),
         prefix + "tag 'xx' of type 'H' has no terminating NUL before the end of the tag data"},
        {B({'x', 'x', 'B', 'I', 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}),
         prefix + "tag 'xx' of type 'B' runs past the end of the tag data (17179869185 bytes "
                  "needed, 9 left)"},
        {B({'x', 'x', 'B', 'S', 1, 0}),
         prefix +
             "tag 'xx' of type 'B' runs past the end of the tag data (5 bytes needed, 3 left)"},
        {B({'x', 'x', 'B'}),
         prefix +
             "tag 'xx' of type 'B' runs past the end of the tag data (5 bytes needed, 0 left)"},
        {B({'x', 'x', 'C', 1, 'y', 'y'}),
         prefix + "incomplete tag field at the end of the tag data (2 bytes left)"},
        {B({'x'}), prefix + "incomplete tag field at the end of the tag data (1 bytes left)"},
    };
    for (const Case& c : cases) {
        // Copies of exactly the block's size, so that AddressSanitizer sees any overread.
        const Bytes block = c.block;
        EXPECT_EQ(c.message,
                  ThrownMessage<std::runtime_error>([&] { BinaryTagCodec::Decode(block); }));
        // This block's first field, 'C' 1, is whole, so DecodeTagValue on it succeeds; only Decode
        // fails, on the trailing "yy".
        const bool firstFieldComplete = block == B({'x', 'x', 'C', 1, 'y', 'y'});
        // A block of two bytes or fewer has no type byte to hand to DecodeTagValue.
        if (block.size() > 2 && !firstFieldComplete) {
            const std::string got = ThrownMessage<std::runtime_error>(
                [&] { BinaryTagCodec::DecodeTagValue(block.data() + 2, block.size() - 2); });
            // Only the common prefix is checked here, not the wording of the value decoder's
            // message.
            EXPECT_EQ(0u, got.find(prefix)) << got;
        }
    }
    // The unsized overload, which has no length to check, still refuses an unknown type character.
    EXPECT_EQ(prefix + "unsupported tag-type encountered: d", ThrownMessage<std::runtime_error>([] {
                  BinaryTagCodec::DecodeTagValue(B({'d', 0}).data());
              }));
}
