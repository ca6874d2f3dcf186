// RunPlan: everything a run settles before it reads a record, made once on the main thread right
// after the positional arguments are checked and only read afterwards (every pass gets it as a
// constant):
//
//   - the input, opened once: its kind, its dataset and the BAM files a pass reads (the one
//     fail-read file with --fail-reads-only), the number of its ZMWs for progress;
//   - the barcodes, their file and its hash, and what the barcodes revealed;
//   - every output name: the output prefix and kind, the side files with the positional
//     summary and unbarcoded JSON names, the user's names and the defaults applied;
//   - the guard that holds every file the run reads and every output named up front, against
//     which the writer thread claims the files named per pair.
//
//     PositionalArgs args;
//     if (ParsePositionalArgs(results.PositionalArguments(), settings, args)) {
//         const RunPlan plan = MakeRunPlan(settings, std::move(args));
//         Process(settings, plan, ...);
//     }
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "alarms/Alarms.h"
#include "input/PositionalArgs.h"
#include "output/OutputGuard.h"
#include "output/OutputNaming.h"
#include "score/DemuxParameters.h"

namespace Veltra::Plexo {

struct PlexoSettings;

struct RunPlan {
    PositionalArgs args;
    // Segmented reads, the barcodes' shared prefix and length variation.
    InputFacts facts;
    // The hexadecimal MD5 digest of the barcode file's bytes.
    std::string barcodeHash;
    // The BAM files a pass reads, in the dataset's order; empty for FASTA/FASTQ input.
    std::vector<std::filesystem::path> bamFiles;
    // The ZMWs of the input, -1 when unknown.
    int32_t inputZmws = -1;
    // The output argument's prefix, suffix and kind.
    OutputName output;
    // The run's side files, defaults applied.
    RunFileNames files;
    // The files the run reads and the outputs named before any record is read.
    OutputGuard guard;
};

// A file the run reads, and whether it is the barcode file (or one it lists) or an input.
struct ReadFile {
    std::filesystem::path path;
    bool barcodes = false;
};

// Every file a run of these arguments reads: the datastore, the input and every file its dataset
// lists (resources, their indices, the index beside each BAM file), the barcode file and every
// file its dataset lists. Empty paths are left out.
std::vector<ReadFile> FilesRead(const PositionalArgs& args);

// Settles the plan from the checked arguments. Raises, in this order, the CommandLineArgsError
// alarms of a summary or unbarcoded JSON name given twice or not ending in ".json"; the
// FileFormatError alarms of an unknown output suffix and of an input/output combination the run
// cannot write; "No BAM files available for: <input>" when the input (or its fail-read
// resource) names no existing BAM file; and the guard's alarm when an output would overwrite an
// input or another output.
RunPlan MakeRunPlan(const PlexoSettings& settings, PositionalArgs args);

// The alarm of an input that names no BAM file to read: "No BAM files available for: " and the
// input path in double quotes (FileFormatError).
Utility::AlarmException NoBamFilesAvailable(const std::filesystem::path& input,
                                            const internal::AlarmSite& site = {"Process"});

}  // namespace Veltra::Plexo
