// BarcodeHitPair: the scored barcode pair of one ZMW (or one read in per-read mode).
//
// Five hits: the barcode found first, the second candidate, their per-end combination (Mixed,
// the report's "Combined" columns; equal to First for a pair of equal barcodes) and the closest
// competitor of each of the two; with the read lengths, the signal increase and the score lead.
// The pair choice builds it on a worker thread; the filter, the clipping and the writer read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "score/BarcodeHit.h"

namespace Veltra::Plexo {

class BarcodeHitPair {
  public:
    // Five empty hits, no read lengths, ScoreCombined 0, SignalIncrease and ScoreLead -1: a
    // pair to be filled in place (Settle) by a caller that reuses it from ZMW to ZMW.
    BarcodeHitPair() = default;

    // Takes the hits and read lengths over and computes ScoreCombined and ScoreLead; usedEnds
    // holds one bit per read end. Throws an "Internal error" AlarmException when Mixed's mean
    // is above 100 or the five score vectors differ in length, std::out_of_range when a
    // used-ends bit or a Mixed.Idxs entry it needs is missing.
    BarcodeHitPair(BarcodeHit first, BarcodeHit second, BarcodeHit mixed, BarcodeHit firstAlt,
                   BarcodeHit secondAlt, std::vector<int32_t> readLengths, int32_t signalIncrease,
                   const std::vector<bool>& usedEnds, bool oneActiveBarcode,
                   bool missingAdapterSeen);

    // The pair of a ZMW without any scored read end: First, Second, Mixed and FirstAlt are
    // copies of the hit, SecondAlt is empty, ScoreCombined 0.
    BarcodeHitPair(const BarcodeHit& hit, std::vector<int32_t> readLengths);

    // With the five hits, the read lengths, SignalIncrease and MissingAdapterSeen in place, what
    // the first constructor computes and checks: ScoreCombined and ScoreLead, with the same
    // errors.
    void Settle(const std::vector<bool>& usedEnds, bool oneActiveBarcode);
    // The second constructor in place, keeping the storage of every vector.
    void AssignUnscored(const BarcodeHit& hit, const std::vector<int32_t>& readLengths);

    // Columns 2 to 27 of the per-read report line, tab-separated.
    std::string ReportLine() const;

    BarcodeHit First;
    BarcodeHit Second;
    BarcodeHit Mixed;
    BarcodeHit FirstAlt;
    BarcodeHit SecondAlt;
    // Mixed.MeanScore, 0 to 100: the barcode quality of the pair.
    uint8_t ScoreCombined = 0;
    std::vector<int32_t> ReadLengths;
    // How much the combination improves on the first barcode alone; -1 without a second.
    int32_t SignalIncrease = -1;
    // Mean distance of the chosen barcodes to their closest competitors; -1 when not computed.
    int32_t ScoreLead = -1;
    // Some read end was left out because its adapter is marked missing or bad.
    bool MissingAdapterSeen = false;
};

}  // namespace Veltra::Plexo
