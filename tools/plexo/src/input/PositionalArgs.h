// ParsePositionalArgs: the positional arguments of a run (input, barcodes, output, optional
// summary and unbarcoded JSON files) checked and turned into the values the run works with.
//
// The input may be a JSON datastore naming exactly one file; BAM and dataset input are classified
// by the read types of their read groups (segmented consensus reads switch on per-read mode); the
// barcode file is read with ParseBarcodes. The settings are only read: what the arguments reveal
// (segmented consensus reads, a shared barcode prefix) is part of the result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <dorvan/dataset/DataSet.h>

#include "align/Barcode.h"
#include "input/FileTypes.h"
#include "input/InputDataSet.h"
#include "settings/PlexoSettings.h"

namespace Veltra::Plexo {

struct PositionalArgs {
    // The first argument, or the file a datastore input names.
    std::filesystem::path inputPath;
    // The first argument when it is a JSON datastore, else empty.
    std::filesystem::path datastore;
    InputFileType inputFileType = InputFileType::SUBREADS;
    // BAM and dataset input opened as a dataset, once; empty for FASTA/FASTQ input.
    InputDataSet inputDataSet;
    // The input holds segmented consensus reads: demultiplexed per read.
    bool segmentedReads = false;
    std::vector<Barcode> barcodes;
    std::vector<bool> barcodeMask;
    std::vector<bool> fivePrime;
    std::filesystem::path barcodeFile;
    // BarcodeSet, or ReferenceSet for FASTA.
    BAM::DataSet::TypeEnum barcodeSetType = BAM::DataSet::TypeEnum::DataSet;
    InputDataSet barcodeDataSet;
    // The prefix all barcodes shared, removed from them (0: none).
    int32_t sharedPrefixLength = 0;
    // At least two barcodes in use and their lengths differ.
    bool variableBarcodeRegionLength = false;
    std::filesystem::path outputPath;
    // Empty when not given.
    std::filesystem::path summaryPath;
    std::filesystem::path unbarcodedJsonPath;
};

// Fills 'result' (passed empty). Returns false when the input has nothing to read (no
// BAM file, or no fail-reads resource with --fail-reads-only). Arguments beyond the fifth are
// ignored. Raises the alarms of the argument checks (CommandLineArgsError, FileNotFoundError,
// FileFormatError, "JsonError") and passes the errors of the readers and of ParseBarcodes on.
bool ParsePositionalArgs(const std::vector<std::filesystem::path>& arguments,
                         const PlexoSettings& settings, PositionalArgs& result);

// The one file a JSON datastore names ({"files": [{"path": "..."}]}), read up to its first
// complete JSON value. Throws a "JsonError" alarm "JSON Datastore: ..." for a datastore without
// exactly one entry with a "path", and the JSON library's errors for bad syntax or a "path" that
// is not a string.
std::filesystem::path ReadDatastoreInput(const std::filesystem::path& datastore);

}  // namespace Veltra::Plexo
