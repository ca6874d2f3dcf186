// Barcode inference (--guess): which barcodes a run really used, decided from the barcode scores
// of the groups a pass called.
//
// The writer thread of an inference pass adds the score of every group that passed with both
// barcodes found to the tally; once the writer has finished, the producer picks from it:
//
//     InferenceTally tally;                               // the writer thread's alone
//     tally.Add(lo, hi, barcodeScore);
//     ...
//     const GuessPick pick = PickGuessedBarcodes(tally, GuessRule::From(settings), mask.size());
//     WriteGuessFiles(pick, barcodes, processed, names.guessTxt, names.guessJson, commit);
//     ApplyGuessPick(pick, mask, barcodePairs);           // the mask and pairs of the next run
//
// An inference pass runs with the settings of GuessPassSettings: it writes no reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "input/BioSampleInfo.h"
#include "settings/PlexoSettings.h"

namespace Veltra::Plexo {

// The scores collected for one barcode pair: how many, and their sum.
struct GuessScores {
    int64_t count = 0;
    int64_t sum = 0;

    // The sum divided by the count, truncated towards zero; 0 without scores.
    int32_t Mean() const;
};

// The scores of a pass by (first, second) barcode index, ascending. Filled by the writer thread
// alone; read after it has finished.
class InferenceTally {
  public:
    using Key = std::pair<uint16_t, uint16_t>;

    // Throws an InternalError alarm for an index outside [0, 65535].
    void Add(int32_t first, int32_t second, int32_t score);

    const std::map<Key, GuessScores>& Entries() const { return entries_; }
    // The number of scores over every pair.
    int64_t Total() const { return total_; }
    bool Empty() const { return entries_.empty(); }

  private:
    std::map<Key, GuessScores> entries_;
    int64_t total_ = 0;
};

// What decides a pick, from the settings.
struct GuessRule {
    // A pair is picked when its mean score is above this (--guess) ...
    int32_t threshold = 0;
    // ... and it holds at least this many scores (--guess-min-count); a tally of at most this
    // many scores in all picks every listed pair.
    int32_t minCount = 0;
    // --same alone lists only same pairs, --different alone only different ones.
    bool same = false;
    bool different = false;

    static GuessRule From(const PlexoSettings& settings);
};

// One listed pair of the tally.
struct GuessEntry {
    uint16_t first = 0;
    uint16_t second = 0;
    int64_t count = 0;
    int32_t meanScore = 0;
    bool picked = false;
};

struct GuessPick {
    // The pairs the pair filter lists, in tally order.
    std::vector<GuessEntry> entries;
    // One flag per barcode: set for both barcodes of every picked pair, and only for these.
    std::vector<bool> barcodeMask;
    // With --different: (first, second) then (second, first) for every picked pair, in order (a
    // picked same pair with --same as well gives (f, f) twice). Empty otherwise.
    std::vector<BarcodeIndexPair> differentPairs;
    // The sum of the counts of the listed pairs.
    int64_t listedCount = 0;
};

// Decides which barcodes were used. 'barcodeCount' is the length of the barcode list. Throws an
// InternalError alarm for a tally index outside the list.
GuessPick PickGuessedBarcodes(const InferenceTally& tally, const GuessRule& rule,
                              std::size_t barcodeCount);

// The mask rewrite of an inference pass: 'barcodeMask' becomes the pick's mask and the pick's
// pairs for --different are appended to 'barcodePairs'. Throws an InternalError alarm when the
// mask's length differs from the pick's.
void ApplyGuessPick(const GuessPick& pick, std::vector<bool>& barcodeMask,
                    std::vector<BarcodeIndexPair>& barcodePairs);

// The settings of an inference pass, or of the report-only pass that biosamples run instead:
// the user's, running as an inference pass (GuessPassRunning), writing no reads (NoBam) and
// skipping groups below one pass at least (MinPasses of 0 or less becomes 1). Its reports are the
// other way round from the run's: the pass writes them when the user asked for none
// (--no-reports) or for the inference alone (--guess-only), and leaves them to the final run
// otherwise. The guess files are written whatever NoReports says.
PlexoSettings GuessPassSettings(const PlexoSettings& settings);

}  // namespace Veltra::Plexo
