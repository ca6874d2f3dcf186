#include "clip/ClipBarcodes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/RecordClipping.h>
#include <marnel/alarms/AlarmException.h>

#include "alarms/Alarms.h"
#include "clip/ClipRecordTag.h"
#include "clip/ClippedRegions.h"
#include "filter/Filter.h"
#include "score/BarcodeHitPair.h"
#include "score/ContextFlags.h"
#include "score/DemuxContext.h"
#include "score/Summary.h"
#include "score/TaskResult.h"

namespace Veltra::Plexo {
namespace {

using ContextFlag::kBarcodeAfter;
using ContextFlag::kBarcodeBefore;

// The entry of a per-end vector, or 'missing' past its end.
int32_t EndValue(const std::vector<int32_t>& values, const std::size_t end, const int32_t missing) {
    return end < values.size() ? values[end] : missing;
}

// The two barcodes of "bc" in their written order; sets the reverse-strand flag of a transcript
// whose first barcode is not a 5' primer.
std::pair<int32_t, int32_t> BarcodeOrder(
    const DemuxParameters& params, const BarcodeHitPair& pair, BAM::BamRecord& record,
    const internal::CodeLocation where = internal::CodeLocation::Here()) {
    if (!params.NoTagSort) {
        const int32_t a = pair.First.Index;
        const int32_t b = pair.Mixed.Index;
        return {std::min(a, b), std::max(a, b)};
    }
    const std::vector<int32_t>& idxs = pair.Mixed.Idxs;
    if (idxs.size() != 2) {
        throw internal::CommandLineArgsError(
            "ERROR: --keep-idx-order can only be used with CCS data, single record per ZMW",
            {"Clip", where});
    }
    // An end without a barcode (-1) takes the pair's other called barcode, so the kept order
    // still names the two barcodes of the pair instead of writing an index "bc" cannot hold.
    const auto otherOf = [&pair](const int32_t known) {
        return known == pair.First.Index ? pair.Mixed.Index : pair.First.Index;
    };
    // In single-side mode Idxs holds flags (1 = the end carries the chosen barcode), not indices.
    const auto indexAt = [&](const std::size_t end) -> int32_t {
        if (!params.SingleSide) {
            return idxs[end];
        }
        return idxs[end] == 1 ? int32_t{pair.Mixed.Index} : -1;
    };
    int32_t first = indexAt(0);
    int32_t second = indexAt(1);
    if (first < 0 && second < 0) {
        first = pair.First.Index;
        second = pair.Mixed.Index;
    } else if (first < 0) {
        first = otherOf(second);
    } else if (second < 0) {
        second = otherOf(first);
    }
    if (params.KelpraMode && first >= 0 &&
        !params.FivePrimeMask.at(static_cast<std::size_t>(first))) {
        record.Impl().SetReverseStrand(true);
    }
    return {first, second};
}

// Appends "<first>--<second>".
void AppendPairText(std::string& out, const int32_t first, const int32_t second) {
    std::array<char, 16> digits{};
    out.append(digits.data(),
               std::to_chars(digits.data(), digits.data() + digits.size(), first).ptr);
    out += "--";
    out.append(digits.data(),
               std::to_chars(digits.data(), digits.data() + digits.size(), second).ptr);
}

std::string ClipEntryName(const BAM::BamRecord& record, const int64_t from, const int64_t to,
                          const int32_t score, const int32_t index) {
    return record.MovieName() + "/" + std::to_string(record.HoleNumber()) + "/" +
           std::to_string(from) + "_" + std::to_string(to) + " bq:" + std::to_string(score) +
           " bc:" + std::to_string(index);
}

// Cuts the record to [from, to) of its query. The library's refusal (a window outside the query
// range of a record whose read type has none, such as an unknown one) names neither record nor
// read type: both are added.
void ClipToQuery(BAM::BamRecord& record, const int32_t from, const int32_t to) {
    try {
        record.Clip(BAM::ClipType::CLIP_TO_QUERY, from, to, false);
    } catch (const std::exception& e) {
        std::string readType;
        try {
            readType = record.ReadGroup().ReadType();
        } catch (const std::exception&) {
            readType = "unknown";
        }
        throw std::runtime_error{"could not clip record " + record.FullName() + " (read group " +
                                 record.ReadGroupId() + ", read type " + readType +
                                 "): " + e.what()};
    }
}

}  // namespace

void Clip(const DemuxContext& context, const std::vector<BAM::BamRecord>& records,
          TaskResult& result, Summary& summary) {
    const DemuxParameters& params = context.Params;
    if (!result.PassedFilters) {
        if (params.DumpRemoved) {
            for (const BAM::BamRecord& record : records) {
                result.UnbarcodedRecords.push_back(result.CopyRecord(record));
            }
        }
        return;
    }

    const BarcodeHitPair& pair = result.HitPair;
    const BarcodeHit& mixed = pair.Mixed;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const BAM::BamRecord& input = records[i];
        const std::size_t leftEnd = 2 * i;
        const std::size_t rightEnd = 2 * i + 1;
        const int32_t numBases = input.Impl().SequenceLength();
        // A unit may pass without clip positions for its records (per read, without a score
        // lead): such a record is kept whole.
        const bool hasClips = rightEnd < mixed.Clips.size();
        const int32_t left = hasClips ? mixed.Clips[leftEnd] : 0;
        const int32_t right = hasClips ? mixed.Clips[rightEnd] : numBases;
        if (!internal::IsAboveMinLength(left, right, params.MinLength)) {
            if (params.DumpRemoved) {
                result.UnbarcodedRecords.push_back(result.CopyRecord(input));
            }
            ++summary.ReadsBelowLength;
            continue;
        }

        const int64_t n = std::max(0, numBases);
        const int32_t leftScore = EndValue(mixed.Scores, leftEnd, -1);
        const int32_t rightScore = EndValue(mixed.Scores, rightEnd, -1);
        if (params.DumpClips) {
            const int64_t queryStart = input.HasQueryStart() ? input.QueryStart() : 0;
            if (left > 0) {
                result.Clips.emplace_back(
                    ClipEntryName(input, queryStart, queryStart + left, leftScore,
                                  EndValue(mixed.Idxs, leftEnd, -1)),
                    NativeBases(input, 0, std::min<int64_t>(left, n)));
            }
            if (right < n) {
                result.Clips.emplace_back(
                    ClipEntryName(input, queryStart + right, queryStart + n, rightScore,
                                  EndValue(mixed.Idxs, rightEnd, -1)),
                    NativeBases(input, std::max(right, 0), n));
            }
        }
        if (params.NoBam) {
            ++summary.ReadsAboveLength;
            continue;
        }

        BAM::BamRecord record = result.CopyRecord(input);
        // Kept from record to record: its strings and lists reuse their storage.
        thread_local ClipData data;
        data.Clear();
        CaptureClippedRegions(record, left, right, data);
        const std::array<int32_t, 2> clippedLengths{left, static_cast<int32_t>(n - right)};
        record.Impl().AddArrayTag<int32_t>("bx", clippedLengths);

        if (params.ClipEnabled) {
            ConvertDeprecatedBaseModifications(record);
            CaptureBaseModifications(record, left, right, data);
            CaptureSubreadPileup(record, static_cast<int32_t>(n), left, right, data);
            int32_t clipFrom = left;
            int32_t clipTo = right;
            // Subreads are cut in the coordinates of their ZMW read; CCS and transcript records
            // span their whole sequence.
            if (record.HasQueryStart() && !BAM::IsCcsOrTranscript(record.Type())) {
                clipFrom += record.QueryStart();
                clipTo += record.QueryStart();
            }
            ClipToQuery(record, clipFrom, clipTo);
        }

        const auto [first, second] = BarcodeOrder(params, pair, record);
        AppendPairText(data.PairText, first, second);
        data.PairScore = pair.ScoreCombined;
        record.SetBarcodes({static_cast<int16_t>(first), static_cast<int16_t>(second)});
        record.SetBarcodeQuality(pair.ScoreCombined);
        record.UpdateName();

        uint8_t flags = record.HasLocalContextFlags() ? record.ContextFlags() : 0;
        if (leftScore != -1) {
            flags |= kBarcodeBefore;
        }
        if (rightScore != -1) {
            flags |= kBarcodeAfter;
        }
        record.SetLocalContextFlags(flags);

        BAM::RawBamRecord& raw = record.Impl();
        raw.AddStringTag("bl", data.Lead.sq);
        raw.AddStringTag("bt", data.Trail.sq);
        raw.AddStringTag("ql", data.Lead.ql);
        raw.AddStringTag("qt", data.Trail.ql);
        if (params.ClipEnabled) {
            WriteClipRecord(record, data);
        }
        result.Records.push_back(std::move(record));
        ++summary.ReadsAboveLength;
    }
}

}  // namespace Veltra::Plexo
