// PairPolicy: which barcode pairs a run keeps. One rule serves the writer thread, which decides
// for every demultiplexed group whether its pair is kept, and the producer, which prepares the
// output read groups of an unsplit output for exactly the pairs that can be kept.
//
//     const PairPolicy policy{settings, barcodeMask, listedPairs};
//     switch (policy.Judge(first, combined)) { case PairPolicy::Verdict::Kept: ... }
//     for (const BarcodeIndexPair& key : policy.Pairs()) { ... }   // read groups to prepare
//
// A group is identified by its First barcode a and its Combined barcode b. With --same only
// same pairs (a == b) are kept, with --different only different ones, with both or neither
// every pair; after an inference (--guess) a different pair is kept with --different only when
// the list of pairs holds (a, b) in that order. In single-side mode a group's two barcodes are
// always the same one.
//
// The records of a kept group carry the read group of their key: (lo, hi) = (min, max) of a and
// b, or with --keep-tag-idx-order the pair in the order of the records' "bc" tags, which may be
// (a, b) or (b, a).
#pragma once

#include <cstdint>
#include <vector>

#include <dorvan/header/ReadGroupInfo.h>

#include "input/BioSampleInfo.h"

namespace Veltra::Plexo {

struct PlexoSettings;

class PairPolicy {
  public:
    enum class Verdict {
        Kept,
        UndesiredDiffPair,  // a different pair with --same alone
        UndesiredSamePair,  // a same pair with --different alone
        UndesiredHybrid,    // a different pair the inference did not list
    };

    // 'barcodeMask' holds one flag per barcode, set for the barcodes in use; 'listedPairs' the
    // pairs the run was told or found (biosamples, inference).
    PairPolicy(const PlexoSettings& settings, std::vector<bool> barcodeMask,
               std::vector<BarcodeIndexPair> listedPairs);

    // The decision for a group identified as (a, b).
    Verdict Judge(int32_t a, int32_t b) const;
    bool Keeps(int32_t a, int32_t b) const { return Judge(a, b) == Verdict::Kept; }

    // Every read-group key that the records of a kept group can carry, in header order: i over
    // the barcodes in use, ascending; j ascending from i, or from the first barcode in use when
    // pairs keep their index order (--keep-tag-idx-order, --keep-split-idx-order).
    std::vector<BarcodeIndexPair> Pairs() const;

    // The barcode mode of the read groups of an unsplit output: Symmetric with --same,
    // Asymmetric otherwise.
    BAM::BarcodeMode UnsplitMode() const;

    const std::vector<bool>& BarcodeMask() const { return barcodeMask_; }
    const std::vector<BarcodeIndexPair>& ListedPairs() const { return listedPairs_; }

  private:
    bool Produces(int32_t a, int32_t b) const;

    bool same_;
    bool different_;
    bool guessed_;
    bool singleSide_;
    bool indexOrder_;
    std::vector<bool> barcodeMask_;
    std::vector<BarcodeIndexPair> listedPairs_;
};

}  // namespace Veltra::Plexo
