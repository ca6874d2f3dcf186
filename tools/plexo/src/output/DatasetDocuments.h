// The dataset documents of a BAM run: a child document for each BAM the run wrote (a pair of a
// split run, the unsplit output, the unbarcoded reads) and, for a split run, the parent document
// that lists every pair. Both are of the input's kind (SubreadSet or ConsensusReadSet) and carry
// the input's name, tags and collection metadata, the run's totals and biosamples.
//
// Every ResourceId is written relative to the directory of the document that holds it, from the
// paths the run actually wrote or read (as the run names them: relative to the working
// directory, or absolute), so that a reader resolving it against the document's directory finds
// the file. Files this run wrote are always named relatively; a file the run read keeps an
// absolute name when it was named absolutely (by the user, or in the input document). Resources
// forwarded from the input document are first resolved against the input's own directory.
//
//     const DocumentSources sources{inputPath, inputType, barcodeFile, barcodeType};
//     std::string childUuid;
//     CreateDatasetChild(sources, settings, child, sideFiles, childUuid, commit);
//     ...
//     CreateDatasetParent(sources, settings, "out/run.consensusreadset.xml", totalLength,
//                         numRecords, parentUuid, pairs, sideFiles, commit);
//     commit.Commit();  // with the pass's other outputs
//
// A document is built whole in memory, then written under a temporary name beside its target
// and handed to the caller's commit: a failure leaves nothing behind. Writer thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <dorvan/dataset/DataSet.h>
#include <marnel/utility/FileCommit.h>

#include "input/BioSampleInfo.h"
#include "input/FileTypes.h"

namespace Veltra::Plexo {

struct PlexoSettings;

// What the child documents of a split run take from the input beside its collection metadata:
// read once for all of them (ReadInputDocumentFacts), so that a BAM input is opened, and its header
// parsed, once per run rather than once per pair. The collection metadata, which each document
// changes, is still read anew for each one, and only from an input that has it.
struct InputDocumentFacts {
    std::string name;
    std::string tags;
    std::string uniqueId;
    bool fromXml = false;
    bool hasCollections = false;
};

// The facts of the input (a dataset XML, a BAM file or a file of file names); its errors pass
// through.
InputDocumentFacts ReadInputDocumentFacts(const std::filesystem::path& input);

// What every document takes from the run's inputs.
struct DocumentSources {
    // The input (a dataset XML, a BAM file or a file of file names), opened anew by each call
    // unless its facts are given.
    std::filesystem::path input;
    // SUBREADS or CCS; other types raise std::runtime_error "Unsupported input type".
    InputFileType inputType = InputFileType::SUBREADS;
    std::filesystem::path barcodeFile;
    // BarcodeSet, or ReferenceSet for a FASTA file; other types raise std::runtime_error
    // "Unsupported barcode input type".
    BAM::DataSet::TypeEnum barcodeType = BAM::DataSet::TypeEnum::ReferenceSet;
    // The input's facts, read once, for the child documents of a split run; none otherwise.
    std::shared_ptr<const InputDocumentFacts> inputFacts;
};

// The run's side files that documents list: only those the run writes (an empty path is a file
// not written, which no document names), as the run names them.
struct DocumentSideFiles {
    // The guess table and guess report of the run's inference pass.
    std::filesystem::path guessTxt;
    std::filesystem::path guessJson;
    std::filesystem::path counts;
    std::filesystem::path report;
    std::filesystem::path summary;
    // The unbarcoded reads' BAM (its index <unbarcodedBam>.vxi) and their child document.
    std::filesystem::path unbarcodedBam;
    std::filesystem::path unbarcodedDocument;
};

// One BAM a child document describes.
struct ChildDocument {
    // Where the document is written: <base>.<subreadset|consensusreadset>.xml.
    std::filesystem::path document;
    // The BAM as written; its index is <bam>.vxi.
    std::filesystem::path bam;
    // The gzip FASTQ written beside it (--fastq); empty when none.
    std::filesystem::path fastq;
    int64_t numRecords = 0;
    int64_t totalLength = 0;
    // The identifier of the DNABarcode; a new one when empty.
    std::string barcodeUuid;
    // The biosample: named bioSampleName, or pairName when that is empty; none when both are.
    std::string bioSampleName;
    std::string pairName;
    // The parent document's identifier; no provenance when empty.
    std::string parentUuid;
};

// One pair of a split run, as the parent document lists it.
struct PairDatasetInfo {
    BarcodeIndexPair Pair;
    // The pair's name with barcode names.
    std::string NamedPair;
    // The pair's biosample; both empty when it has none.
    std::string BioSampleUuid;
    std::string BioSampleName;
    // As written: the pair BAM (index <Bam>.vxi), its gzip FASTQ (empty when none) and its
    // child document.
    std::filesystem::path Bam;
    std::filesystem::path Fastq;
    std::filesystem::path Document;
    int64_t NumRecords = 0;
    int64_t TotalLength = 0;
};

// The ResourceId under which a document in 'documentDirectory' names 'file' (both relative to
// the working directory, or absolute): the file's path relative to that directory, taken between
// the directories as they really are (symbolic links followed).
std::string RelativeResourceId(const std::filesystem::path& file,
                               const std::filesystem::path& documentDirectory);

// The nested ExternalResources of the input's only external resource (an empty list when it has
// none), ResourceIds as the input stores them; the result shares its elements with the input's
// document. An input with another number of external resources logs a WARN line and gives an
// empty list.
BAM::ExternalResources GetNestedExternalResources(const BAM::DataSet& input);

// Whether the file the resource names exists, its ResourceId resolved against the dataset's
// directory.
bool ResourceExists(const BAM::DataSet& dataset, const BAM::ExternalResource& resource);

// The child found by 'bareName' (label or local name), else by 'prefixedName'. Throws
// std::runtime_error "Undefined behaviour" when there is neither.
BAM::internal::DataSetElement& ChildByEitherName(BAM::internal::DataSetElement& element,
                                                 std::string_view bareName,
                                                 std::string_view prefixedName);

// Writes the child document of one BAM to child.document and hands it to 'commit'. 'uuid' is the
// document's identifier; when empty it receives the one the document got. In a run that is not
// split the BAM resource also lists the barcode file, the side files, and the input's
// forwarded resources, and the document lists the unbarcoded BAM.
//
// Throws a "PathError" alarm naming the document when it cannot be created or written; the
// errors of reading the input and barcode datasets pass through.
void CreateDatasetChild(const DocumentSources& sources, const PlexoSettings& settings,
                        const ChildDocument& child, const DocumentSideFiles& sideFiles,
                        std::string& uuid, Utility::FileCommit& commit);

// Writes the parent document of a split run to 'document' and hands it to 'commit': one BAM
// resource per pair (its index, child document and FASTQ nested), the barcode file, the side
// files, the input's forwarded resources and the unbarcoded BAM as supplemental resources, the
// run's totals ('totalLength' bases, 'numRecords' records) and one biosample per pair. 'uuid' as
// for CreateDatasetChild (with --reuse-source-uuid an empty one takes the input's first).
// Throws as CreateDatasetChild does.
void CreateDatasetParent(const DocumentSources& sources, const PlexoSettings& settings,
                         const std::filesystem::path& document, int64_t totalLength,
                         int64_t numRecords, std::string& uuid,
                         const std::vector<PairDatasetInfo>& pairs,
                         const DocumentSideFiles& sideFiles, Utility::FileCommit& commit);

}  // namespace Veltra::Plexo
