/*
 * Collects the barcode scores of an inference pass per barcode pair and turns them into the pick
 * that decides which barcodes and pairs the next run uses. The tally is filled by Add;
 * PickGuessedBarcodes lists and picks from it; ApplyGuessPick writes the pick into the run's mask
 * and pairs. GuessPassSettings derives the pass's own settings from the user's.
 */
#include "score/BarcodeInference.h"

#include <limits>
#include <string>

#include "alarms/Alarms.h"

namespace Veltra::Plexo {

int32_t GuessScores::Mean() const {
    if (count == 0) {
        return 0;
    }
    // Summed in 64 bits: millions of scores of up to a few hundred each pass 2^31.
    return static_cast<int32_t>(sum / count);
}

// Keys are stored as 16-bit indices, so anything outside 0 to 65535 is rejected rather than cut.
// The map's operator[] creates the entry on a pair's first score.
void InferenceTally::Add(const int32_t first, const int32_t second, const int32_t score) {
    constexpr int32_t kLargest = std::numeric_limits<uint16_t>::max();
    if (first < 0 || first > kLargest || second < 0 || second > kLargest) {
        throw internal::InternalError("Barcode pair " + std::to_string(first) + "--" +
                                      std::to_string(second) +
                                      " cannot be tallied for the barcode inference");
    }
    GuessScores& scores =
        entries_[Key{static_cast<uint16_t>(first), static_cast<uint16_t>(second)}];
    ++scores.count;
    scores.sum += score;
    ++total_;
}

// The fields are taken in the struct's declaration order: threshold, minCount, same, different.
GuessRule GuessRule::From(const PlexoSettings& settings) {
    return {settings.Guess, settings.GuessMinCount, settings.KeepSymmetric, settings.KeepDifferent};
}

GuessPick PickGuessedBarcodes(const InferenceTally& tally, const GuessRule& rule,
                              const std::size_t barcodeCount) {
    GuessPick pick;
    pick.barcodeMask.assign(barcodeCount, false);
    // A tally this small says nothing about the scores: every listed pair is taken.
    const bool takeAll = tally.Total() <= rule.minCount;
    for (const auto& [key, scores] : tally.Entries()) {
        const auto [first, second] = key;
        // The filter acts only when exactly one of same and different is set. With same alone,
        // (3,3) is kept and (3,5) skipped; with both or neither set, every pair is listed.
        if (rule.same != rule.different && (first == second) != rule.same) {
            continue;
        }
        // The range check follows the filter, so an out-of-range pair that the filter drops raises
        // no error.
        if (first >= barcodeCount || second >= barcodeCount) {
            throw internal::InternalError("Barcode pair " + std::to_string(first) + "--" +
                                          std::to_string(second) +
                                          " of the barcode inference is outside the " +
                                          std::to_string(barcodeCount) + " barcodes");
        }
        GuessEntry entry{first, second, scores.count, scores.Mean(), false};
        entry.picked =
            takeAll || (entry.meanScore > rule.threshold && entry.count >= rule.minCount);
        pick.listedCount += entry.count;
        if (entry.picked) {
            pick.barcodeMask[first] = true;
            pick.barcodeMask[second] = true;
            if (rule.different) {
                pick.differentPairs.emplace_back(first, second);
                pick.differentPairs.emplace_back(second, first);
            }
        }
        pick.entries.push_back(entry);
    }
    return pick;
}

void ApplyGuessPick(const GuessPick& pick, std::vector<bool>& barcodeMask,
                    std::vector<BarcodeIndexPair>& barcodePairs) {
    if (barcodeMask.size() != pick.barcodeMask.size()) {
        throw internal::InternalError("Internal error. Sizes of guess and mask are different.");
    }
    // The whole mask is replaced, so a barcode in no picked pair becomes inactive for the next
    // run.
    barcodeMask = pick.barcodeMask;
    barcodePairs.insert(barcodePairs.end(), pick.differentPairs.begin(), pick.differentPairs.end());
}

PlexoSettings GuessPassSettings(const PlexoSettings& settings) {
    PlexoSettings pass = settings;
    pass.GuessPassRunning = true;
    pass.NoBam = true;
    // The flag is inverted for the pass: the user's NoReports or GuessOnly makes the pass write
    // reports; otherwise the final run writes them.
    pass.NoReports = !(settings.NoReports || settings.GuessOnly);
    pass.MinPasses = settings.MinPasses > 0 ? settings.MinPasses : 1;
    return pass;
}

}  // namespace Veltra::Plexo
