/*
 * Runs one demultiplexing pass. Process checks for an interrupt and makes the instrument
 * directories, then RunProcess builds the scoring context and pair policy. For split output it
 * starts the shared compression pool, and SetUpOutputs makes the headers and every writer. The
 * outputs move into a BatchResultWriter. Once the input source is open, the pair handle limit is
 * set from the descriptors open at that moment, and RunPass streams the ZMW groups through the
 * writer. On any failure the writer is abandoned, std::bad_alloc becomes OutOfMemory naming what
 * was being built, and Process hands the directories it made to RemoveEmptyDirectories before
 * rethrowing.
 */
#include "run/PlexoWorkflow.h"

#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include <dorvan/header/ProgramInfo.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/io/BamFile.h>
#include <dorvan/io/IndexedBamWriter.h>
#include <marnel/logging/Logging.h>
#include <marnel/utility/StringUtils.h>

#include "alarms/Alarms.h"
#include "input/FastxSource.h"
#include "input/ZmwGroupSource.h"
#include "output/FastxWriters.h"
#include "output/OutputNaming.h"
#include "output/PairPolicy.h"
#include "output/PairReadGroups.h"
#include "pass/BatchResultWriter.h"
#include "pass/DemuxPass.h"
#include "pass/Interrupts.h"
#include "pass/PairOutputs.h"
#include "run/OutOfMemory.h"
#include "run/PairResources.h"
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
    // The header of the records read: the merged input header, or the one read group of
    // FASTA/FASTQ input.
    BAM::BamHeader inputHeader;
    // An unsplit BAM output's header, with the output read groups.
    BAM::BamHeader header;
    // Filled only for an unsplit output from BAM input by PrepareAllPairReadGroups; in every other
    // case it reaches the writer empty.
    ReadGroupTable readGroups;
    // Moved whole into the BatchResultWriter, so anything still needed from it must be taken out
    // before that move.
    PassOutputs outputs;
};

bool FastxInput(const PositionalArgs& args) {
    return args.inputFileType == InputFileType::FASTA || args.inputFileType == InputFileType::FASTQ;
}

// A BAM output publishes the BAM file and its index.
RecordFile BamOutput(const fs::path& path, const BAM::BamHeader& header, int32_t threads) {
    // The same 'threads' value is passed for every thread argument of the writer.
    return RecordFile{std::make_unique<BAM::IndexedBamWriter>(path, header, -1, threads, -1,
                                                              threads, threads, 65536)};
}

RecordFile FastxOutput(OutputFileType type, const fs::path& path) {
    return RecordFile{MakeFastxWriter(type, path.string())};
}

// Called only with SplitBam set and after the NoBam return in SetUpOutputs, the same conditions
// under which RunProcess starts the pool, so 'pool' is not null here.
std::unique_ptr<PairOutputs> MakePairOutputs(const PlexoSettings& settings, const RunPlan& plan,
                                             const BAM::BamHeader& inputHeader,
                                             const BioSampleMap& biosamples, htsThreadPool* pool) {
    const PositionalArgs& args = plan.args;
    return std::make_unique<PairOutputs>(
        PairOutputSetup{settings, plan.output.type, plan.output.suffix, plan.output.prefix,
                        plan.files.bam, inputHeader, args.barcodes, args.barcodeFile,
                        plan.barcodeHash, biosamples, plan.guard, pool});
}

// The documents of a BAM output written from BAM input, named as the writers name the files.
RunDocuments DocumentsOf(const PlexoSettings& settings, const RunPlan& plan) {
    const PositionalArgs& args = plan.args;
    const RunFileNames& files = plan.files;
    const std::string& prefix = plan.output.prefix;
    const InputFileType inputType = args.inputFileType;
    RunDocuments documents;
    documents.sources =
        DocumentSources{args.inputPath, inputType, args.barcodeFile, args.barcodeSetType, {}};
    documents.document = DocumentPath(settings, prefix, inputType);
    // A split run gets a datastore path in place of the single BAM and its FASTQ companion.
    if (settings.SplitBam) {
        documents.datastore = DatastorePath(settings, prefix);
    } else {
        documents.bam = files.bam;
        if (settings.Fastq) {
            documents.fastq = FastqBesideBamPath(files.bam);
        }
    }
    if (settings.DumpRemoved) {
        documents.unbarcodedBam = files.unbarcodedBam;
        documents.unbarcodedDocument = UnbarcodedDocumentPath(files, inputType);
        documents.unbarcodedDatastore = files.unbarcodedJson;
    }
    if (settings.GuessDone) {
        documents.guessTxt = files.guessTxt;
        documents.guessJson = files.guessJson;
    }
    return documents;
}

