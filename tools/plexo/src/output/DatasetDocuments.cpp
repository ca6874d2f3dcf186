/*
 * Builds and writes the dataset XML documents of a run: one child per barcode pair
 * (CreateDatasetChild) and one parent listing every pair (CreateDatasetParent). Both read the
 * input through Source, which holds its name, tags, UniqueId and Collections metadata, and both
 * take their meta types from TypeValuesOf. Every file is named through RelativeResourceId against
 * the document's own directory, or absolutely where the input named it so. An unsplit child nests
 * the barcode file, side files and the input's nested resources under its BAM. The parent lists
 * each pair's BAM with its index and child document and puts the rest in supplemental resources.
 * Each document is built whole in memory, then handed to the FileCommit.
 */
#include "output/DatasetDocuments.h"

#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <dorvan/dataset/BioSamples.h>
#include <dorvan/dataset/DataSetMetadata.h>
#include <dorvan/dataset/Resources.h>
#include <dorvan/xml/NamespaceRegistry.h>
#include <marnel/logging/Logging.h>

#include "output/OutputFiles.h"
#include "settings/PlexoSettings.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using BAM::internal::DataSetElement;

// Meta types shared by both builders. kConsensusBamMetaType also marks the input resources the
// parent filters by settings.Quality, and kFailReadBamMetaType marks supplemental resources that
// are never forwarded.
constexpr char kIndexMetaType[] = "Veltra.Index.VeltraIndex";
constexpr char kFastqMetaType[] = "Veltra.FileTypes.Fastq";
constexpr char kTextMetaType[] = "Veltra.FileTypes.txt";
constexpr char kJsonReportMetaType[] = "Veltra.FileTypes.JsonReport";
constexpr char kConsensusBamMetaType[] = "Veltra.ConsensusReadFile.ConsensusReadBamFile";
constexpr char kFailReadBamMetaType[] = "Veltra.ConsensusReadFile.FailReadBamFile";
constexpr char kUnassignedBamMetaType[] = "Veltra.ConsensusReadFile.UnassignedReadBamFile";

// The values a document takes from the input's type.
struct TypeValues {
    const char* resourceMetaType;
    const char* datasetMetaType;
    // The type word whose ".<fileWord>.xml" suffix DocumentBaseText strips from a document path.
    const char* fileWord;
    BAM::DataSet::TypeEnum type;
};

// FASTA, FASTQ and any value outside the switch fall through to the runtime_error; only SUBREADS
// and CCS map to a document type.
TypeValues TypeValuesOf(const InputFileType inputType) {
    switch (inputType) {
        case InputFileType::SUBREADS:
            return {"Veltra.SubreadFile.SubreadBamFile", "Veltra.DataSet.SubreadSet", "subreadset",
                    BAM::DataSet::TypeEnum::SubreadSet};
        case InputFileType::CCS:
            return {kConsensusBamMetaType, "Veltra.DataSet.ConsensusReadSet", "consensusreadset",
                    BAM::DataSet::TypeEnum::ConsensusReadSet};
        case InputFileType::FASTA:
        case InputFileType::FASTQ:
            break;
    }
    throw std::runtime_error{"Unsupported input type"};
}

// What a document takes over from the input, read from a document opened for this call alone:
// the elements taken over are changed (biosamples, ResourceIds) without touching anyone else's.
struct Source {
    // fromXml holds only for an exact ".xml" extension, and PlaceBioSamples warns only then.
    explicit Source(const fs::path& path) : dataset{path}, fromXml{path.extension() == ".xml"} {
        name = dataset.Name();
        tags = dataset.Tags();
        uniqueId = dataset.UniqueId();
        BAM::DataSetMetadata& metadata = dataset.Metadata();
        // -1 means the metadata has no "Collections" child, and 'collections' stays null.
        // Otherwise the element is shared with this Source's own dataset.
        const int32_t index = metadata.IndexOf("Collections");
        if (index != -1) {
            collections = metadata.Children()[static_cast<std::size_t>(index)];
        }
    }

