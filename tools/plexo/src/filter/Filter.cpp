/*
 * Decides whether one unit's scored barcode pair is called. Filter reads the pair's per-end
 * vectors (scores, clips, counted flags, indices) and the records' context flags, runs each test
 * into one field of a Checks value and combines them into result.PassedFilters. Along the way it
 * sets the result's pass, adapter and barcoded-region statistics and adds to the shared Summary
 * counters; the report line comes last.
 */
#include "filter/Filter.h"

#include "alarms/Alarms.h"
#include "score/ContextFlags.h"
#include "score/ZmwReport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include <dorvan/bam/BamRecord.h>

#include "score/BarcodeHitPair.h"
#include "score/DemuxContext.h"
#include "score/Summary.h"
#include "score/TaskResult.h"

namespace Veltra::Plexo {
namespace {

using ContextFlag::kAdapterAfterBad;
using ContextFlag::kAdapterBeforeBad;

// The outcome of every test of one unit; each is true when the unit passes it.
struct Checks {
    // Tests that a mode may skip start true (BadAdapter, Yield, ScoredAdapter, RefSpan,
    // Neighbors); Length, Passes, ScoreLead, Score and EndScore are set on every path, and
    // Transcript is read only in kelpra mode, which sets it.
    bool Length = false;
    bool Passes = false;
    bool BadAdapter = true;
    bool Yield = true;
    bool ScoreLead = false;
    bool Score = false;
    bool EndScore = false;
    bool ScoredAdapter = true;
    bool RefSpan = true;
    bool Transcript = false;
    bool Neighbors = true;
};

// An end past the vector reads as -1, the value that marks an unscored end.
int32_t EndScore(const std::vector<int32_t>& scores, std::size_t end) {
    return end < scores.size() ? scores[end] : -1;
}

// Whether any record's insert between its two clip positions is long enough.
bool AnyInsertLongEnough(const std::vector<int32_t>& clips,
                         const std::vector<BAM::BamRecord>& records, const int32_t minLength) {
    // Fewer than two clips leave no insert to measure, which counts as a pass.
    if (clips.size() < 2) {
        return true;
    }
    // Clips come as a left and a right position per record, so an odd count is an internal error.
    if (clips.size() % 2 != 0) {
        throw internal::InternalError(
            "Uneven number of clips: " + std::to_string(clips.size()) + " for " +
                (records.empty() ? std::string{} : records.front().FullName()),
            "Filter");
    }
    // Example: clips {5, 40, 10, 300} with minLength 100: 35 fails, 290 passes, so true.
    for (std::size_t i = 0; i + 1 < clips.size(); i += 2) {
        if (internal::IsAboveMinLength(clips[i], clips[i + 1], minLength)) {
            return true;
        }
    }
    return false;
}

// The barcoded-region test: how many counted read ends there are and how many of them have a
// barcode spanning enough of the read.
bool RefSpanOk(const DemuxContext& context, const std::size_t numRecords,
               const BarcodeHitPair& pair, TaskResult& result) {
    const BarcodeHit& mixed = pair.Mixed;
    const std::size_t numEnds = 2 * numRecords;
    // Every record has two ends, so each per-end vector needs at least 2 × numRecords entries and
    // ReadLengths exactly one per record; a shortfall throws before any indexing.
    if (mixed.Counted.size() < numEnds) {
        throw internal::InternalError("ERROR: Out of Masks", "Filter");
    }
    if (mixed.Clips.size() < numEnds) {
        throw internal::InternalError("ERROR: Out of clips", "Filter");
    }
    if (pair.ReadLengths.size() != numRecords) {
        throw internal::InternalError("ERROR: Out of RL", "Filter");
    }
    if (mixed.Idxs.size() < numEnds) {
        throw internal::InternalError("ERROR: Out of Idxs", "Filter");
    }

    const auto& barcodes = context.Barcodes;
    const auto numBarcodes = static_cast<int64_t>(barcodes.size());
    const float minRefSpan = context.Params.MinRefSpan;
    // In single-side mode Idxs holds flags (1 = the end carries the chosen barcode, 0 or -1 =
    // it does not), not barcode indices: a flagged end is measured against the chosen barcode.
    const bool singleSide = context.Params.SingleSide;
    const auto indexAt = [&](const std::size_t end) -> int32_t {
        const int32_t value = mixed.Idxs[end];
        if (!singleSide) {
            return value;
        }
        return value == 1 ? int32_t{mixed.Index} : -1;
    };
    int32_t regions = 0;
    int32_t passed = 0;
    for (std::size_t i = 0; i < numRecords; ++i) {
        const int32_t leftIndex = indexAt(2 * i);
        const int32_t rightIndex = indexAt(2 * i + 1);
        // Any negative index stands for "no barcode", never for a position in the list.
        if (leftIndex >= numBarcodes || rightIndex >= numBarcodes) {
            throw internal::InternalError("ERROR: Out of RL normalizers " +
                                              std::to_string(rightIndex) + " " +
                                              std::to_string(numBarcodes),
                                          "Filter");
        }
        // A left region is the Clips[2i] bases before the left clip and passes when longer than
        // barcode length times MinRefSpan; length 16 and MinRefSpan 0.5 give 8, so a clip at 10
        // passes.
        if (leftIndex >= 0 && mixed.Counted[2 * i]) {
            ++regions;
            const float span =
                static_cast<float>(barcodes[static_cast<std::size_t>(leftIndex)].Length) *
                minRefSpan;
            if (static_cast<float>(mixed.Clips[2 * i]) > span) {
                ++passed;
            }
        }
        if (rightIndex >= 0 && mixed.Counted[2 * i + 1]) {
            ++regions;
            const float span =
                static_cast<float>(barcodes[static_cast<std::size_t>(rightIndex)].Length) *
                minRefSpan;
            // A right region runs from the right clip to the read's end: read length 1000 and clip
            // 985 give 15.
            if (static_cast<float>(pair.ReadLengths[i] - mixed.Clips[2 * i + 1]) > span) {
                ++passed;
            }
        }
    }
    // The counts are stored whatever the verdict; the test passes when at least MinScoringRegions
    // regions pass.
    result.NumBarcodedRegions = regions;
    result.NumBarcodedRegionsPassed = passed;
    return passed >= context.Params.MinScoringRegions;
}

// The primer-orientation test of the transcript mode: exactly one of the two barcodes of a
// single record must be a 5' primer.
bool TranscriptOk(const DemuxContext& context, const std::vector<BAM::BamRecord>& records,
                  const BarcodeHit& mixed, Summary& summary) {
    // Only a single record's two indices are judged; any other count fails without a Summary
    // count.
    if (mixed.Idxs.size() != 2) {
        return false;
    }
    const int32_t left = mixed.Idxs[0];
    const int32_t right = mixed.Idxs[1];
    if (left < 0 || right < 0) {
        if (left < 0 && right < 0) {
            ++summary.UndesiredNoHit;
        } else {
            ++summary.UndesiredSingleSide;
        }
        return false;
    }
    const auto& fivePrime = context.Params.FivePrimeMask;
    if (static_cast<std::size_t>(std::max(left, right)) >= fivePrime.size()) {
        throw internal::InternalError(
            "ERROR: P5 out of bounds! Please use CCS as input for kelpra mode. ZMW: " +
                (records.empty() ? std::string{} : records.front().FullName()),
            "operator()");
    }
    const bool leftIsFivePrime = fivePrime[static_cast<std::size_t>(left)];
    const bool rightIsFivePrime = fivePrime[static_cast<std::size_t>(right)];
    // Two 5' primers or two non-5' barcodes each fail with a counter of their own.
    if (leftIsFivePrime && rightIsFivePrime) {
        ++summary.Undesired5p5pPairs;
        return false;
    }
    if (!leftIsFivePrime && !rightIsFivePrime) {
        ++summary.Undesired3p3pPairs;
        return false;
    }
    return true;
}

// Whether the two barcodes are neighbours in the barcode file: (0,1), (2,3), ... either way.
bool NeighborsOk(const BarcodeHit& mixed, Summary& summary) {
    // A unit without barcode indices has no neighbours to speak of.
    if (mixed.Idxs.size() >= 2) {
        const int32_t low = std::min(mixed.Idxs[0], mixed.Idxs[1]);
        const int32_t high = std::max(mixed.Idxs[0], mixed.Idxs[1]);
        // Low must be even and high one more: (2, 3) and (3, 2) pass, (1, 2) and (4, 4) fail, and
        // a negative index fails. Only the first two indices are compared.
        if (low >= 0 && high - low == 1 && low % 2 == 0) {
            return true;
        }
    }
    ++summary.NotDirectNeighbors;
    return false;
}

}  // namespace

TaskResult Filter(const DemuxContext& context, const std::vector<BAM::BamRecord>& records,
                  BarcodeHitPair scoredPair, Summary& summary) {
    TaskResult result{std::move(scoredPair)};
    Filter(context, records, result, summary);
    return result;
}

void Filter(const DemuxContext& context, const std::vector<BAM::BamRecord>& records,
            TaskResult& result, Summary& summary) {
    const DemuxParameters& params = context.Params;
    const BarcodeHitPair& pair = result.HitPair;
    // Set only when some adapter was scored.
    result.NumBarcodedRegions = 0;
    result.NumBarcodedRegionsPassed = 0;
    const BarcodeHit& mixed = pair.Mixed;
    // Added before any test, so failing units, and units that throw below, still contribute.
    summary.ScoreTotal += pair.ScoreCombined;
    Checks ok;

    if (pair.First.Clips.size() != mixed.Clips.size()) {
        throw internal::InternalError("Internal error, clips sizes not equal!", "Filter");
    }
    ok.Length = AnyInsertLongEnough(mixed.Clips, records, params.MinLength);

    // Passes: records with both ends scored.
    if (pair.First.Scores.size() != mixed.Scores.size()) {
        throw internal::InternalError("Internal error, scores sizes not equal!", "Filter");
    }
    const std::vector<int32_t>& scores = mixed.Scores;
    // An odd score count skips both pass and adapter counting and is treated like a unit with
    // nothing scored.
    const bool oddScores = scores.size() % 2 != 0;
    int32_t bothEnds = 0;
    int32_t oneEnd = 0;
    if (!oddScores) {
        // Score -1 marks an unscored end. Example: {12, -1, 30, 25} gives one record with one end
        // and one with both, so NumPasses is 1.
        for (std::size_t i = 0; i + 1 < scores.size(); i += 2) {
            const int scored = (scores[i] != -1 ? 1 : 0) + (scores[i + 1] != -1 ? 1 : 0);
            bothEnds += scored == 2 ? 1 : 0;
            oneEnd += scored == 1 ? 1 : 0;
        }
    }
    // With nothing scored NumPasses is 0 and the test passes only when MinPasses is 0 or less.
    if (oddScores || scores.empty() || (bothEnds == 0 && oneEnd == 0)) {
        result.NumPasses = 0;
        ok.Passes = params.MinPasses <= 0;
    } else {
        ++summary.AllowSamePair;
        if (bothEnds > 0) {
            ++summary.AllowDiffPair;
        }
        result.NumPasses = bothEnds;
        ok.Passes = params.MinPasses <= bothEnds;
    }

    // Adapters, in steps of 0.5 per read end.
    double scoredAdapters = 0.0;
    double countedAdapters = 0.0;
    if (!oddScores) {
        const std::size_t numCounted = std::min(mixed.Counted.size(), scores.size());
        // Each scored end adds half an adapter, so {12, -1, 30, 25} gives 1.5; ends also flagged
        // in Counted add to countedAdapters, and a Counted shorter than scores just stops
        // contributing.
        for (std::size_t e = 0; e < scores.size(); ++e) {
            if (scores[e] != -1) {
                scoredAdapters += 0.5;
                if (e < numCounted && mixed.Counted[e]) {
                    countedAdapters += 0.5;
                }
            }
        }
    }
    double badAdapters = 0.0;
    // Bad adapters come from the records' own context flags, half per flagged side, and only from
    // records that carry those flags.
    for (const BAM::BamRecord& record : records) {
        if (record.HasLocalContextFlags()) {
            const uint8_t flags = record.ContextFlags();
            badAdapters += (flags & kAdapterBeforeBad) != 0 ? 0.5 : 0.0;
            badAdapters += (flags & kAdapterAfterBad) != 0 ? 0.5 : 0.0;
        }
    }
    result.NumAdapters = scoredAdapters;
    result.NumScoredAdapters = countedAdapters;
    result.NumBadAdapters = badAdapters;

    // Bad adapters: a rule of their own above 0, otherwise only a yield measure.
    double badRatio = 0.0;
    // With BadAdapterRatio 0 or below the ratio is bad over scored and only Yield, which is not
    // part of the verdict, can fail; above 0 it is bad over all adapters, compared with the
    // parameter. Example: 0.5 bad and 1.5 scored give 0.333 in the first mode and 0.25 in the
    // second.
    if (params.BadAdapterRatio <= 0) {
        badRatio = scoredAdapters > 0 ? badAdapters / scoredAdapters : 0.0;
        ok.Yield = badRatio <= 0.25;
    } else {
        const double all = scoredAdapters + badAdapters;
        badRatio = all > 0 ? badAdapters / all : 0.0;
        ok.BadAdapter = badRatio <= params.BadAdapterRatio;
    }
    result.NumBadAdapterRatio = badRatio;

    // A unit without any adapter fails for that reason alone, not also as too short.
    if (!params.PerRead && scoredAdapters == 0) {
        ++summary.WithoutAdapter;
        // The unit still fails, through the (PerRead || scoredAdapters > 0) term of the verdict.
        ok.Length = true;
    }

    // MinScoreLead -1 disables the test; otherwise the lead must be strictly greater.
    ok.ScoreLead = params.MinScoreLead == -1 || params.MinScoreLead < pair.ScoreLead;
    if (!ok.ScoreLead && scoredAdapters > 0) {
        ++summary.BelowMinScoreLead;
    }

    // Only in single-side mode: counted adapters must reach ScoredAdapterRatio times the scored
    // ones, e.g. ratio 0.5 with 2.0 scored needs 1.0 counted.
    const auto scoredAdapterRatioOk = [&] {
        return !params.SingleSide || params.ScoredAdapterRatio * scoredAdapters <= countedAdapters;
    };
    // Single-end or missing-adapter units are judged per end: either of the first two end scores
    // must exceed MinEndScore and the first-pass barcode must match the mixed one; a pass
    // overrides a failed ScoreLead.
    if (params.SingleEnd || pair.MissingAdapterSeen) {
        if (scoredAdapters > 0) {
            ok.Score = (EndScore(scores, 0) > params.MinEndScore ||
                        EndScore(scores, 1) > params.MinEndScore) &&
                       pair.First.Index == mixed.Index;
            if (ok.Score) {
                ok.ScoreLead = true;
            }
            ok.EndScore = ok.Score;
            ok.ScoredAdapter = scoredAdapterRatioOk();
        } else {
            ok.Score = false;
            ok.EndScore = false;
            ok.ScoredAdapter = true;
        }
    } else if (scoredAdapters > 0) {
        // Otherwise the combined score must exceed MinScore, and both sides' combined scores
        // MinEndScore unless in single-side mode.
        ok.Score = pair.ScoreCombined > params.MinScore;
        if (params.SingleSide) {
            ok.EndScore = true;
        } else {
            ok.EndScore = mixed.ScoreCombinedFirst > params.MinEndScore &&
                          mixed.ScoreCombinedSecond > params.MinEndScore;
        }
        ok.ScoredAdapter = scoredAdapterRatioOk();
    } else {
        // With nothing scored the score tests pass here; the verdict still needs PerRead.
        ok.Score = true;
        ok.EndScore = true;
        ok.ScoredAdapter = true;
    }

    // NumAdapters is scoredAdapters, so with none scored RefSpanOk is skipped and the region
    // counts stay 0.
    if (result.NumAdapters != 0) {
        ok.RefSpan = RefSpanOk(context, records.size(), pair, result);
    }
    if (params.KelpraMode) {
        ok.Transcript = TranscriptOk(context, records, mixed, summary);
    }
    if (params.Neighbors) {
        ok.Neighbors = NeighborsOk(mixed, summary);
    }

    // Yield is left out: it feeds only the yield-loss count below.
    result.PassedFilters =
        ok.Score && ok.EndScore && ok.Length && ok.Passes && ok.RefSpan && ok.ScoreLead &&
        ok.BadAdapter && ok.ScoredAdapter && (params.PerRead || scoredAdapters > 0) &&
        (!params.KelpraMode || ok.Transcript) && (!params.Neighbors || ok.Neighbors);

    if (!result.PassedFilters) {
        // Reason counters apply to failing units only; Length, Score, EndScore, Passes, RefSpan
        // and BadAdapter failures each count once, ScoreLead, Transcript and Neighbors are counted
        // in their own steps, and ScoredAdapter has no counter.
        if (!ok.Score || !ok.EndScore) {
            if (!ok.Length) {
                ++summary.BelowMinLength;
            }
            if (!ok.Score) {
                ++summary.BelowMinScore;
            }
            if (!ok.EndScore) {
                ++summary.BelowMinEndScore;
            }
        } else if (!ok.Length) {
            ++summary.BelowMinLength;
        }
        if (!ok.Passes) {
            ++summary.BelowMinPasses;
        }
        if (!ok.RefSpan) {
            ++summary.BelowMinRefSpan;
        }
        if (!ok.BadAdapter) {
            ++summary.WithBadAdapter;
        }
    }
    // True for a passing unit or one that failed only outside these five tests; such a unit with a
    // failed bad-adapter or yield test counts as yield loss.
    const bool thresholdsHold =
        result.PassedFilters || (ok.Length && ok.Score && ok.Passes && ok.EndScore && ok.RefSpan);
    if (thresholdsHold && (!ok.BadAdapter || !ok.Yield)) {
        ++summary.BadAdapterYieldLoss;
    }

    if (params.NoReports) {
        result.ReportLine.clear();
    } else {
        AssignZmwReportLine(result.ReportLine, records, pair, result.ReportMovies);
    }
}

namespace internal {

// Example: [100, 250) with minLength 150 gives 150, not above 150, so false; an inverted pair such
// as [250, 100) is false whatever minLength is.
bool IsAboveMinLength(const int32_t left, const int32_t right, const int32_t minLength) {
    return right > left && static_cast<int64_t>(right) - left > minLength;
}

}  // namespace internal
}  // namespace Veltra::Plexo
