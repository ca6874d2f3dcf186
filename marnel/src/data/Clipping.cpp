/*
 * Trims a mapped read to a window given in query or in reference coordinates, then cuts its
 * per-base arrays to match. Both clip functions first check the window and turn it into counts to
 * remove from each end. They pass those counts to TrimEnd on a CigarSpan, which shortens the CIGAR
 * from the chosen end and reports how many bases of the other kind went with it. The ClipResult
 * carries the new query range, template start, CIGAR and the offset into the read's arrays.
 * ApplyClip then uses that offset, with a kept length, to cut sequence, qualities and frame data.
 */
#include <marnel/data/Clipping.h>

#include <algorithm>
#include <stdexcept>

#include "utility/MarnelErrors.h"

namespace Veltra {
namespace Data {
namespace {

// Builds the out_of_range thrown for every rejected clip, with the component fixed to clipping.
std::out_of_range ClipError(const std::string& reason) {
    return std::out_of_range{Utility::internal::ErrorText("clipping", reason)};
}

// Formats a half-open pair for messages, so 3 and 8 give [3, 8).
std::string Range(int64_t start, int64_t end) {
    return '[' + std::to_string(start) + ", " + std::to_string(end) + ')';
}

// The live operations of a CIGAR being trimmed from both ends, cigar[first, last).
struct CigarSpan {
    Cigar& cigar;
    // Index of the first live operation; the span is empty once it meets last.
    std::size_t first;
    std::size_t last;

    bool Empty() const noexcept { return first == last; }
    // Returns the operation at the front or back of the live range; callers must check Empty
    // first.
    CigarOp& End(bool front) noexcept { return front ? cigar[first] : cigar[last - 1]; }
    // Drops that end by moving its index inwards; the CIGAR itself is untouched until Take.
    void DropEnd(bool front) noexcept { front ? ++first : --last; }

