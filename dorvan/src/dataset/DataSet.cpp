/*
 * A DataSet is a handle over one root DataSetBase held in d_, and nearly every accessor forwards
 * to that root. The root is built from a type via the dataset type table, from a file name, a BAM
 * file or a list of files via DataSetIO, or from XML text. A copy writes the root to XML and
 * parses it back, then restores the root's Path and loaded-from-XML flag. Resource queries walk
 * the root's ExternalResources and resolve each ResourceId against the root's Path; the BAM-based
 * queries open every top-level resource whose MetaType contains "bam" in any case.
 */
#include <dorvan/dataset/DataSet.h>

#include <dorvan/io/FileUtils.h>

#include "dataset/DataSetTypeTable.h"
#include "utility/DorvanErrors.h"

#include <cctype>
#include <chrono>
#include <map>
#include <sstream>
#include <string_view>

namespace Veltra {
namespace BAM {
namespace {

constexpr std::string_view kComponent{"dataset"};

// A type with no row in the table throws; otherwise the row's factory builds the concrete root.
std::unique_ptr<DataSetBase> MakeRoot(const DataSet::TypeEnum type) {
    const internal::DataSetTypeRow* row = internal::FindDataSetType(type);
    if (!row)
        internal::ThrowError(kComponent, "encountered unsupported type");
    return row->make();
}

// Each byte is cast to unsigned char before std::toupper, which is undefined for negative char
// values; case mapping follows the current C locale.
std::string UpperCase(std::string_view text) {
    std::string upper{text};
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The size test runs before substr: "reads.BAM" against ".bam" compares ".BAM" with ".BAM" and is
// true, while "ab" against ".bam" is false.
bool EndsWithIgnoringCase(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() &&
           UpperCase(name.substr(name.size() - suffix.size())) == UpperCase(suffix);
}

// The direct ExternalResource children of the root's list (others skipped), in order.
std::vector<const ExternalResource*> TopLevelResources(DataSetBase& root) {
    std::vector<const ExternalResource*> resources;
    // Only direct children of the root's list are looked at; resources nested inside a resource
    // are not returned.
    for (const auto& child : root.ExternalResources().Children()) {
        if (const auto* resource = dynamic_cast<const ExternalResource*>(child.get()))
            resources.push_back(resource);
    }
    return resources;
}

// Every resource below 'list', then its index files, then its nested resources, depth first.
void CollectFiles(const internal::DataSetElement& list, std::vector<std::string>& names) {
    // Children that are not ExternalResource are skipped, and so are index children that are not
    // FileIndex. For resource A with index A.pbi and nested resource B, names gets A, A.pbi, then
    // B and B's own files.
    for (const auto& child : list.Children()) {
        const auto* resource = dynamic_cast<const ExternalResource*>(child.get());
        if (!resource)
            continue;
        names.push_back(resource->ResourceId());
        for (const auto& indexChild : resource->FileIndices().Children()) {
            if (const auto* index = dynamic_cast<const FileIndex*>(indexChild.get()))
                names.push_back(index->ResourceId());
        }
        CollectFiles(resource->ExternalResources(), names);
    }
}

// Treats the value as seconds since the clock's epoch and builds the time point from that
// duration.
TimeUtils::TimePoint FromSeconds(const std::time_t seconds) {
    return TimeUtils::TimePoint{std::chrono::seconds{seconds}};
}

}  // namespace

DataSet::DataSet() : DataSet{TypeEnum::DataSet} {}

DataSet::DataSet(const TypeEnum type) : d_{MakeRoot(type)} {}

DataSet::DataSet(const std::filesystem::path& filename)
    : d_{DataSetIO::FromUri(filename.string())} {
    const std::string name = filename.string();
    // For a file list, a BAM or a FASTA file the root Path is the current working directory, not
    // the file's folder, so relative ids resolve from there.
    if (EndsWithIgnoringCase(name, ".fofn") || EndsWithIgnoringCase(name, ".bam") ||
        IsFastaFilename(name)) {
        d_->Path(std::filesystem::current_path());
        return;
    }
    // Only an .xml name sets the loaded-from-XML flag on this path.
    if (EndsWithIgnoringCase(name, ".xml"))
        d_->LoadedFromXml(true);
    const std::filesystem::path parent = filename.parent_path();
    // "runs/a.xml" gives Path "runs"; a bare "a.xml" has an empty parent and gets ".".
    d_->Path(parent.empty() ? std::filesystem::path{"."} : parent);
}

// Sets no Path here; the root keeps whatever DataSetIO::FromUri gave it.
DataSet::DataSet(const BamFile& bamFile) : d_{DataSetIO::FromUri(bamFile.Filename().string())} {}

DataSet::DataSet(const std::vector<std::filesystem::path>& filenames)
    : d_{DataSetIO::FromUris(filenames)} {}

DataSet::DataSet(std::unique_ptr<DataSetBase> root) : d_{std::move(root)} {}

// Marks the root as loaded from XML but sets no Path.
DataSet DataSet::FromXml(const std::string& xml) {
    DataSet dataset{DataSetIO::FromXmlString(xml)};
    dataset.d_->LoadedFromXml(true);
    return dataset;
}

// Serialising with AS_STORED keeps each ResourceId as stored, and reparsing yields a separate
// tree; Path and the flag are set again after parsing.
DataSet::DataSet(const DataSet& other) {
    const bool loaded = other.d_->LoadedFromXml();
    std::ostringstream text;
    DataSetIO::ToStream(*other.d_, text, ResourceIdMode::AS_STORED);
    d_ = DataSetIO::FromXmlString(text.str());
    d_->Path(other.d_->Path());
    d_->LoadedFromXml(loaded);
}

// The copy is finished before d_ is replaced, so if copying throws this dataset is left as it was.
DataSet& DataSet::operator=(const DataSet& other) {
    if (this != &other) {
        DataSet copy{other};
        d_ = std::move(copy.d_);
    }
    return *this;
}

DataSet::~DataSet() = default;

// Merging is done entirely by the root's operator+=.
DataSet& DataSet::operator+=(const DataSet& other) {
    *d_ += *other.d_;
    return *this;
}

// --- attributes ---

const std::string& DataSet::Attribute(const std::string& name) const {
    return d_->Attribute(name);
}
std::string& DataSet::Attribute(const std::string& name) {
    return d_->Attribute(name);
}
DataSet& DataSet::Attribute(const std::string& name, std::string value) {
    d_->Attribute(name, std::move(value));
    return *this;
}

// Each expansion defines a const getter, a mutable getter and a setter that returns *this so calls
// can be chained.
#define DORVAN_DATASET_ATTRIBUTE(Accessor)          \
    const std::string& DataSet::Accessor() const {  \
        return d_->Accessor();                      \
    }                                               \
    std::string& DataSet::Accessor() {              \
        return d_->Accessor();                      \
    }                                               \
    DataSet& DataSet::Accessor(std::string value) { \
        d_->Accessor(std::move(value));             \
        return *this;                               \
    }

DORVAN_DATASET_ATTRIBUTE(CreatedAt)
DORVAN_DATASET_ATTRIBUTE(Format)
DORVAN_DATASET_ATTRIBUTE(MetaType)
DORVAN_DATASET_ATTRIBUTE(ModifiedAt)
DORVAN_DATASET_ATTRIBUTE(Name)
DORVAN_DATASET_ATTRIBUTE(ResourceId)
DORVAN_DATASET_ATTRIBUTE(Tags)
DORVAN_DATASET_ATTRIBUTE(TimeStampedName)
DORVAN_DATASET_ATTRIBUTE(UniqueId)
DORVAN_DATASET_ATTRIBUTE(Version)

#undef DORVAN_DATASET_ATTRIBUTE

// --- child elements ---

#define DORVAN_DATASET_ELEMENT(Type, Accessor)      \
    const Type& DataSet::Accessor() const {         \
        return d_->Accessor();                      \
    }                                               \
    Type& DataSet::Accessor() {                     \
        return d_->Accessor();                      \
    }                                               \
    DataSet& DataSet::Accessor(const Type& value) { \
        d_->Accessor(value);                        \
        return *this;                               \
    }

DORVAN_DATASET_ELEMENT(BAM::Extensions, Extensions)
DORVAN_DATASET_ELEMENT(BAM::ExternalResources, ExternalResources)
DORVAN_DATASET_ELEMENT(BAM::Filters, Filters)
DORVAN_DATASET_ELEMENT(DataSetMetadata, Metadata)
DORVAN_DATASET_ELEMENT(BAM::SubDataSets, SubDataSets)
DORVAN_DATASET_ELEMENT(BAM::SupplementalResources, SupplementalResources)

#undef DORVAN_DATASET_ELEMENT

const NamespaceRegistry& DataSet::Namespaces() const {
    return d_->Namespaces();
}
NamespaceRegistry& DataSet::Namespaces() {
    return d_->Namespaces();
}
std::filesystem::path DataSet::Path() const {
    return d_->Path();
}

// --- type ---

DataSet::TypeEnum DataSet::Type() const {
    // Uses the label's local part, so a prefix is ignored; a name missing from the table makes
    // NameToType throw std::out_of_range.
    return NameToType(TypeName());
}

// The new label is verbatim and carries no prefix.
DataSet& DataSet::Type(const TypeEnum type) {
    d_->Label(ElementLabel{TypeToName(type), true});
    return *this;
}

std::string DataSet::TypeName() const {
    return std::string{d_->LocalName()};
}

DataSet::TypeEnum DataSet::NameToType(const std::string& typeName) {
    // Built once on first call; std::less<> allows lookup without a temporary key, and emplace
    // keeps the first row if two rows share a name.
    static const std::map<std::string, TypeEnum, std::less<>> table = [] {
        std::map<std::string, TypeEnum, std::less<>> names;
        for (const internal::DataSetTypeRow& row : internal::DataSetTypeRows())
            names.emplace(row.name, row.type);
        return names;
    }();
    return table.at(typeName);
}

std::string DataSet::TypeToName(const TypeEnum type) {
    const internal::DataSetTypeRow* row = internal::FindDataSetType(type);
    if (!row)
        internal::ThrowError(kComponent, "encountered unsupported dataset type");
    return std::string{row->name};
}

// --- resources ---

std::filesystem::path DataSet::ResolvePath(const std::filesystem::path& path) const {
    // A path is resolved against the root's Path, so the same id resolves differently for datasets
    // loaded from different folders.
    return BAM::ResolvePath(path.string(), d_->Path().string());
}

// Covers top-level resources only; AllFiles also includes index files and nested resources.
std::vector<std::filesystem::path> DataSet::ResolvedResourceIds() const {
    std::vector<std::filesystem::path> paths;
    for (const ExternalResource* resource : TopLevelResources(*d_))
        paths.push_back(ResolvePath(resource->ResourceId()));
    return paths;
}

namespace {

// The match is a case-insensitive substring of MetaType: a MetaType "Sub.BamFile" uppercases to
// "SUB.BAMFILE", which contains "BAM". A MetaType containing both "BAM" and "FASTA" is listed by
// both callers.
std::vector<std::filesystem::path> ResourcesWithMetaType(const DataSet& dataset, DataSetBase& root,
                                                         std::string_view kind) {
    const std::string upperKind = UpperCase(kind);
    std::vector<std::filesystem::path> paths;
    for (const ExternalResource* resource : TopLevelResources(root)) {
        if (UpperCase(resource->MetaType()).find(upperKind) != std::string::npos)
            paths.push_back(dataset.ResolvePath(resource->ResourceId()));
    }
    return paths;
}

}  // namespace

std::vector<std::filesystem::path> DataSet::BamFilenames() const {
    return ResourcesWithMetaType(*this, *d_, "bam");
}

std::vector<std::filesystem::path> DataSet::FastaFiles() const {
    return ResourcesWithMetaType(*this, *d_, "fasta");
}

// Opens a BamFile for every BAM name; a failure while constructing one propagates and no list is
// returned.
std::vector<BamFile> DataSet::BamFiles() const {
    std::vector<BamFile> files;
    for (const auto& name : BamFilenames())
        files.emplace_back(name);
    return files;
}

std::vector<std::filesystem::path> DataSet::AllFiles() const {
    std::vector<std::string> names;
    CollectFiles(d_->ExternalResources(), names);
    std::vector<std::filesystem::path> paths;
    paths.reserve(names.size());
    for (const auto& name : names)
        paths.push_back(ResolvePath(name));
    return paths;
}

// Reads the header of every BAM, so cost grows with the number of files; an empty list is passed
// to MergeHeaders as it is.
BamHeader DataSet::MergedHeader() const {
    std::vector<BamHeader> headers;
    for (const BamFile& file : BamFiles())
        headers.push_back(file.Header());
    return BamHeader::MergeHeaders(headers);
}

std::set<std::string> DataSet::SequencingChemistries() const {
    std::set<std::string> chemistries;
    for (const BamFile& file : BamFiles()) {
        // The first file for which IsVxiBAM is false throws, and chemistries gathered from earlier
        // files are discarded.
        if (!file.IsVxiBAM())
            internal::ThrowError(kComponent,
                                 "only Veltra BAMs are supported for fetching chemistry info");
        for (const ReadGroupInfo& readGroup : file.Header().ReadGroups())
            chemistries.insert(readGroup.SequencingChemistry());
    }
    return chemistries;
}

// Unlike SequencingChemistries, takes read groups from any BAM without checking IsVxiBAM; the set
// drops duplicate names.
std::set<std::string> DataSet::Samples() const {
    std::set<std::string> samples;
    for (const BamFile& file : BamFiles()) {
        for (const ReadGroupInfo& readGroup : file.Header().ReadGroups())
            samples.insert(readGroup.Sample());
    }
    return samples;
}

// --- saving ---

void DataSet::Save(const std::filesystem::path& fileName, const ResourceIdMode mode) const {
    DataSetIO::ToFile(*d_, fileName, mode);
}

void DataSet::SaveToStream(std::ostream& out, const ResourceIdMode mode) const {
    DataSetIO::ToStream(*d_, out, mode);
}

// --- time stamps ---

std::string DataSet::CurrentTimestamp() {
    return TimeUtils::ToDataSetFormat(TimeUtils::CurrentTime());
}
std::string DataSet::ToDataSetFormat(const TimeUtils::TimePoint& time) {
    return TimeUtils::ToDataSetFormat(time);
}
// The time_t overloads convert via FromSeconds and then format exactly as the TimePoint overloads
// do.
std::string DataSet::ToDataSetFormat(const std::time_t seconds) {
    return TimeUtils::ToDataSetFormat(FromSeconds(seconds));
}
std::string DataSet::ToIso8601(const TimeUtils::TimePoint& time) {
    return TimeUtils::ToIso8601(time);
}
std::string DataSet::ToIso8601(const std::time_t seconds) {
    return TimeUtils::ToIso8601(FromSeconds(seconds));
}

}  // namespace BAM
}  // namespace Veltra
