/*
 * Implements the dataset root classes: construction from the type table, assignment, typed child
 * accessors and merging. Each class's constructors take their label and metatype from the table
 * row of their code, and FromTypeName picks a class by name through the same table. Merging
 * refuses mismatched types and any merge that would make the tree contain itself, then merges
 * metadata counts, external resources, filters and supplemental resources, and appends a copy of
 * the other dataset to the DataSets list. Copy and move assignment carry the namespace registry,
 * path and loaded-from-XML flag alongside the element tree.
 */
#include <dorvan/dataset/DataSetTypes.h>

#include "dataset/CountMerge.h"
#include "dataset/DataSetTypeTable.h"
#include "utility/DorvanErrors.h"

#include <unordered_set>
#include <utility>
#include <vector>

namespace Veltra {
namespace BAM {
namespace {

// Whether 'target' is one of the elements below 'root' (shared children are visited once).
bool Reaches(const internal::DataSetElement& root, const internal::DataSetElement* target) {
    // Iterative depth-first walk; the seen set keeps shared subtrees from being walked twice and
    // ends cycles. Only descendants are compared with 'target', never 'root' itself.
    std::unordered_set<const internal::DataSetElement*> seen;
    std::vector<const internal::DataSetElement*> pending{&root};
    while (!pending.empty()) {
        const auto* element = pending.back();
        pending.pop_back();
        for (const auto& child : element->Children()) {
            if (!child)
                continue;
            if (child.get() == target)
                return true;
            if (seen.insert(child.get()).second)
                pending.push_back(child.get());
        }
    }
    return false;
}

// The row of the type named 'typeName'; throws when there is none.
const internal::DataSetTypeRow& TypeRow(std::string_view typeName) {
    const internal::DataSetTypeRow* row = internal::FindDataSetType(typeName);
    if (!row)
        internal::ThrowError("dataset", "unsupported type: " + std::string{typeName});
    return *row;
}

std::string MetaTypeOf(const DataSet::TypeEnum type) {
    // The code must have a row: FindDataSetType's result is dereferenced without a null check,
    // here and in LabelOf.
    return internal::DataSetMetaType(internal::FindDataSetType(type)->name);
}

std::string LabelOf(const DataSet::TypeEnum type) {
    return std::string{internal::FindDataSetType(type)->name};
}

}  // namespace

DataSetBase::DataSetBase()
    : DataSetBase{MetaTypeOf(DataSet::TypeEnum::DataSet), LabelOf(DataSet::TypeEnum::DataSet),
                  BAM::XsdType::DATASETS} {}

DataSetBase::DataSetBase(XmlReaderTag tag)
    : DataSetBase{"", LabelOf(DataSet::TypeEnum::DataSet), BAM::XsdType::DATASETS, tag} {}

// path_ is the working directory at construction time, in both the new and the reader form.
DataSetBase::DataSetBase(std::string metaType, std::string label, BAM::XsdType xsdType)
    : StrictEntityType{std::move(metaType), std::move(label), xsdType},
      path_{std::filesystem::current_path()} {}

DataSetBase::DataSetBase(std::string metaType, std::string label, BAM::XsdType xsdType,
                         XmlReaderTag tag)
    : StrictEntityType{std::move(metaType), std::move(label), xsdType, tag},
      path_{std::filesystem::current_path()} {}

DataSetBase& DataSetBase::operator=(const DataSetBase& other) {
    if (this == &other)
        return *this;
    // 'other' may go with our old children: take its members first.
    NamespaceRegistry namespaces = other.namespaces_;
    std::filesystem::path path = other.path_;
    const bool loaded = other.loadedFromXml_;
    DataSetElement::operator=(other);
    namespaces_ = std::move(namespaces);
    path_ = std::move(path);
    loadedFromXml_ = loaded;
    return *this;
}

DataSetBase& DataSetBase::operator=(DataSetBase&& other) {
    if (this == &other)
        return *this;
    NamespaceRegistry namespaces = std::move(other.namespaces_);
    std::filesystem::path path = std::move(other.path_);
    const bool loaded = other.loadedFromXml_;
    DataSetElement::operator=(other);
    namespaces_ = std::move(namespaces);
    path_ = std::move(path);
    loadedFromXml_ = loaded;
    return *this;
}

DataSetBase::~DataSetBase() = default;

std::shared_ptr<DataSetBase> DataSetBase::FromTypeName(std::string_view typeName) {
    // Unknown names throw through TypeRow; a known name gets the class of its row, so
    // "AlignmentSet" yields an AlignmentSet held by a shared_ptr.
    return TypeRow(typeName).make();
}

std::shared_ptr<DataSetBase> DataSetBase::FromTypeName(std::string_view typeName,
                                                       XmlReaderTag tag) {
    return TypeRow(typeName).makeForReading(tag);
}

std::unique_ptr<DataSetBase> DataSetBase::Clone() const {
    return std::make_unique<DataSetBase>(*this);
}

const DataSetMetadata& DataSetBase::Metadata() const {
    return ChildOrSharedDefault<DataSetMetadata>("DataSetMetadata");
}

DataSetMetadata& DataSetBase::Metadata() {
    return ChildOrNew<DataSetMetadata>("DataSetMetadata");
}

DataSetBase& DataSetBase::Metadata(const DataSetMetadata& value) {
    Metadata() = value;
    return *this;
}

const BAM::Filters& DataSetBase::Filters() const {
    return ChildOrSharedDefault<BAM::Filters>("Filters");
}

BAM::Filters& DataSetBase::Filters() {
    return ChildOrNew<BAM::Filters>("Filters");
}

DataSetBase& DataSetBase::Filters(const BAM::Filters& value) {
    Filters() = value;
    return *this;
}

const BAM::SubDataSets& DataSetBase::SubDataSets() const {
    return ChildOrSharedDefault<BAM::SubDataSets>("DataSets");
}

BAM::SubDataSets& DataSetBase::SubDataSets() {
    return ChildOrNew<BAM::SubDataSets>("DataSets");
}

DataSetBase& DataSetBase::SubDataSets(const BAM::SubDataSets& value) {
    SubDataSets() = value;
    return *this;
}

const BAM::ExternalResources& DataSetBase::ExternalResources() const {
    return Child<BAM::ExternalResources>("ExternalResources");
}

BAM::ExternalResources& DataSetBase::ExternalResources() {
    return ChildOrNew<BAM::ExternalResources>("ExternalResources");
}

DataSetBase& DataSetBase::ExternalResources(const BAM::ExternalResources& value) {
    ExternalResources() = value;
    return *this;
}

const BAM::SupplementalResources& DataSetBase::SupplementalResources() const {
    return Child<BAM::SupplementalResources>("SupplementalResources");
}

BAM::SupplementalResources& DataSetBase::SupplementalResources() {
    return ChildOrNew<BAM::SupplementalResources>("SupplementalResources");
}

DataSetBase& DataSetBase::SupplementalResources(const BAM::SupplementalResources& value) {
    SupplementalResources() = value;
    return *this;
}

DataSetBase& DataSetBase::operator+=(const DataSetBase& other) {
    // Types must match by element name unless 'other' is a generic DataSet: SubreadSet += DataSet
    // merges, SubreadSet += AlignmentSet throws.
    if (LocalName() != other.LocalName() && other.LocalName() != "DataSet") {
        internal::ThrowError("dataset", "cannot merge different dataset types");
    }
    // The copy of 'other' appended below shares other's children: if those lead back to this
    // dataset or to its "DataSets" list, the tree would hold itself.
    const int32_t subDataSetsIndex = IndexOf("DataSets");
    // Three cases are refused: 'other' is this, this lies below 'other', or this dataset's
    // DataSets list lies below 'other'.
    if (&other == this || Reaches(other, this) ||
        (subDataSetsIndex != -1 &&
         Reaches(other, Children()[static_cast<std::size_t>(subDataSetsIndex)].get()))) {
        internal::ThrowError("dataset", "cannot merge a dataset into itself");
    }
    const BAM::ExternalResources& otherResources = other.ExternalResources();
    const DataSetBase& self = *this;
    // A dry run on const views with its result discarded: an invalid or overflowing count throws
    // here, before any child of this dataset is created or changed.
    internal::MergeCounts(self.Metadata(), other.Metadata());

    Metadata() += other.Metadata();
    ExternalResources() += otherResources;
    Filters() += other.Filters();
    // Appends a copy of the whole of 'other' as a sub-dataset, besides merging its parts above.
    SubDataSets() += other;
    // Checked on 'other' so this dataset is given SupplementalResources only when 'other' has
    // them.
    if (other.HasChild("SupplementalResources")) {
        SupplementalResources() += other.SupplementalResources();
    }
    return *this;
}

// Each class's label and metatype come from the type table through its code.
#define DORVAN_DATASET_TYPE(Class)                                                             \
    Class::Class()                                                                             \
        : DataSetBase{MetaTypeOf(DataSet::TypeEnum::Class), LabelOf(DataSet::TypeEnum::Class), \
                      BAM::XsdType::DATASETS} {}                                               \
    Class::Class(XmlReaderTag tag)                                                             \
        : DataSetBase{"", LabelOf(DataSet::TypeEnum::Class), BAM::XsdType::DATASETS, tag} {}

// Each use defines both constructors of one class, which needs a DataSet::TypeEnum member spelled
// like the class.
DORVAN_DATASET_TYPE(AlignmentSet)
DORVAN_DATASET_TYPE(BarcodeSet)
DORVAN_DATASET_TYPE(ConsensusAlignmentSet)
DORVAN_DATASET_TYPE(ConsensusReadSet)
DORVAN_DATASET_TYPE(ContigSet)
DORVAN_DATASET_TYPE(HdfSubreadSet)
DORVAN_DATASET_TYPE(ReferenceSet)
DORVAN_DATASET_TYPE(SubreadSet)
DORVAN_DATASET_TYPE(TranscriptSet)
DORVAN_DATASET_TYPE(TranscriptAlignmentSet)

#undef DORVAN_DATASET_TYPE

SubDataSets::SubDataSets() : DataSetList{"DataSets", BAM::XsdType::DATASETS} {}

SubDataSets::SubDataSets(XmlReaderTag tag) : DataSetList{"", BAM::XsdType::DATASETS, tag} {}

SubDataSets& SubDataSets::operator+=(const DataSetBase& dataset) {
    // Stores a copy of 'dataset' as a plain DataSetBase.
    AddChild<DataSetBase>(DataSetBase{dataset});
    return *this;
}

void SubDataSets::Add(DataSetBase dataset) {
    AddChild<DataSetBase>(std::move(dataset));
}

SubDataSets& SubDataSets::operator+=(const SubDataSets& other) {
    // All copies are made before the first AddChild, so appending a list to itself copies its
    // original entries once instead of walking a list that grows.
    std::vector<DataSetBase> copies;
    copies.reserve(other.ChildCount());
    for (const DataSetBase& dataset : other)
        copies.emplace_back(dataset);
    for (auto& dataset : copies)
        AddChild<DataSetBase>(std::move(dataset));
    return *this;
}

}  // namespace BAM
}  // namespace Veltra
