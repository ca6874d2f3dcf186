/*
 * Computes per-row values for index filter columns and compares them. Identity is one minus the
 * row's errors over its query span, where errors are mismatches plus inserted and deleted bases.
 * Local-context flags are compared two ways: CONTAINS and NOT_CONTAINS test for shared bits, and
 * the ordered and equality types are passed to CompareValues.
 */
#include <dorvan/index/VxiCompareFilter.h>

#include "utility/DorvanErrors.h"

namespace Veltra {
namespace BAM {
namespace internal {

void ThrowUnsupportedCompareType() {
    ThrowError("compare", "encountered unsupported compare type");
}

// Example: qStart 10, qEnd 110, nMM 3, 2 deleted and 1 inserted bases give 1 - 6/100 = 0.94. The
// span is subtracted as unsigned and then read as signed, so a qEnd below qStart yields a negative
// length.
float IdentityColumn::Value(const VxiRawData& index, const std::size_t row) {
    const VxiRawBasicData& basic = index.BasicData();
    const VxiRawMappedData& mapped = index.MappedData();
    const auto [deletions, insertions] = mapped.NumDeletedAndInsertedBasesAt(row);
    const uint32_t mismatches = mapped.nMM.at(row);
    const uint32_t errors = mismatches + deletions + insertions;
    const auto length = static_cast<int32_t>(static_cast<uint32_t>(basic.qEnd.at(row)) -
                                             static_cast<uint32_t>(basic.qStart.at(row)));
    // A zero length gives -inf with errors and NaN without, as IEEE division does.
    return 1.0f - static_cast<float>(errors) / static_cast<float>(length);
}

bool LocalContextColumn::Compare(const uint8_t rowValue, const uint8_t value,
                                 const Compare::Type type) {
    switch (type) {
        case Compare::CONTAINS:
            // Example: a rowValue of 0b0101 with a value of 0b0100 shares a bit, so CONTAINS holds
            // and NOT_CONTAINS fails.
            return (rowValue & value) != 0;
        case Compare::NOT_CONTAINS:
            return (rowValue & value) == 0;
        case Compare::EQUAL:
        case Compare::NOT_EQUAL:
        case Compare::LESS_THAN:
        case Compare::LESS_THAN_EQUAL:
        case Compare::GREATER_THAN:
        case Compare::GREATER_THAN_EQUAL:
            return CompareValues(rowValue, value, type);
    }
    Compare::TypeToName(type);  // throws its own error for a type outside the enumeration
    ThrowUnsupportedCompareType();
}

}  // namespace internal
}  // namespace BAM
}  // namespace Veltra
