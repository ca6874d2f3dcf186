// Output naming: every file a run writes is named from one output prefix P (the output argument
// without its recognised suffix), the barcode pair of the reads it holds and a few options.
//
//     const OutputName out = ParseOutputName("run1.fastq.gz");   // P "run1", S ".fastq.gz"
//     RunFileNames names = GivenFileNames(settings);           // what the user named
//     ApplyDefaultFileNames(names, settings, out.prefix);      // run1.plexo.summary, ...
//     OutputNamingContext naming{settings, out.prefix, names.bam, barcodes};
//     MakeOutputPath(naming, 0, 1, true);                      // "run1.0--1"
//
// The run's file names are settled on the main thread before any pass starts and only read
// afterwards. The naming context belongs to the writer thread alone, so its maps and counters
// take no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "align/Barcode.h"
#include "input/FileTypes.h"
#include "settings/PlexoSettings.h"

namespace Veltra::Plexo {

struct OutputName {
    // P: the argument without the removed suffix; relative stays relative.
    std::string prefix;
    // S: the recognised suffix as written, letter case kept (".FQ"); the whole ".xml" name or
    // ".xml" alone for a dataset XML output.
    std::string suffix;
    OutputFileType type = OutputFileType::BAM;
};

// The prefix, suffix and output kind of an output argument (suffixes compared ignoring case).
// Throws a FileFormatError alarm "Unknown file extension for output file: <argument>".
OutputName ParseOutputName(const std::string& argument);

// The names of a run's side files: as the user gave them (options, or the fourth and fifth
// positional arguments), then completed by ApplyDefaultFileNames.
struct RunFileNames {
    std::filesystem::path summary;         // --summary-file-name
    std::filesystem::path unbarcodedJson;  // --unbarcoded-file-json
    std::filesystem::path unbarcodedBam;   // --unbarcoded-file-bam
    std::filesystem::path unbarcodedXml;   // --unbarcoded-file-xml, without its type suffix
    std::filesystem::path guessTxt;        // --guess-file-txt
    std::filesystem::path guessJson;       // --guess-file-json
    std::filesystem::path counts;          // --counts-file-name
    std::filesystem::path report;          // --report-file-name
    std::filesystem::path preview;         // --preview-json-file-name
    std::string bam;                       // --bam: the unsplit BAM output
};

// The names the settings hold.
RunFileNames GivenFileNames(const PlexoSettings& settings);

// Fills the empty names with their defaults from the prefix, or, under the on-instrument layout
// (--instrument-files-layout with --movie-name and --quality), sets them all to the on-instrument
// names whatever the user gave.
void ApplyDefaultFileNames(RunFileNames& names, const PlexoSettings& settings,
                           const std::string& prefix);

// True when the on-instrument names apply.
bool InstrumentLayout(const PlexoSettings& settings);

// "<first>--<second>", each a barcode name when 'named', else an index. Throws std::out_of_range
// for an index outside the list when named.
std::string BarcodePairName(const std::vector<Barcode>& barcodes, int32_t first, int32_t second,
                            bool named);
// As BarcodePairName, but one element alone when the indices are equal.
std::string BarcodePairNameCollapsed(const std::vector<Barcode>& barcodes, int32_t first,
                                     int32_t second, bool named);

using PairKey = std::pair<uint16_t, uint16_t>;

struct OutputNamingContext {
    OutputNamingContext(const PlexoSettings& settings, std::filesystem::path prefix,
                        std::string bamName, std::vector<Barcode> barcodes);

