// Dataset roots: DataSetBase (the generic "DataSet") and the ten dataset types, each a strict
// entity with its metatype. Besides its element tree a root holds the document's namespace
// registry, the directory its relative resource names resolve against (the working directory at
// construction) and whether it was read from XML. SubDataSets ("DataSets") lists nested datasets;
// merging one dataset into another appends a copy of it there.
#pragma once

#include <dorvan/dataset/DataSetElement.h>
#include <dorvan/dataset/DataSetMetadata.h>
#include <dorvan/dataset/EntityTypes.h>
#include <dorvan/dataset/Filters.h>
#include <dorvan/dataset/Resources.h>
#include <dorvan/xml/NamespaceRegistry.h>

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace Veltra {
namespace BAM {

class SubDataSets;

class DataSetBase : public internal::StrictEntityType {
  public:
    // Throws std::filesystem::filesystem_error when the working directory cannot be read.
    DataSetBase();
    explicit DataSetBase(XmlReaderTag);
    DataSetBase(std::string metaType, std::string label, BAM::XsdType xsdType);
    DataSetBase(std::string metaType, std::string label, BAM::XsdType xsdType, XmlReaderTag);

    // Copies carry the three members; assignment is safe from inside the target's subtree.
    DataSetBase(const DataSetBase&) = default;
    DataSetBase(DataSetBase&&) = default;
    DataSetBase& operator=(const DataSetBase& other);
    DataSetBase& operator=(DataSetBase&& other);
    ~DataSetBase() override;

    // A new dataset of the class whose label is 'typeName' ("DataSet" or a dataset type, exact);
    // std::runtime_error "[dorvan] dataset ERROR: unsupported type: <name>" otherwise.
    static std::shared_ptr<DataSetBase> FromTypeName(std::string_view typeName);
    static std::shared_ptr<DataSetBase> FromTypeName(std::string_view typeName, XmlReaderTag);

    const NamespaceRegistry& Namespaces() const { return namespaces_; }
    NamespaceRegistry& Namespaces() { return namespaces_; }
    std::filesystem::path Path() const { return path_; }
    void Path(std::filesystem::path path) { path_ = std::move(path); }
    bool LoadedFromXml() const { return loadedFromXml_; }
    void LoadedFromXml(bool loaded) { loadedFromXml_ = loaded; }

    // A separately owned DataSetBase (whatever this dataset's class) sharing the children and
    // keeping label, namespaces, directory and flag.
    std::unique_ptr<DataSetBase> Clone() const;

    // Hand the dataset to the document writer; path mode 0 resolves each ResourceId against
    // Path() unless LoadedFromXml(), any other value writes them as stored. Defined with the
    // writer.
    void Save(const std::string& fileName, int pathMode) const;
    void SaveToStream(std::ostream& stream, int pathMode) const;

    // Shared-default variant: a missing child reads as the shared default (for the metadata one
    // with empty counts); changeable forms append a new child at the end.
    const DataSetMetadata& Metadata() const;
    DataSetMetadata& Metadata();
    DataSetBase& Metadata(const DataSetMetadata& value);
    const BAM::Filters& Filters() const;
    BAM::Filters& Filters();
    DataSetBase& Filters(const BAM::Filters& value);
    const BAM::SubDataSets& SubDataSets() const;
    BAM::SubDataSets& SubDataSets();
    DataSetBase& SubDataSets(const BAM::SubDataSets& value);
    // Plain variant: the read-only forms throw std::out_of_range for a missing child.
    const BAM::ExternalResources& ExternalResources() const;
    BAM::ExternalResources& ExternalResources();
    DataSetBase& ExternalResources(const BAM::ExternalResources& value);
    const BAM::SupplementalResources& SupplementalResources() const;
    BAM::SupplementalResources& SupplementalResources();
    DataSetBase& SupplementalResources(const BAM::SupplementalResources& value);

    // Merges 'other' in: counts, resources (new ResourceIds), filters, a copy of 'other' under
    // "DataSets", supplemental resources. Everything is checked before anything changes:
    // std::runtime_error "[dorvan] dataset ERROR: cannot merge different dataset types" (unless
    // the local names match or other's is "DataSet"), "... cannot merge a dataset into itself"
    // (other is this dataset, or reaches it or its "DataSets" list through its children),
    // std::out_of_range when other has no "ExternalResources", and the count errors of
    // DataSetMetadata::operator+=. This dataset's own attributes do not change.
    DataSetBase& operator+=(const DataSetBase& other);

  private:
    NamespaceRegistry namespaces_;
    std::filesystem::path path_;
    bool loadedFromXml_ = false;
};

class AlignmentSet : public DataSetBase {
  public:
    AlignmentSet();
    explicit AlignmentSet(XmlReaderTag);
};

class BarcodeSet : public DataSetBase {
  public:
    BarcodeSet();
    explicit BarcodeSet(XmlReaderTag);
};

class ConsensusAlignmentSet : public DataSetBase {
  public:
    ConsensusAlignmentSet();
    explicit ConsensusAlignmentSet(XmlReaderTag);
};

class ConsensusReadSet : public DataSetBase {
  public:
    ConsensusReadSet();
    explicit ConsensusReadSet(XmlReaderTag);
};

class ContigSet : public DataSetBase {
  public:
    ContigSet();
    explicit ContigSet(XmlReaderTag);
};

class HdfSubreadSet : public DataSetBase {
  public:
    HdfSubreadSet();
    explicit HdfSubreadSet(XmlReaderTag);
};

class ReferenceSet : public DataSetBase {
  public:
    ReferenceSet();
    explicit ReferenceSet(XmlReaderTag);
};

class SubreadSet : public DataSetBase {
  public:
    SubreadSet();
    explicit SubreadSet(XmlReaderTag);
};

class TranscriptSet : public DataSetBase {
  public:
    TranscriptSet();
    explicit TranscriptSet(XmlReaderTag);
};

class TranscriptAlignmentSet : public DataSetBase {
  public:
    TranscriptAlignmentSet();
    explicit TranscriptAlignmentSet(XmlReaderTag);
};

class SubDataSets : public internal::DataSetList<DataSetBase> {
  public:
    SubDataSets();
    explicit SubDataSets(XmlReaderTag);

    // Appends a copy (class DataSetBase, children shared, members copied).
    SubDataSets& operator+=(const DataSetBase& dataset);
    void Add(DataSetBase dataset);
    // Appends a copy of each of other's datasets, as other was before the call.
    SubDataSets& operator+=(const SubDataSets& other);
    void Remove(const DataSetBase& item) { RemoveChild(item); }
};

}  // namespace BAM
}  // namespace Veltra
