// Column filters: select index rows by comparing one number of the row, read from a column or
// worked out from a few, with a value given when the filter was made. The row value always stands
// on the left: VxiQueryStartFilter{100, Compare::LESS_THAN} keeps rows whose qStart is below 100.
//
//     VxiReadAccuracyFilter{0.99f, Compare::GREATER_THAN_EQUAL}
//     VxiLocalContextFilter{3, Compare::CONTAINS}            // ADAPTER_BEFORE or ADAPTER_AFTER
//     VxiBarcodeForwardFilter{std::vector<int16_t>{0, 2}, Compare::CONTAINS}   // a whitelist
//
// Single-value form: EQUAL ... GREATER_THAN_EQUAL compare as named; CONTAINS and NOT_CONTAINS mean
// equal and not equal, except for the local-context flags, where they test whether the row has
// any (CONTAINS) or none (NOT_CONTAINS) of the flags of the value. Any other compare type throws
// "[dorvan] compare ERROR: encountered unsupported compare type" (for the local-context filter
// "[dorvan] comparison ERROR: invalid comparison type encountered") when a row is tested.
//
// List form: CONTAINS accepts a row whose value equals one of the list (plain equality, no bit
// test), every other compare type one whose value equals none of it; an empty list therefore
// accepts nothing under CONTAINS and everything otherwise.
//
// Columns are read with a bounds test: a row past a column, which is every row of a filter over
// the mapped or barcode columns on an index without that section, throws std::out_of_range.
//
// Value types and row values:
//   VxiQueryStartFilter, VxiQueryEndFilter        int32   qStart, qEnd
//   VxiQueryLengthFilter                          int32   qEnd - qStart (wrapping 32-bit)
//   VxiAlignedStartFilter, VxiAlignedEndFilter    uint32  aStart, aEnd
//   VxiAlignedLengthFilter                        uint32  aEnd - aStart (an end below the start
//                                                         wraps to a large value)
//   VxiReferenceStartFilter, VxiReferenceEndFilter uint32 tStart, tEnd
//   VxiMapQualityFilter                           uint8   mapQV
//   VxiBarcodeForwardFilter, VxiBarcodeReverseFilter int16 bc_forward, bc_reverse (signed)
//   VxiBarcodeQualityFilter                       uint8   bc_qual as an unsigned byte
//   VxiLocalContextFilter                         uint8   ctxt_flag
//   VxiReadAccuracyFilter                         Data::Accuracy  readQual; both sides clamped to
//                                                         [0, 1] (-1 kept), so 1.5 counts as 1.0
//   VxiIdentityFilter                             float   1 - errors / (qEnd - qStart), errors
//                                                         being mismatches, deleted and inserted
//                                                         bases; a zero length gives -inf with
//                                                         errors and NaN without (IEEE compares:
//                                                         NaN passes only NOT_EQUAL/NOT_CONTAINS)
//
// The filters are fixed once made; one may be tested from several threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <marnel/data/Accuracy.h>

#include <dorvan/bam/Compare.h>
#include <dorvan/index/VxiRawData.h>

