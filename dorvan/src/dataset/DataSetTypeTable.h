// The dataset types in one table: for each type its code in DataSet::TypeEnum and in ElementType,
// its element name (also the label of its roots), and how a root of its class is made, new or for
// the XML reader. Every list of dataset types in the library is derived from this table: the
// TypeEnum names, the element codes and namespace kinds of the names, the classes made for a
// name or a code, and the metatype of a new root ("Veltra.DataSet.<name>").
#pragma once

#include <dorvan/dataset/DataSet.h>
#include <dorvan/dataset/DataSetTypes.h>
#include <dorvan/dataset/ElementTypes.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace Veltra::BAM::internal {

struct DataSetTypeRow {
    DataSet::TypeEnum type;
    ElementType elementType;
    std::string_view name;
    // A new root of the type's class, with its metatype.
    std::unique_ptr<DataSetBase> (*make)();
    // A root of the type's class for the XML reader, with nothing from the document yet.
    std::unique_ptr<DataSetBase> (*makeForReading)(XmlReaderTag);
};

// Every dataset type, in TypeEnum order (row i has code i). Constant program data.
std::span<const DataSetTypeRow> DataSetTypeRows();

// The row of a type code; null for a value outside the enumeration.
const DataSetTypeRow* FindDataSetType(DataSet::TypeEnum type);
// The row whose name is 'name' (exact, case-sensitive); null when none.
const DataSetTypeRow* FindDataSetType(std::string_view name);

// The metatype of a new root of the named type: "Veltra.DataSet.<name>".
std::string DataSetMetaType(std::string_view name);

}  // namespace Veltra::BAM::internal