    const PlexoSettings& settings;
    const std::filesystem::path prefix;
    // The unsplit BAM name (--bam), whose stem names pair files.
    const std::string bamName;
    // Evaluated once: whether pairs are spread over group directories.
    const bool groupDirectories;
    // The directory of each pair met so far ("" when it needs none) and its label for the
    // dataset documents (a group directory's final name or the pair name).
    std::map<PairKey, std::string> pairDirectories;
    std::map<PairKey, std::string> pairDirectoryLabels;
    int32_t pairsInGroup = 0;
    int32_t groupNumber = 0;
    const std::vector<Barcode> barcodes;
    // The directories MakeOutputPath created, in the order made: a run that fails removes those
    // left empty (RemoveEmptyDirectories), so that running it again finds none in its way.
    std::vector<std::filesystem::path> createdDirectories;
};

// The path of the pair's files without their type suffix. A pair keeps the directory it got
// first; group directories (--files-per-directory) and per-pair directories (--split-subdirs) are
// created here. Throws a "PathError" alarm when a group directory cannot be created (also when
// it exists) or a per-pair directory cannot be created (an existing one is only warned about).
std::filesystem::path MakeOutputPath(OutputNamingContext& context, int32_t first, int32_t second,
                                     bool fromBamName);

// Per-pair files.
std::filesystem::path PairBamPath(OutputNamingContext& context, int32_t first, int32_t second);
std::filesystem::path PairFastxPath(OutputNamingContext& context, int32_t first, int32_t second,
                                    const std::string& suffix);
std::filesystem::path PairFastqBesideBamPath(OutputNamingContext& context, int32_t first,
                                             int32_t second);
// Without the dataset writer's type suffix.
std::filesystem::path PairDocumentBase(OutputNamingContext& context, int32_t first, int32_t second);
// The pair's child dataset document: PairDocumentBase and the type suffix of the input's kind.
std::filesystem::path PairDocumentPath(OutputNamingContext& context, int32_t first, int32_t second,
                                       InputFileType inputType);

// Run files (after ApplyDefaultFileNames).
std::filesystem::path FastqBesideBamPath(const std::string& bamName);
std::filesystem::path ClipsPath(const std::string& prefix);
std::filesystem::path DatastorePath(const PlexoSettings& settings, const std::string& prefix);
std::filesystem::path UnbarcodedFastxPath(const std::string& prefix, const std::string& suffix);
// Where the parent (or unsplit) dataset document is written, without its type suffix.
std::filesystem::path DocumentBase(const PlexoSettings& settings, const std::string& prefix);
// "subreadset" or "consensusreadset"; empty for FASTA/FASTQ input, which gets no documents.
std::string DatasetFileWord(InputFileType inputType);
// The dataset document of an unsplit BAM output, or the parent document of a split one:
// DocumentBase with the type suffix. Empty for FASTA/FASTQ input.
std::filesystem::path DocumentPath(const PlexoSettings& settings, const std::string& prefix,
                                   InputFileType inputType);
// The unbarcoded BAM's dataset document (--unbarcoded-file-xml with the type suffix). Empty for
// FASTA/FASTQ input.
std::filesystem::path UnbarcodedDocumentPath(const RunFileNames& names, InputFileType inputType);

// Every file a run names before it reads a record, in a fixed order: the reads (BAM with its
// index, FASTQ companion, FASTA/FASTQ), the dataset documents and datastore, the unbarcoded
// outputs, the reports, the guess files, the clips and the preview. Names are as the settings
// are as ApplyDefaultFileNames left them. Files named per pair are not listed.
std::vector<std::filesystem::path> FixedOutputs(const PlexoSettings& settings,
                                                const RunFileNames& names, const OutputName& output,
                                                InputFileType inputType);

// Creates the directories the on-instrument names need (statistics, vx_formats and
// <quality>_reads) when that layout applies, and returns those that did not exist before. Throws
// a "PathError" alarm naming the directory that cannot be created.
std::vector<std::filesystem::path> CreateInstrumentDirectories(const PlexoSettings& settings);

// Removes each of these directories that is empty, the last made first; others stay. Never
// throws.
void RemoveEmptyDirectories(const std::vector<std::filesystem::path>& directories) noexcept;

}  // namespace Veltra::Plexo