    // The facts read before; the input is read again only for collection metadata of its own.
    Source(const InputDocumentFacts& facts, const fs::path& path)
        : fromXml{facts.fromXml}, name{facts.name}, tags{facts.tags}, uniqueId{facts.uniqueId} {
        // The document is opened only when the facts report collections, and dataset and
        // collections are moved out of it together. Otherwise 'dataset' stays default-constructed.
        // That is enough, because only an unsplit child and the parent read its resources, and
        // neither builds Source this way.
        if (facts.hasCollections) {
            Source loaded{path};
            dataset = std::move(loaded.dataset);
            collections = std::move(loaded.collections);
        }
    }

    // The input as opened for this Source. Edits RebaseResourceIds makes to its resources stay
    // within it.
    BAM::DataSet dataset;
    bool fromXml;
    std::string name;
    std::string tags;
    std::string uniqueId;
    std::shared_ptr<DataSetElement> collections;  // null when the input has none
};

bool Exists(const fs::path& path) {
    // With the error_code overload, an unreadable path counts as missing instead of throwing.
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// The directory as it really is, absolute; lexically made absolute when it cannot be resolved.
fs::path RealDirectory(const fs::path& directory) {
    // An empty directory, as parent_path gives for a bare file name, stands for the working
    // directory. If even fs::absolute fails, the original is only normalized and may stay
    // relative. weakly_canonical follows links in the existing part of the path.
    std::error_code error;
    const fs::path absolute = fs::absolute(directory.empty() ? fs::path{"."} : directory, error);
    if (error) {
        return directory.lexically_normal();
    }
    fs::path real = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : real;
}

bool NamedAbsolutely(std::string_view name) {
    if (name.starts_with("file://")) {
        name.remove_prefix(7);
    }
    return fs::path{name}.is_absolute();
}

// A file the run read: absolute when named so, else relative to the document.
std::string ReadFileResourceId(const std::string& name, const fs::path& resolved,
                               const fs::path& documentDirectory) {
    // A file the input named absolutely keeps its resolved absolute path; any other is rebased.
    // For example, /in/sub/x.vxi seen from a document in /out becomes "../in/sub/x.vxi".
    return NamedAbsolutely(name) ? resolved.string()
                                 : RelativeResourceId(resolved, documentDirectory);
}

// Rewrites every ResourceId in the element's tree, as the input stores it, into the name under
// which the document in 'documentDirectory' reaches the same file.
void RebaseResourceIds(DataSetElement& element, const BAM::DataSet& input,
                       const fs::path& documentDirectory) {
    // Only a non-empty ResourceId is rewritten. The walk covers every non-null child, so nested
    // indices and documents are rebased too.
    auto& attributes = element.Attributes();
    const auto id = attributes.find("ResourceId");
    if (id != attributes.end() && !id->second.empty()) {
        id->second =
            ReadFileResourceId(id->second, input.ResolvePath(id->second), documentDirectory);
    }
    for (const std::shared_ptr<DataSetElement>& child : element.Children()) {
        if (child) {
            RebaseResourceIds(*child, input, documentDirectory);
        }
    }
}

BAM::ExternalResource Resource(const std::string& metaType, const std::string& resourceId) {
    return BAM::ExternalResource{metaType, resourceId};
}

// The namespace declarations, tags and identifier every document's root carries.
void SetRootAttributes(BAM::DataSet& dataset, const Source& source, const bool kelpra) {
    // The six namespace declarations come from the library's default registry, not from the input.
    const auto& namespaces = BAM::NamespaceRegistry::DefaultNamespaces();
    const std::pair<const char*, BAM::XsdType> declarations[] = {
        {"xmlns:vxdm", BAM::XsdType::DATA_MODEL},
        {"xmlns:vxmeta", BAM::XsdType::COLLECTION_METADATA},
        {"xmlns:vxpn", BAM::XsdType::PART_NUMBERS},
        {"xmlns:vxrk", BAM::XsdType::REAGENT_KIT},
        {"xmlns:vxsample", BAM::XsdType::SAMPLE_INFO},
        {"xmlns:vxbase", BAM::XsdType::BASE_DATA_MODEL},
    };
    for (const auto& [attribute, kind] : declarations) {
        dataset.Attribute(attribute, namespaces.at(kind).Uri());
    }
    // The input's tags gain "barcoded", plus ",hidden" in KelpraMode. "ccs" becomes
    // "ccs,barcoded", an empty list just "barcoded", and with KelpraMode "ccs,barcoded,hidden".
    std::string tags = source.tags;
    if (!tags.empty()) {
        tags += ",";
    }
    tags += "barcoded";
    if (kelpra) {
        tags += ",hidden";
    }
    dataset.Tags(std::move(tags));
}

// The name a document without --dataset-name and without an input name gets: its own path
// without the type suffix.
std::string DocumentBaseText(const fs::path& document, const std::string& fileWord) {
    std::string text = document.string();
    const std::string suffix = "." + fileWord + ".xml";
    // Only the exact suffix is cut, and the directory part is kept. "out/run.consensusreadset.xml"
    // with fileWord "consensusreadset" gives "out/run"; any other path is returned whole.
    if (text.ends_with(suffix)) {
        text.resize(text.size() - suffix.size());
    }
    return text;
}

std::string DocumentName(const PlexoSettings& settings, const Source& source,
                         const fs::path& document, const std::string& fileWord) {
    // DatasetName wins over the input's name, which wins over the document path.
    if (!settings.DatasetName.empty()) {
        return settings.DatasetName;
    }
    if (!source.name.empty()) {
        return source.name;
    }
    return DocumentBaseText(document, fileWord);
}

// Puts the biosamples into the metadata's Collections / CollectionMetadata / WellSample,
// replacing those there. An input without that place gets none (and a WARN line when it is a
// dataset document, which should have had one).
void PlaceBioSamples(BAM::DataSet& dataset, const BAM::BioSamples& bioSamples,
                     const Source& source) {
    try {
        // ChildByEitherName throws when a level is missing. That, and any other exception in this
        // block, lands in the catch, and the document keeps no biosamples.
        DataSetElement& collections =
            ChildByEitherName(dataset.Metadata(), "Collections", "vxmeta:Collections");
        DataSetElement& collection =
            ChildByEitherName(collections, "CollectionMetadata", "vxmeta:CollectionMetadata");
        DataSetElement& wellSample =
            ChildByEitherName(collection, "WellSample", "vxmeta:WellSample");
        // Only the first BioSamples found (bare name first, then prefixed) is removed before the
        // new one is added.
        int32_t index = wellSample.IndexOf("BioSamples");
        if (index == -1) {
            index = wellSample.IndexOf("vxsample:BioSamples");
        }
        if (index != -1) {
            auto& children = wellSample.Children();
            children.erase(children.begin() + index);
        }
        wellSample.AddChild<BAM::BioSamples>(bioSamples);
    } catch (const std::exception&) {
        // Only input read from an ".xml" file logs the warning.
        if (source.fromXml) {
            MARNEL_LOG_WARN << "Could not find <WellSample> in input dataset. Will not add "
                               "BioSamples to output XMLs";
        }
    }
}

BAM::BioSample MakeBioSample(const std::string& name, const std::string& barcodeName,
                             const std::string& barcodeUuid) {
    BAM::BioSample bioSample{name};
    // The barcode's UniqueId is written only when one is given.
    if (barcodeUuid.empty()) {
        bioSample.DNABarcodes().Add(BAM::DNABarcode{barcodeName});
    } else {
        bioSample.DNABarcodes().Add(BAM::DNABarcode{barcodeName, barcodeUuid});
    }
    return bioSample;
}

// The barcode file as a resource; with 'listed' false it is left out.
struct BarcodeResource {
    BAM::ExternalResource resource;
    bool listed;
};

BarcodeResource MakeBarcodeResource(const DocumentSources& sources, const bool listMissing,
                                    const bool parent, const fs::path& documentDirectory) {
    // The barcode path is passed as its own name, so an absolute path stays absolute and a
    // relative one is rebased to the document.
    const std::string name = sources.barcodeFile.string();
    const std::string id = ReadFileResourceId(name, sources.barcodeFile, documentDirectory);
    const bool exists = Exists(sources.barcodeFile);
    switch (sources.barcodeType) {
        case BAM::DataSet::TypeEnum::BarcodeSet: {
            // The parent lists a barcode set only where it is; a child always does.
            const bool listed = !parent || listMissing || exists;
            BAM::ExternalResource resource = Resource("Veltra.DataSet.BarcodeSet", id);
            resource.Name("Barcodes dataset");
            resource.Description("Points to the barcodeset.xml file.");
            // A listed barcode set is opened to copy its UniqueId into the resource; an unlisted
            // one is never opened.
            if (listed) {
                const BAM::DataSet barcodeSet{sources.barcodeFile};
                resource.UniqueId(barcodeSet.UniqueId());
            }
            return {std::move(resource), listed};
        }
        case BAM::DataSet::TypeEnum::ReferenceSet: {
            // And the other way round for a FASTA file.
            const bool listed = parent || listMissing || exists;
            BAM::ExternalResource resource = Resource("Veltra.BarcodeFile.BarcodeFastaFile", id);
            resource.Name("Barcodes FASTA");
            resource.Description("Points to the barcodes.fasta file.");
            return {std::move(resource), listed};
        }
        default:
            break;
    }
    // Any barcode type other than BarcodeSet and ReferenceSet is refused.
    throw std::runtime_error{"Unsupported barcode input type"};
}

// The side files, in the order documents list them.
std::vector<BAM::ExternalResource> SideFileResources(const DocumentSideFiles& files,
                                                     const fs::path& documentDirectory) {
    // Empty paths are skipped. The rest are always written relative to the document, whatever form
    // they were given in.
    std::vector<BAM::ExternalResource> resources;
    const auto add = [&](const fs::path& file, const char* metaType) {
        if (!file.empty()) {
            resources.push_back(Resource(metaType, RelativeResourceId(file, documentDirectory)));
        }
    };
    add(files.guessTxt, kTextMetaType);
    add(files.guessJson, kJsonReportMetaType);
    add(files.counts, kTextMetaType);
    add(files.report, kTextMetaType);
    add(files.summary, kTextMetaType);
    return resources;
}

// The input's supplemental resources a document forwards, renamed for it.
std::vector<BAM::ExternalResource> ForwardedSupplementalResources(
    Source& source, const PlexoSettings& settings, const fs::path& documentDirectory) {
    std::vector<BAM::ExternalResource> forwarded;
    BAM::DataSet& input = source.dataset;
    for (BAM::ExternalResource& resource : input.SupplementalResources()) {
        // Without InstrumentFilesLayout, resources whose file is missing are dropped; fail-read
        // BAMs are never forwarded. Ids are rebased inside the source's own dataset before the
        // copy is taken.
        if (!settings.InstrumentFilesLayout && !ResourceExists(input, resource)) {
            continue;
        }
        if (resource.MetaType() == kFailReadBamMetaType) {
            continue;
        }
        RebaseResourceIds(resource, input, documentDirectory);
        forwarded.push_back(resource);
    }
    return forwarded;
}

// The unbarcoded BAM as a supplemental resource: its index and its child document nested.
BAM::ExternalResource UnbarcodedResource(const DocumentSideFiles& files,
                                         const InputFileType inputType, const TypeValues& values,
                                         const fs::path& documentDirectory) {
    const fs::path bam = files.unbarcodedBam;
    // CCS input marks the unbarcoded BAM as an unassigned-read file; subread input keeps the
    // subread BAM meta type. The index name is the BAM path with ".vxi" appended.
    BAM::ExternalResource resource =
        Resource(inputType == InputFileType::CCS ? kUnassignedBamMetaType : values.resourceMetaType,
                 RelativeResourceId(bam, documentDirectory));
    resource.Description("Points to the BAM with unbarcoded reads.");
    resource.Name("Unbarcoded BAM");
    resource.FileIndices().Add(BAM::FileIndex{
        kIndexMetaType, RelativeResourceId(bam.string() + ".vxi", documentDirectory)});
    // The unbarcoded child document is nested only when one was written.
    if (!files.unbarcodedDocument.empty()) {
        BAM::ExternalResource document =
            Resource(values.datasetMetaType,
                     RelativeResourceId(files.unbarcodedDocument, documentDirectory));
        resource.ExternalResources().Add(document);
    }
    return resource;
}

// Builds the document whole before its file exists: a document that cannot be made leaves
// nothing behind.
void WriteDocument(const BAM::DataSet& dataset, const fs::path& file, Utility::FileCommit& commit) {
    std::ostringstream text;
    dataset.SaveToStream(text, BAM::ResourceIdMode::AS_STORED);
    TextFile out{file};
    out.Stream() << text.str();
    out.Finish(commit);
}

fs::path DirectoryOf(const fs::path& document) {
    // A bare file name gives an empty directory, which RealDirectory reads as the working
    // directory.
    return document.parent_path();
}

}  // namespace

