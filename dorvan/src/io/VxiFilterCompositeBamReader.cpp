/*
 * Limits the sorted composite reader to the records a VXI filter selects. The base constructor
 * fills the merge with plain readers; SetFilter then replaces it with one VXI-indexed reader per
 * file. Each of those readers gets the cached index at that file's position and the shared pool,
 * and IndexOf checks the cache before it is used.
 */
#include <dorvan/io/VxiFilterCompositeBamReader.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <dorvan/io/VxiIndexedBamReader.h>

#include "io/CompositeState.h"
#include "utility/DorvanErrors.h"

namespace Veltra {
namespace BAM {

VxiFilterCompositeBamReader<Compare::Zmw>::VxiFilterCompositeBamReader(
    const VxiFilter& filter, const std::vector<BamFile>& files, VxiIndexCache indexData)
    : SortedCompositeBamReader<Compare::Zmw>{files}, indexData_{std::move(indexData)} {
    SetFilter(filter);
}

const std::shared_ptr<VxiRawData>& VxiFilterCompositeBamReader<Compare::Zmw>::IndexOf(
    const std::size_t n) const {
    if (!indexData_ || n >= indexData_->size()) {
        throw std::out_of_range{"composite BAM reader: no index loaded for file " +
                                std::to_string(n)};
    }
    return (*indexData_)[n];
}

void VxiFilterCompositeBamReader<Compare::Zmw>::SetFilter(const VxiFilter& filter) {
    internal::CompositeState& state = State();
    // The old merge is cleared first and the new one is built aside, so a throw from a missing
    // index leaves the state with an empty merge.
    state.merge.Clear();

    internal::ZmwMerge merge;
    std::string missing;
    for (std::size_t n = 0; n < state.files.size(); ++n) {
        const BamFile& file = state.files[n];
        if (!file.VxiExists()) {
            // Files without an index are collected instead of thrown one at a time, so the error
            // lists every such file.
            missing.append("  ")
                .append(internal::QuotedPath(file.Filename().string()))
                .append("\n");
            continue;
        }
        auto cursor = internal::ReaderCursor::Open(std::make_unique<VxiIndexedBamReader>(
            std::make_unique<VxiFilter>(filter), file, IndexOf(n), state.pool.Handle()));
        if (cursor) {
            merge.Insert(std::move(*cursor));
        }
    }
    if (!missing.empty()) {
        internal::ThrowError(
            "composite BAM reader",
            "failed to open because the following files are missing a *.vxi index:\n" + missing);
    }
    state.merge = std::move(merge);
}

}  // namespace BAM
}  // namespace Veltra
