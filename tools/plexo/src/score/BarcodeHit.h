// BarcodeHit: one barcode's score and clip position at every read end of one ZMW.
//
// Read ends are numbered per ZMW: record i has its left end at 2i and its right end at 2i + 1;
// every per-end vector holds one entry per read end in that order. The read-end scoring fills the
// hits, the pair choice combines them into a BarcodeHitPair. A hit belongs to the one worker
// thread that scores its ZMW.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Veltra::Plexo {

struct BarcodeHit {
    // An empty hit with capacity for numEnds entries in Scores and Clips.
    explicit BarcodeHit(std::size_t numEnds = 0);

    // Back to a new hit of barcode `index`, keeping the capacity of every vector.
    void Reset(uint16_t index);
    // Appends an uncounted score.
    void AddScore(int32_t score, int32_t clip, int32_t normFactor);
    // Appends a score that counts (and adds to ScoreSum) when it is 0 or more.
    void AddCountedScore(int32_t score, int32_t clip, int32_t normFactor);
    // MeanScore = ScoreSum / n, truncated; n is the number of counted ends of the whole ZMW.
    void ComputeMean(int32_t n);
    // Turns every score but -1 into a percentage of its factor (0 for a factor of 0), once.
    // Throws std::runtime_error when Scores and NormFactors differ in length.
    void NormalizeScores();
    // NormalizeScores, then MeanScore = the truncated mean of the counted scores (unchanged
    // when none counts). Throws std::runtime_error for a mean above 100.
    void NormalizedMean();
    // NormalizeScores, then Counted = ScoreClustering(Scores, 10).
    void ClusterCounted();
    // No scores, or exactly one score of -1.
    bool IsEmpty() const;

    // The barcode index; 0 in empty and placeholder hits.
    uint16_t Index = 0;
    int32_t MeanScore = 0;
    double ScoreSum = 0.0;
    int32_t NumCounted = 0;
    // For a combined hit: the mean score of the ends taken from the first and from the second
    // barcode; -1 until set.
    int32_t ScoreCombinedFirst = -1;
    int32_t ScoreCombinedSecond = -1;
    // Per read end; -1 = not scored.
    std::vector<int32_t> Scores;
    // Per read end, in read coordinates: after the barcode at a left end, at the barcode's first
    // base at a right end.
    std::vector<int32_t> Clips;
    // Per read end, the barcode index the end is attributed to (-1 = none); in single-side mode
    // 1 for an end in the high-score cluster and 0 otherwise.
    std::vector<int32_t> Idxs;
    // Per read end, the best possible raw score (match score times barcode length); 1 where
    // nothing was scored.
    std::vector<int32_t> NormFactors;
    std::vector<bool> Counted;
    // Scores already hold percentages of NormFactors.
    bool Normalized = false;
};

// Two-means clustering of the scores (centres starting at 0 and 70, at most `iterations`
// rounds): one bit per score, set when it falls in the cluster with the higher centre.
std::vector<bool> ScoreClustering(const std::vector<int32_t>& scores, int32_t iterations);
// The same into `high`, reusing its storage.
void ScoreClusteringInto(const std::vector<int32_t>& scores, int32_t iterations,
                         std::vector<bool>& high);

}  // namespace Veltra::Plexo
