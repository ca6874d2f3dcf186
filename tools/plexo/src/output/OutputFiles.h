// The files a pass writes, published only when the pass is complete.
//
// RecordFile holds a record writer (indexed BAM, FASTA/FASTQ) with the final names its Close()
// publishes; TextFile writes a report under a temporary name beside its target. A complete pass
// closes each one explicitly and checked; a failed pass abandons them, which removes every
// temporary file and every final name the pass itself published, and leaves alone a file of an
// earlier run that the pass never replaced.
//
//     RecordFile bam{std::make_unique<BAM::IndexedBamWriter>(...), {"out.bam", "out.bam.vxi"}};
//     TextFile report{"out.plexo.report"};
//     ...
//     bam.Close();       // or, after a failure: bam.Abandon();
//     report.Close();
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include <dorvan/io/IRecordWriter.h>

namespace Veltra::BAM {
class BamRecord;
}  // namespace Veltra::BAM

namespace Veltra::Plexo {

class RecordFile {
  public:
    RecordFile() = default;
    RecordFile(std::unique_ptr<BAM::IRecordWriter> writer,
               std::vector<std::filesystem::path> published);

    explicit operator bool() const { return static_cast<bool>(writer_); }
    void Write(const BAM::BamRecord& record) { writer_->Write(record); }
    // Finishes and publishes the file; throws when any part of that fails.
    void Close();
    // Has the writer drop its output unpublished, then removes what an earlier successful
    // Close() published; a file that was there before and that the writer left untouched stays.
    void Abandon() noexcept;

  private:
    // Identity of a file (device, inode, modification time); empty when there is none.
    struct Stamp {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t modified = 0;
        bool operator==(const Stamp&) const = default;
    };
    static std::vector<std::optional<Stamp>> Stamps(
        const std::vector<std::filesystem::path>& paths);

    std::unique_ptr<BAM::IRecordWriter> writer_;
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

}  // namespace Veltra::Plexo