std::string RelativeResourceId(const fs::path& file, const fs::path& documentDirectory) {
    // Only the directory is resolved; the file name is kept as given, so a file that is itself a
    // link keeps its own name. /work/out/a.bam seen from a document in /work/out gives "a.bam",
    // and from /work/out/xml gives "../a.bam". generic_string writes '/' separators.
    const fs::path place = RealDirectory(file.parent_path()) / file.filename();
    return place.lexically_relative(RealDirectory(documentDirectory)).generic_string();
}

BAM::ExternalResources GetNestedExternalResources(const BAM::DataSet& input) {
    const BAM::ExternalResources& resources = input.ExternalResources();
    // Zero top-level resources also give an empty list, with the same warning.
    if (resources.ChildCount() != 1) {
        MARNEL_LOG_WARN << "Can't forward external resources if more than one input BAM is present";
        return BAM::ExternalResources{};
    }
    return resources[0].ExternalResources();
}

bool ResourceExists(const BAM::DataSet& dataset, const BAM::ExternalResource& resource) {
    return Exists(dataset.ResolvePath(resource.ResourceId()));
}

DataSetElement& ChildByEitherName(DataSetElement& element, const std::string_view bareName,
                                  const std::string_view prefixedName) {
    // The bare name is tried first, and the first match wins. Finding neither throws, which
    // PlaceBioSamples relies on to skip a document without the place.
    for (const std::string_view name : {bareName, prefixedName}) {
        const int32_t index = element.IndexOf(name);
        if (index != -1) {
            return element.Child(static_cast<std::size_t>(index));
        }
    }
    throw std::runtime_error{"Undefined behaviour"};
}

