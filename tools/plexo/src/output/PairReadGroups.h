// Per-barcode read groups: every demultiplexed record is written under its input read group
// re-identified with the record's barcode pair ("<8 hex digits>/<first>--<second>") and annotated
// with the barcode set, so that output headers say which barcodes were used.
//
// The producer prepares the read groups of an unsplit output with PrepareAllPairReadGroups on the
// main thread before the writer thread starts; afterwards only the writer thread adds to the
// read-group map (when it opens a pair's output), so the map needs no lock.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <dorvan/header/ReadGroupInfo.h>

#include "align/Barcode.h"
#include "settings/PlexoSettings.h"
#include "input/BioSampleInfo.h"

namespace Veltra::Plexo {

// Barcode pair -> input read-group base identifier -> output read group.
using ReadGroupMap = std::map<BarcodeIndexPair, std::map<std::string, BAM::ReadGroupInfo>>;

// The read group of 'input' for the pair: its @RG line with only the identifier replaced, the
// sample set to 'sampleName' unless that is empty, BC the bases of the pair's barcodes ("A" or
// "A-B") and the barcode data (file, hash, barcode count, mode from --same/--different, quality
// Score). Throws std::out_of_range for an index outside 'barcodes'.
BAM::ReadGroupInfo MakeBarcodedReadGroup(
    const BAM::ReadGroupInfo& input, const std::vector<Barcode>& barcodes,
    const BarcodeIndexPair& pair, const std::string& sampleName, const PlexoSettings& settings,
    const std::filesystem::path& barcodeFile, const std::string& barcodeHash);

// The sample name of a pair's output. Kelpra mode prefers the read group's own sample unless
// --overwrite-biosample-names; otherwise the biosample (may be null) wins.
std::string ResolveSampleName(const PlexoSettings& settings,
                              const std::shared_ptr<BioSampleInfo>& biosample,
                              const BAM::ReadGroupInfo& readGroup);

struct PairReadGroupContext {
    const std::vector<bool>& barcodeMask;
    const PlexoSettings& settings;
    const BioSampleMap& biosamples;
    const std::vector<BAM::ReadGroupInfo>& inputReadGroups;
    const std::vector<Barcode>& barcodes;
    const std::filesystem::path& barcodeFile;
    const std::string& barcodeHash;
    ReadGroupMap& readGroups;                           // filled
    std::vector<BAM::ReadGroupInfo>& outputReadGroups;  // appended to, in the order made
};

// The output read groups of every pair (i, j) of used barcodes, j from i on (from 0 with
// --keep-tag-idx-order or --keep-split-idx-order), leaving out i == j when 'skipSame'. Their mode
// is Symmetric with --same, else Asymmetric.
void PrepareAllPairReadGroups(const PairReadGroupContext& context, bool skipSame);

}  // namespace Veltra::Plexo
