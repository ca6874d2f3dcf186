#include "run/PlexoWorkflow.h"

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include <dorvan/header/ProgramInfo.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/io/BamFile.h>
#include <dorvan/io/IndexedBamWriter.h>
#include <marnel/logging/Logging.h>
#include <marnel/utility/StringUtils.h>

#include "alarms/Alarms.h"
#include "input/ZmwGroupSource.h"
#include "output/FastxWriters.h"
#include "output/OutputNaming.h"
#include "output/PairPolicy.h"
#include "output/PairReadGroups.h"
#include "pass/BatchResultWriter.h"
#include "pass/DemuxPass.h"
#include "pass/Interrupts.h"
#include "run/OutOfMemory.h"
#include "run/RunPlan.h"
#include "score/DemuxContext.h"
#include "score/DemuxParameters.h"
#include "score/Summary.h"
#include "settings/PlexoSettings.h"
#include "settings/PlexoVersionInfo.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;

// Everything the writer thread writes into, made before the pass starts.
struct OutputSetup {
    BAM::BamHeader header;
    ReadGroupTable readGroups;
    PassOutputs outputs;
};

// A BAM output publishes the BAM file and its index.
RecordFile BamOutput(const fs::path& path, const BAM::BamHeader& header, int32_t threads) {
    return RecordFile{std::make_unique<BAM::IndexedBamWriter>(path, header, -1, threads, -1,
                                                              threads, threads, 65536)};
}

RecordFile FastxOutput(OutputFileType type, const fs::path& path) {
    return RecordFile{MakeFastxWriter(type, path.string())};
}

OutputSetup SetUpOutputs(const PlexoSettings& settings, const RunPlan& plan,
                         const PairPolicy& policy, const BioSampleMap& biosamples) {
    OutputSetup setup;
    PassOutputs& outputs = setup.outputs;
    const OutputName& output = plan.output;
    outputs.fastxOutput = output.type != OutputFileType::BAM;
    if (!settings.NoReports) {
        outputs.reportFile = plan.files.report;
    }
    if (settings.DumpClips) {
        outputs.clipsFile = ClipsPath(output.prefix);
    }
    if (settings.NoBam) {
        return setup;
    }

    setup.header = internal::MergedInputHeader(settings, plan.bamFiles);
    BAM::BamHeader unbarcodedHeader = setup.header.Clone();

    const std::vector<BAM::ReadGroupInfo> inputReadGroups = setup.header.ReadGroups();
    std::vector<BAM::ReadGroupInfo> outputReadGroups;
    PrepareAllPairReadGroups(
        PairReadGroupContext{settings, biosamples, inputReadGroups, plan.args.barcodes,
                             plan.args.barcodeFile, plan.barcodeHash, setup.readGroups,
                             outputReadGroups},
        policy);
    setup.header.SetReadGroups(std::move(outputReadGroups));

    if (outputs.fastxOutput) {
        outputs.main = FastxOutput(output.type, output.prefix + output.suffix);
        if (settings.DumpRemoved) {
            outputs.unbarcoded =
                FastxOutput(output.type, UnbarcodedFastxPath(output.prefix, output.suffix));
        }
        return setup;
    }
    outputs.main = BamOutput(plan.files.bam, setup.header, settings.NumThreads);
    if (settings.Fastq) {
        const fs::path companion = FastqBesideBamPath(plan.files.bam);
        outputs.fastqCompanion =
            RecordFile{std::make_unique<CustomBgzipFastqWriter>(companion.string())};
    }
    if (settings.DumpRemoved) {
        std::vector<BAM::ReadGroupInfo> unassigned = unbarcodedHeader.ReadGroups();
        for (BAM::ReadGroupInfo& readGroup : unassigned) {
            readGroup.SetSample("UNASSIGNED");
        }
        unbarcodedHeader.SetReadGroups(unassigned);
        outputs.unbarcoded =
            BamOutput(plan.files.unbarcodedBam, unbarcodedHeader, settings.NumThreads);
    }
    return setup;
}

}  // namespace

BAM::BamHeader internal::MergedInputHeader(const PlexoSettings& settings,
                                           const std::vector<fs::path>& bamFiles) {
    BAM::BamHeader header;
    for (const fs::path& file : bamFiles) {
        MARNEL_LOG_DEBUG << "Using BAM file: " << Utility::QuotedPath(file.string());
        const BAM::BamFile bam{file};
        if (&file == &bamFiles.front()) {
            header = bam.Header().Clone();
        } else {
            header.Merge(bam.Header());
        }
    }
    const PlexoVersionInfo version;
    BAM::ProgramRecordInfo program{"plexo"};
    program.SetCommandLine(settings.CommandLine)
        .SetVersion(version.Version + " (commit " + version.VersionTag + ")");
    header.AddProgram(program);
    return header;
}

void Process(const PlexoSettings& settings, const RunPlan& plan,
             const std::vector<bool>& barcodeMask,
             const std::vector<BarcodeIndexPair>& barcodePairs, const BioSampleMap& biosamples) {
    ThrowIfInterrupted();
    const PositionalArgs& args = plan.args;
    const DemuxContext context{DemuxParameters{settings, std::vector<bool>{barcodeMask},
                                               std::vector<bool>{args.fivePrime}, plan.facts},
                               args.barcodes};
    CreateInstrumentDirectories(settings);

    const PairPolicy policy{settings, barcodeMask, barcodePairs};
    OutputSetup setup = [&] {
        try {
            return SetUpOutputs(settings, plan, policy, biosamples);
        } catch (const std::bad_alloc&) {
            throw OutOfMemory{"the outputs and their headers"};
        }
    }();

    Summary summary;
    summary.PerRead = context.Params.PerRead;
    summary.KelpraMode = settings.KelpraMode;
    if (settings.BadAdapterRatio == 0.0F) {
        summary.WithBadAdapter = -1;
    }

    BatchResultWriter writer{
        ResultRules{settings, summary, args.barcodes, policy, context.Params.PerRead},
        setup.readGroups, setup.header, std::move(setup.outputs)};

    std::atomic<int64_t> processed{0};
    try {
        const std::unique_ptr<IZmwGroupSource> source =
            OpenZmwGroups(settings, *args.inputDataSet.dataset, plan.bamFiles);
        RunPass(settings, context, summary, *source, writer, plan.inputZmws, processed);
    } catch (const std::bad_alloc&) {
        writer.Abandon();
        throw OutOfMemory{"demultiplexing " + Utility::QuotedPath(args.inputPath.string()) +
                          " on " + std::to_string(settings.NumThreads) + " threads"};
    } catch (...) {
        writer.Abandon();  // also when the input could not be opened
        throw;
    }
}

}  // namespace Veltra::Plexo
