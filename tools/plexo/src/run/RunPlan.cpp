/*
 * Builds the RunPlan a pass runs from. MakeRunPlan takes the positional arguments and merges the
 * file names given by flag with those given by position. It parses the output name, refuses input
 * and output types that cannot go together and applies the default names. For BAM input it lists
 * the files to read and counts the ZMWs. It then protects every file read and claims every fixed
 * output, and hashes the barcode file. GuardOutputs runs only after the names and the output are
 * final, since it claims paths derived from them.
 */
#include "run/RunPlan.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

#include <dorvan/utility/MD5.h>
#include <marnel/logging/Logging.h>
#include <marnel/utility/StringUtils.h>

#include "alarms/Alarms.h"
#include "input/ZmwCount.h"
#include "settings/PlexoSettings.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using Utility::AlarmType;

// The barcode file's bytes, hashed for the read groups; unreadable bytes stay zero.
std::string BarcodeFileHash(const fs::path& barcodeFile) {
    // Opened at the end, so tellg gives the size.
    std::ifstream in{barcodeFile, std::ios::binary | std::ios::ate};
    // A file that cannot be opened gives size 0; the read on the failed stream then fails, so it
    // warns and hashes no bytes.
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    // A negative tellg result is clamped to an empty buffer.
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(size, 0)), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        MARNEL_LOG_WARN << "Could not read barcodes for hashing";
    }
    return BAM::MD5Hash(bytes);
}

// The summary and unbarcoded JSON names of the fourth and fifth positional arguments.
void TakePositionalFileNames(const PositionalArgs& args, RunFileNames& files) {
    // Each of the two names may come from the flag or from the position, never from both; both at
    // once is a command-line error.
    if (!args.summaryPath.empty()) {
        if (!files.summary.empty()) {
            throw internal::CommandLineArgsError(
                "Cannot specify summary file name via arg and --summary-file-name!", "SubRunner");
        }
        files.summary = args.summaryPath;
    }
    if (!args.unbarcodedJsonPath.empty()) {
        if (!files.unbarcodedJson.empty()) {
            throw internal::CommandLineArgsError(
                "Cannot specify removed file name via arg and --removed-file-name!", "SubRunner");
        }
        files.unbarcodedJson = args.unbarcodedJsonPath;
    }
    // The extension check applies to the name whichever way it was given; with no name at all
    // nothing is checked.
    if (!files.unbarcodedJson.empty() && files.unbarcodedJson.extension() != ".json") {
        throw internal::CommandLineArgsError(
            "File type of --removed-file-name must be a json file!", "SubRunner");
    }
}

// Only the listed pairs are refused; any other pair passes, for example CCS input with FASTQ
// output.
void RefuseCombination(const InputFileType input, const OutputFileType output) {
    const bool fasta = output == OutputFileType::FASTA || output == OutputFileType::FASTA_GZ;
    const bool fastq = output == OutputFileType::FASTQ || output == OutputFileType::FASTQ_GZ;
    const char* message = nullptr;
    if (input == InputFileType::SUBREADS && fasta) {
        message = "Unsupported combination of subreads BAM input and FASTA output.";
    } else if (input == InputFileType::SUBREADS && fastq) {
        message = "Unsupported combination of subreads BAM input and FASTQ output.";
    } else if (input == InputFileType::FASTA && output == OutputFileType::BAM) {
        message = "Unsupported combination of FASTA input and BAM output.";
    } else if (input == InputFileType::FASTA && fastq) {
        message = "Unsupported combination of FASTA input and FASTQ output.";
    } else if (input == InputFileType::FASTQ && output == OutputFileType::BAM) {
        message = "Unsupported combination of FASTQ input and BAM output.";
    }
    if (message != nullptr) {
        throw internal::Alarm(AlarmType::FileFormatError, message, "Process");
    }
}

