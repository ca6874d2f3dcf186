// The MessagePack clip record of tag "ls" that an input record may carry from an earlier run:
// decoded on its own, and nested under a new clip record as the clipping writes it, which must
// decode again whenever its depth allows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include <dorvan/bam/BamRecord.h>
#include <marnel/alarms/AlarmException.h>

#include "clip/ClipRecordTag.h"
#include "clip/ClippedRegions.h"
#include "support/FuzzInput.h"

namespace {

namespace Plexo = Veltra::Plexo;

// How deeply a decoded value nests maps and arrays.
int Depth(const nlohmann::json& value) {
    int deepest = 0;
    if (value.is_structured()) {
        for (const nlohmann::json& child : value) {
            deepest = std::max(deepest, Depth(child));
        }
        ++deepest;
    }
    return deepest;
}

Plexo::ClipData MakeClipData() {
    Plexo::ClipData data;
    data.PairText = "0--1";
    data.PairScore = 90;
    data.Lead.sq = "ACGT";
    data.Lead.ql = "IIII";
    data.Trail.sq = "TT";
    data.Trail.pw = {1, 2};
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, const std::size_t size) {
    const std::span<const uint8_t> bytes{data, size};
    int depth = 0;
    try {
        depth = Depth(Plexo::DecodeClipRecord(bytes, "movie/1/ccs"));
    } catch (const std::exception&) {
        return 0;
    }
    // The new record's own map adds one level above the earlier one.
    Veltra::BAM::BamRecord record;
    record.Impl().SetName("movie/1/ccs");
    record.Impl().AddTag("ls", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    try {
        Plexo::WriteClipRecord(record, MakeClipData());
    } catch (const std::exception&) {
        return 0;
    } catch (const Veltra::Utility::AlarmException&) {
        return 0;
    }
    if (depth + 1 <= Plexo::kMaxClipRecordDepth) {
        const std::vector<uint8_t> written = record.Impl().TagValue("ls").ToUInt8Array();
        bool decodes = false;
        Veltra::Fuzz::Tolerate([&] {
            (void)Plexo::DecodeClipRecord(written, "movie/1/ccs");
            decodes = true;
        });
        Veltra::Fuzz::Require(decodes, "a written clip record does not decode again");
    }
    return 0;
}
