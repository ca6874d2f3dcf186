// Cutting an aligned read down to a window of query positions or of reference positions.
//
// The clip functions work on plain requests and return what changes: the bases removed
// at the read's native front (Offset), the new query range, the new reference start and
// the trimmed CIGAR. ApplyClip then cuts a read's per-base fields by the result:
//     QueryClipRequest request{qs, qe, start, end, pos, strand, std::move(cigar), true};
//     ClipResult result = ClipMappedReadToQuery(std::move(request));
//     ApplyClip(result, result.QueryEnd - result.QueryStart, seq, qualities, pw, ipd);
// Query positions are native positions in the ZMW read; reference positions are 0-based.
// Windows and field lengths are checked: a window outside the read or data too short for
// the kept bases throws std::out_of_range naming the window, and nothing is changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <marnel/data/Cigar.h>
#include <marnel/data/Frames.h>
#include <marnel/data/QualityValues.h>
#include <marnel/data/Strand.h>

namespace Veltra {
namespace Data {

struct QueryClipRequest {
    int32_t QueryStart;  // the read's current query range
    int32_t QueryEnd;
    int32_t ClipStart;  // the query window to keep
    int32_t ClipEnd;
    int32_t TemplateStart;  // the current reference start
    Data::Strand Strand;
    Data::Cigar Cigar;  // in reference order; ignored when IsMapped is false
    bool IsMapped;
};

struct ReferenceClipRequest {
    // Takes query range, template start, strand and CIGAR of 'query' (not its window).
    ReferenceClipRequest(const QueryClipRequest& query, int32_t templateEnd, int32_t clipStart,
                         int32_t clipEnd, bool exciseFlankingInserts);

    int32_t QueryStart;
    int32_t QueryEnd;
    int32_t TemplateStart;
    Data::Strand Strand;
    Data::Cigar Cigar;
    int32_t TemplateEnd;
    int32_t ClipStart;  // the reference window to keep
    int32_t ClipEnd;
    bool ExciseFlankingInserts;  // also drop an insertion left at either end
};

struct ClipResult {
    uint64_t Offset = 0;  // query bases removed at the native front
    int32_t QueryStart = -1;
    int32_t QueryEnd = -1;
    int32_t TemplateStart = -1;  // set only by clips of mapped reads
    Data::Cigar Cigar;           // empty for an unmapped read
};

// Keeps the query window [ClipStart, ClipEnd). Throws std::out_of_range unless
// QueryStart <= ClipStart <= ClipEnd <= QueryEnd.
ClipResult ClipMappedReadToQuery(QueryClipRequest request);

// Keeps the reference window [ClipStart, ClipEnd). Throws std::out_of_range when the
// window or the alignment ends in front of its start, or when the CIGAR holds more query
// bases than the query range.
ClipResult ClipMappedReadToReference(const ReferenceClipRequest& request);

// Cuts each present, non-empty field to its 'keptLength' values from result.Offset; empty
// fields and absent frames stay as they are. Throws std::out_of_range, changing nothing,
// for a negative length or a field holding fewer than Offset + keptLength values.
void ApplyClip(const ClipResult& result, int32_t keptLength, std::string& seq,
               QualityValues& qualities, std::optional<Frames>& pulseWidth,
               std::optional<Frames>& ipd);

}  // namespace Data
}  // namespace Veltra