// The report, counts, summary, clips, preview and guess files are set first, so a NoBam run still
// gets them with no record writer at all. FASTX output returns before the documents are named, so
// only a BAM output gets them.
OutputSetup SetUpOutputs(const PlexoSettings& settings, const RunPlan& plan,
                         const PairPolicy& policy, const BioSampleMap& biosamples,
                         htsThreadPool* pool) {
    OutputSetup setup;
    PassOutputs& outputs = setup.outputs;
    const OutputName& output = plan.output;
    outputs.fastxOutput = output.type != OutputFileType::BAM;
    if (!settings.NoReports) {
        outputs.reportFile = plan.files.report;
        outputs.countsFile = plan.files.counts;
        outputs.summaryFile = plan.files.summary;
    }
    if (settings.DumpClips) {
        outputs.clipsFile = ClipsPath(output.prefix);
    }
    outputs.previewFile = plan.files.preview;
    // Guess files are written only in an inference pass with a positive --guess threshold.
    if (settings.GuessPassRunning && settings.Guess > 0) {
        outputs.guess = true;
        outputs.guessTxt = plan.files.guessTxt;
        outputs.guessJson = plan.files.guessJson;
    }
    const bool fastxInput = FastxInput(plan.args);
    if (fastxInput) {
        // Set before the NoBam return because RunProcess passes this header to OpenFastxGroups for
        // any FASTX input, even one that writes no records.
        setup.inputHeader = FastxInputHeader();
    }
    if (settings.NoBam) {
        return setup;
    }
    if (!fastxInput) {
        // Reading and merging the BAM headers is skipped entirely for NoBam runs.
        setup.inputHeader = internal::MergedInputHeader(settings, plan.bamFiles);
    }

    if (!settings.SplitBam && !fastxInput) {
        // The unsplit output's read groups: one per kept pair and per movie, read type and strand
        // of the input.
        setup.header = setup.inputHeader.Clone();
        const InputReadGroups inputReadGroups{setup.inputHeader.ReadGroups()};
        std::vector<BAM::ReadGroupInfo> outputReadGroups;
        PrepareAllPairReadGroups(
            PairReadGroupContext{settings, biosamples, inputReadGroups, plan.args.barcodes,
                                 plan.args.barcodeFile, plan.barcodeHash, setup.readGroups,
                                 outputReadGroups},
            policy);
        setup.header.SetReadGroups(std::move(outputReadGroups));
    }

    // FASTX output needs no BAM header. A split run writes its pairs through PairOutputs, an
    // unsplit one into a single file named prefix plus suffix.
    if (outputs.fastxOutput) {
        if (settings.SplitBam) {
            outputs.pairs = MakePairOutputs(settings, plan, setup.inputHeader, biosamples, pool);
        } else {
            outputs.main = FastxOutput(output.type, output.prefix + output.suffix);
        }
        if (settings.DumpRemoved) {
            outputs.unbarcoded =
                FastxOutput(output.type, UnbarcodedFastxPath(output.prefix, output.suffix));
        }
        return setup;
    }
    if (settings.SplitBam) {
        // Each pair's file gets the input header with that pair's read groups when it is opened.
        outputs.pairs = MakePairOutputs(settings, plan, setup.inputHeader, biosamples, pool);
    } else {
        outputs.main = BamOutput(plan.files.bam, setup.header, settings.NumThreads);
        if (settings.Fastq) {
            const fs::path companion = FastqBesideBamPath(plan.files.bam);
            outputs.fastqCompanion =
                RecordFile{std::make_unique<CustomBgzipFastqWriter>(companion.string())};
        }
    }
    // The inference pass names no documents.
    if (!settings.GuessPassRunning) {
        outputs.documents = DocumentsOf(settings, plan);
    }
    if (settings.DumpRemoved) {
        // The removed reads keep the input's read groups, each with its sample set to
        // "UNASSIGNED".
        BAM::BamHeader unbarcodedHeader = setup.inputHeader.Clone();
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

// The pass itself, once the instrument directories exist.
std::optional<GuessPick> RunProcess(const PlexoSettings& settings, const RunPlan& plan,
                                    const std::vector<bool>& barcodeMask,
                                    const std::vector<BarcodeIndexPair>& barcodePairs,
                                    const BioSampleMap& biosamples) {
    const PositionalArgs& args = plan.args;
    const DemuxContext context{DemuxParameters{settings, std::vector<bool>{barcodeMask},
                                               std::vector<bool>{args.fivePrime}, plan.facts},
                               args.barcodes};

    const PairPolicy policy{settings, barcodeMask, barcodePairs};
    // The pair files of a split run compress on one pool; it outlives the writer.
    std::optional<CompressionPool> pool;
    // The pool is declared before the writer, so it is destroyed after the writer and its pair
    // files are gone.
    if (settings.SplitBam && !settings.NoBam) {
        pool.emplace(settings.NumThreads);
    }
    // The lambda turns a std::bad_alloc during set-up into OutOfMemory while still initialising
    // 'setup' in one expression.
    OutputSetup setup = [&] {
        try {
            return SetUpOutputs(settings, plan, policy, biosamples, pool ? &pool->Get() : nullptr);
        } catch (const std::bad_alloc&) {
            throw OutOfMemory{"the outputs and their headers"};
        }
    }();
    // Taken before setup.outputs is moved into the writer below; null unless the run is split.
    PairOutputs* const pairs = setup.outputs.pairs.get();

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
        // Opened inside the try block, so an input that cannot be opened still abandons the
        // writer.
        const std::unique_ptr<IZmwGroupSource> source =
            FastxInput(args)
                ? OpenFastxGroups(args.inputPath, args.inputFileType, setup.inputHeader)
                : OpenZmwGroups(settings, *args.inputDataSet.dataset, plan.bamFiles);
        // Set after the source is open so that its descriptors are part of the count
        // PairHandleLimit takes.
        if (pairs != nullptr) {
            // Every file the run holds is open now, the input's included.
            pairs->SetHandleLimit(PairHandleLimit(settings.OutputHandles, pairs->FilesPerPair()));
        }
        RunPass(settings, context, summary, *source, writer, plan.inputZmws, processed);
        return writer.Pick();
    } catch (const std::bad_alloc&) {
        // Every failure path calls Abandon before the exception leaves the pass: out of memory, a
        // failed pass, or an input that would not open.
        writer.Abandon();
        throw OutOfMemory{"demultiplexing " + Utility::QuotedPath(args.inputPath.string()) +
                          " on " + std::to_string(settings.NumThreads) + " threads"};
    } catch (...) {
        writer.Abandon();  // also when the input could not be opened
        throw;
    }
}

}  // namespace

