/*
 * Tests SamTagText, which turns tags into SAM text fields of the form 'name:type:value' and parses
 * such text back into a TagMap, along with MakeSamTag for header fields. Encoding is checked per
 * value type and per map, and decoding per text form and per tab-separated line. A last test
 * encodes a map and decodes it back to equal tags.
 */
#include <dorvan/bam/SamTagCodec.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <support/TestSupport.h>
#include <boost/lexical_cast.hpp>

using Veltra::BAM::MakeSamTag;
using Veltra::BAM::SamTagText;
using Veltra::BAM::Tag;
using Veltra::BAM::TagMap;
using Veltra::BAM::TagModifier;
using Veltra::TestSupport::ThrownMessage;

TEST(SamTagCodecTest, MakeSamTagJoinsNameAndValue) {
    // A tab comes first, then the name, ':' and the value; an empty value still keeps the colon.
    EXPECT_EQ("\tVN:1.6", MakeSamTag("VN", "1.6"));
    EXPECT_EQ("\tID:", MakeSamTag("ID", ""));
}

TEST(SamTagCodecTest, EncodesEachAlternative) {
    struct Case {
        Tag tag;
        std::string text;
    };
    // Every integer width prints under 'i', and only the ASCII_CHAR modifier turns a byte into an
    // 'A' field. Floats keep six significant digits, so 1234567 prints as 1.23457e+06. Arrays name
    // their element type by letter, and an empty array has no comma. An empty Tag encodes to an
    // empty string.
    const std::vector<Case> cases{
        {Tag{uint8_t{7}}, "XY:i:7"},
        {Tag{int16_t{-3}}, "XY:i:-3"},
        {Tag{int8_t{-128}}, "XY:i:-128"},
        {Tag{uint32_t{4294967295u}}, "XY:i:4294967295"},
        {Tag{int32_t{-2147483647 - 1}}, "XY:i:-2147483648"},
        {Tag{uint8_t{65}}.Modifier(TagModifier::ASCII_CHAR), "XY:A:A"},
        {Tag{0.5f}, "XY:f:0.5"},
        {Tag{1234567.0f}, "XY:f:1.23457e+06"},
        {Tag{std::string{"a b"}}, "XY:Z:a b"},
        {Tag(std::string{"1AE3"}, TagModifier::HEX_STRING), "XY:H:1AE3"},
        {Tag{std::vector<int8_t>{1, -2}}, "XY:B:c,1,-2"},
        {Tag{std::vector<uint8_t>{255}}, "XY:B:C,255"},
        {Tag{std::vector<int16_t>{-300}}, "XY:B:s,-300"},
        {Tag{std::vector<uint16_t>{}}, "XY:B:S"},
        {Tag{std::vector<int32_t>{-1, 0}}, "XY:B:i,-1,0"},
        {Tag{std::vector<uint32_t>{70000}}, "XY:B:I,70000"},
        {Tag{std::vector<float>{1.5f, 0.1f}}, "XY:B:f,1.5,0.1"},
        {Tag{}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, SamTagText::Encode("XY", c.tag)) << c.tag.Typename();
    }
}

TEST(SamTagCodecTest, EncodingRefusesBadNamesAndUnprintableCharacters) {
    // Names must be exactly two characters, both for a single field and inside a map. A char tag
    // holding 10 is refused with the general tag prefix rather than the SAM one.
    EXPECT_EQ("[dorvan] SAM tag ERROR: malformed tag name: XYZ",
              ThrownMessage<std::runtime_error>([] { SamTagText::Encode("XYZ", Tag{}); }));
    EXPECT_EQ("[dorvan] SAM tag ERROR: malformed tag name: X",
              ThrownMessage<std::runtime_error>([] {
                  SamTagText::Encode(TagMap{{"X", Tag{int8_t{1}}}});
              }));
    EXPECT_EQ("[dorvan] tag ERROR: char is outside valid ASCII range",
              ThrownMessage<std::runtime_error>([] {
                  SamTagText::Encode("XY", Tag{uint8_t{10}}.Modifier(TagModifier::ASCII_CHAR));
              }));
}

