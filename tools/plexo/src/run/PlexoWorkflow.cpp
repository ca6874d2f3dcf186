#include "run/PlexoWorkflow.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include <dorvan/dataset/DataSet.h>
#include <dorvan/dataset/Resources.h>
#include <dorvan/header/ProgramInfo.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/io/BamFile.h>
#include <dorvan/io/IndexedBamWriter.h>
#include <dorvan/utility/MD5.h>
#include <marnel/logging/Logging.h>

#include "output/FastxWriters.h"
#include "output/OutputNaming.h"
#include "score/Summary.h"
#include "alarms/Alarms.h"
#include "score/DemuxContext.h"
#include "score/DemuxParameters.h"
#include "settings/PlexoSettings.h"
#include "settings/PlexoVersionInfo.h"
#include "pass/BatchResultWriter.h"
#include "pass/DemuxPass.h"
#include "input/ZmwGroupSource.h"
#include "alarms/Alarms.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using Utility::AlarmType;

constexpr const char* kFailReadMetaType = "Veltra.ConsensusReadFile.FailReadBamFile";

// The barcode file's bytes, hashed for the read groups; unreadable bytes stay zero.
std::string BarcodeFileHash(const fs::path& barcodeFile) {
    std::ifstream in{barcodeFile, std::ios::binary | std::ios::ate};
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(size, 0)), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        MARNEL_LOG_WARN << "Could not read barcodes for hashing";
    }
    return BAM::MD5Hash(bytes);
}

void RefuseCombination(InputFileType input, OutputFileType output) {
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

// Everything the writer thread writes into, made before the pass starts.
struct OutputSetup {
    BAM::BamHeader header;
    ReadGroupMap readGroups;
    PassOutputs outputs;
};

// A BAM output publishes the BAM file and its index.
RecordFile BamOutput(const fs::path& path, const BAM::BamHeader& header, int32_t threads) {
    return RecordFile{std::make_unique<BAM::IndexedBamWriter>(path, header, -1, threads, -1,
                                                              threads, threads, 65536),
                      {path, path.string() + ".vxi"}};
}

RecordFile FastxOutput(OutputFileType type, const fs::path& path) {
    return RecordFile{MakeFastxWriter(type, path.string()), {path}};
}

OutputSetup SetUpOutputs(const PlexoSettings& settings, const PositionalArgs& args,
                         const OutputName& output, const std::vector<fs::path>& bamFiles,
                         const std::vector<BarcodeIndexPair>& barcodePairs,
                         const BioSampleMap& biosamples, const std::string& barcodeHash) {
    OutputSetup setup;
    PassOutputs& outputs = setup.outputs;
    outputs.fastxOutput = output.type != OutputFileType::BAM;
    if (!settings.NoReports) {
        outputs.reportFile = settings.ReportFileName;
    }
    if (settings.DumpClips) {
        outputs.clipsFile = ClipsPath(output.prefix);
    }
    if (settings.NoBam) {
        return setup;
    }

    for (const fs::path& file : bamFiles) {
        MARNEL_LOG_DEBUG << "Using BAM file: " << internal::QuotedPath(file.string());
        const BAM::BamFile bam{file};
        if (&file == &bamFiles.front()) {
            setup.header = bam.Header().Clone();
        } else {
            setup.header.Merge(bam.Header());
        }
    }
    const PlexoVersionInfo version;
    BAM::ProgramRecordInfo program{"plexo"};
    program.SetName(version.Name)
        .SetCommandLine(settings.CommandLine)
        .SetVersion(version.Version + " (commit " + version.VersionTag + ")");
    setup.header.AddProgram(program);
    BAM::BamHeader unbarcodedHeader = setup.header.Clone();

    const std::vector<BAM::ReadGroupInfo> inputReadGroups = setup.header.ReadGroups();
    std::vector<BAM::ReadGroupInfo> outputReadGroups;
    for (const BarcodeIndexPair& pair :
         internal::OutputPairs(settings, args.barcodeMask, barcodePairs)) {
        const auto biosample = FindBioSample(biosamples, pair);
        for (const BAM::ReadGroupInfo& input : inputReadGroups) {
            BAM::ReadGroupInfo readGroup = MakeBarcodedReadGroup(
                input, args.barcodes, pair, ResolveSampleName(settings, biosample, input), settings,
                args.barcodeFile, barcodeHash);
            setup.readGroups[pair][input.BaseId()] = readGroup;
            outputReadGroups.push_back(std::move(readGroup));
        }
    }
    setup.header.SetReadGroups(outputReadGroups);

    if (outputs.fastxOutput) {
        outputs.main = FastxOutput(output.type, output.prefix + output.suffix);
        if (settings.DumpRemoved) {
            outputs.unbarcoded =
                FastxOutput(output.type, UnbarcodedFastxPath(output.prefix, output.suffix));
        }
        return setup;
    }
    outputs.main = BamOutput(settings.BamName, setup.header, settings.NumThreads);
    if (settings.Fastq) {
        const fs::path companion = FastqBesideBamPath(settings);
        outputs.fastqCompanion =
            RecordFile{std::make_unique<CustomBgzipFastqWriter>(companion.string()), {companion}};
    }
    if (settings.DumpRemoved) {
        std::vector<BAM::ReadGroupInfo> unassigned = unbarcodedHeader.ReadGroups();
        for (BAM::ReadGroupInfo& readGroup : unassigned) {
            readGroup.SetSample("UNASSIGNED");
        }
        unbarcodedHeader.SetReadGroups(unassigned);
        outputs.unbarcoded =
            BamOutput(settings.UnbarcodedFileBam, unbarcodedHeader, settings.NumThreads);
    }
    return setup;
}

}  // namespace

