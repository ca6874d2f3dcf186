// Summary: the run totals of one demultiplexing pass, behind the summary report.
//
// The producer creates one Summary per pass (every counter 0; it sets WithBadAdapter to -1 when
// the bad-adapter rule is off) and shares it by reference with the worker tasks and the writer
// thread. The barcode filter and the clipping on the worker threads and the producer only add to
// the atomic counters (sequentially consistent increments, no lock); WithSamePair,
// WithDifferentPair and CoefficientOfVariation are touched by the writer thread alone. The
// summary writer reads everything after the last batch, when no other thread updates it.
//
// Counters are 64-bit: a per-read run passes 2^31 reads. The comments name each counter by its
// label in the summary report.
#pragma once

#include <atomic>
#include <cstdint>

namespace Veltra::Plexo {

struct Summary {
    std::atomic<int64_t> Input{0};                // "ZMWs input" (every group or record)
    std::atomic<int64_t> BelowMinPasses{0};       // "Below min passes"
    std::atomic<int64_t> BelowMinLength{0};       // "Below min length"
    std::atomic<int64_t> BelowMinScore{0};        // "Below min score"
    std::atomic<int64_t> BelowMinEndScore{0};     // "Below min end score"
    std::atomic<int64_t> BelowMinRefSpan{0};      // "Below min ref span"
    std::atomic<int64_t> AboveThresholds{0};      // "ZMWs above all thresholds"
    int64_t WithSamePair = 0;                     // "With same pair" (writer thread only)
    int64_t WithDifferentPair = 0;                // "With different pair" (writer thread only)
    std::atomic<int64_t> ReadsBelowLength{0};     // "Below length"
    std::atomic<int64_t> ReadsAboveLength{0};     // "Above length"
    std::atomic<int64_t> BelowMinScoreLead{0};    // "Below min score lead"
    std::atomic<int64_t> WithoutAdapter{0};       // "Without KAVRbell adapter"
    std::atomic<int64_t> AllowSamePair{0};        // "Allow same pair"
    std::atomic<int64_t> AllowDiffPair{0};        // "Allow diff pair"
    std::atomic<int64_t> UndesiredHybrids{0};     // "Undesired hybrids"
    std::atomic<int64_t> UndesiredSamePairs{0};   // "Undesired same pairs"
    std::atomic<int64_t> UndesiredDiffPairs{0};   // "Undesired diff pairs"
    std::atomic<int64_t> Undesired5p5pPairs{0};   // "Undesired 5p--5p pairs"
    std::atomic<int64_t> Undesired3p3pPairs{0};   // "Undesired 3p--3p pairs"
    std::atomic<int64_t> UndesiredSingleSide{0};  // "Undesired single side"
    std::atomic<int64_t> UndesiredNoHit{0};       // "Undesired no hit"
    // "With bad adapter"; -1 marks the bad-adapter rule as off.
    std::atomic<int64_t> WithBadAdapter{0};
    std::atomic<int64_t> BadAdapterYieldLoss{0};  // "Bad adapter yield loss"
    std::atomic<int64_t> NotDirectNeighbors{0};   // "Not direct neighbors"
    // The pair scores of every scored ZMW (or read), passing or not.
    std::atomic<int64_t> ScoreTotal{0};
    // Of the per-pair counts, set by the writer thread just before the summary is written.
    double CoefficientOfVariation = 0.0;
    // The read-based layout of the summary report (--per-read).
    bool PerRead = false;
    // The Kelpra transcript mode (--kelpra).
    bool KelpraMode = false;
};

}  // namespace Veltra::Plexo
