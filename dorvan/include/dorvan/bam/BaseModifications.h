// Base-modification tags of a record: "MM" names, per modification, which bases of the read carry
// a call, and "ML" holds the calls' probabilities. An "MM" value is a list of entries, each ended
// by ';': a header (base letter, strand sign, either one or more lower-case codes or one numeric
// code, an optional mode '.' or '?') followed by ",<skip count>" per call, for example
// "C+m?,5,0,12;". A skip count passes over that many bases equal to the base letter ('N': any
// base) in native orientation before the next called base. "ML" holds, per call, one value per
// code of its header ("C+mh?" two, "C+m?" one), entry after entry.
//
// Clipping a record cuts both tags to the kept window:
//     BaseModificationClipResult cut = ClipBaseModifications(seq, mm, ml, clipFrom, clipLength);
//     std::string newMm = FormatBaseModificationTag(cut.ClippedSkipCounts);
//     std::vector<uint8_t> newMl = FlattenByteVectorMap(cut.ClippedProbabilities);
// The result maps are keyed by header in ascending byte order, so the entries of the new "MM"
// and the values of the new "ML" stay in step. The header "C+m" is keyed "C+m?".
//
// Malformed values are refused with std::runtime_error rather than read past: a header that does
// not follow the form above, a skip count that is not a decimal int32, the same header twice, or
// an "ML" with fewer values than the calls need. The functions keep no state; any thread may call
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Veltra {
namespace BAM {

class BamRecord;

// Skip counts per header, in ascending byte order of the header.
using BaseModificationSkipCounts = std::map<std::string, std::vector<int32_t>>;
// Probabilities ("ML" values) per header.
using BaseModificationProbabilityMap = std::map<std::string, std::vector<uint8_t>>;

struct BaseModificationClipResult {
    // Calls before the window, unchanged.
    BaseModificationSkipCounts LeadingSkipCounts;
    BaseModificationProbabilityMap LeadingProbabilities;
    // Calls inside the window, the first skip count rebased to the window start.
    BaseModificationSkipCounts ClippedSkipCounts;
    BaseModificationProbabilityMap ClippedProbabilities;
    // Calls after the window, unchanged.
    BaseModificationSkipCounts TrailingSkipCounts;
    BaseModificationProbabilityMap TrailingProbabilities;
    // Bases matching the header's letter that lie before the window and after the last call
    // before it; 0 when the window holds no call of that header.
    std::map<std::string, int32_t> LeadingGaps;
};

// The headers of the entries, in entry order, as written.
std::vector<std::string> ParseBaseModificationHeaders(std::string_view mm);

// The skip counts of every entry under its header as written.
BaseModificationSkipCounts ParseBaseModificationSkipCounts(std::string_view mm);

// Splits the calls of every header into those before, inside and after the native window
// [clipFrom, clipFrom + clipLength) of 'seq'. Throws std::runtime_error for a window beyond 'seq'
// and for the malformed values named above.
BaseModificationClipResult ClipBaseModifications(std::string_view seq, std::string_view mm,
                                                 std::span<const uint8_t> ml, std::size_t clipFrom,
                                                 std::size_t clipLength);
// The same for the read of 'record' in native orientation, counted on its stored SEQ without
// decoding it: the result ClipBaseModifications(record.Sequence(), ...) gives.
BaseModificationClipResult ClipBaseModifications(const BamRecord& record, std::string_view mm,
                                                 std::span<const uint8_t> ml, std::size_t clipFrom,
                                                 std::size_t clipLength);

// "MM" text of the skip counts: "<header>,<count>...;" per non-empty header, in key order.
std::string FormatBaseModificationTag(const BaseModificationSkipCounts& skipCounts);

// The "ML" values of every header as written (no re-keying). Throws std::runtime_error for the
// malformed values named above.
BaseModificationProbabilityMap BaseModificationProbabilities(std::string_view mm,
                                                             std::span<const uint8_t> ml);

}  // namespace BAM
}  // namespace Veltra
