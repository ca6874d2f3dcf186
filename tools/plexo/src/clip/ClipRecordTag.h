// The clip record: tag "ls" (array of uint8) of a clipped record holds, as one MessagePack map,
// the barcode pair, its score and everything the clipping removed (ClipData, ClippedRegions.h).
// A record that already carries "ls" gets the earlier map nested under "nested" of the new one,
// so repeated demultiplexing keeps the history of every cut.
//
//     WriteClipRecord(record, data);   // after the record was clipped and tagged
//
// Maps are written with their keys in ascending byte order and every value in its shortest
// MessagePack form. Decoding an earlier "ls" is strict (every byte belongs to the one value) and
// refuses nesting deeper than kMaxClipRecordDepth containers instead of recursing without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Veltra::BAM {
class BamRecord;
}  // namespace Veltra::BAM

namespace Veltra::Plexo {

struct ClippedRegion;
struct ClipData;

// Containers (maps and arrays) an earlier "ls" may nest. Each demultiplexing adds one level.
inline constexpr int kMaxClipRecordDepth = 512;

// The map of one region: only the keys whose values are not empty.
nlohmann::json ClipPerBaseTags(const ClippedRegion& region);

// The top-level map; 'earlier' (null for none) is moved under "nested".
nlohmann::json BuildClipJson(const ClipData& data, nlohmann::json earlier);

// Replaces 'out' by the MessagePack bytes of BuildClipJson(data, earlier), written straight from
// 'data' (no JSON value is built except to encode a non-null 'earlier').
void EncodeClipRecord(const ClipData& data, const nlohmann::json& earlier,
                      std::vector<uint8_t>& out);

// Decodes one MessagePack value that must use every byte. Throws the JSON library's parse error
// for malformed bytes and std::runtime_error naming the record for nesting deeper than
// kMaxClipRecordDepth.
nlohmann::json DecodeClipRecord(std::span<const uint8_t> bytes, const std::string& recordName);

// Writes "ls" from 'data', nesting the record's current "ls" (replaced) when it has one. An
// "ls" that is not a uint8 array raises the tag conversion error.
void WriteClipRecord(BAM::BamRecord& record, const ClipData& data);

}  // namespace Veltra::Plexo
