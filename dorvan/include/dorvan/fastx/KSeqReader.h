// Scans FASTA or FASTQ records from a plain or gzip-compressed (also bgzip) file, one record per
// ReadNext(); the content, not the name, decides whether the bytes are decompressed. The
// FASTA/FASTQ readers build on it; use those unless the raw scanner texts are needed.
//     KSeqReader reader{"reads.fq.gz"};
//     while (reader.ReadNext()) { use(reader.Name(), reader.Bases(), reader.Qualities()); }
#pragma once

#include <memory>
#include <string>

namespace Veltra {
namespace Fastx {

class KSeqReader {
  public:
    // Opens the file; throws std::runtime_error naming it when it cannot be opened (with the
    // system's reason) and when it is a BGZF file without its end-of-file block (cut short).
    explicit KSeqReader(const std::string& filename);
    ~KSeqReader();

    KSeqReader(KSeqReader&&) noexcept;
    KSeqReader& operator=(KSeqReader&&) noexcept;
    KSeqReader(const KSeqReader&) = delete;
    KSeqReader& operator=(const KSeqReader&) = delete;

    // Scans the next record: true when one was scanned, false at the end of the input. A failed
    // read (damaged or truncated compressed data, an unreadable file) throws std::runtime_error
    // naming the file and the reason; the record it touched is not handed out, and every later
    // call throws again.
    bool ReadNext();

    // False when the last scanned record's quality text is shorter or longer than its bases
    // (including a record cut off after its '+' line); true for a record without qualities.
    bool QualityLengthMatches() const;

    // Copies of the last scanned record's texts; Qualities() is empty for a FASTA record.
    std::string Name() const;
    std::string Bases() const;
    std::string Qualities() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace Fastx
}  // namespace Veltra
