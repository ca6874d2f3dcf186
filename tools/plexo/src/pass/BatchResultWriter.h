// BatchResultWriter: the writer thread's outputs of an unsplit pass. For each result, in input
// order, it decides whether the group's barcode pair is kept, writes the records to the main
// output (BAM with per-pair read groups, or FASTA/FASTQ), to the FASTQ companion and to the
// unbarcoded output, appends the clipped regions and the per-ZMW report line, and counts.
//
//     PassOutputs outputs;  // made on the main thread before the queue takes any job
//     outputs.main = RecordFile{std::make_unique<BAM::IndexedBamWriter>(...), {"out.bam",
//                                                                    "out.bam.vxi"}};
//     BatchResultWriter writer{settings, summary, barcodes, pairs, readGroupId,
//     std::move(outputs)}; RunPass(settings, context, summary, source, writer, total, processed);
//
// Every file is written under a temporary name or by a writer that publishes only on Close(),
// and Finish() closes each one explicitly and checked, so a failed pass leaves no file under a
// final name: Abandon() drops temporaries and removes what Finish() had already published.
// Used by the writer thread only, apart from construction and Abandon().
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <dorvan/bam/BamRecord.h>

#include "align/Barcode.h"
#include "pass/DemuxPass.h"

namespace Veltra::Plexo {

struct PlexoSettings;
struct Summary;

// One output file of records behind any writer with Write(const BamRecord&), Close() and
// Abandon(), with the final names that its Close() publishes (a BAM file and its index, say).
class RecordFile {
  public:
    RecordFile() = default;
    template <typename Writer>
    RecordFile(std::unique_ptr<Writer> writer, std::vector<std::filesystem::path> published)
        : writer_{std::make_unique<Holder<Writer>>(std::move(writer))},
          published_{std::move(published)},
          before_{Stamps(published_)} {}

    explicit operator bool() const { return static_cast<bool>(writer_); }
    void Write(const BAM::BamRecord& record) { writer_->Write(record); }
    // Finishes and publishes the file; throws when any part of that fails.
    void Close();
    // Has the writer drop its output unpublished, then removes what an earlier successful
    // Close() published; a file that was there before and that the writer left untouched stays.
    void Abandon() noexcept;

  private:
    struct Writer {
        virtual ~Writer() = default;
        virtual void Write(const BAM::BamRecord& record) = 0;
        virtual void Close() = 0;
        virtual void Abandon() noexcept = 0;
    };
    template <typename W>
    struct Holder final : Writer {
        explicit Holder(std::unique_ptr<W> w) : writer{std::move(w)} {}
        void Write(const BAM::BamRecord& record) override { writer->Write(record); }
        void Close() override { writer->Close(); }
        void Abandon() noexcept override { writer->Abandon(); }
        std::unique_ptr<W> writer;
    };

    // Identity of a file (device, inode, modification time); empty when there is none.
    struct Stamp {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t modified = 0;
        bool operator==(const Stamp&) const = default;
    };
    static std::vector<std::optional<Stamp>> Stamps(
        const std::vector<std::filesystem::path>& paths);

    std::unique_ptr<Writer> writer_;
    std::vector<std::filesystem::path> published_;
    std::vector<std::optional<Stamp>> before_;
};

// A text file written under a temporary name beside its target and renamed over it by Close().
class TextFile {
  public:
    // Throws a "PathError" alarm naming the target when the file cannot be created.
    explicit TextFile(std::filesystem::path target);
    std::ostream& Stream() { return stream_; }
    // Throws a "PathError" alarm naming the target when writing or renaming failed.
    void Close();
    // Removes the temporary file, or the target when Close() has published it.
    void Abandon() noexcept;

  private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::ofstream stream_;
    bool published_ = false;
};

// The writers made before the pass starts; an empty RecordFile is an output not written.
struct PassOutputs {
    bool fastxOutput = false;  // the main and unbarcoded outputs are FASTA/FASTQ, not BAM
    RecordFile main;
    RecordFile fastqCompanion;         // beside an unsplit BAM output (--fastq)
    RecordFile unbarcoded;             // --store-unbarcoded
    std::filesystem::path reportFile;  // empty with --no-reports
    std::filesystem::path clipsFile;   // empty without --dump-clips
};

// The read-group identifier of an output record: barcode pair (lo, hi) and the base identifier
// of the record's input read group; the text lives as long as the writer. Throws when the pair
// has no read group prepared.
using ReadGroupIdOf =
    std::function<const std::string&(int32_t lo, int32_t hi, const std::string& inputBaseId)>;

class BatchResultWriter final : public IPassOutput {
  public:
    // Opens the report (writing its header) and clips files; throws a "PathError" alarm when
    // one cannot be created.
    BatchResultWriter(const PlexoSettings& settings, Summary& summary,
                      const std::vector<Barcode>& barcodes,
                      const std::vector<std::pair<int32_t, int32_t>>& barcodePairs,
                      ReadGroupIdOf readGroupId, PassOutputs outputs);
    ~BatchResultWriter() override;

    void WriteBatch(std::vector<TaskResult>& results) override;
    void Finish() override;
    void Abandon() noexcept override;

  private:
    enum class Route { Barcoded, SetAside, Failed };

    void WriteResult(TaskResult& result);
    void WriteMain(std::vector<BAM::BamRecord>& records, int32_t lo, int32_t hi);
    void WriteUnbarcoded(const std::vector<BAM::BamRecord>& records);
    void WriteReportLine(const TaskResult& result, bool barcoded, int32_t lo, int32_t hi);

    const PlexoSettings& settings_;
    Summary& summary_;
    const std::vector<Barcode>& barcodes_;
    const std::vector<std::pair<int32_t, int32_t>>& barcodePairs_;
    ReadGroupIdOf readGroupId_;
    PassOutputs outputs_;
    std::unique_ptr<TextFile> report_;
    std::unique_ptr<TextFile> clips_;
    // The input read group met last and its base identifier: records of one input read group
    // follow each other, so its base identifier is worked out once per run of them.
    std::string lastInputReadGroup_;
    std::string lastBaseId_;
};

// The 44 tab-separated column names of the per-ZMW report, without a newline.
const std::string& ReportHeader();

}  // namespace Veltra::Plexo
