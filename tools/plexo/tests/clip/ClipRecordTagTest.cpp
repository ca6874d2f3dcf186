/*
 * Checks the MessagePack clip record that WriteClipRecord stores in a record's "ls" tag, and the
 * helpers that build it. BuildClipJson turns ClipData into an ordered JSON map, placing the
 * earlier record under "nested", and EncodeClipRecord writes that same map straight to bytes.
 * WriteClipRecord decodes the record's existing "ls" bytes, nests them and writes the new bytes
 * back. The tests pin the exact byte layout and compare the direct encoder with nlohmann's
 * to_msgpack over random data. They also expect malformed or too deeply nested earlier records to
 * throw rather than be overwritten.
 */
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/Tag.h>

#include "clip/ClipRecordTag.h"
#include "clip/ClippedRegions.h"

namespace Veltra::Plexo {
namespace {

using Bytes = std::vector<uint8_t>;
using nlohmann::json;

// Gives a record with a name and eight bases but no "ls" tag, so a first WriteClipRecord has no
// earlier map to nest.
BAM::BamRecord PlainRecord() {
    BAM::BamRecord record;
    record.Impl().SetName("m1/7/ccs");
    record.Impl().SetSequenceAndQualities("ACGTACGT", "IIIIIIII");
    return record;
}

// Only the pair text and score are set; the other fields keep ClipData's defaults, which the first
// test expects to encode as csa -1, psa 0, ssa 0 and empty regions.
ClipData PairOnly(std::string pairText, int32_t score) {
    ClipData data;
    data.PairText = std::move(pairText);
    data.PairScore = score;
    return data;
}

Bytes Text(const std::string& text) {
    // Builds a MessagePack fixstr, whose header is 0xa0 OR'd with the length, so Text("bc") is
    // {0xa2, 'b', 'c'}; this header form holds lengths only up to 31, and every text passed here
    // stays within that.
    Bytes bytes{static_cast<uint8_t>(0xa0 | text.size())};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Reads the "ls" tag back as the raw uint8 array it is stored as.
Bytes ClipRecordOf(const BAM::BamRecord& record) {
    return record.Impl().TagValue("ls").ToUInt8Array();
}

TEST(ClipRecordTagTest, PlainRecordIsTheShortestEightEntryMap) {
    BAM::BamRecord record = PlainRecord();
    WriteClipRecord(record, PairOnly("3--7", 100));

    // Keys in byte order, every value in its shortest form: fixmap, fixstr, positive and
    // negative fixint, empty fixmaps and nil.
    const Bytes expected = Concat({{0x88},
                                   Text("bc"),
                                   Text("3--7"),
                                   Text("bq"),
                                   {0x64},
                                   Text("csa"),
                                   {0xff},
                                   Text("lead"),
                                   {0x80},
                                   Text("nested"),
                                   {0xc0},
                                   Text("psa"),
                                   {0x00},
                                   Text("ssa"),
                                   {0x00},
                                   Text("trail"),
                                   {0x80}});
    // The count is one map header, 36 bytes for the eight keys with their fixstr headers, and 12
    // for the values: 5 for "3--7" and one byte each for the rest. Any longer integer or map form
    // would change it.
    ASSERT_EQ(expected.size(), 49U);
    EXPECT_EQ(ClipRecordOf(record), expected);

    // Decoding with an independent MessagePack reader confirms what the bytes mean, not only that
    // they match the literal table.
    const json decoded = json::from_msgpack(ClipRecordOf(record));
    EXPECT_EQ(decoded, (json{{"bc", "3--7"},
                             {"bq", 100},
                             {"csa", -1},
                             {"lead", json::object()},
                             {"nested", nullptr},
                             {"psa", 0},
                             {"ssa", 0},
                             {"trail", json::object()}}));
}

TEST(ClipRecordTagTest, RewritingNestsTheEarlierMapUnchanged) {
    BAM::BamRecord record = PlainRecord();
    // The first write has nothing to nest, so its "nested" is nil; these bytes become the earlier
    // map for the second write.
    WriteClipRecord(record, PairOnly("0--0", 90));
    const Bytes first = ClipRecordOf(record);

    ClipData second = PairOnly("1--2", 80);
    second.Lead.sq = "AC";
    WriteClipRecord(record, second);
    const Bytes twice = ClipRecordOf(record);
    EXPECT_THAT(record.Impl().Tags(), testing::Contains(testing::Key("ls")));

    const json decoded = json::from_msgpack(twice);
    EXPECT_EQ(decoded.at("bc"), "1--2");
    // The earlier map must come back equal after a round trip, not rebuilt from the new ClipData.
    EXPECT_EQ(decoded.at("nested"), json::from_msgpack(first));
    // The earlier bytes reappear verbatim right after the "nested" key.
    Bytes nestedAndFirst = Text("nested");
    nestedAndFirst.insert(nestedAndFirst.end(), first.begin(), first.end());
    // Searching the raw bytes proves the earlier encoding is copied byte for byte, which a decoded
    // comparison alone could miss if re-encoding changed an integer's form.
    EXPECT_NE(std::search(twice.begin(), twice.end(), nestedAndFirst.begin(), nestedAndFirst.end()),
              twice.end());

    // A third run keeps both earlier levels.
    WriteClipRecord(record, PairOnly("4--5", 70));
    // The third record's "nested" is the whole second map, which in turn holds the first under its
    // own "nested".
    EXPECT_EQ(json::from_msgpack(ClipRecordOf(record)).at("nested"), decoded);
}

TEST(ClipRecordTagTest, RegionMapsEncodeOnlyTheirFilledFieldsInKeyOrder) {
    ClippedRegion basesOnly;
    basesOnly.sq = "ACG";
    basesOnly.ql = "I#!";

    // The values cross integer forms: 5 fits a positive fixint and -1 a negative fixint, 200 and
    // 255 need the one-byte unsigned form 0xcc, and 70000 and 4000000000 need the four-byte form
    // 0xce.
    ClippedRegion kinetics;
    kinetics.pw = {200, 5};
    kinetics.ri = {70000};
    kinetics.MM = {{"C+m?", {-1, 3}}};
    kinetics.ML = {{"C+m?", {255}}};
    kinetics.sa = {4000000000U};

    struct Case {
        const char* Name;
        ClippedRegion Region;
        Bytes Expected;
    };
    // Keys sort by byte, so uppercase ML and MM come before lowercase pw, ri and sa, and ML
    // precedes MM. Empty fields are left out, so an empty region is the empty fixmap 0x80.
    const std::vector<Case> cases{
        {"empty", ClippedRegion{}, {0x80}},
        {"bases and qualities", basesOnly,
         Concat({{0x82}, Text("ql"), Text("I#!"), Text("sq"), Text("ACG")})},
        {"numbers in their shortest forms", kinetics,
         Concat({{0x85},
                 Text("ML"),
                 {0x81},
                 Text("C+m?"),
                 {0x91, 0xcc, 0xff},
                 Text("MM"),
                 {0x81},
                 Text("C+m?"),
                 {0x92, 0xff, 0x03},
                 Text("pw"),
                 {0x92, 0xcc, 0xc8, 0x05},
                 Text("ri"),
                 {0x91, 0xce, 0x00, 0x01, 0x11, 0x70},
                 Text("sa"),
                 {0x91, 0xce, 0xee, 0x6b, 0x28, 0x00}})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json::to_msgpack(ClipPerBaseTags(c.Region)), c.Expected) << c.Name;
    }
}

TEST(ClipRecordTagTest, KeptModificationsAppearAsPmmBetweenNestedAndPsa) {
    ClipData data = PairOnly("0--1", 50);
    data.KeptModifications = {{"C+m?", 2}};
    data.Psa = 3;
    data.Ssa = 200;
    data.Csa = 40;
    const json top = BuildClipJson(data, json{{"older", true}});

    std::vector<std::string> keys;
    // Iterating an nlohmann object walks keys in sorted order. "pMM" therefore lands after
    // "nested" and before "psa", because 'M' sorts below 's'.
    for (const auto& item : top.items()) {
        keys.push_back(item.key());
    }
    EXPECT_THAT(keys, testing::ElementsAre("bc", "bq", "csa", "lead", "nested", "pMM", "psa", "ssa",
                                           "trail"));
    EXPECT_EQ(top.at("pMM"), (json{{"C+m?", 2}}));
    EXPECT_EQ(top.at("nested"), (json{{"older", true}}));
    EXPECT_EQ(top.at("ssa"), 200);
}

// The direct encoder against the JSON library's encoding of the same record, over generated clip
// data whose numbers, texts, lists and maps cross every size at which MessagePack changes form.
TEST(ClipRecordTagTest, DirectEncodingIsTheLibrarysEncodingOfTheSameRecord) {
    // A fixed seed makes every run draw the same 80 records, so a failing record index can be
    // reproduced.
    std::mt19937 random{37};
    // Returns a uniform value in [0, count - 1]; count must be at least one.
    const auto pick = [&random](const std::size_t count) {
        return std::uniform_int_distribution<std::size_t>{0, count - 1}(random);
    };
    // Values at and around the bounds of every integer form.
    const std::vector<int64_t> edges{0,   1,   127,  128,  255,    256,    65535,     65536,    -1,
                                     -32, -33, -128, -129, -32768, -32769, INT32_MIN, INT32_MAX};
    const auto number = [&]() -> int64_t {
        // One draw in three takes a boundary value; the rest fall in [-100, 899].
        return pick(3) == 0 ? edges[pick(edges.size())] : static_cast<int64_t>(pick(1000)) - 100;
    };
    // Sizes at and around the bounds of the fixed, 8-bit and 16-bit length forms.
    const std::vector<std::size_t> sizes{0, 1, 2, 15, 16, 31, 32, 255, 256, 65535, 65536};
    // One size in four is a boundary size; the rest lie in [0, 19], which keeps most records
    // small.
    const auto size = [&]() { return pick(4) == 0 ? sizes[pick(sizes.size())] : pick(20); };
    const auto ints = [&](std::vector<int32_t>& values) {
        values.resize(size());
        for (int32_t& value : values) {
            value = static_cast<int32_t>(std::clamp<int64_t>(number(), INT32_MIN, INT32_MAX));
        }
    };
    const auto bytes = [&](auto& values) {
        values.resize(size());
        for (auto& value : values) {
            value =
                static_cast<std::decay_t<decltype(value)>>(pick(4) == 0 ? 0xffffffffU : pick(300));
        }
    };
    // The text repeats one character drawn from six, with a length from size().
    const auto text = [&](std::string& value) { value.assign(size(), "ACGT#I"[pick(6)]); };
    const auto region = [&](ClippedRegion& r) {
        if (pick(2) == 0) {
            return;  // an empty region now and then
        }
        text(r.sq);
        text(r.ql);
        for (auto* values : {&r.pw, &r.ip, &r.fi, &r.fp, &r.ri, &r.rp}) {
            if (pick(2) == 0) {
                ints(*values);
            }
        }
        // Seventeen headers push the MM and ML maps past the 15 entries a fixmap can hold;
        // otherwise there are zero to two headers.
        const std::size_t headers = pick(3) == 0 ? 17 : pick(3);
        for (std::size_t h = 0; h < headers; ++h) {
            const std::string key = "C+m" + std::to_string(h);
            ints(r.MM[key]);
            bytes(r.ML[key]);
        }
        bytes(r.sa);
        bytes(r.sm);
        bytes(r.sx);
    };
    for (int i = 0; i < 80; ++i) {
        ClipData data;
        data.PairText = std::to_string(pick(400)) + "--" + std::to_string(pick(400));
        data.PairScore = static_cast<int32_t>(pick(101));
        region(data.Lead);
        region(data.Trail);
        // Seventeen kept modifications likewise force pMM out of fixmap form; otherwise zero or
        // one, and zero leaves pMM out of the map.
        for (std::size_t k = pick(3) == 0 ? 17 : pick(2); k > 0; --k) {
            data.KeptModifications["A+a" + std::to_string(k)] =
                static_cast<int32_t>(std::clamp<int64_t>(number(), INT32_MIN, INT32_MAX));
        }
        data.Psa = static_cast<int32_t>(number());
        data.Ssa = static_cast<int32_t>(number());
        data.Csa = static_cast<int32_t>(number());
        // The earlier map is either a small object holding a float, a negative integer and a
        // string, or a null json like the one a first write nests.
        const json earlier = pick(3) == 0 ? json{{"bc", "1--1"}, {"x", {1.5, -7, "y"}}} : json{};

        Bytes encoded;
        EncodeClipRecord(data, earlier, encoded);
        // Both encodings must agree byte for byte, not merely decode to the same value.
        ASSERT_EQ(encoded, json::to_msgpack(BuildClipJson(data, earlier))) << "record " << i;
    }
}

TEST(ClipRecordTagTest, MalformedEarlierRecordsStopTheRun) {
    BAM::BamRecord text = PlainRecord();
    text.Impl().AddTag("ls", BAM::Tag{std::string{"not bytes"}});
    // The earlier "ls" is a string, not bytes, so reading it as a uint8 array fails with
    // std::bad_variant_access before anything is written.
    EXPECT_THROW(WriteClipRecord(text, PairOnly("0--0", 1)), std::bad_variant_access);

    // A complete map followed by one more byte.
    BAM::BamRecord trailing = PlainRecord();
    // 0x80 is a complete empty map and 0xc0 a stray nil; the decoder refuses input that has bytes
    // left after one value.
    trailing.Impl().AddTag("ls", BAM::Tag{Bytes{0x80, 0xc0}});
    EXPECT_THROW(WriteClipRecord(trailing, PairOnly("0--0", 1)), json::parse_error);

    BAM::BamRecord truncated = PlainRecord();
    // 0x82 announces two entries, but only the key "a" follows, with no value.
    truncated.Impl().AddTag("ls", BAM::Tag{Bytes{0x82, 0xa1, 'a'}});
    EXPECT_THROW(WriteClipRecord(truncated, PairOnly("0--0", 1)), json::parse_error);
}

TEST(ClipRecordTagTest, NestingIsBoundedInsteadOfExhaustingTheStack) {
    const auto nestedArrays = [](std::size_t depth) {
        // 0x91 opens a one-element array, so depth copies nest that many arrays around a final
        // nil, 0xc0.
        Bytes bytes(depth, 0x91);  // an array of one element, depth times
        bytes.push_back(0xc0);
        return bytes;
    };

    const Bytes deepest = nestedArrays(static_cast<std::size_t>(kMaxClipRecordDepth));
    // Exactly kMaxClipRecordDepth levels must still decode.
    json value = DecodeClipRecord(deepest, "m1/7/ccs");
    for (int level = 0; level < kMaxClipRecordDepth; ++level) {
        ASSERT_TRUE(value.is_array() && value.size() == 1) << level;
        // The inner element is moved into a temporary first, because assigning value from a
        // reference into its own contents would destroy the source mid-assignment.
        json inner = std::move(value.at(0));
        value = std::move(inner);
    }
    EXPECT_TRUE(value.is_null());

    BAM::BamRecord crafted = PlainRecord();
    // A million levels would exhaust the stack if decoding recursed without a limit; the depth
    // check rejects the tag first, with an error naming the tag and the record.
    crafted.Impl().AddTag("ls", BAM::Tag{nestedArrays(1'000'000)});
    try {
        WriteClipRecord(crafted, PairOnly("0--0", 1));
        FAIL() << "a clip record nested a million times was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string{e.what()},
                  "Tag 'ls' nests more than 512 maps and arrays for record m1/7/ccs");
    }
    // One level past the limit is already refused.
    EXPECT_THROW(DecodeClipRecord(nestedArrays(kMaxClipRecordDepth + 1), "r"), std::runtime_error);
}

}  // namespace
}  // namespace Veltra::Plexo
