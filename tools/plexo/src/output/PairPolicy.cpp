/*
 * Decides which barcode pairs a run keeps from the --same, --different, guess and single-side
 * flags, and lists the read-group keys that kept groups can carry. Judge is the single decision;
 * Keeps wraps it and Produces adds the single-side rule, and Pairs combines both over every pair
 * of barcodes in use.
 */
#include "output/PairPolicy.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "settings/PlexoSettings.h"

namespace Veltra::Plexo {

PairPolicy::PairPolicy(const PlexoSettings& settings, std::vector<bool> barcodeMask,
                       std::vector<BarcodeIndexPair> listedPairs)
    : same_{settings.KeepSymmetric},
      different_{settings.KeepDifferent},
      guessed_{settings.GuessEnabled},
      singleSide_{settings.SingleSide},
      indexOrder_{settings.NoTagSort || settings.NoSplitSort},
      barcodeMask_{std::move(barcodeMask)},
      listedPairs_{std::move(listedPairs)} {}

// The checks run in order and the first match wins. With --same, a same pair is kept at once. With
// --different and a guess, a different pair must appear in the list as (a, b) in that order. With
// neither flag, every pair falls through to Kept.
PairPolicy::Verdict PairPolicy::Judge(const int32_t a, const int32_t b) const {
    const bool samePair = a == b;
    if (same_ && samePair) {
        return Verdict::Kept;
    }
    if (same_ && !different_) {
        return Verdict::UndesiredDiffPair;
    }
    if (!same_ && different_ && samePair) {
        return Verdict::UndesiredSamePair;
    }
    if (different_ && !samePair && guessed_ &&
        std::find(listedPairs_.begin(), listedPairs_.end(), BarcodeIndexPair{a, b}) ==
            listedPairs_.end()) {
        return Verdict::UndesiredHybrid;
    }
    return Verdict::Kept;
}

bool PairPolicy::Produces(const int32_t a, const int32_t b) const {
    return !singleSide_ || a == b;
}

std::vector<BarcodeIndexPair> PairPolicy::Pairs() const {
    std::vector<int32_t> used;
    for (std::size_t i = 0; i < barcodeMask_.size(); ++i) {
        if (barcodeMask_[i]) {
            used.push_back(static_cast<int32_t>(i));
        }
    }
    const auto kept = [this](const int32_t a, const int32_t b) {
        return Produces(a, b) && Keeps(a, b);
    };
    std::vector<BarcodeIndexPair> pairs;
    for (std::size_t x = 0; x < used.size(); ++x) {
        // With index order, y starts at 0, so both (i, j) and (j, i) are visited; otherwise only i
        // <= j is visited.
        for (std::size_t y = indexOrder_ ? 0 : x; y < used.size(); ++y) {
            const int32_t i = used[x];
            const int32_t j = used[y];
            // A key names a group identified in either order: (lo, hi) sorts the pair, and the
            // tag order may be either end's barcode first.
            if (kept(i, j) || kept(j, i)) {
                pairs.emplace_back(i, j);
            }
        }
    }
    return pairs;
}

// With both --same and --different this gives Symmetric.
BAM::BarcodeMode PairPolicy::UnsplitMode() const {
    return same_ ? BAM::BarcodeMode::Symmetric : BAM::BarcodeMode::Asymmetric;
}

}  // namespace Veltra::Plexo
