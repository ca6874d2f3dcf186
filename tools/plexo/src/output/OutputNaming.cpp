/*
 * Decides every file name a run writes. ParseOutputName splits the output argument into prefix,
 * suffix and kind. ApplyDefaultFileNames fills the run-wide names, either in the instrument layout
 * (statistics/, vx_formats/ and <Quality>_reads/ around the movie-and-quality stem) or after the
 * prefix. MakeOutputPath and the Pair* functions build per-pair names through a shared
 * OutputNamingContext, creating group or per-pair directories as a side effect; the first call for
 * a pair fixes its directory, and later calls reuse it. FixedOutputs lists the run-wide outputs to
 * claim, and CreateInstrumentDirectories and RemoveEmptyDirectories make and undo the layout's
 * directories.
 */
#include "output/OutputNaming.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <marnel/logging/Logging.h>
#include <marnel/utility/StringUtils.h>
#include <boost/algorithm/string/predicate.hpp>

#include "alarms/Alarms.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;

struct SuffixRule {
    std::string_view suffix;
    OutputFileType type;
};

// In byte order of the suffixes: the first one the argument ends with decides.
constexpr SuffixRule kSuffixes[] = {
    {".bam", OutputFileType::BAM},           {".fa", OutputFileType::FASTA},
    {".fa.gz", OutputFileType::FASTA_GZ},    {".fasta", OutputFileType::FASTA},
    {".fasta.gz", OutputFileType::FASTA_GZ}, {".fastq", OutputFileType::FASTQ},
    {".fastq.gz", OutputFileType::FASTQ_GZ}, {".fq", OutputFileType::FASTQ},
    {".fq.gz", OutputFileType::FASTQ_GZ},    {".json", OutputFileType::BAM},
    {".xml", OutputFileType::BAM},
};

// Example: MovieName "m1" with Quality "hifi" gives "m1.hifi_reads".
std::string InstrumentStem(const PlexoSettings& settings) {
    return settings.MovieName + "." + settings.Quality + "_reads";
}

bool MovieAndQuality(const PlexoSettings& settings) {
    return !settings.MovieName.empty() && !settings.Quality.empty();
}

// The name with ".bam" removed when that is exactly its extension.
std::string WithoutBamExtension(const std::string& name) {
    const fs::path path{name};
    // The comparison is case-sensitive: "a.bam" gives "a", while "a.BAM" stays as it is.
    return path.extension() == ".bam" ? fs::path{path}.replace_extension().string() : name;
}

void CreateInstrumentDirectory(const fs::path& directory, std::vector<fs::path>& created) {
    std::error_code error;
    // A directory is recorded as created only if it did not exist before, so
    // RemoveEmptyDirectories never removes one that was already there.
    if (!fs::exists(directory, error)) {
        created.push_back(directory);
    }
    // An existing directory is no error here, so only a real failure throws.
    fs::create_directories(directory, error);
    if (error) {
        throw internal::PathError("Cannot create output directory " +
                                      Utility::QuotedPath(directory.string()) + ": " +
                                      error.message(),
                                  "CreateInstrumentDirectories");
    }
}

// A pair's or group's directory that cannot be made: the system's reason, then the directory.
Utility::AlarmException DirectoryRefused(const int error, const std::string& directory,
                                         const internal::AlarmSite& site = {"MakeOutputPath"}) {
    // Example message: "<reason>: could not create output directory "<dir>"".
    return internal::PathError(std::string{std::strerror(error)} +
                                   ": could not create output directory " +
                                   Utility::QuotedPath(directory),
                               site);
}

}  // namespace

// Suffixes match without regard to case, and the suffix is returned as the argument spelled it.
// Example: "Out.FQ.GZ" matches ".fq.gz", giving prefix "Out" and suffix ".FQ.GZ".
OutputName ParseOutputName(const std::string& argument) {
    for (const SuffixRule& rule : kSuffixes) {
        if (!boost::algorithm::iends_with(argument, rule.suffix)) {
            continue;
        }
        std::size_t removed = rule.suffix.size();
        // For ".xml", only a dataset ending is cut: "out.subreadset.xml" gives prefix "out" and
        // suffix ".subreadset.xml". Any other "x.xml" keeps the whole argument as prefix, with an
        // empty suffix and kind BAM.
        if (rule.suffix == ".xml") {
            removed = 0;
            for (const std::string_view name : {".consensusreadset.xml", ".subreadset.xml"}) {
                if (boost::algorithm::iends_with(argument, name)) {
                    removed = name.size();
                }
            }
        }
        const std::size_t cut = argument.size() - removed;
        return OutputName{argument.substr(0, cut), argument.substr(cut), rule.type};
    }
    // Reached only when no listed ending matches.
    throw internal::Alarm(Utility::AlarmType::FileFormatError,
                          "Unknown file extension for output file: " + argument, "ParseOutputName");
}

