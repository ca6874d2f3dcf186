// DemuxParameters: the barcode core's own copy of every setting it needs, with the two barcode
// masks made by the workflow.
//
// Built once per pass over the input on the producer thread, moved into the DemuxContext and
// then only read, by every worker thread at once.
#pragma once

#include <cstdint>
#include <vector>

#include "align/BarcodeAligner.h"

namespace Veltra::Plexo {

struct PlexoSettings;

// What a run learns of its input and its barcodes before the first pass, beside the settings.
struct InputFacts {
    // The input holds segmented consensus reads, demultiplexed per read as with --per-read.
    bool segmentedReads = false;
    // The length of the prefix all barcodes shared (removed from them), 0 for none.
    int32_t sharedPrefixLength = 0;
    // At least two barcodes are in use and their lengths differ.
    bool variableBarcodeRegionLength = false;
};

struct DemuxParameters {
    // Copies the settings and the facts and takes both masks over (the caller's vectors are left
    // empty). The four penalties are negated into AlignParams.
    DemuxParameters(const PlexoSettings& settings, std::vector<bool>&& barcodeMask,
                    std::vector<bool>&& fivePrimeMask, const InputFacts& facts = {});

    // Match score as given, the four penalties as values of 0 or less.
    AlignParameters AlignParams;
    // One bit per barcode; a set bit means the barcode takes part in scoring.
    std::vector<bool> BarcodeMask;
    // Kelpra mode: one bit per barcode, set for the 5' primers.
    std::vector<bool> FivePrimeMask;
    bool FullPass;
    // The counting limits; 0 = no limit.
    int32_t MaxAdapters;
    int32_t MaxBarcodes;
    int32_t MaxInputLength;
    int32_t MaxScoredReads;
    bool SingleSide;
    bool VariableBarcodeRegionLength;
    double WindowSizeMult;
    // Window size in bases; 0 or less = use WindowSizeMult.
    int32_t WindowSize;
    bool EnforceFirstBarcode;
    int32_t MinSignalIncrease;
    int32_t MinLength;
    int32_t MinPasses;
    int32_t MinScore;
    int32_t MinEndScore;
    int32_t MinScoreLead;
    bool NoReports;
    // --per-read, or segmented consensus reads.
    bool PerRead;
    bool DumpClips;
    bool DumpRemoved;
    bool NoBam;
    bool NoTagSort;
    bool SharedPrefix;
    bool KelpraMode;
    float ScoredAdapterRatio;
    float MinRefSpan;
    int32_t MinScoringRegions;
    int32_t SharedPrefixLength;
    // The number of set bits of BarcodeMask.
    int32_t NumActiveBarcodes;
    float BadAdapterRatio;
    bool Neighbors;
    bool ClipEnabled;
    bool IgnoreMissingAdapters;
    bool SingleEnd;
};

}  // namespace Veltra::Plexo
