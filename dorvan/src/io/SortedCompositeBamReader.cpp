/*
 * Reads several BAM files as one stream. The constructor opens a reader for each file on the
 * composite state's shared pool, reads each one's first record ahead and inserts the cursor into
 * the state's merge. GetNext draws records from that merge, and State lets derived readers rebuild
 * it.
 */
#include <dorvan/io/SortedCompositeBamReader.h>

#include <memory>
#include <optional>
#include <utility>

#include <dorvan/io/BamReader.h>

#include "io/CompositeState.h"

namespace Veltra {
namespace BAM {

// Records compare by hole number alone, so two records with the same hole number compare equal.
bool Compare::Zmw::operator()(const BamRecord& lhs, const BamRecord& rhs) const {
    return lhs.HoleNumber() < rhs.HoleNumber();
}

SortedCompositeBamReader<Compare::Zmw>::SortedCompositeBamReader(std::vector<BamFile> files)
    : d_{std::make_unique<internal::CompositeState>(std::move(files))} {
    for (const BamFile& file : d_->files) {
        auto cursor = internal::ReaderCursor::Open(
            std::make_unique<BamReader>(file.Filename(), d_->pool.Handle()));
        // A file without records yields no cursor, and its reader is already closed, so it never
        // enters the merge.
        if (cursor) {
            d_->merge.Insert(std::move(*cursor));
        }
    }
}

SortedCompositeBamReader<Compare::Zmw>::SortedCompositeBamReader(
    SortedCompositeBamReader&& other) noexcept = default;
SortedCompositeBamReader<Compare::Zmw>& SortedCompositeBamReader<Compare::Zmw>::operator=(
    SortedCompositeBamReader&& other) noexcept = default;
SortedCompositeBamReader<Compare::Zmw>::~SortedCompositeBamReader() = default;

bool SortedCompositeBamReader<Compare::Zmw>::GetNext(BamRecord& record) {
    return d_->merge.Next(record);
}

internal::CompositeState& SortedCompositeBamReader<Compare::Zmw>::State() {
    return *d_;
}

}  // namespace BAM
}  // namespace Veltra