TEST(SamTagCodecTest, EncodesAMapWithoutEmptyFields) {
    const TagMap tags{
        {"cc", Tag{std::string{"x"}}}, {"aa", Tag{int32_t{1}}}, {"bb", Tag{}}, {"zz", Tag{}}};
    // Fields come out in name order joined by single tabs. Empty tags are dropped with no stray
    // tab, so a map of only empty tags gives ''.
    EXPECT_EQ("aa:i:1\tcc:Z:x", SamTagText::Encode(tags));
    EXPECT_EQ("", SamTagText::Encode(TagMap{{"aa", Tag{}}}));
    EXPECT_EQ("", SamTagText::Encode(TagMap{}));
}

TEST(SamTagCodecTest, DecodesEachTextForm) {
    struct Case {
        std::string text;
        Tag expected;
    };
    // Integer letters are not kept: the value picks the smallest type, unsigned unless the text
    // has a minus sign. So 255 is uint8, 300 uint16, -200 int16, '-0' int8 and even 's:-1' int8.
    // 'A' and 'a' keep only the first character, and 'Z' takes the rest of the field, colons
    // included. Array elements accept 0x and leading-zero octal forms and read an empty element as
    // 0.
    const std::vector<Case> cases{
        {"zm:i:300", Tag{uint16_t{300}}},
        {"zm:i:70000", Tag{uint32_t{70000}}},
        {"zm:i:4294967295", Tag{uint32_t{4294967295u}}},
        {"zm:i:255", Tag{uint8_t{255}}},
        {"zm:i:+7", Tag{uint8_t{7}}},
        {"zm:i:-5", Tag{int8_t{-5}}},
        {"zm:i:-200", Tag{int16_t{-200}}},
        {"zm:i:-40000", Tag{int32_t{-40000}}},
        {"zm:i:-2147483648", Tag{int32_t{-2147483647 - 1}}},
        {"zm:i:-0", Tag{int8_t{0}}},
        {"zm:i:0", Tag{uint8_t{0}}},
        {"zm:C:1", Tag{uint8_t{1}}},
        {"zm:s:-1", Tag{int8_t{-1}}},
        {"ab:A:q", Tag(int8_t{113}, TagModifier::ASCII_CHAR)},
        {"ab:a:qrs", Tag(int8_t{113}, TagModifier::ASCII_CHAR)},
        {"ab:f:0.5", Tag{0.5f}},
        {"ab:Z:x", Tag{std::string{"x"}}},
        {"ab:Z:a b:c", Tag{std::string{"a b:c"}}},
        {"ab:H:1AE3", Tag(std::string{"1AE3"}, TagModifier::HEX_STRING)},
        {"xx:B:C,1,0x10,010", Tag{std::vector<uint8_t>{1, 16, 8}}},
        {"xx:B:c,-1,127", Tag{std::vector<int8_t>{-1, 127}}},
        {"xx:B:s,-2", Tag{std::vector<int16_t>{-2}}},
        {"xx:B:S,65535", Tag{std::vector<uint16_t>{65535}}},
        {"xx:B:i,-7,8", Tag{std::vector<int32_t>{-7, 8}}},
        {"xx:B:I,4000000000", Tag{std::vector<uint32_t>{4000000000u}}},
        {"xx:B:f,1.5,2", Tag{std::vector<float>{1.5f, 2.0f}}},
        {"xx:B:C", Tag{std::vector<uint8_t>{}}},
        {"xx:B:C,1,,2", Tag{std::vector<uint8_t>{1, 0, 2}}},
    };
    for (const Case& c : cases) {
        const TagMap tags = SamTagText::Decode(c.text);
        ASSERT_EQ(1u, tags.size()) << c.text;
        EXPECT_EQ(c.expected, tags.begin()->second) << c.text;
        EXPECT_EQ(c.text.substr(0, 2), tags.begin()->first);
    }
}

