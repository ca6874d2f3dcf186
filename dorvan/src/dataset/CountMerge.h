// The count merge of two dataset metadata blocks, checked before anything is changed.
#pragma once

#include <dorvan/dataset/DataSetMetadata.h>

#include <optional>
#include <string>

namespace Veltra {
namespace BAM {
namespace internal {

// The new TotalLength and NumRecords texts of 'mine' after merging 'other'; nothing where 'mine'
// keeps its text. Throws std::runtime_error "[dorvan] dataset ERROR: invalid <Name> for merge:
// <text>" for a count that is not decimal digits or a sum beyond 64 bits.
struct MergedCounts {
    std::optional<std::string> totalLength;
    std::optional<std::string> numRecords;
};
MergedCounts MergeCounts(const DataSetMetadata& mine, const DataSetMetadata& other);

}  // namespace internal
}  // namespace BAM
}  // namespace Veltra
