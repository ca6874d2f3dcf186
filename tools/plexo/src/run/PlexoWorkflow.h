// PlexoWorkflow: one demultiplexing pass over the run's input into one output (unsplit): the
// set-up of the scoring context, the output names, the output header with its per-pair read
// groups and every writer, then the pass itself (DemuxPass.h) over the input's ZMW groups.
//
//     PositionalArgs args;  // from ParsePositionalArgs
//     const std::string prefix = Process(settings, args, barcodePairs, biosamples, zmwCount);
//
// Every output is created before the first batch is dispatched; a failure anywhere leaves no
// file of this pass under a final name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <dorvan/header/BamHeader.h>

#include "output/PairReadGroups.h"
#include "input/BioSampleInfo.h"
#include "input/PositionalArgs.h"

namespace Veltra::Plexo {

struct PlexoSettings;

// Runs the pass; returns the output prefix. Writes the side-file names into the settings.
// Raises the alarms of the set-up (unsupported input/output combinations, no BAM files, several
// fail-read files, unknown output suffix) and passes on the first failure of the pass.
std::string Process(PlexoSettings& settings, const PositionalArgs& args,
                    const std::vector<BarcodeIndexPair>& barcodePairs,
                    const BioSampleMap& biosamples, int32_t inputZmws);

namespace internal {

// The BAM files a pass reads: the input's BAM files, or with --fail-reads-only its one
// fail-read BAM file. Throws "No BAM files available for: <input>" when there is none and
// "Multiple FailReadBamFile resources found in dataset: <input>" for several.
std::vector<std::filesystem::path> InputBamFiles(const PlexoSettings& settings,
                                                 const std::filesystem::path& input);

// The barcode pairs whose read groups an unsplit output needs: every pair (lo, hi) that the
// pair decision can keep.
std::vector<BarcodeIndexPair> OutputPairs(const PlexoSettings& settings,
                                          const std::vector<bool>& barcodeMask,
                                          const std::vector<BarcodeIndexPair>& barcodePairs);

}  // namespace internal
}  // namespace Veltra::Plexo
