// The BAM output of one barcode pair of a split run: its path, its header (the input header with
// the pair's read groups) and, once it is opened, its indexed writer.
//
// Runs on the writer thread only, which owns the naming context, the guard and the read-group
// table. A pair's header is made when its file is opened and is held by that file alone: a run
// of thousands of pair files never holds thousands of copies of a large input header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <dorvan/header/BamHeader.h>
#include <dorvan/io/IRecordWriter.h>
#include <htslib/hts.h>

#include "align/Barcode.h"
#include "input/BioSampleInfo.h"
#include "output/OutputGuard.h"
#include "output/OutputNaming.h"
#include "output/PairReadGroups.h"
#include "settings/PlexoSettings.h"

namespace Veltra::Plexo {

// What every pair's header is made from, once per run: the input header without its read
// groups, and the input's read groups.
struct PairHeaderSource {
    explicit PairHeaderSource(const BAM::BamHeader& inputHeader);

    BAM::BamHeader header;
    InputReadGroups readGroups;
};

struct PairWriterContext {
    const PlexoSettings& settings;
    OutputNamingContext& naming;
    const PairHeaderSource& input;
    const std::vector<Barcode>& barcodes;
    const std::filesystem::path& barcodeFile;
    const std::string& barcodeHash;
    const BioSampleMap& biosamples;
    ReadGroupTable& readGroups;
    OutputGuard& outputGuard;
};

struct PairBamOutput {
    std::filesystem::path path;
    BAM::BamHeader header;
};

// The path and header of the pair's BAM: a copy of the input header whose read groups are
// replaced by the pair's (AddPairReadGroups with the barcode mode of --same and --different),
// each also stored in the read-group table. The BAM and its index are claimed with the output
// guard first (a clash throws its CommandLineArgsError alarm); directories are created as
// MakeOutputPath does.
PairBamOutput PreparePairBamOutput(const PairWriterContext& context, int32_t first, int32_t second);

// The indexed BAM writer of a prepared pair output (BAM at the library's default level on
// min(NumThreads, 5) threads, an index buffer of 64 KiB per column). The BAM and its index
// appear under their names when the writer is closed.
std::unique_ptr<BAM::IRecordWriter> OpenPairBamWriter(const PlexoSettings& settings,
                                                      const PairBamOutput& output);
// The same, compressing the BAM on the caller's pool (the index is compressed by the thread that
// finishes the writer): the many pair files of a run share one pool instead of each starting
// threads of its own. The pool outlives the writer.
std::unique_ptr<BAM::IRecordWriter> OpenPairBamWriter(const PairBamOutput& output,
                                                      htsThreadPool& pool);

}  // namespace Veltra::Plexo
