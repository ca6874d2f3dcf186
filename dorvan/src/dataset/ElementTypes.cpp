/*
 * Maps element local names to their element codes and to the schema kind each belongs to. Both
 * maps are built once, on first call, from fixed name lists followed by the names in the dataset
 * type table, whose rows all map to the DATASETS kind. ElementTypeFromName reads the first map and
 * falls back to GENERIC for names it does not hold.
 */
#include <dorvan/dataset/ElementTypes.h>

#include "dataset/DataSetTypeTable.h"

namespace Veltra {
namespace BAM {
namespace internal {

const std::unordered_map<std::string_view, ElementType>& ElementTypesByName() {
    // The static local is initialised once, on the first call, and C++ makes that initialisation
    // thread-safe; every later call returns the same map.
    static const std::unordered_map<std::string_view, ElementType> table = [] {
        // Keys are string_views of string literals, which live for the whole program, so no key
        // dangles.
        std::unordered_map<std::string_view, ElementType> rows{
            {"DataSetMetadata", ElementType::DataSetMetadata},
            {"Automation", ElementType::Automation},
            {"AutomationParameter", ElementType::AutomationParameter},
            {"AutomationParameters", ElementType::AutomationParameters},
            {"BindingKit", ElementType::BindingKit},
            {"BioSample", ElementType::BioSample},
            {"BioSamples", ElementType::BioSamples},
            {"DNABarcode", ElementType::DNABarcode},
            {"DNABarcodes", ElementType::DNABarcodes},
            {"Collections", ElementType::Collections},
            {"CollectionMetadata", ElementType::CollectionMetadata},
            {"ControlKit", ElementType::ControlKit},
            {"ExtensionElement", ElementType::ExtensionElement},
            {"Extensions", ElementType::Extensions},
            {"ExternalResource", ElementType::ExternalResource},
            {"ExternalResources", ElementType::ExternalResources},
            {"FileIndex", ElementType::FileIndex},
            {"FileIndices", ElementType::FileIndices},
            {"Filter", ElementType::Filter},
            {"Filters", ElementType::Filters},
            {"ParentTool", ElementType::ParentTool},
            {"PPAConfig", ElementType::PPAConfig},
            {"Property", ElementType::Property},
            {"Properties", ElementType::Properties},
            {"Provenance", ElementType::Provenance},
            {"ReagentTubes", ElementType::ReagentTubes},
            {"SequencingKitPlate", ElementType::SequencingKitPlate},
            {"SupplementalResources", ElementType::SupplementalResources},
            {"TemplatePrepKit", ElementType::TemplatePrepKit},
            {"DataSets", ElementType::DataSets},
        };
        // emplace never replaces an existing key, so a type name already listed above would keep
        // its listed code; the row names view string literals of the constant table, which also
        // live for the whole program.
        for (const DataSetTypeRow& row : DataSetTypeRows())
            rows.emplace(row.name, row.elementType);
        return rows;
    }();
    return table;
}

// Not every name with an element code has a kind here: BindingKit, ControlKit and
// SupplementalResources, for example, appear only in the first map.
const std::unordered_map<std::string_view, XsdType>& XsdTypesByElementName() {
    static const std::unordered_map<std::string_view, XsdType> table = [] {
        std::unordered_map<std::string_view, XsdType> rows;
        // Adds each name with the given kind; a name already present keeps its first kind, so the
        // order of the add calls decides any duplicate.
        const auto add = [&rows](XsdType type, std::initializer_list<std::string_view> names) {
            for (const auto name : names)
                rows.emplace(name, type);
        };
        add(XsdType::BASE_DATA_MODEL, {"AutomationParameter",
                                       "AutomationParameters",
                                       "BinCount",
                                       "BinCounts",
                                       "BinLabel",
                                       "BinLabels",
                                       "BinWidth",
                                       "ExternalResource",
                                       "ExternalResources",
                                       "FileIndex",
                                       "FileIndices",
                                       "MaxBinValue",
                                       "MaxOutlierValue",
                                       "MetricDescription",
                                       "NumBins",
                                       "Properties",
                                       "Property",
                                       "Sample95thPct",
                                       "SampleMean",
                                       "SampleMed",
                                       "SampleSize",
                                       "SampleStd"});
        add(XsdType::DATASETS, {"AdapterDimerFraction",
                                "BarcodeConstruction",
                                "Contig",
                                "Contigs",
                                "ControlReadLenDist",
                                "ControlReadQualDist",
                                "DataSetMetadata",
                                "DataSets",
                                "Filter",
                                "Filters",
                                "InsertReadLenDist",
                                "InsertReadQualDist",
                                "MedianInsertDist",
                                "NumRecords",
                                "NumSequencingZmws",
                                "Organism",
                                "ParentTool",
                                "Ploidy",
                                "ProdDist",
                                "Provenance",
                                "ReadLenDist",
                                "ReadQualDist",
                                "ReadTypeDist",
                                "ShortInsertFraction",
                                "SummaryStats",
                                "TotalLength"});
        add(XsdType::COLLECTION_METADATA, {"Automation",
                                           "AutomationName",
                                           "CellIndex",
                                           "CellPac",
                                           "CollectionFileCopy",
                                           "CollectionMetadata",
                                           "CollectionNumber",
                                           "CollectionPathUri",
                                           "Collections",
                                           "Concentration",
                                           "ConfigFileName",
                                           "CopyFiles",
                                           "InstCtrlVer",
                                           "MetricsVerbosity",
                                           "Name",
                                           "OutputOptions",
                                           "PlateId",
                                           "PPAConfig",
                                           "Primary",
                                           "Readout",
                                           "ResultsFolder",
                                           "RunDetails",
                                           "RunId",
                                           "SampleReuseEnabled",
                                           "SequencingCondition",
                                           "SigProcVer",
                                           "SizeSelectionEnabled",
                                           "StageHotstartEnabled",
                                           "UseCount",
                                           "WellName",
                                           "WellSample"});
        add(XsdType::SAMPLE_INFO,
            {"BioSample", "BioSamplePointer", "BioSamplePointers", "BioSamples"});
        add(XsdType::REAGENT_KIT,
            {"Reagent", "ReagentAutomationName", "ReagentKey", "ReagentKit", "ReagentKitType",
             "ReagentPlateRow", "ReagentPlateRowType", "ReagentTube", "ReagentTubes", "ReagentType",
             "ReagentTubeType", "SupplyKitDefinition", "SupplyKitSequencing", "TubeLocation",
             "TubeSize"});
        // Every dataset type name, such as "SubreadSet" or the generic "DataSet", is a DATASETS
        // element.
        for (const DataSetTypeRow& row : DataSetTypeRows())
            rows.emplace(row.name, XsdType::DATASETS);
        return rows;
    }();
    return table;
}

// Exact, case-sensitive lookup: "Filters" gives ElementType::Filters, while "filters" or an
// unlisted name gives GENERIC.
ElementType ElementTypeFromName(std::string_view localName) {
    const auto& table = ElementTypesByName();
    const auto found = table.find(localName);
    return found == table.end() ? ElementType::GENERIC : found->second;
}

}  // namespace internal
}  // namespace BAM
}  // namespace Veltra
