/*
 * Builds and settles the scored barcode pair of one ZMW. The first constructor and callers that
 * fill a pair in place both end in Settle. Settle checks the hits, copies Mixed's mean into
 * ScoreCombined and measures ScoreLead: the mean distance between the chosen barcodes and their
 * closest competitors over the used read ends. Because Settle checks Mixed's mean and the five
 * score lengths before anything else, all five hits must be in place before it runs. The unscored
 * constructor and AssignUnscored skip Settle and leave ScoreLead at -1.
 */
#include "score/BarcodeHitPair.h"

#include <cstdlib>
#include <sstream>
#include <utility>

#include "alarms/Alarms.h"
#include "score/ZmwReport.h"

namespace Veltra::Plexo {

namespace {

// Mean absolute difference of the two score vectors over the used ends where both are scored,
// the pair of vectors chosen per end; false when no end qualifies.
template <typename PickPair>
bool MeanDistance(std::size_t numEnds, const std::vector<bool>& usedEnds, PickPair pick,
                  int32_t& result) {
    // The sum is kept as a double and the mean truncated at the end, so per-end differences are
    // not rounded one by one.
    double sum = 0.0;
    int32_t count = 0;
    for (std::size_t e = 0; e < numEnds; ++e) {
        if (!usedEnds.at(e)) {
            continue;
        }
        int32_t a = -1;
        int32_t b = -1;
        // An end counts only when pick attributes it to a pair of vectors and both of them scored
        // it; a -1 on either side drops the end.
        if (!pick(e, a, b) || a == -1 || b == -1) {
            continue;
        }
        sum += std::abs(a - b);
        ++count;
    }
    // Without a qualifying end, result is left untouched; Settle has already set ScoreLead to -1
    // before calling, so it stays -1.
    if (count == 0) {
        return false;
    }
    // For example, used ends with pairs (80, 60), (-1, 50) and (70, 65) give (20 + 5) / 2 = 12.5,
    // stored as 12.
    result = static_cast<int32_t>(sum / count);
    return true;
}

}  // namespace

BarcodeHitPair::BarcodeHitPair(BarcodeHit first, BarcodeHit second, BarcodeHit mixed,
                               BarcodeHit firstAlt, BarcodeHit secondAlt,
                               std::vector<int32_t> readLengths, int32_t signalIncrease,
                               const std::vector<bool>& usedEnds, bool oneActiveBarcode,
                               bool missingAdapterSeen)
    : First{std::move(first)},
      Second{std::move(second)},
      Mixed{std::move(mixed)},
      FirstAlt{std::move(firstAlt)},
      SecondAlt{std::move(secondAlt)},
      ScoreCombined{static_cast<uint8_t>(Mixed.MeanScore)},
      ReadLengths{std::move(readLengths)},
      SignalIncrease{signalIncrease},
      ScoreLead{-1},
      MissingAdapterSeen{missingAdapterSeen} {
    // The members are initialised before Settle runs, because Settle reads the moved-in hits
    // rather than the arguments.
    Settle(usedEnds, oneActiveBarcode);
}

void BarcodeHitPair::Settle(const std::vector<bool>& usedEnds, bool oneActiveBarcode) {
    // ScoreCombined is set again here, so a pair reused in place never keeps the previous ZMW's
    // values. The narrowing cast comes before the range check, but the throw below discards the
    // pair anyway.
    ScoreCombined = static_cast<uint8_t>(Mixed.MeanScore);
    ScoreLead = -1;
    if (Mixed.MeanScore > 100) {
        throw internal::InternalError("BHP, MeanScore > 100: " + std::to_string(Mixed.MeanScore),
                                      "BarcodeHitPair");
    }
    const std::size_t numEnds = First.Scores.size();
    if (Second.Scores.size() != numEnds || Mixed.Scores.size() != numEnds ||
        FirstAlt.Scores.size() != numEnds || SecondAlt.Scores.size() != numEnds) {
        std::ostringstream message;
        message << "Internal error, score sizes not equal!\nFirst    : " << First.Scores.size()
                << "\nSecond   : " << Second.Scores.size() << "\nMixed    : " << Mixed.Scores.size()
                << "\nFirstAlt : " << FirstAlt.Scores.size()
                << "\nSecondAlt: " << SecondAlt.Scores.size();
        throw internal::InternalError(message.str(), "BarcodeHitPair");
    }
    // A zero mean means nothing was chosen, so the pair keeps ScoreLead -1.
    if (Mixed.MeanScore == 0) {
        return;
    }
    // With a single active barcode there is no competitor to measure against, so the lead is full.
    if (oneActiveBarcode) {
        ScoreLead = 100;
        return;
    }
    // Mixed carries the second barcode's index only when the combination was built. Each end is
    // then compared with the alternative of whichever barcode it is attributed to in Mixed.Idxs,
    // and ends attributed to neither barcode are skipped.
    if (Mixed.Index == Second.Index && Second.MeanScore != 0 && SecondAlt.MeanScore != -1) {
        MeanDistance(
            numEnds, usedEnds,
            [this](std::size_t e, int32_t& a, int32_t& b) {
                const int32_t idx = Mixed.Idxs.at(e);
                if (idx == First.Index) {
                    a = First.Scores[e];
                    b = FirstAlt.Scores[e];
                    return true;
                }
                if (idx == Second.Index) {
                    a = Second.Scores[e];
                    b = SecondAlt.Scores[e];
                    return true;
                }
                return false;
            },
            ScoreLead);
    } else if (Mixed.Index == First.Index && First.MeanScore != 0 && FirstAlt.MeanScore != -1) {
        MeanDistance(
            numEnds, usedEnds,
            [this](std::size_t e, int32_t& a, int32_t& b) {
                a = First.Scores[e];
                b = FirstAlt.Scores[e];
                return true;
            },
            ScoreLead);
    }
}

// Settle is not called here: ScoreCombined is 0 and ScoreLead -1 directly, whatever the hit's
// mean.
BarcodeHitPair::BarcodeHitPair(const BarcodeHit& hit, std::vector<int32_t> readLengths)
    : First{hit},
      Second{hit},
      Mixed{hit},
      FirstAlt{hit},
      SecondAlt{},
      ScoreCombined{0},
      ReadLengths{std::move(readLengths)},
      SignalIncrease{-1},
      ScoreLead{-1},
      MissingAdapterSeen{false} {}

void BarcodeHitPair::AssignUnscored(const BarcodeHit& hit,
                                    const std::vector<int32_t>& readLengths) {
    First = hit;
    Second = hit;
    Mixed = hit;
    FirstAlt = hit;
    // Reset is used rather than assignment so SecondAlt keeps its vectors' storage while becoming
    // the empty hit of the second constructor.
    SecondAlt.Reset(0);
    ScoreCombined = 0;
    ReadLengths = readLengths;
    SignalIncrease = -1;
    ScoreLead = -1;
    MissingAdapterSeen = false;
}

// The field layout is owned by PairReportFields; this pair only supplies itself.
std::string BarcodeHitPair::ReportLine() const {
    return PairReportFields(*this);
}

}  // namespace Veltra::Plexo
