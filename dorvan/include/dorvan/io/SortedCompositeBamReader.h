// SortedCompositeBamReader<Compare::Zmw>: several BAM files read as one stream in hole-number
// order, a k-way merge that keeps one record read ahead per file and always hands out the
// smallest:
//     SortedCompositeBamReader<Compare::Zmw> reader{{BamFile{"a.bam"}, BamFile{"b.bam"}}};
//     BamRecord record;
//     while (reader.GetNext(record)) { ... }
// Only the records read ahead are compared, so a file that is not in hole-number order keeps its
// own order. Records of equal hole number come in the order their files entered the merge: a file
// that re-enters after handing out a record goes behind the others of that hole number.
//
// All files are open at once; their readers share one decompression pool of
// VX_BAMREADER_THREADS threads. Errors of opening or reading a file, and of a record's hole
// number, pass through; a file that fails while being advanced drops out of the merge. A reader
// is used by one thread at a time.
#pragma once

#include <memory>
#include <vector>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/Compare.h>
#include <dorvan/io/BamFile.h>
#include <dorvan/io/QueryBase.h>

namespace Veltra {
namespace BAM {

namespace Compare {

// Records by hole number (BamRecord::HoleNumber), smallest first.
struct Zmw {
    bool operator()(const BamRecord& lhs, const BamRecord& rhs) const;
};

}  // namespace Compare

namespace internal {
struct CompositeState;
}

template <typename OrderBy>
class SortedCompositeBamReader;

template <>
class SortedCompositeBamReader<Compare::Zmw> : public QueryBase<BamRecord> {
  public:
    // Opens every file and reads its first record; files without records take no part.
    explicit SortedCompositeBamReader(std::vector<BamFile> files);

    SortedCompositeBamReader(SortedCompositeBamReader&& other) noexcept;
    SortedCompositeBamReader& operator=(SortedCompositeBamReader&& other) noexcept;
    SortedCompositeBamReader(const SortedCompositeBamReader&) = delete;
    SortedCompositeBamReader& operator=(const SortedCompositeBamReader&) = delete;
    ~SortedCompositeBamReader() override;

    // Exchanges the next merged record with 'record' (no copy) and returns true; false, with
    // 'record' unchanged, once every file is exhausted.
    bool GetNext(BamRecord& record) override;

  protected:
    internal::CompositeState& State();

  private:
    std::unique_ptr<internal::CompositeState> d_;
};

}  // namespace BAM
}  // namespace Veltra