// The flag alone is not enough: the stem needs both a movie name and a quality.
bool InstrumentLayout(const PlexoSettings& settings) {
    return settings.InstrumentFilesLayout && MovieAndQuality(settings);
}

RunFileNames GivenFileNames(const PlexoSettings& settings) {
    RunFileNames names;
    names.summary = settings.SummaryFileName;
    names.unbarcodedJson = settings.UnbarcodedFileJson;
    names.unbarcodedBam = settings.UnbarcodedFileBam;
    names.unbarcodedXml = settings.UnbarcodedFileXml;
    names.guessTxt = settings.GuessFileTxt;
    names.guessJson = settings.GuessFileJson;
    names.counts = settings.CountsFileName;
    names.report = settings.ReportFileName;
    names.preview = settings.PreviewJsonFileName;
    names.bam = settings.BamName;
    return names;
}

// The instrument layout overwrites even the names the user gave, and it leaves preview unset.
// Otherwise only empty names are filled after the prefix; guessJson and preview stay as given,
// possibly empty. unbarcodedXml is a base name, to which a dataset word and ".xml" are appended
// later.
void ApplyDefaultFileNames(RunFileNames& names, const PlexoSettings& settings,
                           const std::string& prefix) {
    if (InstrumentLayout(settings)) {
        const std::string stem = InstrumentStem(settings);
        names.summary = "statistics/" + stem + ".plexo_summary.txt";
        names.unbarcodedJson = "statistics/" + stem + ".unassigned.json";
        names.unbarcodedBam = settings.Quality + "_reads/" + stem + ".unassigned.bam";
        names.unbarcodedXml = "vx_formats/" + stem + ".unassigned";
        names.guessTxt = "statistics/" + stem + ".plexo_guess.txt";
        names.guessJson = "statistics/" + stem + ".plexo_guess.json";
        names.counts = "statistics/" + stem + ".plexo_counts.txt";
        names.report = "statistics/" + stem + ".plexo_report.txt";
        names.bam = prefix + ".bam";
        return;
    }
    const auto fill = [&prefix](auto& name, const char* ending) {
        if (name.empty()) {
            name = prefix + ending;
        }
    };
    fill(names.summary, ".plexo.summary");
    fill(names.unbarcodedJson, ".unbarcoded.json");
    fill(names.unbarcodedBam, ".unbarcoded.bam");
    fill(names.unbarcodedXml, ".unbarcoded");
    fill(names.guessTxt, ".plexo.guess");
    fill(names.counts, ".plexo.counts");
    fill(names.report, ".plexo.report");
    fill(names.bam, ".bam");
}

// Named pairs throw std::out_of_range for an index outside 'barcodes'; numeric ones look nothing
// up. Example: 3 and 7 give "3--7".
std::string BarcodePairName(const std::vector<Barcode>& barcodes, const int32_t first,
                            const int32_t second, const bool named) {
    if (named) {
        return barcodes.at(static_cast<std::size_t>(first)).Name + "--" +
               barcodes.at(static_cast<std::size_t>(second)).Name;
    }
    return std::to_string(first) + "--" + std::to_string(second);
}

// A symmetric pair collapses to one part: 5 and 5 give "5" or that barcode's name.
std::string BarcodePairNameCollapsed(const std::vector<Barcode>& barcodes, const int32_t first,
                                     const int32_t second, const bool named) {
    if (first != second) {
        return BarcodePairName(barcodes, first, second, named);
    }
    return named ? barcodes.at(static_cast<std::size_t>(first)).Name : std::to_string(first);
}

OutputNamingContext::OutputNamingContext(const PlexoSettings& settingsIn, fs::path prefixIn,
                                         std::string bamNameIn, std::vector<Barcode> barcodesIn)
    : settings{settingsIn},
      prefix{std::move(prefixIn)},
      bamName{std::move(bamNameIn)},
      groupDirectories{settingsIn.FilesPerDirectory > 0},
      barcodes{std::move(barcodesIn)} {}

