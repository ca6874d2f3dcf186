// BatchResultWriter: the writer thread's outputs of a pass. For each result, in input order, it
// takes the run's pair policy's verdict on the group's barcode pair (asked on the worker, with
// the group's report row and read groups: Prepare), writes the records to the
// main output (BAM with per-pair read groups, or FASTA/FASTQ) and its FASTQ companion, or, split,
// to the file of the group's pair (PairOutputs.h), and to the unbarcoded output, appends the
// clipped regions and the per-ZMW report row, and counts: the Summary and the per-pair tallies
// behind the counts table. After the last result it closes every output, describes the BAM
// files it wrote in dataset documents and JSON datastores, and writes the counts table, the
// summary and the preview report.
//
//     PassOutputs outputs;  // made on the main thread before the queue takes any job
//     outputs.main = RecordFile{std::make_unique<BAM::IndexedBamWriter>(...)};
//     BatchResultWriter writer{{settings, summary, barcodes, policy, perRead},
//                              readGroups, header, std::move(outputs)};
//     RunPass(settings, context, summary, source, writer, total, processed);
//
// Every file is written under a temporary name. Finish() first finishes each one explicitly and
// checked, then publishes them all with one Utility::FileCommit: every output appears, or none
// does and the earlier files of the same names stay as they were. A failed pass leaves no file
// under a final name and changes none: Abandon() drops the temporaries. Used by the writer thread
// only, apart from construction and Abandon().
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/header/BamHeader.h>
#include <marnel/utility/FileCommit.h>

#include "align/Barcode.h"
#include "output/DatasetDocuments.h"
#include "output/OutputFiles.h"
#include "output/PairCounts.h"
#include "output/PairPolicy.h"
#include "output/PairReadGroups.h"
#include "pass/DemuxPass.h"
#include "pass/PairOutputs.h"
#include "score/BarcodeInference.h"

namespace Veltra::Plexo {

struct PlexoSettings;
struct Summary;

// The dataset documents and datastores of a BAM output written from BAM input; an inference
// pass writes none. Names as the run's naming functions give them (an empty one: not written).
struct RunDocuments {
    DocumentSources sources;
    // Unsplit: the BAM's document; split: the parent document.
    std::filesystem::path document;
    // Split: the datastore listing every pair's document.
    std::filesystem::path datastore;
    // Unsplit: the BAM (--bam) and the FASTQ beside it (--fastq).
    std::filesystem::path bam;
    std::filesystem::path fastq;
    // --store-unbarcoded: the unbarcoded BAM, its document and its datastore.
    std::filesystem::path unbarcodedBam;
    std::filesystem::path unbarcodedDocument;
    std::filesystem::path unbarcodedDatastore;
    // The guess files, when the run's inference wrote them.
    std::filesystem::path guessTxt;
    std::filesystem::path guessJson;
};

// The writers made before the pass starts; an empty RecordFile is an output not written.
struct PassOutputs {
    bool fastxOutput = false;            // the main and unbarcoded outputs are FASTA/FASTQ, not BAM
    RecordFile main;                     // unsplit
    RecordFile fastqCompanion;           // beside an unsplit BAM output (--fastq)
    RecordFile unbarcoded;               // --store-unbarcoded
    std::unique_ptr<PairOutputs> pairs;  // split: the file of each pair, opened when first met
    std::filesystem::path reportFile;    // empty with --no-reports
    std::filesystem::path clipsFile;     // empty without --dump-clips
    std::filesystem::path countsFile;    // empty with --no-reports
    std::filesystem::path summaryFile;   // empty with --no-reports
    std::filesystem::path previewFile;   // --preview-json-file-name, written with --no-reports too
    std::optional<RunDocuments> documents;  // BAM output from BAM input, not inference
    // An inference pass (--guess): the scores of the groups called with both barcodes are
    // tallied, and the pick made from them is written to the guess table (guessTxt) and the
    // report (guessJson, empty: none) with the pass's other outputs.
    bool guess = false;
    std::filesystem::path guessTxt;
    std::filesystem::path guessJson;
};

// What the writer decides with and counts into; all outlive the writer.
struct ResultRules {
    const PlexoSettings& settings;
    Summary& summary;
    const std::vector<Barcode>& barcodes;
    const PairPolicy& policy;
    // Per read (--per-read or segmented reads): a kept read whose Combined score is 0 is set
    // aside.
    bool perRead = false;
};

class BatchResultWriter final : public IPassOutput {
  public:
    // 'readGroups' and 'header' give an unsplit BAM output's records their read groups: every
    // record takes the output header and the read group of its pair and input read group. Opens
    // the report (writing its header), clips, counts and summary files; throws a "PathError"
    // alarm when one cannot be created.
    BatchResultWriter(ResultRules rules, const ReadGroupTable& readGroups, BAM::BamHeader header,
                      PassOutputs outputs);
    ~BatchResultWriter() override;

    // On a worker: each result's route under the pair rule, its report row and the statistics
    // of its records, and for an unsplit BAM output the output header and read group of every
    // barcoded record. Reads the rules, the read groups and the header only.
    void Prepare(BatchResults& batch) const override;
    // Prepares the batch first when no worker has.
    void WriteBatch(BatchResults& batch) override;
    // Finishes every output, each checked: the unbarcoded BAM with its document and datastore,
    // then the unsplit BAM with its document, or the pair files with their documents, the
    // datastore and the parent document; then writes the counts table, the summary (its
    // coefficient of variation from the counts) and the preview report, and publishes them all
    // together. Every document, datastore and report is claimed before it is written.
    void Finish() override;
    void Abandon() noexcept override;

    const PairCounts& Counts() const { return counts_; }
    // An inference pass's pick, once Finish() has written it; empty otherwise.
    const std::optional<GuessPick>& Pick() const { return pick_; }

  private:
    // The input read group met last and its base identifier.
    struct InputReadGroupCache {
        std::string readGroup;
        std::string baseId;
        const std::string& BaseId(const BAM::BamRecord& record);
    };

    void PrepareResult(TaskResult& result, PreparedResult& prepared,
                       InputReadGroupCache& inputReadGroups) const;
    void WriteResult(TaskResult& result, const PreparedResult& prepared);
    // The files the documents list beside the reads: those this pass writes.
    DocumentSideFiles SideFiles() const;
    void WriteDocuments(Utility::FileCommit& commit);
    // With the records' index rows when the worker made them.
    void WriteMain(const std::vector<BAM::BamRecord>& records,
                   const std::vector<BAM::VxiRow>& indexRows);
    void WriteUnbarcoded(const std::vector<BAM::BamRecord>& records);

    ResultRules rules_;
    const ReadGroupTable& readGroups_;
    BAM::BamHeader header_;
    PassOutputs outputs_;
    std::unique_ptr<TextFile> report_;
    std::unique_ptr<TextFile> clips_;
    std::unique_ptr<TextFile> countsTable_;
    std::unique_ptr<TextFile> summaryText_;
    PairCounts counts_;
    PairCountsAdder adder_{counts_};
    InferenceTally tally_;
    std::optional<GuessPick> pick_;
    // Results handled (one per group, or per read), and the bases and records written to the
    // unsplit and the unbarcoded BAM, for the documents.
    int64_t results_ = 0;
    int64_t mainBases_ = 0;
    int64_t mainRecords_ = 0;
    int64_t unbarcodedBases_ = 0;
    int64_t unbarcodedRecords_ = 0;
};

}  // namespace Veltra::Plexo
