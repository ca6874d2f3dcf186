// The segment read's supplemental tag 'ds' of an input record: bytes that must hold exactly one
// MessagePack value nested at most kMaxSegmentDataDepth levels, decoded on their own and through
// the record's getter (which gives the first element of a non-empty array). A value the getter
// gives is stored again by the record's setter and must come back the same; values are compared
// as their MessagePack bytes, so that NaN compares equal to itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/Tag.h>

#include "bam/SegmentDataCodec.h"
#include "support/FuzzInput.h"

namespace {

namespace BAM = Veltra::BAM;
using nlohmann::json;
using Veltra::Fuzz::Require;

// How deeply a value nests arrays and maps.
std::size_t Depth(const json& value) {
    std::size_t deepest = 0;
    if (value.is_structured()) {
        for (const json& child : value) {
            deepest = std::max(deepest, Depth(child));
        }
        ++deepest;
    }
    return deepest;
}

BAM::BamRecord SegmentWith(std::vector<uint8_t> bytes) {
    BAM::BamRecord record;
    record.Impl().SetName("movie/1/ccs/0");
    record.Impl().AddTag("ds", BAM::Tag{std::move(bytes)});
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, const std::size_t size) {
    const std::span<const uint8_t> bytes{data, size};
    json decoded;
    try {
        decoded = BAM::internal::DecodeSegmentSupplementalData(bytes);
    } catch (const std::exception&) {
        // The record refuses what the decoder refuses.
        bool refused = false;
        try {
            (void)SegmentWith({bytes.begin(), bytes.end()}).SegmentSupplementalData();
        } catch (const std::exception&) {
            refused = true;
        }
        Require(refused, "the record's getter reads bytes the decoder refuses");
        return 0;
    }
    Require(Depth(decoded) <= BAM::internal::kMaxSegmentDataDepth,
            "a decoded value nests deeper than the decoder's limit");

    const json value = SegmentWith({bytes.begin(), bytes.end()}).SegmentSupplementalData();
    const json& expected = decoded.is_array() && !decoded.empty() ? decoded.front() : decoded;
    Require(json::to_msgpack(value) == json::to_msgpack(expected),
            "the record's getter gives another value than the decoder");

    BAM::BamRecord again;
    again.Impl().SetName("movie/1/ccs/0");
    json back;
    try {
        again.SetSegmentSupplementalData(value);
        back = again.SegmentSupplementalData();
    } catch (const std::exception&) {
        Require(false, "a value read from the tag cannot be stored and read again");
    }
    Require(json::to_msgpack(back) == json::to_msgpack(value),
            "a value stored again reads back changed");
    return 0;
}
