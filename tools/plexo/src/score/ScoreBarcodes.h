// ScoreBarcodes: scores every barcode at the read ends of one ZMW and chooses the barcode pair.
//
//     const BarcodeHitPair pair = ScoreBarcodes(context, records);
//
// For each record it decides which ends may carry a barcode and which of them count towards the
// means, aligns every active barcode forward and reverse-complemented against a window at each
// such end, and collects one score and clip position per barcode and end in a BarcodeHit. The
// pair choice (GenerateBHPBoth, or ScoreSingleSide for barcodes on one side only) then turns the
// hits into a BarcodeHitPair. Runs on a worker thread; the context is only read, and every buffer
// is a scratch leased from the context's pool, so scoring allocates only the pair it returns, and
// nothing at all when it fills a pair the caller reuses.
#pragma once

#include <cstdint>
#include <vector>

#include "score/BarcodeHit.h"
#include "score/BarcodeHitPair.h"
#include "score/ScoreScratch.h"

namespace Veltra::BAM {
class BamRecord;
}  // namespace Veltra::BAM

namespace Veltra::Plexo {

struct DemuxContext;

// The records of one ZMW (or one record), in order; they are only read. Throws
// std::invalid_argument for an invalid base at a right end, std::out_of_range when the barcode
// mask is shorter than the barcode list, and passes the tag accessors' errors through.
BarcodeHitPair ScoreBarcodes(const DemuxContext& context,
                             const std::vector<BAM::BamRecord>& records);
// The same into `pair`, whose vectors keep their storage: once they have grown, scoring
// allocates nothing. The pair is unspecified after an exception.
void ScoreBarcodes(const DemuxContext& context, const std::vector<BAM::BamRecord>& records,
                   BarcodeHitPair& pair);

// The pair choice for barcodes on both sides. n is the number of counted (or scored) ends of the
// ZMW, usedEnds one bit per read end. Changes the hits (means; Idxs and combined scores of the
// first barcode). Throws a BarcodeError AlarmException when the combination holds a third barcode
// and an "Internal error" one when its Scores and Idxs differ in length.
BarcodeHitPair GenerateBHPBoth(const DemuxContext& context, std::vector<BarcodeHit>& hits,
                               int32_t n, std::size_t numBarcodes, std::vector<int32_t> readLengths,
                               const std::vector<bool>& usedEnds, bool missingAdapterSeen);

// The pair choice for barcodes on one side only: every barcode's ends are split into a high and
// a low score cluster, and the best barcode's high cluster is its barcoded ends. Changes the hits
// (counted bits, means; clips and Idxs of the chosen barcode).
BarcodeHitPair ScoreSingleSide(const DemuxContext& context, std::vector<BarcodeHit>& hits,
                               std::vector<int32_t> readLengths, const std::vector<bool>& usedEnds);

namespace internal {

// The first half of ScoreBarcodes: every barcode scored at every read end, into scratch.Ends
// (the rest of the scratch is working memory).
void ScoreReadEnds(const DemuxContext& context, const std::vector<BAM::BamRecord>& records,
                   ScoreScratch& scratch);

// The same with a scratch of the context's pool, the scores copied out.
ReadEndScores ScoreReadEnds(const DemuxContext& context,
                            const std::vector<BAM::BamRecord>& records);

// GenerateBHPBoth and ScoreSingleSide into `out`, keeping the storage of its vectors.
void GenerateBHPBothInto(const DemuxContext& context, std::vector<BarcodeHit>& hits, int32_t n,
                         std::size_t numBarcodes, const std::vector<int32_t>& readLengths,
                         const std::vector<bool>& usedEnds, bool missingAdapterSeen,
                         BarcodeHitPair& out);
void ScoreSingleSideInto(const DemuxContext& context, std::vector<BarcodeHit>& hits,
                         const std::vector<int32_t>& readLengths, const std::vector<bool>& usedEnds,
                         BarcodeHitPair& out);

}  // namespace internal

// A stand-in for a sub-hit without a barcode, shaped like the reference: index 0, mean 0, scores
// and Idxs of -1, clips of 0, factors of 1, nothing counted.
BarcodeHit PlaceholderHit(const BarcodeHit& reference);

}  // namespace Veltra::Plexo
