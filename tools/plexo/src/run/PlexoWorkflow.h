// PlexoWorkflow: one demultiplexing pass over the run's input (BAM, dataset or FASTA/FASTQ) into
// one output or, split, one output per barcode pair: the set-up of the scoring context, the
// output header with its per-pair read groups and every writer, then the pass itself
// (DemuxPass.h) over the input's ZMW groups.
//
//     const RunPlan plan = MakeRunPlan(settings, std::move(args));
//     Process(settings, plan, plan.args.barcodeMask, barcodePairs, biosamples);
//
// Every output but the pair files is created before the first batch is dispatched; a failure
// anywhere leaves no file of this pass under a final name and no directory the pass made.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include <dorvan/header/BamHeader.h>

#include "input/BioSampleInfo.h"
#include "score/BarcodeInference.h"

namespace Veltra::Plexo {

struct PlexoSettings;
struct RunPlan;

// Runs the pass with the barcodes of 'barcodeMask' and the pairs the run was told or found
// ('barcodePairs', 'biosamples'). Raises the alarms of the set-up (output directories, files
// that cannot be created) and passes on the first failure of the pass. An inference pass
// (GuessPassRunning with a --guess threshold) writes the guess files from what it tallied and
// returns its pick; other passes return none.
std::optional<GuessPick> Process(const PlexoSettings& settings, const RunPlan& plan,
                                 const std::vector<bool>& barcodeMask,
                                 const std::vector<BarcodeIndexPair>& barcodePairs,
                                 const BioSampleMap& biosamples);

namespace internal {

// The merged header of the input's BAM files with the tool's @PG entry ("plexo", the version
// and the command line); its read groups are the input's.
BAM::BamHeader MergedInputHeader(const PlexoSettings& settings,
                                 const std::vector<std::filesystem::path>& bamFiles);

}  // namespace internal
}  // namespace Veltra::Plexo
