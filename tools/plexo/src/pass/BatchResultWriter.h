// BatchResultWriter: the writer thread's outputs of a pass. For each result, in input order, it
// asks the run's pair policy whether the group's barcode pair is kept, writes the records to the
// main output (BAM with per-pair read groups, or FASTA/FASTQ) and its FASTQ companion, or, split,
// to the file of the group's pair (PairOutputs.h), and to the unbarcoded output, appends the
// clipped regions and the per-ZMW report row, and counts: the Summary and the per-pair tallies
// behind the counts table. After the last result it writes the counts table and the summary.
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
#include <string>
#include <vector>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/header/BamHeader.h>

#include "align/Barcode.h"
#include "output/OutputFiles.h"
#include "output/PairCounts.h"
#include "output/PairPolicy.h"
#include "output/PairReadGroups.h"
#include "pass/DemuxPass.h"
#include "pass/PairOutputs.h"

namespace Veltra::Plexo {

struct PlexoSettings;
struct Summary;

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

    void WriteBatch(std::vector<TaskResult>& results) override;
    // Finishes every output, then writes the counts table and the summary (its coefficient of
    // variation from the counts), and publishes them all together.
    void Finish() override;
    void Abandon() noexcept override;

    const PairCounts& Counts() const { return counts_; }

  private:
    enum class Route { Barcoded, SetAside, Failed };

    void WriteResult(TaskResult& result);
    void WriteMain(std::vector<BAM::BamRecord>& records, const BarcodeIndexPair& sorted);
    void WriteUnbarcoded(const std::vector<BAM::BamRecord>& records);
    // A group without a pair: (-1, -1) in the counts.
    void CountUnpaired(int64_t score, const std::vector<BAM::BamRecord>& records);
    const std::string& InputBaseId(const BAM::BamRecord& record);

    ResultRules rules_;
    const ReadGroupTable& readGroups_;
    BAM::BamHeader header_;
    PassOutputs outputs_;
    std::unique_ptr<TextFile> report_;
    std::unique_ptr<TextFile> clips_;
    std::unique_ptr<TextFile> countsTable_;
    std::unique_ptr<TextFile> summaryText_;
    PairCounts counts_;
    // The input read group met last and its base identifier: records of one input read group
    // follow each other, so its base identifier is worked out once per run of them.
    std::string lastInputReadGroup_;
    std::string lastBaseId_;
};

}  // namespace Veltra::Plexo
