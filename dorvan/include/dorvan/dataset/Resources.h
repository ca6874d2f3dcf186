// The files a dataset document stands for: ExternalResource (one file with its kind, location,
// identity attributes, optional side files in FileIndices and nested resources), the lists
// ExternalResources and SupplementalResources (unique by ResourceId, compared exactly) and
// FileIndex with its list FileIndices.
#pragma once

#include <dorvan/dataset/DataSetElement.h>
#include <dorvan/dataset/EntityTypes.h>
#include <dorvan/io/BamFile.h>

#include <cstddef>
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

class ExternalResources : public internal::DataSetElement {
  public:
    ExternalResources();
    explicit ExternalResources(XmlReaderTag);

    ChildIterator<ExternalResource> begin() { return {this, 0}; }
    ChildIterator<ExternalResource> end() { return {this, ChildCount()}; }
    ChildIterator<const ExternalResource> begin() const { return {this, 0}; }
    ChildIterator<const ExternalResource> end() const { return {this, ChildCount()}; }
    ChildIterator<const ExternalResource> cbegin() const { return begin(); }
    ChildIterator<const ExternalResource> cend() const { return end(); }
    // Bounds-checked; std::bad_cast for a child of another class.
    ExternalResource& operator[](std::size_t index) { return Child<ExternalResource>(index); }
    const ExternalResource& operator[](std::size_t index) const {
        return Child<ExternalResource>(index);
    }

    // Appends a copy of 'item' unless a child has the same ResourceId (exact bytes). An item
    // without ResourceId gains an empty one. Throws std::bad_cast, unchanged, when the list holds
    // a child of another class.
    void Add(ExternalResource& item);
    void Remove(const ExternalResource& item) { RemoveChild(item); }
    // Appends copies of other's items whose ResourceId is new, in other's order, once each.
    ExternalResources& operator+=(const ExternalResources& other);

    // ToBamFile of every item, in order; the first failure ends the call.
    std::vector<BamFile> BamFiles() const;
};

class SupplementalResources : public internal::DataSetElement {
  public:
    SupplementalResources();
    explicit SupplementalResources(XmlReaderTag);

    ChildIterator<ExternalResource> begin() { return {this, 0}; }
    ChildIterator<ExternalResource> end() { return {this, ChildCount()}; }
    ChildIterator<const ExternalResource> begin() const { return {this, 0}; }
    ChildIterator<const ExternalResource> end() const { return {this, ChildCount()}; }
    ChildIterator<const ExternalResource> cbegin() const { return begin(); }
    ChildIterator<const ExternalResource> cend() const { return end(); }
    // Bounds-checked; std::bad_cast for a child of another class.
    ExternalResource& operator[](std::size_t index) { return Child<ExternalResource>(index); }
    const ExternalResource& operator[](std::size_t index) const {
        return Child<ExternalResource>(index);
    }

    // As ExternalResources::Add and operator+=.
    void Add(ExternalResource& item);
    void Remove(const ExternalResource& item) { RemoveChild(item); }
    SupplementalResources& operator+=(const SupplementalResources& other);
};

class FileIndex : public internal::InputOutputDataType {
  public:
    FileIndex(std::string metaType, std::string filename);
    FileIndex(std::string metaType, std::string filename, XmlReaderTag);
};

class FileIndices : public internal::DataSetElement {
  public:
    FileIndices();
    explicit FileIndices(XmlReaderTag);

    ChildIterator<FileIndex> begin() { return {this, 0}; }
    ChildIterator<FileIndex> end() { return {this, ChildCount()}; }
    ChildIterator<const FileIndex> begin() const { return {this, 0}; }
    ChildIterator<const FileIndex> end() const { return {this, ChildCount()}; }
    ChildIterator<const FileIndex> cbegin() const { return begin(); }
    ChildIterator<const FileIndex> cend() const { return end(); }
    // Bounds-checked; std::bad_cast for a child of another class.
    FileIndex& operator[](std::size_t index) { return Child<FileIndex>(index); }
    const FileIndex& operator[](std::size_t index) const { return Child<FileIndex>(index); }

    // Appends a copy; no de-duplication.
    void Add(const FileIndex& item) { AddChild<FileIndex>(item); }
    void Remove(const FileIndex& item) { RemoveChild(item); }
};

}  // namespace BAM
}  // namespace Veltra