InputDocumentFacts ReadInputDocumentFacts(const fs::path& input) {
    // Read once, so split children can use these facts without opening the input each time.
    const Source source{input};
    return InputDocumentFacts{source.name, source.tags, source.uniqueId, source.fromXml,
                              source.collections != nullptr};
}

void CreateDatasetChild(const DocumentSources& sources, const PlexoSettings& settings,
                        const ChildDocument& child, const DocumentSideFiles& sideFiles,
                        std::string& uuid, Utility::FileCommit& commit) {
    // A document that is not split takes more of the input than its facts.
    Source source = sources.inputFacts && settings.SplitBam
                        ? Source{*sources.inputFacts, sources.input}
                        : Source{sources.input};
    const TypeValues values = TypeValuesOf(sources.inputType);
    const fs::path directory = DirectoryOf(child.document);

    BAM::DataSet dataset{values.type};
    // 'uuid' works both ways. When empty, it receives the new document's generated id; when given,
    // it is imposed on the document.
    if (uuid.empty()) {
        uuid = dataset.UniqueId();
    } else {
        dataset.UniqueId(uuid);
    }
    SetRootAttributes(dataset, source, settings.KelpraMode);

    BAM::ExternalResource bam =
        Resource(values.resourceMetaType, RelativeResourceId(child.bam, directory));
    bam.FileIndices().Add(
        BAM::FileIndex{kIndexMetaType, RelativeResourceId(child.bam.string() + ".vxi", directory)});

    // The record count and total length are stored as decimal text.
    BAM::DataSetMetadata metadata{std::to_string(child.numRecords),
                                  std::to_string(child.totalLength)};
    if (source.collections) {
        metadata.Children().push_back(source.collections);
    }
    // ParentDataSet provenance is added only for a child with a parent id, carrying the dataset
    // meta type of the input's type.
    if (!child.parentUuid.empty()) {
        DataSetElement parent{"vxds:ParentDataSet", BAM::XsdType::NONE};
        parent.Attribute("UniqueId", child.parentUuid);
        parent.Attribute("MetaType", values.datasetMetaType);
        parent.Attribute("TimeStampedNamed", "ParentDataSet-" + BAM::DataSet::CurrentTimestamp());
        BAM::Provenance provenance;
        provenance.CreatedBy("AnalysisJob");
        provenance.AddChild(parent);
        metadata.Provenance(provenance);
    }
    dataset.Metadata(metadata);

    // bioSampleName falls back to pairName. When both are empty, the child gets neither a
    // biosample nor a sample suffix in its name.
    const std::string& sampleName =
        child.bioSampleName.empty() ? child.pairName : child.bioSampleName;
    if (!sampleName.empty()) {
        BAM::BioSamples bioSamples;
        bioSamples.Add(MakeBioSample(sampleName, child.pairName, child.barcodeUuid));
        PlaceBioSamples(dataset, bioSamples, source);
    }

    // A split child lists only its BAM and FASTQ. An unsplit one also nests the barcode file, the
    // side files, and the input's nested resources that exist or that InstrumentFilesLayout keeps.
    // It also forwards supplemental and unbarcoded resources, which is why such a child opens the
    // input in full.
    if (!settings.SplitBam) {
        BAM::ExternalResources& nested = bam.ExternalResources();
        // listMissing is InstrumentFilesLayout. For a child, a barcode set is always listed, and a
        // FASTA only when it exists or under that layout.
        BarcodeResource barcodes =
            MakeBarcodeResource(sources, settings.InstrumentFilesLayout, false, directory);
        if (barcodes.listed) {
            nested.Add(barcodes.resource);
        }
        for (BAM::ExternalResource& resource : SideFileResources(sideFiles, directory)) {
            nested.Add(resource);
        }
        for (BAM::ExternalResource& resource : GetNestedExternalResources(source.dataset)) {
            if (settings.InstrumentFilesLayout || ResourceExists(source.dataset, resource)) {
                RebaseResourceIds(resource, source.dataset, directory);
                nested.Add(resource);
            }
        }
        BAM::SupplementalResources& supplemental = dataset.SupplementalResources();
        for (BAM::ExternalResource& resource :
             ForwardedSupplementalResources(source, settings, directory)) {
            supplemental.Add(resource);
        }
        if (!sideFiles.unbarcodedBam.empty()) {
            BAM::ExternalResource unbarcoded =
                UnbarcodedResource(sideFiles, sources.inputType, values, directory);
            supplemental.Add(unbarcoded);
        }
    }
    // The FASTQ is nested under the BAM with AddChild, in split and unsplit children alike.
    if (!child.fastq.empty()) {
        bam.ExternalResources().AddChild(
            Resource(kFastqMetaType, RelativeResourceId(child.fastq, directory)));
    }
    dataset.ExternalResources().Add(bam);

    // With no DatasetName, input name "Run 1" and sample "bc1001", the name is "Run 1 (bc1001)".
    // The timestamped name is "Run 1 (bc1001)-" followed by the current timestamp.
    std::string name = DocumentName(settings, source, child.document, values.fileWord);
    if (!sampleName.empty()) {
        name += " (" + sampleName + ")";
    }
    dataset.TimeStampedName(name + "-" + BAM::DataSet::CurrentTimestamp());
    dataset.Name(std::move(name));

    // Written last, so a failure above leaves no document.
    WriteDocument(dataset, child.document, commit);
}

