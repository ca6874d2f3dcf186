/*
 * Holds the constant table of dataset types and its lookups. Each row pairs a type code and an
 * element code with the type's name and two factory functions instantiated from templates per
 * class. A static_assert keeps the rows in code order so a code is looked up by indexing, while a
 * name is looked up by a linear scan over the 11 rows.
 */
#include "dataset/DataSetTypeTable.h"

#include <array>

namespace Veltra::BAM::internal {
namespace {

// Instantiated once per class in kRows, giving each row a plain function pointer to its own
// factory.
template <typename T>
std::unique_ptr<DataSetBase> MakeNew() {
    return std::make_unique<T>();
}

template <typename T>
std::unique_ptr<DataSetBase> MakeForReading(const XmlReaderTag tag) {
    return std::make_unique<T>(tag);
}

template <typename T>
constexpr DataSetTypeRow Row(const DataSet::TypeEnum type, const ElementType elementType,
                             const std::string_view name) {
    return DataSetTypeRow{type, elementType, name, &MakeNew<T>, &MakeForReading<T>};
}

using T = DataSet::TypeEnum;
using E = ElementType;

// The generic DataSet row makes plain DataSetBase objects; every other row makes its own class.
constexpr std::array kRows{
    Row<DataSetBase>(T::DataSet, E::DataSet, "DataSet"),
    Row<AlignmentSet>(T::AlignmentSet, E::AlignmentSet, "AlignmentSet"),
    Row<BarcodeSet>(T::BarcodeSet, E::BarcodeSet, "BarcodeSet"),
    Row<ConsensusAlignmentSet>(T::ConsensusAlignmentSet, E::ConsensusAlignmentSet,
                               "ConsensusAlignmentSet"),
    Row<ConsensusReadSet>(T::ConsensusReadSet, E::ConsensusReadSet, "ConsensusReadSet"),
    Row<ContigSet>(T::ContigSet, E::ContigSet, "ContigSet"),
    Row<HdfSubreadSet>(T::HdfSubreadSet, E::HdfSubreadSet, "HdfSubreadSet"),
    Row<ReferenceSet>(T::ReferenceSet, E::ReferenceSet, "ReferenceSet"),
    Row<SubreadSet>(T::SubreadSet, E::SubreadSet, "SubreadSet"),
    Row<TranscriptSet>(T::TranscriptSet, E::TranscriptSet, "TranscriptSet"),
    Row<TranscriptAlignmentSet>(T::TranscriptAlignmentSet, E::TranscriptAlignmentSet,
                                "TranscriptAlignmentSet"),
};

// Lookups index the rows by code: keep them in enumeration order.
constexpr bool InCodeOrder() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (static_cast<std::size_t>(kRows[i].type) != i)
            return false;
    }
    return true;
}
static_assert(InCodeOrder());

constexpr std::string_view kMetaTypePrefix{"Veltra.DataSet."};

}  // namespace

std::span<const DataSetTypeRow> DataSetTypeRows() {
    return kRows;
}

const DataSetTypeRow* FindDataSetType(const DataSet::TypeEnum type) {
    // Compared unsigned, so negative values are out of range too.
    const auto index = static_cast<uint32_t>(type);
    // A code of -1 becomes 4294967295 and yields null, as does any code of 11 or more.
    return index < kRows.size() ? &kRows[index] : nullptr;
}

const DataSetTypeRow* FindDataSetType(const std::string_view name) {
    // First exact match wins; "subreadset" finds nothing.
    for (const DataSetTypeRow& row : kRows) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

std::string DataSetMetaType(const std::string_view name) {
    // Prefix plus name, e.g. "SubreadSet" gives "Veltra.DataSet.SubreadSet"; the name is not
    // checked against the table.
    std::string metaType{kMetaTypePrefix};
    metaType.append(name);
    return metaType;
}

}  // namespace Veltra::BAM::internal