// The context is changed: the first call for a pair may create its directory and records it in
// pairDirectories, and later calls for the same pair reuse it.
fs::path MakeOutputPath(OutputNamingContext& context, const int32_t first, const int32_t second,
                        const bool fromBamName) {
    const PlexoSettings& settings = context.settings;
    const PairKey key{static_cast<uint16_t>(first), static_cast<uint16_t>(second)};
    const std::string pairName =
        BarcodePairName(context.barcodes, first, second, settings.SplitBamNamed);

    // BAM-based names take the BAM name's file part without ".bam"; the others take the prefix's
    // file part.
    const std::string base =
        fromBamName ? fs::path{WithoutBamExtension(context.bamName)}.filename().string()
                    : context.prefix.filename().string();

    // Each new pair fills the current group until FilesPerDirectory pairs are in it. Example with
    // FilesPerDirectory 2: the third new pair raises groupNumber and starts the next
    // "<prefix>-group-<n>" directory.
    if (context.groupDirectories && !context.pairDirectories.contains(key)) {
        if (context.pairsInGroup >= settings.FilesPerDirectory) {
            ++context.groupNumber;
            context.pairsInGroup = 0;
        }
        const std::string group = "-group-" + std::to_string(context.groupNumber);
        const std::string directory = context.prefix.string() + group;
        context.pairDirectories[key] = directory;
        context.pairDirectoryLabels[key] = base + group;
        // A group directory that exists already is refused: another run's files are there.
        if (context.pairsInGroup == 0) {
            // mkdir fails with EEXIST on an existing directory, so a group directory is never
            // shared with earlier files.
            if (::mkdir(directory.c_str(), 0755) != 0) {
                const int error = errno;
                throw DirectoryRefused(error, directory);
            }
            context.createdDirectories.emplace_back(directory);
        }
        ++context.pairsInGroup;
    }

    // This runs only for a pair without a directory yet, so with group directories on, the group
    // directory wins.
    if (settings.SplitSubdirs && !context.pairDirectories.contains(key)) {
        const fs::path parent = context.prefix.parent_path();
        const std::string directory = (parent.empty() ? "" : parent.string() + "/") + pairName;
        context.pairDirectories[key] = directory;
        context.pairDirectoryLabels[key] = pairName;
        MARNEL_LOG_DEBUG << "Creating: " << directory;
        // Unlike group directories, an existing pair directory is accepted with a warning and is
        // not recorded, so it is never removed on cleanup.
        if (::mkdir(directory.c_str(), 0755) == 0) {
            context.createdDirectories.emplace_back(directory);
        } else {
            const int error = errno;
            std::error_code ignored;
            if (error == EEXIST && fs::is_directory(directory, ignored)) {
                MARNEL_LOG_WARN << "Output directory already exists: " << directory;
            } else {
                throw DirectoryRefused(error, directory);
            }
        }
    }

    // With neither option set, operator[] inserts an empty string here, meaning no directory.
    const std::string& directory = context.pairDirectories[key];

    // With a movie and a quality set, the name is just the stem plus the collapsed pair name,
    // whatever directory was made above.
    if (MovieAndQuality(settings)) {
        return InstrumentStem(settings) + "." +
               BarcodePairNameCollapsed(context.barcodes, first, second, settings.SplitBamNamed);
    }
    fs::path result = directory.empty() ? context.prefix : fs::path{directory} / base;
    // Example with prefix "out/run" and pair "0--1": subdirectories give "out/0--1/run", or
    // "out/0--1/run.0--1" with the infix kept. Without subdirectories the result is
    // "out/run.0--1".
    if (settings.SplitSubdirs && settings.OmitBarcodeInfix) {
        return result;
    }
    return result.string() + "." + pairName;
}

fs::path PairBamPath(OutputNamingContext& context, const int32_t first, const int32_t second) {
    const std::string name = MakeOutputPath(context, first, second, true).string() + ".bam";
    const PlexoSettings& settings = context.settings;
    // This needs only the layout flag and a quality, not a movie name.
    if (settings.InstrumentFilesLayout && !settings.Quality.empty()) {
        return fs::path{settings.Quality + "_reads"} / name;
    }
    return name;
}

fs::path PairFastxPath(OutputNamingContext& context, const int32_t first, const int32_t second,
                       const std::string& suffix) {
    return MakeOutputPath(context, first, second, true).string() + suffix;
}

fs::path PairFastqBesideBamPath(OutputNamingContext& context, const int32_t first,
                                const int32_t second) {
    return MakeOutputPath(context, first, second, true).string() + ".fastq.gz";
}

fs::path PairDocumentBase(OutputNamingContext& context, const int32_t first, const int32_t second) {
    fs::path base = MakeOutputPath(context, first, second, false);
    // Unlike DocumentBase, only the layout flag is checked here.
    if (context.settings.InstrumentFilesLayout) {
        return fs::path{"vx_formats"} / base;
    }
    return base;
}

fs::path PairDocumentPath(OutputNamingContext& context, const int32_t first, const int32_t second,
                          const InputFileType inputType) {
    return PairDocumentBase(context, first, second).string() + "." + DatasetFileWord(inputType) +
           ".xml";
}

// The last three characters are taken to be "bam": "out.bam" gives "out.fastq.gz". Names shorter
// than three characters are kept whole.
fs::path FastqBesideBamPath(const std::string& bam) {
    return (bam.size() < 3 ? bam : bam.substr(0, bam.size() - 3)) + "fastq.gz";
}

fs::path ClipsPath(const std::string& prefix) {
    return prefix + ".plexo.clips";
}

