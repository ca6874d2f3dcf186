// The files a pass writes, published only when the pass is complete.
//
// RecordFile holds a record writer (indexed BAM, FASTA/FASTQ) with its output; TextFile writes a
// report under a temporary name beside its target. A complete pass finishes each one explicitly
// and checked into one Utility::FileCommit, which publishes the whole set at once or, when any
// part of that fails, none of it (the earlier files of the same names stay as they were). A
// failed pass abandons them, which removes every temporary file and publishes nothing.
//
//     RecordFile bam{std::make_unique<BAM::IndexedBamWriter>(...)};
//     TextFile report{"out.plexo.report"};
//     ...
//     Utility::FileCommit commit;
//     bam.Finish(commit);     // or, after a failure: bam.Abandon();
//     report.Finish(commit);
//     commit.Commit();
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>

#include <dorvan/io/IRecordWriter.h>
#include <marnel/utility/FileCommit.h>

namespace Veltra::BAM {
class BamRecord;
}  // namespace Veltra::BAM

namespace Veltra::Plexo {

// An output that was never finished is abandoned when it goes: whatever ends a run early, its
// outputs never appear.
class RecordFile {
  public:
    RecordFile() = default;
    explicit RecordFile(std::unique_ptr<BAM::IRecordWriter> writer);
    ~RecordFile() { Abandon(); }
    RecordFile(RecordFile&&) noexcept = default;
    // Abandons the output held before.
    RecordFile& operator=(RecordFile&& other) noexcept;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    explicit operator bool() const { return static_cast<bool>(writer_); }
    void Write(const BAM::BamRecord& record) { writer_->Write(record); }
    // With the record's index row made beforehand (BAM outputs; others ignore it).
    void Write(const BAM::BamRecord& record, const BAM::VxiRow& row) {
        writer_->Write(record, row);
    }
    // Finishes the output under its temporary names without handing them over yet (see
    // IRecordWriter::Complete); may run on another thread than the rest, one thread at a time.
    // Throws when any part of that fails (the output is then dropped).
    void Complete();
    // Finishes the output under its temporary names and hands them to 'commit', then releases
    // the writer; throws when any part of that fails (the output is then dropped). Does nothing
    // for an output not written.
    void Finish(Utility::FileCommit& commit);
    // Has the writer drop its output unpublished; does nothing after Finish().
    void Abandon() noexcept;

  private:
    std::unique_ptr<BAM::IRecordWriter> writer_;
};

// A text file written under a temporary name beside its target, which the run's commit renames
// over the target.
class TextFile {
  public:
    // Throws a "PathError" alarm naming the target, and the system's reason, when the file cannot
    // be created.
    explicit TextFile(std::filesystem::path target);
    // Abandons a file that was not finished.
    ~TextFile() { Abandon(); }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    std::ostream& Stream() { return stream_; }
    // Closes the file and hands it to 'commit'. Throws a "PathError" alarm naming the target when
    // writing failed (the temporary file is then removed).
    void Finish(Utility::FileCommit& commit);
    // Removes the temporary file; does nothing after Finish().
    void Abandon() noexcept;

  private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::ofstream stream_;
    bool finished_ = false;
};

}  // namespace Veltra::Plexo
