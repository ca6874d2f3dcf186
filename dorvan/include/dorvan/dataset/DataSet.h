// DataSet: the handle through which a dataset document is opened, built, inspected, copied and
// saved. It owns one document root (DataSetBase) and adds what the root alone does not offer:
// opening from a name (dataset XML, BAM, FASTA or a file of file names) with the directory the
// document's relative resource names resolve against, the eleven dataset types, the resource
// file lists and the BAM files they name, and copying through XML.
//
//     const DataSet dataset{"data/run1/movie.subreadset.xml"};   // directory data/run1
//     for (const BamFile& bam : dataset.BamFiles()) { ... }
//     dataset.Save("out/copy.subreadset.xml", ResourceIdMode::AS_STORED);
//
// The accessors forward to the root; both forms of a getter use the root's changeable getter, so
// reading an absent attribute stores it empty and reading an absent child element appends one,
// also through a const handle. Nothing is cached: every file list is made anew from the document
// and every BAM file opened anew.
//
// Threads: a handle is not safe for concurrent use, not even through its const accessors.
#pragma once

#include <dorvan/dataset/DataSetIO.h>
#include <dorvan/dataset/DataSetMetadata.h>
#include <dorvan/dataset/DataSetTypes.h>
#include <dorvan/dataset/Extensions.h>
#include <dorvan/dataset/Filters.h>
#include <dorvan/dataset/Resources.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/io/BamFile.h>
#include <dorvan/utility/TimeUtils.h>
#include <dorvan/xml/NamespaceRegistry.h>
#include <dorvan/xml/XmlWriter.h>
#include <marnel/data/Interval.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Veltra {
namespace BAM {

class DataSet {
  public:
    enum class TypeEnum : int32_t {
        DataSet = 0,
        AlignmentSet = 1,
        BarcodeSet = 2,
        ConsensusAlignmentSet = 3,
        ConsensusReadSet = 4,
        ContigSet = 5,
        HdfSubreadSet = 6,
        ReferenceSet = 7,
        SubreadSet = 8,
        TranscriptSet = 9,
        TranscriptAlignmentSet = 10,
    };

    // A generic dataset; directory the working directory, not loaded from XML.
    DataSet();
    // A new dataset of the type; throws "[dorvan] dataset ERROR: encountered unsupported type"
    // for a value outside 0-10.
    explicit DataSet(TypeEnum type);
    // DataSetIO::FromUri of the name. A ".fofn", ".bam" or FASTA name gives the working
    // directory; otherwise the directory is the name's parent part (or "."), kept relative, and a
    // ".xml" name marks the document as loaded from XML.
    explicit DataSet(const std::filesystem::path& filename);
    // The BAM file opened again by its name; working directory.
    explicit DataSet(const BamFile& bamFile);
    // DataSetIO::FromUris of the list; working directory, against which the listed XML
    // documents' relative resource names have been rebased.
    explicit DataSet(const std::vector<std::filesystem::path>& filenames);
    // A document read from XML text, marked as loaded from XML. Its directory is the working
    // directory: the text names no file.
    static DataSet FromXml(const std::string& xml);

    // Deep copies through XML text; the copy keeps the source's directory and flag and shares
    // nothing with it. Copying needs a DataSetMetadata element, as saving does.
    DataSet(const DataSet& other);
    DataSet& operator=(const DataSet& other);
    DataSet(DataSet&&) noexcept = default;
    DataSet& operator=(DataSet&&) noexcept = default;
    ~DataSet();

    // Merges the other document into this one (DataSetBase::operator+=).
    DataSet& operator+=(const DataSet& other);

    // --- attributes of the root ---

    const std::string& Attribute(const std::string& name) const;
    std::string& Attribute(const std::string& name);
    DataSet& Attribute(const std::string& name, std::string value);

    const std::string& CreatedAt() const;
    std::string& CreatedAt();
    DataSet& CreatedAt(std::string value);
    const std::string& Format() const;
    std::string& Format();
    DataSet& Format(std::string value);
    const std::string& MetaType() const;
    std::string& MetaType();
    DataSet& MetaType(std::string value);
    const std::string& ModifiedAt() const;
    std::string& ModifiedAt();
    DataSet& ModifiedAt(std::string value);
    const std::string& Name() const;
    std::string& Name();
    DataSet& Name(std::string value);
    const std::string& ResourceId() const;
    std::string& ResourceId();
    DataSet& ResourceId(std::string value);
    const std::string& Tags() const;
    std::string& Tags();
    DataSet& Tags(std::string value);
    const std::string& TimeStampedName() const;
    std::string& TimeStampedName();
    DataSet& TimeStampedName(std::string value);
    const std::string& UniqueId() const;
    std::string& UniqueId();
    DataSet& UniqueId(std::string value);
    const std::string& Version() const;
    std::string& Version();
    DataSet& Version(std::string value);

    // --- child elements of the root (appended empty when absent) ---