// The BAM files a pass reads: the input's, or with --fail-reads-only its one fail-read file
// when that exists. A listed fail-read file that is missing reads nothing instead of the whole
// dataset.
std::vector<fs::path> InputBamFiles(const PlexoSettings& settings, const PositionalArgs& args) {
    const InputDataSet& input = args.inputDataSet;
    std::vector<fs::path> files;
    // With FailReadsOnly, listed files that do not exist are dropped without a message, and an
    // error while checking counts as missing.
    if (settings.FailReadsOnly) {
        for (const std::string& file : input.failReadBamFiles) {
            std::error_code ignored;
            if (fs::exists(file, ignored)) {
                files.emplace_back(file);
            }
        }
    } else {
        files.assign(input.bamFiles.begin(), input.bamFiles.end());
    }
    // An empty list throws in both modes: a dataset with no BAM files, or no fail-read file on
    // disk.
    if (files.empty()) {
        throw NoBamFilesAvailable(args.inputPath);
    }
    return files;
}

// Protects every file the run reads, then claims every output named up front.
OutputGuard GuardOutputs(const PlexoSettings& settings, const RunPlan& plan) {
    const PositionalArgs& args = plan.args;
    OutputGuard guard;
    for (const ReadFile& file : FilesRead(args)) {
        // Barcode files are protected apart from other inputs.
        if (file.barcodes) {
            guard.ProtectBarcodeFile(file.path);
        } else {
            guard.ProtectInput(file.path);
        }
    }
    if (!settings.BiosampleCsv.empty()) {
        guard.ProtectInput(settings.BiosampleCsv);
    }
    // Outputs are claimed only after every read file is protected.
    for (const fs::path& path :
         FixedOutputs(settings, plan.files, plan.output, args.inputFileType)) {
        guard.Claim(path);
    }
    return guard;
}

}  // namespace

std::vector<ReadFile> FilesRead(const PositionalArgs& args) {
    std::vector<ReadFile> files;
    const auto add = [&files](const fs::path& path, const bool barcodes) {
        // Empty paths are skipped, so an absent datastore or barcode file adds nothing.
        if (!path.empty()) {
            files.push_back(ReadFile{path, barcodes});
        }
    };
    add(args.datastore, false);
    add(args.inputPath, false);
    for (const std::string& file : args.inputDataSet.listedFiles) {
        add(file, false);
    }
    add(args.barcodeFile, true);
    for (const std::string& file : args.barcodeDataSet.listedFiles) {
        add(file, true);
    }
    return files;
}

Utility::AlarmException NoBamFilesAvailable(const fs::path& input,
                                            const internal::AlarmSite& site) {
    return internal::Alarm(AlarmType::FileFormatError,
                           "No BAM files available for: " + Utility::QuotedPath(input.string()),
                           site);
}

RunPlan MakeRunPlan(const PlexoSettings& settings, PositionalArgs args) {
    RunPlan plan;
    plan.args = std::move(args);
    const PositionalArgs& checked = plan.args;
    plan.facts = InputFacts{checked.segmentedReads, checked.sharedPrefixLength,
                            checked.variableBarcodeRegionLength};

    plan.files = GivenFileNames(settings);
    TakePositionalFileNames(checked, plan.files);
    // ParseOutputName must come before RefuseCombination and ApplyDefaultFileNames, which need its
    // type and prefix.
    plan.output = ParseOutputName(checked.outputPath.string());
    RefuseCombination(checked.inputFileType, plan.output.type);
    ApplyDefaultFileNames(plan.files, settings, plan.output.prefix);

    // Only SUBREADS and CCS input lists BAM files and counts ZMWs; for FASTA and FASTQ, bamFiles
    // stays empty.
    const bool bamInput = checked.inputFileType == InputFileType::SUBREADS ||
                          checked.inputFileType == InputFileType::CCS;
    if (bamInput) {
        plan.bamFiles = InputBamFiles(settings, checked);
    }
    plan.guard = GuardOutputs(settings, plan);
    // The ZMW count is taken only when the input has a dataset.
    if (bamInput && checked.inputDataSet.dataset) {
        plan.inputZmws = NumZmws(*checked.inputDataSet.dataset);
    }
    // Hashed for every input type.
    plan.barcodeHash = BarcodeFileHash(checked.barcodeFile);
    return plan;
}

}  // namespace Veltra::Plexo
