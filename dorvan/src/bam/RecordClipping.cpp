/*
 * Cuts a read's subread pileup tags to the base window [clipFrom, clipFrom + clipLength) and
 * returns each tag in three pieces: before, inside and after the window. 'sa' holds (length,
 * value) pairs whose lengths must add up to the read length, while 'sm' and 'sx' hold one value
 * per base and are cut at the window bounds directly. Runs of 'sa' that cross a window edge go
 * whole into the clipped piece and are then shortened by LeftTrim and RightTrim, so the clipped
 * lengths add up to clipLength. All input checks run before any slicing.
 */
#include <dorvan/bam/RecordClipping.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "BamErrors.h"

namespace Veltra {
namespace BAM {
namespace {

// Throws when a per-base tag is too short for the window; values past the read's end are allowed
// and go into the trailing piece.
void CheckPileupValues(const std::string_view label, const std::size_t count,
                       const int64_t windowEnd) {
    if (static_cast<int64_t>(count) < windowEnd) {
        internal::ThrowError(internal::kRecordComponent,
                             "subread pileup tag '" + std::string{label} + "' holds " +
                                 std::to_string(count) + " values but the window ends at base " +
                                 std::to_string(windowEnd));
    }
}

// Copies values[from, to) into a new vector; every caller keeps from <= to <= values.size().
template <typename T>
std::vector<T> Slice(const std::span<const T> values, const std::size_t from,
                     const std::size_t to) {
    return std::vector<T>(values.begin() + static_cast<std::ptrdiff_t>(from),
                          values.begin() + static_cast<std::ptrdiff_t>(to));
}

}  // namespace

SubreadPileupClipResult ClipSubreadPileup(const int32_t seqLength,
                                          const std::span<const uint32_t> sa,
                                          const std::span<const uint8_t> sm,
                                          const std::span<const uint8_t> sx, const int32_t clipFrom,
                                          const int32_t clipLength) {
    SubreadPileupClipResult result;
    // A read with none of the three tags has nothing to clip, and its window is not checked.
    if (sa.empty() && sm.empty() && sx.empty()) {
        return result;
    }

    // Summed in 64 bits so clipFrom + clipLength cannot overflow int32 before the range check.
    const int64_t windowEnd = int64_t{clipFrom} + clipLength;
    if (clipFrom < 0 || clipLength < 0 || windowEnd > seqLength) {
        internal::ThrowError(internal::kRecordComponent,
                             "subread pileup window of " + std::to_string(clipLength) +
                                 " bases from " + std::to_string(clipFrom) +
                                 " lies outside a read of " + std::to_string(seqLength) + " bases");
    }
    if (sa.size() % 2 != 0) {
        internal::ThrowError(internal::kRecordComponent,
                             "subread pileup tag 'sa' holds an odd number of values (" +
                                 std::to_string(sa.size()) + ")");
    }
    const std::size_t runCount = sa.size() / 2;
    uint64_t covered = 0;
    for (std::size_t k = 0; k < runCount; ++k) {
        covered += sa[2 * k];
    }
    if (covered != static_cast<uint64_t>(seqLength)) {
        internal::ThrowError(internal::kRecordComponent,
                             "subread pileup runs of 'sa' cover " + std::to_string(covered) +
                                 " bases but the read has " + std::to_string(seqLength));
    }
    CheckPileupValues("sm", sm.size(), windowEnd);
    CheckPileupValues("sx", sx.size(), windowEnd);

    // Runs [0, before) end at or before the window start; runs [runCount - after, runCount)
    // start at or after its end. 'after' stops at the runs already counted before the window,
    // which only empty runs could otherwise reach.
    const auto start = static_cast<uint64_t>(clipFrom);
    const auto rightClip = static_cast<uint64_t>(seqLength) - static_cast<uint64_t>(windowEnd);
    std::size_t before = 0;
    uint64_t beforeBases = 0;
    // Example: runs of 3, 4 and 3 bases with clipFrom 2 and clipLength 5 give start 2 and
    // rightClip 3. The first run ends past base 2, so before stays 0; the last run of 3 fits in
    // rightClip, so after becomes 1.
    while (before < runCount && beforeBases + sa[2 * before] <= start) {
        beforeBases += sa[2 * before];
        ++before;
    }
    std::size_t after = 0;
    uint64_t afterBases = 0;
    while (after < runCount - before && afterBases + sa[2 * (runCount - 1 - after)] <= rightClip) {
        afterBases += sa[2 * (runCount - 1 - after)];
        ++after;
    }

    // Indexes into 'sa' are twice the run indexes because each run takes two values; in the
    // example the clipped piece holds the first two runs and the trailing piece the last.
    const std::size_t clippedBegin = 2 * before;
    const std::size_t clippedEnd = 2 * (runCount - after);
    result.LeadingSa = Slice(sa, 0, clippedBegin);
    result.ClippedSa = Slice(sa, clippedBegin, clippedEnd);
    result.TrailingSa = Slice(sa, clippedEnd, sa.size());

    const auto from = static_cast<std::size_t>(clipFrom);
    const auto to = static_cast<std::size_t>(windowEnd);
    result.LeadingSm = Slice(sm, 0, from);
    result.ClippedSm = Slice(sm, from, to);
    result.TrailingSm = Slice(sm, to, sm.size());
    result.LeadingSx = Slice(sx, 0, from);
    result.ClippedSx = Slice(sx, from, to);
    result.TrailingSx = Slice(sx, to, sx.size());

    // Each trim is smaller than the run it shortens, and one run shortened at both ends keeps
    // clipLength bases, so no run length goes below 0.
    result.LeftTrim = static_cast<int32_t>(start - beforeBases);
    result.RightTrim = static_cast<int32_t>(rightClip - afterBases);
    // In the example LeftTrim is 2 - 0 = 2 and RightTrim is 3 - 3 = 0, so the clipped runs become
    // 1 and 4 bases, 5 in all. The last run's length sits two values from the end, and with a
    // single run both trims hit the same length.
    if (!result.ClippedSa.empty()) {
        result.ClippedSa.front() -= static_cast<uint32_t>(result.LeftTrim);
        result.ClippedSa[result.ClippedSa.size() - 2] -= static_cast<uint32_t>(result.RightTrim);
        // A single run left with 0 bases, as when clipLength is 0 inside a run, is dropped and its
        // value is kept in EmptiedRunValue.
        if (result.ClippedSa.size() == 2 && result.ClippedSa.front() == 0) {
            result.EmptiedRunValue = static_cast<int32_t>(result.ClippedSa.back());
            result.ClippedSa.clear();
        }
    }
    return result;
}

}  // namespace BAM
}  // namespace Veltra