    const BAM::Extensions& Extensions() const;
    BAM::Extensions& Extensions();
    DataSet& Extensions(const BAM::Extensions& value);
    const BAM::ExternalResources& ExternalResources() const;
    BAM::ExternalResources& ExternalResources();
    DataSet& ExternalResources(const BAM::ExternalResources& value);
    const BAM::Filters& Filters() const;
    BAM::Filters& Filters();
    DataSet& Filters(const BAM::Filters& value);
    const DataSetMetadata& Metadata() const;
    DataSetMetadata& Metadata();
    DataSet& Metadata(const DataSetMetadata& value);
    const BAM::SubDataSets& SubDataSets() const;
    BAM::SubDataSets& SubDataSets();
    DataSet& SubDataSets(const BAM::SubDataSets& value);
    const BAM::SupplementalResources& SupplementalResources() const;
    BAM::SupplementalResources& SupplementalResources();
    DataSet& SupplementalResources(const BAM::SupplementalResources& value);

    const NamespaceRegistry& Namespaces() const;
    NamespaceRegistry& Namespaces();
    // The directory relative resource names resolve against.
    std::filesystem::path Path() const;

    // --- type ---

    // NameToType of TypeName(); std::out_of_range for a root name outside the table.
    TypeEnum Type() const;
    // Relabels the root with the type's name (verbatim, no prefix); its class and content stay.
    DataSet& Type(TypeEnum type);
    // The local name of the root's label.
    std::string TypeName() const;
    // Exact, case-sensitive; std::out_of_range for a name outside the table.
    static TypeEnum NameToType(const std::string& typeName);
    // Throws "[dorvan] dataset ERROR: encountered unsupported dataset type" outside 0-10.
    static std::string TypeToName(TypeEnum type);

    // --- resources ---

    // ResolvePath (FileUtils.h) of 'path' against the directory.
    std::filesystem::path ResolvePath(const std::filesystem::path& path) const;
    // Over the direct ExternalResource children of ExternalResources, in document order; children
    // of another class are skipped. BAM and FASTA resources are those whose MetaType contains
    // "bam" or "fasta", ignoring case.
    std::vector<std::filesystem::path> ResolvedResourceIds() const;
    std::vector<std::filesystem::path> BamFilenames() const;
    std::vector<std::filesystem::path> FastaFiles() const;
    // One opened BamFile per BamFilenames() entry; the first failure ends the call.
    std::vector<BamFile> BamFiles() const;
    // Every resource, then its index files, then (recursively) its nested resources, resolved.
    // Absent FileIndices or nested ExternalResources count as empty.
    std::vector<std::filesystem::path> AllFiles() const;

    // The headers of BamFiles() merged in order (BamHeader::MergeHeaders).
    BamHeader MergedHeader() const;
    // The sequencing chemistries (ReadGroupInfo::SequencingChemistry) of every read group of
    // every BAM file, each once. Throws "[dorvan] dataset ERROR: only Veltra BAMs are supported
    // for fetching chemistry info" at the first file whose header has no vx version; the
    // lookup's failures pass through.
    std::set<std::string> SequencingChemistries() const;
    // The sample names (SM) of every read group of every BAM file.
    std::set<std::string> Samples() const;

    // --- filters as reference regions ---

    // The regions that the Filter elements admit, from their rname ("="), tstart ("<", "<=") and
    // tend (">", ">=") properties: per contig of the BAM files' @SQ entries, the union of the
    // filters' regions as disjoint, non-touching [start, end) intervals, ordered by contig name
    // (byte order), then start. A filter is [0, contig length) narrowed by its bounds; one whose
    // bounds leave nothing adds nothing. Without any Filter, every contig whole (zero length
    // included).
    // Throws "[dorvan] dataset ERROR: ..." for another property name or operator, a filter
    // without rname, an rname no header lists, a child of Filters or Properties that is not a
    // Filter or Property, and a contig listed with two lengths or a negative one;
    // boost::bad_lexical_cast for a bound or length that is not a decimal 32-bit integer;
    // std::out_of_range for a Filter without Properties; BamFile's failures pass through.
    std::vector<Data::RegionInterval> GenomicIntervals() const;

    // --- saving (DataSetIO::ToFile, DataSetIO::ToStream) ---

    void Save(const std::filesystem::path& fileName, ResourceIdMode mode) const;
    void SaveToStream(std::ostream& out, ResourceIdMode mode) const;

    // --- time stamps ---

    static std::string CurrentTimestamp();
    static std::string ToDataSetFormat(const TimeUtils::TimePoint& time);
    static std::string ToDataSetFormat(std::time_t seconds);
    static std::string ToIso8601(const TimeUtils::TimePoint& time);
    static std::string ToIso8601(std::time_t seconds);

  private:
    explicit DataSet(std::unique_ptr<DataSetBase> root);

    // Null only in a moved-from handle. The const accessors reach it through the pointer and so
    // use the root's changeable getters, as documented above.
    std::unique_ptr<DataSetBase> d_;
};

}  // namespace BAM
}  // namespace Veltra