TEST(SamTagCodecTest, DecodesALineOfFields) {
    // An empty field between two tabs is skipped, a later 'ab' replaces the earlier empty string,
    // and 'cx' ends up as the hex string of its last field.
    const TagMap tags = SamTagText::Decode("ab:Z:\tzm:i:5\t\tab:Z:x\tRG:Z:0f/1\tcx:i:3\tcx:H:0F");
    const TagMap expected{{"ab", Tag{std::string{"x"}}},
                          {"zm", Tag{uint8_t{5}}},
                          {"RG", Tag{std::string{"0f/1"}}},
                          {"cx", Tag(std::string{"0F"}, TagModifier::HEX_STRING)}};
    EXPECT_EQ(expected, tags);
    EXPECT_TRUE(SamTagText::Decode("").empty());

    // A later field of the same name replaces the value but keeps an earlier 'A' or 'H'.
    const TagMap repeated = SamTagText::Decode("ab:H:FF\tab:Z:plain");
    EXPECT_EQ(Tag{std::string{"plain"}}.Modifier(TagModifier::HEX_STRING), repeated.at("ab"));
}

TEST(SamTagCodecTest, DecodingRefusesUnknownTypesAndBadNumbers) {
    // One bad field fails the whole line, even after a good one.
    EXPECT_EQ("[dorvan] SAM tag ERROR: unsupported tag-type encountered for tag 'ab': Q",
              ThrownMessage<std::runtime_error>([] { SamTagText::Decode("zm:i:1\tab:Q:1"); }));
    EXPECT_EQ("[dorvan] SAM tag ERROR: unsupported array-tag-type encountered for tag 'ab': d",
              ThrownMessage<std::runtime_error>([] { SamTagText::Decode("ab:B:d,1"); }));
    // Array elements that do not fit the subtype are refused, never cut to their low bits.
    EXPECT_EQ("[dorvan] SAM tag ERROR: array element out of range for tag 'xx': 300",
              ThrownMessage<std::runtime_error>([] { SamTagText::Decode("xx:B:C,1,300"); }));
    for (const char* text : {"xx:B:c,128", "xx:B:c,-129", "xx:B:S,65536", "xx:B:S,-1",
                             "xx:B:i,2147483648", "xx:B:I,4294967296"}) {
        EXPECT_THROW(SamTagText::Decode(text), std::runtime_error) << text;
    }
    // Out-of-range or malformed scalar numbers escape as boost::bad_lexical_cast, not as the
    // codec's own runtime_error.
    for (const char* text :
         {"zm:i:4294967296", "zm:i:-2147483649", "zm:i:12x", "zm:i:x", "zm:f:1.5.2", "zm:f:abc"}) {
        EXPECT_THROW(SamTagText::Decode(text), boost::bad_lexical_cast) << text;
    }
}

TEST(SamTagCodecTest, EncodedMapsDecodeToTheSameText) {
    // The values are chosen so that Decode's smallest-fit rule picks the same types back: -40000
    // needs int32, whereas an int32 of 5 would come back as uint8 and the maps would differ.
    const TagMap tags{{"aa", Tag{int32_t{-40000}}},
                      {"bb", Tag{std::vector<float>{0.5f}}},
                      {"cc", Tag(std::string{"AB"}, TagModifier::HEX_STRING)},
                      {"dd", Tag{std::vector<uint16_t>{1, 2}}},
                      {"ee", Tag(int8_t{'Q'}, TagModifier::ASCII_CHAR)},
                      {"ff", Tag{std::string{"text"}}}};
    const std::string text = SamTagText::Encode(tags);
    EXPECT_EQ("aa:i:-40000\tbb:B:f,0.5\tcc:H:AB\tdd:B:S,1,2\tee:A:Q\tff:Z:text", text);
    EXPECT_EQ(tags, SamTagText::Decode(text));
}