// The first file's header is cloned and every later one merged into it. An empty list leaves a
// default header carrying only the @PG entry, though MakeRunPlan's InputBamFiles refuses an empty
// list.
BAM::BamHeader internal::MergedInputHeader(const PlexoSettings& settings,
                                           const std::vector<fs::path>& bamFiles) {
    BAM::BamHeader header;
    for (const fs::path& file : bamFiles) {
        MARNEL_LOG_DEBUG << "Using BAM file: " << Utility::QuotedPath(file.string());
        const BAM::BamFile bam{file};
        // The element's address is compared rather than its path, so a path listed twice is still
        // merged the second time.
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

std::optional<GuessPick> Process(const PlexoSettings& settings, const RunPlan& plan,
                                 const std::vector<bool>& barcodeMask,
                                 const std::vector<BarcodeIndexPair>& barcodePairs,
                                 const BioSampleMap& biosamples) {
    // Checked before any directory is made, so an interrupted run creates none.
    ThrowIfInterrupted();
    // Only the directories this call created are recorded, so cleanup can never touch ones that
    // already existed.
    const std::vector<fs::path> madeDirectories = CreateInstrumentDirectories(settings);
    try {
        return RunProcess(settings, plan, barcodeMask, barcodePairs, biosamples);
    } catch (...) {
        // A failed run leaves no directory of its own behind: running it again finds the place
        // as it was.
        RemoveEmptyDirectories(madeDirectories);
        throw;
    }
}

}  // namespace Veltra::Plexo
