// The files a dataset document stands for: ExternalResource (one file with its kind, location,
// identity attributes, optional side files in FileIndices and nested resources), the lists
// ExternalResources and SupplementalResources (unique by ResourceId, compared exactly) and
// FileIndex with its list FileIndices.
#pragma once

#include <dorvan/dataset/DataSetElement.h>
#include <dorvan/dataset/EntityTypes.h>
#include <dorvan/io/BamFile.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace Veltra {
namespace BAM {

class ExternalResources;

class ExternalResource : public internal::IndexedDataType {
  public:
    // MetaType = metaType, ResourceId = filename and the generated identity attributes.
    ExternalResource(std::string metaType, std::string filename);
    // Nothing generated; ResourceId = filename (the reader passes empty texts).
    ExternalResource(std::string metaType, std::string filename, XmlReaderTag);
    // A resource for a BAM file: MetaType "Veltra.SubreadFile.SubreadBamFile" whatever the file
    // holds, ResourceId the name the file was opened with (not made absolute).
    explicit ExternalResource(const BamFile& bam);

    // Opens ResourceId as it stands (not resolved against a dataset's directory); throws what
    // BamFile throws.
    BamFile ToBamFile() const;

    // Nested resources, shared-default variant: the read-only form never adds a child; the
    // changeable one appends an empty list at the end when missing.
    const BAM::ExternalResources& ExternalResources() const;
    BAM::ExternalResources& ExternalResources();
    ExternalResource& ExternalResources(const BAM::ExternalResources& value);
};

class ExternalResources : public internal::DataSetList<ExternalResource> {
  public:
    ExternalResources();
    explicit ExternalResources(XmlReaderTag);

    // Appends a copy of 'item' unless a child has the same ResourceId (exact bytes). An item
    // without ResourceId gains an empty one. Throws std::bad_cast, unchanged, when the list holds
    // a child of another class.
    void Add(ExternalResource& item);
    // As Add of each item in turn (an item whose ResourceId an earlier one has is left out), with
    // the list's ResourceIds gathered once for all of them instead of once per item.
    void Add(std::span<ExternalResource> items);
    void Remove(const ExternalResource& item) { RemoveChild(item); }
    // Appends copies of other's items whose ResourceId is new, in other's order, once each.
    ExternalResources& operator+=(const ExternalResources& other);

    // ToBamFile of every item, in order; the first failure ends the call.
    std::vector<BamFile> BamFiles() const;
};

class SupplementalResources : public internal::DataSetList<ExternalResource> {
  public:
    SupplementalResources();
    explicit SupplementalResources(XmlReaderTag);

    // As ExternalResources::Add and operator+=.
    void Add(ExternalResource& item);
    void Add(std::span<ExternalResource> items);
    void Remove(const ExternalResource& item) { RemoveChild(item); }
    SupplementalResources& operator+=(const SupplementalResources& other);
};

class FileIndex : public internal::InputOutputDataType {
  public:
    FileIndex(std::string metaType, std::string filename);
    FileIndex(std::string metaType, std::string filename, XmlReaderTag);
};

class FileIndices : public internal::DataSetList<FileIndex> {
  public:
    FileIndices();
    explicit FileIndices(XmlReaderTag);

    // Appends a copy; no de-duplication.
    void Add(const FileIndex& item) { AddChild<FileIndex>(item); }
    void Remove(const FileIndex& item) { RemoveChild(item); }
};

}  // namespace BAM
}  // namespace Veltra