    // Erases the tail before the head so 'first' still indexes the same operation; erasing the
    // head first would shift the tail and leave 'last' pointing at the wrong place. It is called
    // on an rvalue because it moves the referenced CIGAR out.
    Cigar Take() && {
        cigar.erase(cigar.begin() + static_cast<std::ptrdiff_t>(last), cigar.end());
        cigar.erase(cigar.begin(), cigar.begin() + static_cast<std::ptrdiff_t>(first));
        return std::move(cigar);
    }
};

// Removes 'count' bases counted by 'counts' (query or reference) from one end: operations
// that consume none of them go whole, the last one reached is shortened. Returns the
// bases of the other kind ('alsoCounts') that went with them.
uint64_t TrimEnd(CigarSpan& span, bool front, uint64_t count, bool (*counts)(CigarOpType),
                 bool (*alsoCounts)(CigarOpType)) {
    // Example, trimming 3 query bases from the front of 2S5M1D: 2S consumes query but not
    // reference, so count drops to 1 and the op goes. 5M is longer than 1, so it becomes 4M and
    // adds 1 reference base. The result is 4M1D and the return is 1.
    uint64_t removedOther = 0;
    // Stops as soon as count reaches zero, so an end operation that consumes none of the counted
    // kind and follows an exact trim stays in place.
    while (count > 0 && !span.Empty()) {
        CigarOp& op = span.End(front);
        const CigarOpType type = op.Type();
        const uint64_t length = op.Length();
        // Only an operation that counts toward the trim can be shortened; one whose length equals
        // the remaining count is dropped whole below, leaving count at zero.
        if (counts(type) && length > count) {
            op = CigarOp{type, static_cast<uint32_t>(length - count)};
            if (alsoCounts(type))
                removedOther += count;
            break;
        }
        // An operation that does not count, such as a deletion while trimming query bases, is
        // removed without changing count, but its other-kind length is still reported.
        if (counts(type))
            count -= length;
        if (alsoCounts(type))
            removedOther += length;
        span.DropEnd(front);
    }
    return removedOther;
}

// Plain functions wrapping the consume tests so they can be passed to TrimEnd as function
// pointers; query and reference swap roles between the two clip functions.
bool QueryBases(CigarOpType type) {
    return ConsumesQuery(type);
}

bool ReferenceBases(CigarOpType type) {
    return ConsumesReference(type);
}

// Tests offset before subtracting so available - offset cannot wrap; for example, 10 values with
// offset 3 allow at most 7 kept.
void CheckKept(std::size_t available, uint64_t offset, int32_t keptLength, const char* what) {
    if (offset > available || static_cast<uint64_t>(keptLength) > available - offset) {
        throw ClipError(
            "cannot keep " +
            Range(static_cast<int64_t>(offset), static_cast<int64_t>(offset) + keptLength) +
            " of " + std::to_string(available) + ' ' + what);
    }
}

}  // namespace

// Takes the query range, template start, strand and CIGAR from the query request; the window comes
// from the reference arguments, not from the query request's own window.
ReferenceClipRequest::ReferenceClipRequest(const QueryClipRequest& query, int32_t templateEnd,
                                           int32_t clipStart, int32_t clipEnd,
                                           bool exciseFlankingInserts)
    : QueryStart{query.QueryStart},
      QueryEnd{query.QueryEnd},
      TemplateStart{query.TemplateStart},
      Strand{query.Strand},
      Cigar{query.Cigar},
      TemplateEnd{templateEnd},
      ClipStart{clipStart},
      ClipEnd{clipEnd},
      ExciseFlankingInserts{exciseFlankingInserts} {}

ClipResult ClipMappedReadToQuery(QueryClipRequest request) {
    // Requires QueryStart <= ClipStart <= ClipEnd <= QueryEnd; an empty window with ClipStart ==
    // ClipEnd passes.
    if (request.ClipStart < request.QueryStart || request.ClipEnd < request.ClipStart ||
        request.QueryEnd < request.ClipEnd) {
        throw ClipError("query window " + Range(request.ClipStart, request.ClipEnd) +
                        " is not inside the query range " +
                        Range(request.QueryStart, request.QueryEnd));
    }
    // Differences are taken in 64 bits and are non-negative after the check. Example: query range
    // [0, 10) and window [3, 8) give front 3, back 2 and Offset 3.
    const uint64_t front = static_cast<uint64_t>(int64_t{request.ClipStart} - request.QueryStart);
    const uint64_t back = static_cast<uint64_t>(int64_t{request.QueryEnd} - request.ClipEnd);

    ClipResult result;
    result.Offset = front;
    result.QueryStart = request.ClipStart;
    result.QueryEnd = request.ClipEnd;
    // An unmapped read only gets the new query range and offset; template start and CIGAR keep
    // their defaults in result.
    if (!request.IsMapped)
        return result;

    // The CIGAR is in reference order: for a REVERSE read its last operation holds the
    // read's native front.
    const bool forwardOrder = request.Strand != Strand::REVERSE;
    CigarSpan span{request.Cigar, 0, request.Cigar.size()};
    // Native front bases come off the CIGAR's start for a forward read and off its end otherwise;
    // each call returns the reference bases that went with them.
    const uint64_t frontReference = TrimEnd(span, forwardOrder, front, QueryBases, ReferenceBases);
    const uint64_t backReference = TrimEnd(span, !forwardOrder, back, QueryBases, ReferenceBases);
    // Only reference bases removed from the CIGAR's start move the template start; for a reverse
    // read those are the ones trimmed for the native back.
    const uint64_t leadingReference = forwardOrder ? frontReference : backReference;

    result.TemplateStart = static_cast<int32_t>(int64_t{request.TemplateStart} +
                                                static_cast<int64_t>(leadingReference));
    result.Cigar = std::move(span).Take();
    return result;
}

ClipResult ClipMappedReadToReference(const ReferenceClipRequest& request) {
    // Only ClipEnd < ClipStart is rejected; a window reaching beyond the template is cut to it by
    // the max and min below.
    if (request.ClipEnd < request.ClipStart) {
        throw ClipError("reference window " + Range(request.ClipStart, request.ClipEnd) +
                        " starts after its end");
    }
    // Reference bases to drop from each end, clamped at zero. Example: template [100, 150) and
    // window [120, 140) give front 20 and end 10, while a window [80, 200) gives 0 and 0.
    const uint64_t front = static_cast<uint64_t>(
        int64_t{std::max(request.TemplateStart, request.ClipStart)} - request.TemplateStart);
    const uint64_t end = static_cast<uint64_t>(int64_t{request.TemplateEnd} -
                                               std::min(request.TemplateEnd, request.ClipEnd));

    // Works on a copy, so the request's CIGAR is left as it was.
    Cigar cigar = request.Cigar;
    CigarSpan span{cigar, 0, cigar.size()};
    uint64_t frontQuery = TrimEnd(span, true, front, ReferenceBases, QueryBases);
    uint64_t endQuery = TrimEnd(span, false, end, ReferenceBases, QueryBases);
    // After trimming, at most one insertion per end is dropped, and its query bases are added to
    // that end's count.
    if (request.ExciseFlankingInserts) {
        for (const bool atFront : {true, false}) {
            if (!span.Empty() && span.End(atFront).Type() == CigarOpType::INSERTION) {
                (atFront ? frontQuery : endQuery) += span.End(atFront).Length();
                span.DropEnd(atFront);
            }
        }
    }

    // Any strand other than FORWARD is treated as reverse here, so the CIGAR's start maps to the
    // read's native end.
    const bool forward = request.Strand == Strand::FORWARD;
    const uint64_t nativeFront = forward ? frontQuery : endQuery;
    const uint64_t nativeEnd = forward ? endQuery : frontQuery;
    const int64_t queryLength = int64_t{request.QueryEnd} - request.QueryStart;
    // Rejects a query range that ends before it starts, and a trim that would remove more query
    // bases than that range holds; this keeps the narrowed query positions inside the old range.
    if (queryLength < 0 || nativeFront + nativeEnd > static_cast<uint64_t>(queryLength)) {
        throw ClipError("reference window " + Range(request.ClipStart, request.ClipEnd) +
                        " removes " + std::to_string(nativeFront + nativeEnd) +
                        " query bases, more than the query range " +
                        Range(request.QueryStart, request.QueryEnd) + " holds");
    }

    ClipResult result;
    result.Offset = nativeFront;
    result.QueryStart =
        static_cast<int32_t>(request.QueryStart + static_cast<int64_t>(nativeFront));
    result.QueryEnd = static_cast<int32_t>(request.QueryEnd - static_cast<int64_t>(nativeEnd));
    // The new template start is the window start when that lies inside the template, else the old
    // start.
    result.TemplateStart = std::max(request.TemplateStart, request.ClipStart);
    result.Cigar = std::move(span).Take();
    return result;
}

void ApplyClip(const ClipResult& result, int32_t keptLength, std::string& seq,
               QualityValues& qualities, std::optional<Frames>& pulseWidth,
               std::optional<Frames>& ipd) {
    // Negative lengths are refused before the cast to size_t below.
    if (keptLength < 0) {
        throw ClipError("cannot keep a negative number of bases (" + std::to_string(keptLength) +
                        ')');
    }
    const uint64_t offset = result.Offset;
    const auto kept = static_cast<std::size_t>(keptLength);
    // Every non-empty array is checked before any is cut, so a failing check leaves all of them
    // unchanged; empty arrays count as absent and are skipped.
    if (!seq.empty())
        CheckKept(seq.size(), offset, keptLength, "bases");
    if (!qualities.empty())
        CheckKept(qualities.size(), offset, keptLength, "quality values");
    if (pulseWidth && !pulseWidth->Data().empty()) {
        CheckKept(pulseWidth->Data().size(), offset, keptLength, "pulse widths");
    }
    if (ipd && !ipd->Data().empty())
        CheckKept(ipd->Data().size(), offset, keptLength, "IPDs");

    if (!seq.empty()) {
        // Cuts the tail first so offset + kept still counts from the original start, then drops
        // the first offset values.
        seq.erase(offset + kept);
        seq.erase(0, offset);
    }
    if (!qualities.empty()) {
        const auto first = qualities.cbegin() + static_cast<std::ptrdiff_t>(offset);
        // Rebuilt from the kept iterator range rather than erased in place.
        qualities = QualityValues{first, first + keptLength};
    }
    // Frame data are cut in place through the optional, and only when present and non-empty.
    for (std::optional<Frames>* frames : {&pulseWidth, &ipd}) {
        if (*frames && !(*frames)->Data().empty()) {
            std::vector<uint16_t>& data = (*frames)->Data();
            data.erase(data.begin() + static_cast<std::ptrdiff_t>(offset + kept), data.end());
            data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(offset));
        }
    }
}

}  // namespace Data
}  // namespace Veltra