void CreateDatasetParent(const DocumentSources& sources, const PlexoSettings& settings,
                         const fs::path& document, const int64_t totalLength,
                         const int64_t numRecords, std::string& uuid,
                         const std::vector<PairDatasetInfo>& pairs,
                         const DocumentSideFiles& sideFiles, Utility::FileCommit& commit) {
    // The parent always opens the input in full, for its nested and supplemental resources.
    Source source{sources.input};
    const TypeValues values = TypeValuesOf(sources.inputType);
    const fs::path directory = DirectoryOf(document);

    BAM::DataSet dataset{values.type};
    // The id is 'uuid' when given, else the input's UniqueId under ReuseSourceUuid, else the new
    // document's own. The chosen id is written back to 'uuid'.
    if (uuid.empty() && settings.ReuseSourceUuid && !source.uniqueId.empty()) {
        uuid = source.uniqueId;
    }
    if (uuid.empty()) {
        uuid = dataset.UniqueId();
    } else {
        dataset.UniqueId(uuid);
    }
    SetRootAttributes(dataset, source, settings.KelpraMode);

    // The pairs' resources are listed in one call: added one by one, each would be compared
    // with every one before it.
    std::vector<BAM::ExternalResource> bams;
    bams.reserve(pairs.size());
    for (const PairDatasetInfo& pair : pairs) {
        BAM::ExternalResource bam =
            Resource(values.resourceMetaType, RelativeResourceId(pair.Bam, directory));
        BAM::ExternalResource childDocument =
            Resource(values.datasetMetaType, RelativeResourceId(pair.Document, directory));
        // The child document entry takes the pair's BioSampleUuid as its UniqueId when there is
        // one; otherwise none is set here.
        if (!pair.BioSampleUuid.empty()) {
            childDocument.UniqueId(pair.BioSampleUuid);
        }
        bam.FileIndices().Add(BAM::FileIndex{
            kIndexMetaType, RelativeResourceId(pair.Bam.string() + ".vxi", directory)});
        bam.ExternalResources().Add(childDocument);
        if (!pair.Fastq.empty()) {
            bam.ExternalResources().AddChild(
                Resource(kFastqMetaType, RelativeResourceId(pair.Fastq, directory)));
        }
        bams.push_back(std::move(bam));
    }
    // With no pairs, the list call is skipped.
    if (!bams.empty()) {
        dataset.ExternalResources().Add(bams);
    }

    BAM::SupplementalResources& supplemental = dataset.SupplementalResources();
    // For the parent, a FASTA barcode file is always listed, and a barcode set only when it exists
    // or under InstrumentFilesLayout.
    BarcodeResource barcodes =
        MakeBarcodeResource(sources, settings.InstrumentFilesLayout, true, directory);
    if (barcodes.listed) {
        supplemental.Add(barcodes.resource);
    }
    for (BAM::ExternalResource& resource : SideFileResources(sideFiles, directory)) {
        supplemental.Add(resource);
    }
    // Here the input's nested resources go to the supplemental list. Without InstrumentFilesLayout
    // only existing files are kept. With it all are kept, except consensus BAMs whose id lacks a
    // set settings.Quality: with Quality "q20", "movie.q20.bam" is kept and "movie.bam" skipped.
    for (BAM::ExternalResource& resource : GetNestedExternalResources(source.dataset)) {
        if (!settings.InstrumentFilesLayout) {
            if (!ResourceExists(source.dataset, resource)) {
                continue;
            }
        } else if (resource.MetaType() == kConsensusBamMetaType && !settings.Quality.empty() &&
                   resource.ResourceId().find(settings.Quality) == std::string::npos) {
            MARNEL_LOG_INFO << "Skipping ExternalResource due to wrong quality type in "
                               "combination with --instrument-files-layout: "
                            << resource.ResourceId();
            continue;
        }
        RebaseResourceIds(resource, source.dataset, directory);
        supplemental.Add(resource);
    }
    for (BAM::ExternalResource& resource :
         ForwardedSupplementalResources(source, settings, directory)) {
        supplemental.Add(resource);
    }
    if (!sideFiles.unbarcodedBam.empty()) {
        BAM::ExternalResource unbarcoded =
            UnbarcodedResource(sideFiles, sources.inputType, values, directory);
        supplemental.Add(unbarcoded);
    }

    BAM::DataSetMetadata metadata{std::to_string(numRecords), std::to_string(totalLength)};
    if (source.collections) {
        metadata.Children().push_back(source.collections);
    }
    BAM::BioSamples bioSamples;
    // One biosample per pair, in pair order, named BioSampleName or else NamedPair. With no pairs,
    // PlaceBioSamples still replaces the input's biosamples with an empty set.
    for (const PairDatasetInfo& pair : pairs) {
        bioSamples.Add(
            MakeBioSample(pair.BioSampleName.empty() ? pair.NamedPair : pair.BioSampleName,
                          pair.NamedPair, pair.BioSampleUuid));
    }
    dataset.Metadata(metadata);
    PlaceBioSamples(dataset, bioSamples, source);

    // The parent's name uses the same base as a child's, with " (all samples)" appended.
    const std::string name =
        DocumentName(settings, source, document, values.fileWord) + " (all samples)";
    dataset.TimeStampedName(name + "-" + BAM::DataSet::CurrentTimestamp());
    dataset.Name(name);

    WriteDocument(dataset, document, commit);
}

}  // namespace Veltra::Plexo
