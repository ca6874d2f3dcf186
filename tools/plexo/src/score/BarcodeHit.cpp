/*
 * Holds one barcode's scores against the ends of a read, each with its clip, normalising factor
 * and a counted flag, so the object can be reused through Reset for the next barcode index. Scores
 * are added raw; NormalizeScores turns them once into percentages of their factor. NormalizedMean
 * then averages the counted ones, while ClusterCounted replaces the counted flags with the high
 * cluster of a one-dimensional two-centre clustering. ScoreClusteringInto is that clustering, with
 * centres starting at 0 and 70.
 */
#include "score/BarcodeHit.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace Veltra::Plexo {

// Only Scores and Clips are reserved; the other vectors grow as ends are added.
BarcodeHit::BarcodeHit(std::size_t numEnds) {
    Scores.reserve(numEnds);
    Clips.reserve(numEnds);
}

void BarcodeHit::Reset(uint16_t index) {
    Index = index;
    MeanScore = 0;
    ScoreSum = 0.0;
    NumCounted = 0;
    // -1 marks a combined score as not yet set.
    ScoreCombinedFirst = -1;
    ScoreCombinedSecond = -1;
    Scores.clear();
    Clips.clear();
    Idxs.clear();
    NormFactors.clear();
    Counted.clear();
    Normalized = false;
}

void BarcodeHit::AddScore(int32_t score, int32_t clip, int32_t normFactor) {
    Scores.push_back(score);
    Clips.push_back(clip);
    NormFactors.push_back(normFactor);
    Counted.push_back(false);
}

// A negative score, such as -1 for an end without a score, is stored but neither counted nor
// summed.
void BarcodeHit::AddCountedScore(int32_t score, int32_t clip, int32_t normFactor) {
    Scores.push_back(score);
    Clips.push_back(clip);
    NormFactors.push_back(normFactor);
    Counted.push_back(score >= 0);
    if (score >= 0) {
        ++NumCounted;
        ScoreSum += score;
    }
}

// Divides by the caller's n, not NumCounted, and truncates: a ScoreSum of 250 over n 3 gives 83.
void BarcodeHit::ComputeMean(int32_t n) {
    MeanScore = n == 0 ? 0 : static_cast<int32_t>(ScoreSum / n);
}

void BarcodeHit::NormalizeScores() {
    // Both Add methods push to Scores and NormFactors together, so a mismatch throws with both
    // vectors in the message.
    if (Scores.size() != NormFactors.size()) {
        std::ostringstream message;
        for (const int32_t score : Scores) {
            message << score << ' ';
        }
        message << '\n';
        for (const int32_t factor : NormFactors) {
            message << factor << ' ';
        }
        message << "\nProblem with score normalization. Different vector lengths: " << Scores.size()
                << " vs " << NormFactors.size();
        throw std::runtime_error{message.str()};
    }
    // The flag keeps a second call from rescaling already normalised scores. For example, 45 with
    // factor 60 becomes 75 once.
    if (Normalized) {
        return;
    }
    for (std::size_t i = 0; i < Scores.size(); ++i) {
        if (Scores[i] != -1) {
            // A barcode without a best possible score (match score 0, empty barcode) scores 0.
            Scores[i] =
                NormFactors[i] == 0 ? 0 : static_cast<int32_t>(Scores[i] * 100.0 / NormFactors[i]);
        }
    }
    Normalized = true;
}

// ScoreSum is rebuilt from the normalised counted scores. With none counted, MeanScore keeps its
// previous value, and a mean above 100 throws.
void BarcodeHit::NormalizedMean() {
    NormalizeScores();
    ScoreSum = 0.0;
    int32_t numCounted = 0;
    for (std::size_t i = 0; i < Scores.size() && i < Counted.size(); ++i) {
        if (Counted[i]) {
            ScoreSum += Scores[i];
            ++numCounted;
        }
    }
    if (numCounted > 0) {
        MeanScore = static_cast<int32_t>(ScoreSum / numCounted);
    }
    if (MeanScore > 100) {
        throw std::runtime_error{"Problem with score normalization"};
    }
}

// Counted is overwritten by the cluster labels, over at most 10 rounds.
void BarcodeHit::ClusterCounted() {
    NormalizeScores();
    ScoreClusteringInto(Scores, 10, Counted);
}

bool BarcodeHit::IsEmpty() const {
    return Scores.empty() || (Scores.size() == 1 && Scores.front() == -1);
}

std::vector<bool> ScoreClustering(const std::vector<int32_t>& scores, int32_t iterations) {
    std::vector<bool> high;
    ScoreClusteringInto(scores, iterations, high);
    return high;
}

void ScoreClusteringInto(const std::vector<int32_t>& scores, int32_t iterations,
                         std::vector<bool>& high) {
    // `high` holds the labels while the centres move (set = the cluster that started at 70) and
    // is turned into the high-cluster bits at the end. Before the first round no score has a
    // label, so that round always changes them.
    high.assign(scores.size(), false);
    if (iterations <= 0) {
        return;
    }
    double centre0 = 0.0;
    double centre1 = 70.0;
    for (int32_t round = 0; round < iterations; ++round) {
        // Round 0 is forced to count as changed, so the centres move at least once for a non-empty
        // input.
        bool changed = round == 0 && !scores.empty();
        double sum0 = 0.0;
        double sum1 = 0.0;
        int32_t count0 = 0;
        int32_t count1 = 0;
        for (std::size_t i = 0; i < scores.size(); ++i) {
            const double score = scores[i];
            const double distance0 = (score - centre0) * (score - centre0);
            const double distance1 = (score - centre1) * (score - centre1);
            // A tie goes to the centre that started at 0.
            const bool label = distance1 < distance0;
            changed = changed || label != high[i];
            high[i] = label;
            if (label) {
                sum1 += score;
                ++count1;
            } else {
                sum0 += score;
                ++count0;
            }
        }
        if (!changed) {
            break;
        }
        // An empty cluster's centre drops to 0.
        centre0 = sum0 / (count0 > 0 ? count0 : 1);
        centre1 = sum1 / (count1 > 0 ? count1 : 1);
    }
    // Flips the labels when the 70-started centre is not above the other. For scores {10, 20},
    // both fall low; the centres become 15 and 0, no label changes, and the flip marks both high.
    if (!(centre1 > std::trunc(centre0))) {
        high.flip();
    }
}

}  // namespace Veltra::Plexo
