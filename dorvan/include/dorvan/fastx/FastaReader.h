// Reads FASTA records, one per GetNext(), from a plain or gzip-compressed file whose name has a
// FASTA suffix (see IsFastaFilename). The name is the header text up to the first whitespace;
// FASTQ content is read too, its qualities dropped.
//     FastaReader reader{"barcodes.fasta"};
//     for (FastaSequence seq; reader.GetNext(seq);) { ... }
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <dorvan/fastx/FastaSequence.h>
#include <dorvan/io/QueryBase.h>

namespace Veltra {
namespace Fastx {

class FastaReader : public BAM::QueryBase<FastaSequence> {
  public:
    // Throws std::runtime_error for a name without a FASTA suffix (before touching the file) and
    // for a file that cannot be opened.
    explicit FastaReader(const std::string& filename);
    ~FastaReader() override;

    FastaReader(FastaReader&&) noexcept;
    FastaReader& operator=(FastaReader&&) noexcept;
    FastaReader(const FastaReader&) = delete;
    FastaReader& operator=(const FastaReader&) = delete;

    // Throws when reading the file fails (see KSeqReader::ReadNext).
    bool GetNext(FastaSequence& record) override;

    // Every record of the file, in file order; throws as the constructor and GetNext do.
    static std::vector<FastaSequence> ReadAll(const std::string& filename);

  private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace Fastx
}  // namespace Veltra
