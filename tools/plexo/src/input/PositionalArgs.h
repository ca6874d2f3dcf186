// ParsePositionalArgs: the positional arguments of a run (input, barcodes, output, optional
// summary and unbarcoded JSON files) checked and turned into the values the run works with.
//
// The input may be a JSON datastore naming exactly one file; BAM and dataset input are classified
// by the read types of their read groups (segmented consensus reads switch on per-read mode); the
// barcode file is read with ParseBarcodes. Before anything is written, every file the run names
// up front is compared with the inputs and with each other (OutputGuard).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <dorvan/dataset/DataSet.h>

#include "align/Barcode.h"
#include "output/OutputGuard.h"
#include "settings/PlexoSettings.h"
#include "input/FileTypes.h"

namespace Veltra::Plexo {

struct PositionalArgs {
    // The first argument, or the file a datastore input names.
    std::filesystem::path inputPath;
    InputFileType inputFileType = InputFileType::SUBREADS;
    std::vector<Barcode> barcodes;
    std::vector<bool> barcodeMask;
    std::vector<bool> fivePrime;
    std::filesystem::path barcodeFile;
    // BarcodeSet, or ReferenceSet for FASTA.
    BAM::DataSet::TypeEnum barcodeSetType = BAM::DataSet::TypeEnum::DataSet;
    std::filesystem::path outputPath;
    // Empty when not given.
    std::filesystem::path summaryPath;
    std::filesystem::path unbarcodedJsonPath;
    // Holds the inputs and the claimed fixed outputs; per-pair files are claimed when opened.
    OutputGuard outputGuard;
};

// Fills 'result' (passed empty) and writes PerRead, SharedPrefixLength and
// VariableBarcodeRegionLength of 'settings'. Returns false when the input has nothing to read (no
// BAM file, or no fail-reads resource with --fail-reads-only). Arguments beyond the fifth are
// ignored. Raises the alarms of the argument checks (CommandLineArgsError, FileNotFoundError,
// FileFormatError, "JsonError") and passes the errors of the readers and of ParseBarcodes on.
bool ParsePositionalArgs(const std::vector<std::filesystem::path>& arguments,
                         PlexoSettings& settings, PositionalArgs& result);

// The one file a JSON datastore names ({"files": [{"path": "..."}]}), read up to its first
// complete JSON value. Throws a "JsonError" alarm "JSON Datastore: ..." for a datastore without
// exactly one entry with a "path", and the JSON library's errors for bad syntax or a "path" that
// is not a string.
std::filesystem::path ReadDatastoreInput(const std::filesystem::path& datastore);

}  // namespace Veltra::Plexo
