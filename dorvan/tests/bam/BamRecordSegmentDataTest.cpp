/*
 * Tests how a JSON value round-trips through a record's "ds" tag. SetSegmentSupplementalData
 * stores the value as MessagePack bytes, and SegmentSupplementalData decodes them back.
 * SegmentWithTag skips the setter and puts raw bytes straight into the tag, so tests can plant
 * arrays written by other tools, corrupt bytes or very deep nesting. DecodeFailure reads such a
 * record, expects a std::runtime_error and returns its message. Callers then compare that message
 * with the fixed kDecodeError prefix, or with the full text for the depth limit of 256 levels.
 */
#include <dorvan/bam/BamRecord.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <support/TestSupport.h>
#include "support/RecordBuilder.h"

namespace {

using namespace Veltra::BAM;
using namespace Veltra::BAM::test;
using nlohmann::json;
using Veltra::TestSupport::ThrownMessage;

// Only this prefix is fixed; the reason after it depends on the failure, so most checks compare
// just the prefix.
const std::string kDecodeError =
    "[dorvan] BAM record ERROR: could not decode segment read's supplemental tag (ds)\n"
    "  reason: ";

BamRecord SegmentWithTag(const std::vector<uint8_t>& bytes) {
    // The name and sequence are arbitrary; the bytes are stored in the tag unchanged, with no
    // validation, so any byte sequence can be planted.
    return RecordBuilder{}.Name("m1/7/ccs/0").Sequence("ACGT").Tag("ds", Tag{bytes}).Build();
}

std::string DecodeFailure(const std::vector<uint8_t>& bytes) {
    const BamRecord record = SegmentWithTag(bytes);
    // The read must throw std::runtime_error, and its message is returned for comparison as a
    // string.
    return ThrownMessage<std::runtime_error>([&] { record.SegmentSupplementalData(); });
}

TEST(BamRecordSegmentDataTest, ValuesComeBackAsSet) {
    // Covers scalars, null and empty containers as well as arrays, which come back whole here even
    // though a foreign stored array is read as its first element.
    const json cases[] = {
        json{{"adapter", "left"}, {"scores", {1, 2.5, -3}}, {"nested", {{"ok", true}}}},
        json::array({json{{"a", 1}}, json{{"b", 2}}}),
        json::array(),
        json::array({json::array({1, 2})}),
        json(42),
        json(-7.25),
        json("text"),
        json(nullptr),
        json::object(),
    };
    for (const json& value : cases) {
        BamRecord record;
        record.SetSegmentSupplementalData(value);
        EXPECT_TRUE(record.HasSegmentSupplementalData());
        EXPECT_EQ(record.SegmentSupplementalData(), value) << value.dump();
    }
}

TEST(BamRecordSegmentDataTest, SettingAgainKeepsOneTag) {
    BamRecord record;
    // A second tag written between the two writes means "ds" is no longer the last tag when it is
    // replaced.
    record.SetSegmentSupplementalData(json{{"first", 1}}).SetSegmentLeftAdapter(3);
    record.SetSegmentSupplementalData(json{{"second", 2}});
    EXPECT_EQ(record.SegmentSupplementalData(), (json{{"second", 2}}));
    EXPECT_EQ(record.Impl().Tags().count("ds"), 1u);
    // The stored bytes are the MessagePack encoding of the object itself, with no wrapping array
    // around it.
    EXPECT_EQ(record.Impl().Tags().at("ds").ToUInt8Array(), json::to_msgpack(json{{"second", 2}}));
}

TEST(BamRecordSegmentDataTest, StoredArraysGiveTheirFirstElement) {
    // Another writer's tag holding an array of objects: the first object is the value.
    const json stored = json::array({json{{"a", 1}}, json{{"b", 2}}});
    EXPECT_EQ(SegmentWithTag(json::to_msgpack(stored)).SegmentSupplementalData(), (json{{"a", 1}}));
    // An empty stored array has no first element to give, so it comes back as the empty array.
    EXPECT_EQ(SegmentWithTag(json::to_msgpack(json::array())).SegmentSupplementalData(),
              json::array());
}

TEST(BamRecordSegmentDataTest, Failures) {
    EXPECT_EQ(
        ThrownMessage<std::runtime_error>([] { BamRecord{}.SegmentSupplementalData(); }),
        "[dorvan] BAM record ERROR: segment read's supplemental tag (ds) was requested but is "
        "missing");

    // A complete encoded object followed by one extra byte: input left over after the value must
    // be refused.
    std::vector<uint8_t> trailing = json::to_msgpack(json{{"a", 1}});
    trailing.push_back(0xc0);
    const std::vector<std::vector<uint8_t>> malformed = {
        trailing,
        {},
        {0x92, 0x01},  // an array of two holding one value
        {0xc1},        // a byte MessagePack never uses
    };
    // Every malformed input must give the fixed prefix followed by a non-empty reason.
    for (const auto& bytes : malformed) {
        const std::string message = DecodeFailure(bytes);
        EXPECT_EQ(message.substr(0, kDecodeError.size()), kDecodeError) << message;
        EXPECT_GT(message.size(), kDecodeError.size());
    }

    const BamRecord wrongType =
        RecordBuilder{}.Name("m1/7/ccs/0").Sequence("A").Tag("ds", Tag{int32_t{3}}).Build();
    // A "ds" tag holding an integer instead of bytes must also throw, though only as some
    // std::exception.
    EXPECT_THROW(wrongType.SegmentSupplementalData(), std::exception);
}

TEST(BamRecordSegmentDataTest, DeeplyNestedValuesAreRefused) {
    // A million one-element arrays, one inside the other: refused without exhausting the stack.
    const std::vector<uint8_t> deep(1000000, 0x91);
    EXPECT_EQ(DecodeFailure(deep), kDecodeError + "values are nested deeper than 256 levels");

    // Nesting up to the limit is read; maps count as levels too.
    std::vector<uint8_t> atLimit(255, 0x91);
    // 255 arrays plus this map make exactly 256 levels, the deepest value that is still accepted.
    atLimit.push_back(0x81);  // a map of one member, the 256th level
    atLimit.push_back(0xa1);
    atLimit.push_back('k');
    atLimit.push_back(0x07);
    json expected = json{{"k", 7}};
    // The decoded value is 255 arrays around the map; the getter drops the outermost one, leaving
    // the 254 built here.
    for (int i = 0; i < 254; ++i) {
        expected = json::array({expected});
    }
    // The outermost array is unwrapped by the getter.
    EXPECT_EQ(SegmentWithTag(atLimit).SegmentSupplementalData(), expected);

    std::vector<uint8_t> overLimit(256, 0x91);
    // 256 arrays around an empty map make 257 levels, one over the limit.
    overLimit.push_back(0x80);
    EXPECT_EQ(DecodeFailure(overLimit), kDecodeError + "values are nested deeper than 256 levels");
}

}  // namespace