std::vector<fs::path> internal::InputBamFiles(const PlexoSettings& settings,
                                              const fs::path& input) {
    const BAM::DataSet dataset{input};
    std::vector<fs::path> files;
    if (settings.FailReadsOnly) {
        bool taken = false;
        for (const BAM::ExternalResource& resource : dataset.SupplementalResources()) {
            if (resource.MetaType() != kFailReadMetaType) {
                continue;
            }
            if (taken) {
                throw Alarm(AlarmType::FileFormatError,
                                    "Multiple FailReadBamFile resources found in dataset: " +
                                        QuotedPath(input.string()),
                                    "Process");
            }
            taken = true;
            const fs::path path = dataset.ResolvePath(resource.ResourceId());
            if (fs::exists(path)) {
                files.push_back(path);
            }
        }
    } else {
        files = dataset.BamFilenames();
    }
    // A listed fail-read file that is missing reads nothing instead of the whole dataset.
    if (files.empty()) {
        throw Alarm(AlarmType::FileFormatError,
                            "No BAM files available for: " + QuotedPath(input.string()), "Process");
    }
    return files;
}

std::vector<BarcodeIndexPair> internal::OutputPairs(
    const PlexoSettings& settings, const std::vector<bool>& barcodeMask,
    const std::vector<BarcodeIndexPair>& barcodePairs) {
    std::vector<int32_t> used;
    for (std::size_t i = 0; i < barcodeMask.size(); ++i) {
        if (barcodeMask[i]) {
            used.push_back(static_cast<int32_t>(i));
        }
    }
    const bool same = settings.KeepSymmetric;
    const bool different = settings.KeepDifferent;
    std::vector<BarcodeIndexPair> pairs;
    if (!different && (same || settings.SingleSide)) {
        for (const int32_t i : used) {
            pairs.emplace_back(i, i);
        }
        return pairs;
    }
    if (different && settings.GuessEnabled && !barcodePairs.empty()) {
        // Only listed different pairs are kept after an inference; same pairs with --same.
        std::set<BarcodeIndexPair> seen;
        for (const auto& [a, b] : barcodePairs) {
            const BarcodeIndexPair pair{std::min(a, b), std::max(a, b)};
            if ((a != b || same) && seen.insert(pair).second) {
                pairs.push_back(pair);
            }
        }
        if (same) {
            for (const int32_t i : used) {
                if (seen.insert({i, i}).second) {
                    pairs.emplace_back(i, i);
                }
            }
        }
        return pairs;
    }
    for (std::size_t x = 0; x < used.size(); ++x) {
        for (std::size_t y = x; y < used.size(); ++y) {
            if (x == y && different && !same) {
                continue;
            }
            pairs.emplace_back(used[x], used[y]);
        }
    }
    return pairs;
}

std::string Process(PlexoSettings& settings, const PositionalArgs& args,
                    const std::vector<BarcodeIndexPair>& barcodePairs,
                    const BioSampleMap& biosamples, int32_t inputZmws) {
    const DemuxContext context{DemuxParameters{settings, std::vector<bool>{args.barcodeMask},
                                               std::vector<bool>{args.fivePrime}},
                               args.barcodes};
    const std::string barcodeHash = BarcodeFileHash(args.barcodeFile);
    const OutputName output = ParseOutputName(args.outputPath.string());
    RefuseCombination(args.inputFileType, output.type);
    ApplyDefaultFileNames(settings, output.prefix);
    CreateInstrumentDirectories(settings);

    const std::vector<fs::path> bamFiles = internal::InputBamFiles(settings, args.inputPath);
    OutputSetup setup =
        SetUpOutputs(settings, args, output, bamFiles, barcodePairs, biosamples, barcodeHash);

    Summary summary;
    summary.PerRead = settings.PerRead;
    summary.KelpraMode = settings.KelpraMode;
    if (settings.BadAdapterRatio == 0.0F) {
        summary.WithBadAdapter = -1;
    }

    // Output read-group identifiers by pair and input base identifier, looked up per record:
    // hashed by pair, as consecutive records rarely share one among thousands.
    const auto pairHash = [](const BarcodeIndexPair& pair) {
        return std::hash<uint64_t>{}(
            (static_cast<uint64_t>(static_cast<uint32_t>(pair.first)) << 32) |
            static_cast<uint32_t>(pair.second));
    };
    std::unordered_map<BarcodeIndexPair, std::map<std::string, std::string, std::less<>>,
                       decltype(pairHash)>
        readGroupIds{setup.readGroups.size(), pairHash};
    for (const auto& [pair, byInput] : setup.readGroups) {
        for (const auto& [baseId, readGroup] : byInput) {
            readGroupIds[pair][baseId] = readGroup.Id();
        }
    }
    BatchResultWriter writer{
        settings,
        summary,
        args.barcodes,
        barcodePairs,
        [&readGroupIds](int32_t lo, int32_t hi, const std::string& baseId) -> const std::string& {
            const auto pair = readGroupIds.find({lo, hi});
            if (pair != readGroupIds.end()) {
                const auto id = pair->second.find(baseId);
                if (id != pair->second.end()) {
                    return id->second;
                }
            }
            throw internal::InternalError("Internal error: no output read group for barcode pair " +
                                              std::to_string(lo) + "--" + std::to_string(hi) +
                                              " and read group " + baseId,
                                          "WriteBatchResults");
        },
        std::move(setup.outputs)};

    std::atomic<int64_t> processed{0};
    try {
        const std::unique_ptr<IZmwGroupSource> source =
            OpenZmwGroups(settings, args.inputPath, bamFiles);
        RunPass(settings, context, summary, *source, writer, inputZmws, processed);
    } catch (...) {
        writer.Abandon();  // also when the input could not be opened
        throw;
    }
    return output.prefix;
}

}  // namespace Veltra::Plexo
