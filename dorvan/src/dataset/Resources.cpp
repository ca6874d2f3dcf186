/*
 * Manages file references held as ResourceIds. ExternalResources and SupplementalResources append
 * a resource only when no child already has its ResourceId: Add goes straight to AddUnique, while
 * operator+= first screens the other list in Merge and then hands the survivors to AddUnique. An
 * ExternalResource may carry its own ExternalResources child, created on demand, and converts to
 * and from a BamFile through its filename. FileIndex and FileIndices follow the same label and
 * schema pattern as the other list types.
 */
#include <dorvan/dataset/Resources.h>

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace Veltra {
namespace BAM {
namespace {

// ResourceIds of every child; throws std::bad_cast before anything changes when a child is not a
// resource.
template <typename List>
std::set<std::string, std::less<>> ResourceIds(const List& list) {
    // std::less<> lets the set be searched with a string_view without first building a
    // std::string.
    std::set<std::string, std::less<>> ids;
    for (std::size_t i = 0; i < list.ChildCount(); ++i)
        ids.insert(list[i].ResourceId());
    return ids;
}

// Appends a copy of each item whose ResourceId no child and no earlier item has, in order, as
// adding them one at a time would, with one set of the ids for all of them.
template <typename List>
void AddUnique(List& list, std::span<ExternalResource> items) {
    // Seeded with the current children's ids; each accepted item's id is added too, so when the
    // list holds "a" and the items are "a", "b", "b", only one "b" is appended.
    auto ids = ResourceIds(list);
    for (ExternalResource& item : items) {
        if (ids.insert(item.ResourceId()).second)
            list.template AddChild<ExternalResource>(item);
    }
}

template <typename List>
void Merge(List& list, const List& other) {
    // Only the list's original ids screen here; duplicates inside other pass this step and are
    // dropped by AddUnique.
    const auto ids = ResourceIds(list);
    // Copies are taken before anything is appended, so merging a list into itself sees it as it
    // was (and adds nothing).
    std::vector<ExternalResource> candidates;
    for (std::size_t i = 0; i < other.ChildCount(); ++i) {
        const ExternalResource& item = other[i];
        // A resource already present in the list is skipped, so merging equal lists changes
        // nothing.
        if (ids.count(item.ResourceId()) == 0)
            candidates.push_back(item);
    }
    // Candidates are handed on in other's order, so appended children keep that order.
    AddUnique(list, std::span{candidates});
}

}  // namespace

ExternalResource::ExternalResource(std::string metaType, std::string filename)
    : IndexedDataType{std::move(metaType), std::move(filename), "ExternalResource",
                      BAM::XsdType::BASE_DATA_MODEL} {}

ExternalResource::ExternalResource(std::string metaType, std::string filename, XmlReaderTag tag)
    : IndexedDataType{std::move(metaType), std::move(filename), "ExternalResource",
                      BAM::XsdType::BASE_DATA_MODEL, tag} {}

// Uses a fixed subread meta type and the BAM file's path as the ResourceId.
ExternalResource::ExternalResource(const BamFile& bam)
    : ExternalResource{"Veltra.SubreadFile.SubreadBamFile", bam.Filename().string()} {}

BamFile ExternalResource::ToBamFile() const {
    // Builds a new BamFile from the ResourceId path on each call.
    return BamFile{std::filesystem::path{ResourceId()}};
}

const BAM::ExternalResources& ExternalResource::ExternalResources() const {
    return ChildOrSharedDefault<BAM::ExternalResources>("ExternalResources");
}

BAM::ExternalResources& ExternalResource::ExternalResources() {
    // Adds an empty nested ExternalResources child on first use.
    return ChildOrNew<BAM::ExternalResources>("ExternalResources");
}

ExternalResource& ExternalResource::ExternalResources(const BAM::ExternalResources& value) {
    ExternalResources() = value;
    return *this;
}

ExternalResources::ExternalResources()
    : DataSetList{"ExternalResources", BAM::XsdType::BASE_DATA_MODEL} {}

ExternalResources::ExternalResources(XmlReaderTag tag)
    : DataSetList{"", BAM::XsdType::BASE_DATA_MODEL, tag} {}

void ExternalResources::Add(ExternalResource& item) {
    // Wraps the one item as a span, so it gets the same duplicate check as a batch.
    AddUnique(*this, std::span{&item, 1});
}

void ExternalResources::Add(std::span<ExternalResource> items) {
    AddUnique(*this, items);
}

ExternalResources& ExternalResources::operator+=(const ExternalResources& other) {
    // Duplicates are detected by ResourceId alone; two entries with the same id but different meta
    // types count as one.
    Merge(*this, other);
    return *this;
}

// One BamFile per child, in child order.
std::vector<BamFile> ExternalResources::BamFiles() const {
    std::vector<BamFile> files;
    files.reserve(ChildCount());
    for (const ExternalResource& resource : *this)
        files.push_back(resource.ToBamFile());
    return files;
}

SupplementalResources::SupplementalResources()
    : DataSetList{"SupplementalResources", BAM::XsdType::BASE_DATA_MODEL} {}

SupplementalResources::SupplementalResources(XmlReaderTag tag)
    : DataSetList{"", BAM::XsdType::BASE_DATA_MODEL, tag} {}

void SupplementalResources::Add(ExternalResource& item) {
    // Supplemental resources follow the same ResourceId uniqueness rule as ExternalResources.
    AddUnique(*this, std::span{&item, 1});
}

void SupplementalResources::Add(std::span<ExternalResource> items) {
    AddUnique(*this, items);
}

SupplementalResources& SupplementalResources::operator+=(const SupplementalResources& other) {
    Merge(*this, other);
    return *this;
}

// Index files are plain input/output entities labelled "FileIndex"; their filename becomes the
// ResourceId.
FileIndex::FileIndex(std::string metaType, std::string filename)
    : InputOutputDataType{std::move(metaType), std::move(filename), "FileIndex",
                          BAM::XsdType::BASE_DATA_MODEL} {}

FileIndex::FileIndex(std::string metaType, std::string filename, XmlReaderTag tag)
    : InputOutputDataType{std::move(metaType), std::move(filename), "FileIndex",
                          BAM::XsdType::BASE_DATA_MODEL, tag} {}

FileIndices::FileIndices() : DataSetList{"FileIndices", BAM::XsdType::BASE_DATA_MODEL} {}

FileIndices::FileIndices(XmlReaderTag tag) : DataSetList{"", BAM::XsdType::BASE_DATA_MODEL, tag} {}

}  // namespace BAM
}  // namespace Veltra