fs::path DatastorePath(const PlexoSettings& settings, const std::string& prefix) {
    if (MovieAndQuality(settings)) {
        return "vx_formats/" + InstrumentStem(settings) + ".json";
    }
    return prefix + ".json";
}

fs::path UnbarcodedFastxPath(const std::string& prefix, const std::string& suffix) {
    return prefix + ".unbarcoded" + suffix;
}

fs::path DocumentBase(const PlexoSettings& settings, const std::string& prefix) {
    if (InstrumentLayout(settings)) {
        return fs::path{"vx_formats"} / InstrumentStem(settings);
    }
    return prefix;
}

// FASTA and FASTQ inputs have no dataset word; the empty result makes the document path functions
// return empty paths.
std::string DatasetFileWord(const InputFileType inputType) {
    switch (inputType) {
        case InputFileType::SUBREADS:
            return "subreadset";
        case InputFileType::CCS:
            return "consensusreadset";
        case InputFileType::FASTA:
        case InputFileType::FASTQ:
            break;
    }
    return {};
}

fs::path DocumentPath(const PlexoSettings& settings, const std::string& prefix,
                      const InputFileType inputType) {
    const std::string word = DatasetFileWord(inputType);
    if (word.empty()) {
        return {};
    }
    return DocumentBase(settings, prefix).string() + "." + word + ".xml";
}

fs::path UnbarcodedDocumentPath(const RunFileNames& names, const InputFileType inputType) {
    const std::string word = DatasetFileWord(inputType);
    if (word.empty()) {
        return {};
    }
    return names.unbarcodedXml.string() + "." + word + ".xml";
}

// Empty paths are skipped, so names left unset are never claimed. Per-pair split outputs are not
// part of this list.
std::vector<fs::path> FixedOutputs(const PlexoSettings& settings, const RunFileNames& names,
                                   const OutputName& output, const InputFileType inputType) {
    std::vector<fs::path> outputs;
    const auto add = [&outputs](const fs::path& path) {
        if (!path.empty()) {
            outputs.push_back(path);
        }
    };
    const std::string word = DatasetFileWord(inputType);
    const bool bamOutput = output.type == OutputFileType::BAM;

    if (bamOutput) {
        // A single merged BAM and its .vxi index exist only when BAM output is on and not split
        // per pair.
        if (!settings.NoBam && !settings.SplitBam) {
            add(names.bam);
            add(names.bam + ".vxi");
            if (settings.Fastq) {
                add(FastqBesideBamPath(names.bam));
            }
        }
        // Documents and datastores describe the reads written: none without them.
        if (!settings.NoBam && !word.empty()) {
            add(DocumentPath(settings, output.prefix, inputType));
            if (settings.SplitBam) {
                add(DatastorePath(settings, output.prefix));
            }
        }
        if (settings.DumpRemoved) {
            add(names.unbarcodedBam);
            add(names.unbarcodedBam.string() + ".vxi");
            if (!word.empty()) {
                add(UnbarcodedDocumentPath(names, inputType));
                add(names.unbarcodedJson);
            }
        }
    } else {
        // FASTA/FASTQ output writes one merged file under the argument's own prefix and suffix.
        if (!settings.SplitBam) {
            add(output.prefix + output.suffix);
        }
        if (settings.DumpRemoved) {
            add(UnbarcodedFastxPath(output.prefix, output.suffix));
        }
    }
    add(names.summary);
    if (!settings.NoReports) {
        add(names.counts);
        add(names.report);
    }
    if (settings.GuessEnabled) {
        add(names.guessTxt);
        add(names.guessJson);
    }
    if (settings.DumpClips) {
        add(ClipsPath(output.prefix));
    }
    add(names.preview);
    return outputs;
}

// Directories are made relative to the working directory; "statistics" is made only when a movie
// and a quality are both set. On failure, the directories this call made are removed before
// rethrowing.
std::vector<fs::path> CreateInstrumentDirectories(const PlexoSettings& settings) {
    std::vector<fs::path> created;
    if (!settings.InstrumentFilesLayout) {
        return created;
    }
    try {
        if (InstrumentLayout(settings)) {
            CreateInstrumentDirectory("statistics", created);
        }
        CreateInstrumentDirectory("vx_formats", created);
        if (!settings.Quality.empty()) {
            CreateInstrumentDirectory(settings.Quality + "_reads", created);
        }
    } catch (...) {
        RemoveEmptyDirectories(created);
        throw;
    }
    return created;
}

void RemoveEmptyDirectories(const std::vector<fs::path>& directories) noexcept {
    // Walking backwards removes directories in the reverse of their creation order. Failures are
    // ignored, which leaves non-empty or foreign directories in place.
    for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
        ::rmdir(it->c_str());  // fails, harmlessly, for a directory that is not empty
    }
}

}  // namespace Veltra::Plexo
