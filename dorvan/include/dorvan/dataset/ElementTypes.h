// Element type names of dataset documents: which element class stands for a local name (the
// XML reader builds typed trees from it), which namespace kind a local name belongs to (the XML
// writer qualifies kind-less elements from it) and the dataset format version written into new
// entities. Both tables are constant and built on first use, safely under concurrent first use.
#pragma once

#include <dorvan/xml/NamespaceRegistry.h>

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace Veltra {
namespace BAM {

// One code per element class the reader can build; GENERIC for every name without a class.
enum class ElementType : int32_t {
    GENERIC = 0,
    DataSetMetadata,
    Automation,
    AutomationParameter,
    AutomationParameters,
    BindingKit,
    BioSample,
    BioSamples,
    DNABarcode,
    DNABarcodes,
    Collections,
    CollectionMetadata,
    ControlKit,
    ExtensionElement,
    Extensions,
    ExternalResource,
    ExternalResources,
    FileIndex,
    FileIndices,
    Filter,
    Filters,
    ParentTool,
    PPAConfig,
    Property,
    Properties,
    Provenance,
    ReagentTubes,
    SequencingKitPlate,
    SupplementalResources,
    TemplatePrepKit,
    DataSet,
    AlignmentSet,
    BarcodeSet,
    ConsensusAlignmentSet,
    ConsensusReadSet,
    ContigSet,
    HdfSubreadSet,
    ReferenceSet,
    SubreadSet,
    TranscriptSet,
    TranscriptAlignmentSet,
    DataSets,
};

namespace internal {

// Keys view constant program text; the maps own no strings.
const std::unordered_map<std::string_view, ElementType>& ElementTypesByName();
const std::unordered_map<std::string_view, XsdType>& XsdTypesByElementName();

// The code of a local name (exact, case-sensitive, whole text); GENERIC when it has no row.
ElementType ElementTypeFromName(std::string_view localName);

// Version written into a new entity whose Version is empty.
inline constexpr std::string_view DefaultDataSetVersion{"3.0.1"};

}  // namespace internal
}  // namespace BAM
}  // namespace Veltra
