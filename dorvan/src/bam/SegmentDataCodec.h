// The bytes of a segment read's supplemental tag 'ds': exactly one MessagePack value.
//
// The decoder reads bytes from files, so it bounds how deeply arrays and maps may nest: a value
// nested deeper than kMaxSegmentDataDepth is refused before the reader's recursion could
// exhaust the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

namespace Veltra::BAM::internal {

inline constexpr std::size_t kMaxSegmentDataDepth = 256;

// The MessagePack bytes of 'value'. Throws std::runtime_error "[dorvan] BAM record ERROR:
// could not encode segment read's supplemental tag (ds)\n  reason: ..." when packing fails.
std::vector<uint8_t> EncodeSegmentSupplementalData(const nlohmann::json& value);

// The one value the bytes hold, nothing after it. Throws std::runtime_error "[dorvan] BAM
// record ERROR: could not decode segment read's supplemental tag (ds)\n  reason: ..." for
// anything else, values nested too deeply included.
nlohmann::json DecodeSegmentSupplementalData(std::span<const uint8_t> bytes);

}  // namespace Veltra::BAM::internal
