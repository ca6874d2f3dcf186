#include <dorvan/dataset/DataSetTypes.h>

#include "dataset/CountMerge.h"
#include "utility/DorvanErrors.h"

#include <unordered_set>
#include <utility>
#include <vector>

namespace Veltra {
namespace BAM {
namespace {

// Whether 'target' is one of the elements below 'root' (shared children are visited once).
bool Reaches(const internal::DataSetElement& root, const internal::DataSetElement* target) {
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

template <typename... Args>
std::shared_ptr<DataSetBase> MakeDataSet(std::string_view typeName, Args... args) {
    if (typeName == "DataSet")
        return std::make_shared<DataSetBase>(args...);
    if (typeName == "SubreadSet")
        return std::make_shared<SubreadSet>(args...);
    if (typeName == "AlignmentSet")
        return std::make_shared<AlignmentSet>(args...);
    if (typeName == "BarcodeSet")
        return std::make_shared<BarcodeSet>(args...);
    if (typeName == "ConsensusAlignmentSet")
        return std::make_shared<ConsensusAlignmentSet>(args...);
    if (typeName == "ConsensusReadSet")
        return std::make_shared<ConsensusReadSet>(args...);
    if (typeName == "ContigSet")
        return std::make_shared<ContigSet>(args...);
    if (typeName == "HdfSubreadSet")
        return std::make_shared<HdfSubreadSet>(args...);
    if (typeName == "ReferenceSet")
        return std::make_shared<ReferenceSet>(args...);
    if (typeName == "TranscriptSet")
        return std::make_shared<TranscriptSet>(args...);
    if (typeName == "TranscriptAlignmentSet")
        return std::make_shared<TranscriptAlignmentSet>(args...);
    internal::ThrowError("dataset", "unsupported type: " + std::string{typeName});
}

}  // namespace

DataSetBase::DataSetBase()
    : DataSetBase{"Veltra.DataSet.DataSet", "DataSet", BAM::XsdType::DATASETS} {}

DataSetBase::DataSetBase(XmlReaderTag tag)
    : DataSetBase{"", "DataSet", BAM::XsdType::DATASETS, tag} {}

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
    return MakeDataSet(typeName);
}

std::shared_ptr<DataSetBase> DataSetBase::FromTypeName(std::string_view typeName,
                                                       XmlReaderTag tag) {
    return MakeDataSet(typeName, tag);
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
    if (LocalName() != other.LocalName() && other.LocalName() != "DataSet") {
        internal::ThrowError("dataset", "cannot merge different dataset types");
    }
    // The copy of 'other' appended below shares other's children: if those lead back to this
    // dataset or to its "DataSets" list, the tree would hold itself.
    const int32_t subDataSetsIndex = IndexOf("DataSets");
    if (&other == this || Reaches(other, this) ||
        (subDataSetsIndex != -1 && Reaches(other, Children()[subDataSetsIndex].get()))) {
        internal::ThrowError("dataset", "cannot merge a dataset into itself");
    }
    const BAM::ExternalResources& otherResources = other.ExternalResources();
    const DataSetBase& self = *this;
    internal::MergeCounts(self.Metadata(), other.Metadata());

    Metadata() += other.Metadata();
    ExternalResources() += otherResources;
    Filters() += other.Filters();
    SubDataSets() += other;
    if (other.HasChild("SupplementalResources")) {
        SupplementalResources() += other.SupplementalResources();
    }
    return *this;
}

AlignmentSet::AlignmentSet()
    : DataSetBase{"Veltra.DataSet.AlignmentSet", "AlignmentSet", BAM::XsdType::DATASETS} {}

AlignmentSet::AlignmentSet(XmlReaderTag tag)
    : DataSetBase{"", "AlignmentSet", BAM::XsdType::DATASETS, tag} {}

BarcodeSet::BarcodeSet()
    : DataSetBase{"Veltra.DataSet.BarcodeSet", "BarcodeSet", BAM::XsdType::DATASETS} {}

BarcodeSet::BarcodeSet(XmlReaderTag tag)
    : DataSetBase{"", "BarcodeSet", BAM::XsdType::DATASETS, tag} {}

ConsensusAlignmentSet::ConsensusAlignmentSet()
    : DataSetBase{"Veltra.DataSet.ConsensusAlignmentSet", "ConsensusAlignmentSet",
                  BAM::XsdType::DATASETS} {}

ConsensusAlignmentSet::ConsensusAlignmentSet(XmlReaderTag tag)
    : DataSetBase{"", "ConsensusAlignmentSet", BAM::XsdType::DATASETS, tag} {}

ConsensusReadSet::ConsensusReadSet()
    : DataSetBase{"Veltra.DataSet.ConsensusReadSet", "ConsensusReadSet", BAM::XsdType::DATASETS} {}

ConsensusReadSet::ConsensusReadSet(XmlReaderTag tag)
    : DataSetBase{"", "ConsensusReadSet", BAM::XsdType::DATASETS, tag} {}

ContigSet::ContigSet()
    : DataSetBase{"Veltra.DataSet.ContigSet", "ContigSet", BAM::XsdType::DATASETS} {}

ContigSet::ContigSet(XmlReaderTag tag)
    : DataSetBase{"", "ContigSet", BAM::XsdType::DATASETS, tag} {}

HdfSubreadSet::HdfSubreadSet()
    : DataSetBase{"Veltra.DataSet.HdfSubreadSet", "HdfSubreadSet", BAM::XsdType::DATASETS} {}

HdfSubreadSet::HdfSubreadSet(XmlReaderTag tag)
    : DataSetBase{"", "HdfSubreadSet", BAM::XsdType::DATASETS, tag} {}

ReferenceSet::ReferenceSet()
    : DataSetBase{"Veltra.DataSet.ReferenceSet", "ReferenceSet", BAM::XsdType::DATASETS} {}

ReferenceSet::ReferenceSet(XmlReaderTag tag)
    : DataSetBase{"", "ReferenceSet", BAM::XsdType::DATASETS, tag} {}

SubreadSet::SubreadSet()
    : DataSetBase{"Veltra.DataSet.SubreadSet", "SubreadSet", BAM::XsdType::DATASETS} {}

SubreadSet::SubreadSet(XmlReaderTag tag)
    : DataSetBase{"", "SubreadSet", BAM::XsdType::DATASETS, tag} {}

TranscriptSet::TranscriptSet()
    : DataSetBase{"Veltra.DataSet.TranscriptSet", "TranscriptSet", BAM::XsdType::DATASETS} {}

TranscriptSet::TranscriptSet(XmlReaderTag tag)
    : DataSetBase{"", "TranscriptSet", BAM::XsdType::DATASETS, tag} {}

TranscriptAlignmentSet::TranscriptAlignmentSet()
    : DataSetBase{"Veltra.DataSet.TranscriptAlignmentSet", "TranscriptAlignmentSet",
                  BAM::XsdType::DATASETS} {}

TranscriptAlignmentSet::TranscriptAlignmentSet(XmlReaderTag tag)
    : DataSetBase{"", "TranscriptAlignmentSet", BAM::XsdType::DATASETS, tag} {}

SubDataSets::SubDataSets() : DataSetList{"DataSets", BAM::XsdType::DATASETS} {}

SubDataSets::SubDataSets(XmlReaderTag tag) : DataSetList{"", BAM::XsdType::DATASETS, tag} {}

SubDataSets& SubDataSets::operator+=(const DataSetBase& dataset) {
    AddChild<DataSetBase>(DataSetBase{dataset});
    return *this;
}

void SubDataSets::Add(DataSetBase dataset) {
    AddChild<DataSetBase>(std::move(dataset));
}

SubDataSets& SubDataSets::operator+=(const SubDataSets& other) {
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
