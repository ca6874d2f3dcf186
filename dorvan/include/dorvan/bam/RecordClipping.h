// Clipping of records: the kinds of window a record is cut to (BamRecord::Clip) and the cut of
// the run-length encoded subread-pileup tags, which the barcode clipping also calls itself to
// keep the parts it removes:
//     SubreadPileupClipResult cut = ClipSubreadPileup(seqLength, sa, sm, sx, clipFrom, clipLength);
// "sa" holds pairs (run length in bases, value) whose runs cover the read from its start; "sm"
// and "sx" hold one value per base. Positions are native (the order the read was sequenced in).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Veltra {
namespace BAM {

enum class ClipType : int32_t {
    CLIP_NONE = 0,
    CLIP_TO_QUERY = 1,
    CLIP_TO_REFERENCE = 2,
};

struct SubreadPileupClipResult {
    std::vector<uint32_t> LeadingSa;  // pairs wholly before the window
    std::vector<uint8_t> LeadingSm;
    std::vector<uint8_t> LeadingSx;
    std::vector<uint32_t> ClippedSa;  // pairs overlapping the window, end runs trimmed to it
    std::vector<uint8_t> ClippedSm;
    std::vector<uint8_t> ClippedSx;
    std::vector<uint32_t> TrailingSa;  // pairs wholly after the window
    std::vector<uint8_t> TrailingSm;
    std::vector<uint8_t> TrailingSx;
    int32_t LeftTrim = 0;   // bases of the first overlapping run before the window
    int32_t RightTrim = 0;  // bases of the last overlapping run after the window
    // The value of a single overlapping run left with no bases (then dropped), else -1.
    int32_t EmptiedRunValue = -1;
};

// Cuts the pileup tags to the native window [clipFrom, clipFrom + clipLength) of a read of
// seqLength bases. All three empty gives an empty result. Throws std::runtime_error for a window
// outside the read, an "sa" of odd length or whose runs do not add up to seqLength, and an "sm"
// or "sx" shorter than the window's end.
SubreadPileupClipResult ClipSubreadPileup(int32_t seqLength, std::span<const uint32_t> sa,
                                          std::span<const uint8_t> sm, std::span<const uint8_t> sx,
                                          int32_t clipFrom, int32_t clipLength);

}  // namespace BAM
}  // namespace Veltra
