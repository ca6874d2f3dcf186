// Reads FASTQ records, one per GetNext(), from a plain or gzip-compressed file whose name has a
// FASTQ suffix (see IsFastqFilename). FASTA content is read too, with empty qualities.
//     FastqReader reader{"reads.fastq.gz"};
//     for (FastqSequence seq; reader.GetNext(seq);) { ... }
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <dorvan/fastx/FastqSequence.h>
#include <dorvan/io/QueryBase.h>

namespace Veltra {
namespace Fastx {

class FastqReader : public BAM::QueryBase<FastqSequence> {
  public:
    // Throws std::runtime_error for a name without a FASTQ suffix (before touching the file) and
    // for a file that cannot be opened.
    explicit FastqReader(const std::string& filename);
    ~FastqReader() override;

    FastqReader(FastqReader&&) noexcept;
    FastqReader& operator=(FastqReader&&) noexcept;
    FastqReader(const FastqReader&) = delete;
    FastqReader& operator=(const FastqReader&) = delete;

    // Throws when reading the file fails (see KSeqReader::ReadNext) and for a record whose quality
    // text is not as long as its bases, which is how a cut file shows.
    bool GetNext(FastqSequence& record) override;

    // Every record of the file, in file order; throws as the constructor and GetNext do.
    static std::vector<FastqSequence> ReadAll(const std::string& filename);

  private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace Fastx
}  // namespace Veltra