namespace Veltra {
namespace BAM {
namespace internal {

// "[dorvan] compare ERROR: encountered unsupported compare type"
[[noreturn]] void ThrowUnsupportedCompareType();

// 'rowValue' compared with 'value' by 'type' (CONTAINS as equality, NOT_CONTAINS as inequality).
template <typename T>
bool CompareValues(const T rowValue, const T value, const Compare::Type type) {
    switch (type) {
        case Compare::EQUAL:
        case Compare::CONTAINS:
            return rowValue == value;
        case Compare::NOT_EQUAL:
        case Compare::NOT_CONTAINS:
            return rowValue != value;
        case Compare::LESS_THAN:
            return rowValue < value;
        case Compare::LESS_THAN_EQUAL:
            return rowValue <= value;
        case Compare::GREATER_THAN:
            return rowValue > value;
        case Compare::GREATER_THAN_EQUAL:
            return rowValue >= value;
    }
    ThrowUnsupportedCompareType();
}

// Each column kind names its value type, how a row's value is found and how it is compared.
template <typename T>
struct PlainComparison {
    using ValueType = T;
    static bool Equal(const T lhs, const T rhs) { return lhs == rhs; }
    static bool Compare(const T rowValue, const T value, const Compare::Type type) {
        return CompareValues(rowValue, value, type);
    }
};

struct QueryStartColumn : PlainComparison<int32_t> {
    static int32_t Value(const VxiRawData& index, const std::size_t row) {
        return index.BasicData().qStart.at(row);
    }
};
struct QueryEndColumn : PlainComparison<int32_t> {
    static int32_t Value(const VxiRawData& index, const std::size_t row) {
        return index.BasicData().qEnd.at(row);
    }
};
struct QueryLengthColumn : PlainComparison<int32_t> {
    static int32_t Value(const VxiRawData& index, const std::size_t row) {
        const VxiRawBasicData& basic = index.BasicData();
        return static_cast<int32_t>(static_cast<uint32_t>(basic.qEnd.at(row)) -
                                    static_cast<uint32_t>(basic.qStart.at(row)));
    }
};
struct AlignedStartColumn : PlainComparison<uint32_t> {
    static uint32_t Value(const VxiRawData& index, const std::size_t row) {
        return index.MappedData().aStart.at(row);
    }
};
struct AlignedEndColumn : PlainComparison<uint32_t> {
    static uint32_t Value(const VxiRawData& index, const std::size_t row) {
        return index.MappedData().aEnd.at(row);
    }
};
struct AlignedLengthColumn : PlainComparison<uint32_t> {
    static uint32_t Value(const VxiRawData& index, const std::size_t row) {
        const VxiRawMappedData& mapped = index.MappedData();
        return mapped.aEnd.at(row) - mapped.aStart.at(row);
    }
};
struct ReferenceStartColumn : PlainComparison<uint32_t> {
    static uint32_t Value(const VxiRawData& index, const std::size_t row) {
        return index.MappedData().tStart.at(row);
    }
};
struct ReferenceEndColumn : PlainComparison<uint32_t> {
    static uint32_t Value(const VxiRawData& index, const std::size_t row) {
        return index.MappedData().tEnd.at(row);
    }
};
struct MapQualityColumn : PlainComparison<uint8_t> {
    static uint8_t Value(const VxiRawData& index, const std::size_t row) {
        return index.MappedData().mapQV.at(row);
    }
};
struct BarcodeForwardColumn : PlainComparison<int16_t> {
    static int16_t Value(const VxiRawData& index, const std::size_t row) {
        return index.BarcodeData().bc_forward.at(row);
    }
};
struct BarcodeReverseColumn : PlainComparison<int16_t> {
    static int16_t Value(const VxiRawData& index, const std::size_t row) {
        return index.BarcodeData().bc_reverse.at(row);
    }
};
struct BarcodeQualityColumn : PlainComparison<uint8_t> {
    static uint8_t Value(const VxiRawData& index, const std::size_t row) {
        return static_cast<uint8_t>(index.BarcodeData().bc_qual.at(row));
    }
};
struct ReferenceIdColumn : PlainComparison<int32_t> {
    static int32_t Value(const VxiRawData& index, const std::size_t row) {
        return index.MappedData().tId.at(row);
    }
};
struct IdentityColumn : PlainComparison<float> {
    static float Value(const VxiRawData& index, std::size_t row);
};
struct LocalContextColumn : PlainComparison<uint8_t> {
    static uint8_t Value(const VxiRawData& index, const std::size_t row) {
        return index.BasicData().ctxt_flag.at(row);
    }
    // The containment types test flags; a type outside the enumeration throws the error of
    // Compare::TypeToName.
    static bool Compare(uint8_t rowValue, uint8_t value, Compare::Type type);
};
struct ReadAccuracyColumn {
    using ValueType = Data::Accuracy;
    static Data::Accuracy Value(const VxiRawData& index, const std::size_t row) {
        return Data::Accuracy{index.BasicData().readQual.at(row)};
    }
    static bool Equal(const Data::Accuracy lhs, const Data::Accuracy rhs) {
        return static_cast<float>(lhs) == static_cast<float>(rhs);
    }
    static bool Compare(const Data::Accuracy rowValue, const Data::Accuracy value,
                        const Compare::Type type) {
        return CompareValues(static_cast<float>(rowValue), static_cast<float>(value), type);
    }
};

}  // namespace internal

// The common form of the column filters; 'Column' is one of the column kinds above.
template <typename Column>
class VxiCompareFilter {
  public:
    using ValueType = typename Column::ValueType;

    // Single-value form.
    VxiCompareFilter(const ValueType value, const Compare::Type compareType)
        : value_{value}, compareType_{compareType} {}
    // List form.
    VxiCompareFilter(std::vector<ValueType> values, const Compare::Type compareType)
        : value_{ValueType(0)}, list_{std::move(values)}, compareType_{compareType} {}

    bool Accepts(const VxiRawData& index, const std::size_t row) const {
        const ValueType rowValue = Column::Value(index, row);
        if (list_) {
            const bool found = std::any_of(
                list_->begin(), list_->end(),
                [rowValue](const ValueType value) { return Column::Equal(rowValue, value); });
            return compareType_ == Compare::CONTAINS ? found : !found;
        }
        return Column::Compare(rowValue, value_, compareType_);
    }

  private:
    ValueType value_;
    std::optional<std::vector<ValueType>> list_;
    Compare::Type compareType_;
};

using VxiAlignedEndFilter = VxiCompareFilter<internal::AlignedEndColumn>;
using VxiAlignedLengthFilter = VxiCompareFilter<internal::AlignedLengthColumn>;
using VxiAlignedStartFilter = VxiCompareFilter<internal::AlignedStartColumn>;
using VxiBarcodeForwardFilter = VxiCompareFilter<internal::BarcodeForwardColumn>;
using VxiBarcodeQualityFilter = VxiCompareFilter<internal::BarcodeQualityColumn>;
using VxiBarcodeReverseFilter = VxiCompareFilter<internal::BarcodeReverseColumn>;
using VxiIdentityFilter = VxiCompareFilter<internal::IdentityColumn>;
using VxiLocalContextFilter = VxiCompareFilter<internal::LocalContextColumn>;
using VxiMapQualityFilter = VxiCompareFilter<internal::MapQualityColumn>;
using VxiQueryEndFilter = VxiCompareFilter<internal::QueryEndColumn>;
using VxiQueryLengthFilter = VxiCompareFilter<internal::QueryLengthColumn>;
using VxiQueryStartFilter = VxiCompareFilter<internal::QueryStartColumn>;
using VxiReadAccuracyFilter = VxiCompareFilter<internal::ReadAccuracyColumn>;
using VxiReferenceEndFilter = VxiCompareFilter<internal::ReferenceEndColumn>;
using VxiReferenceStartFilter = VxiCompareFilter<internal::ReferenceStartColumn>;

}  // namespace BAM
}  // namespace Veltra
