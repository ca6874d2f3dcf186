/*
 * Checks the namespace registry and the element tables. It covers the default namespace kind, the
 * prefix and URI recorded for each XsdType, reverse lookup from URI to kind, and replacing entries
 * with Register. It also checks the fixed tables that map element names to XsdType and
 * ElementType. Lookups are exact string matches. Unknown URIs and element names fall back to
 * XsdType::NONE or ElementType::GENERIC, while a kind with no entry reaches a map's at() and
 * throws std::out_of_range.
 */
#include <dorvan/dataset/ElementTypes.h>
#include <dorvan/xml/NamespaceRegistry.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Veltra::BAM;

namespace {

// A default-constructed registry uses the default table: NONE has an empty prefix and URI, and
// AUTOMATION_CONSTRAINTS has a URI but no prefix.
TEST(NamespaceRegistryTest, DefaultsAndLookupByUri) {
    const NamespaceRegistry registry;
    EXPECT_EQ(registry.DefaultXsdType(), XsdType::DATASETS);
    EXPECT_EQ(registry.DefaultNamespace().Name(), "vxds");
    EXPECT_EQ(registry.DefaultNamespace().Uri(), "http://veltra.example/xml/VeltraDatasets.xsd");
    EXPECT_EQ(registry.Namespace(XsdType::NONE).Name(), "");
    EXPECT_EQ(registry.Namespace(XsdType::NONE).Uri(), "");
    EXPECT_EQ(registry.Namespace(XsdType::AUTOMATION_CONSTRAINTS).Name(), "");
    EXPECT_FALSE(registry.Namespace(XsdType::AUTOMATION_CONSTRAINTS).Uri().empty());
    EXPECT_EQ(registry.Namespace(XsdType::SAMPLE_INFO).Name(), "vxsample");
    EXPECT_EQ(registry.Namespace(XsdType::COLLECTION_METADATA).Name(), "vxmeta");

    const std::string sampleInfo = registry.Namespace(XsdType::SAMPLE_INFO).Uri();
    EXPECT_EQ(sampleInfo, "http://veltra.example/xml/VeltraSampleInfo.xsd");
    EXPECT_EQ(registry.XsdType(sampleInfo), XsdType::SAMPLE_INFO);
    // URI lookup is case-sensitive: changing one letter's case gives NONE, as does an empty URI.
    EXPECT_EQ(registry.XsdType("http://veltra.example/xml/VeltraSampleinfo.xsd"), XsdType::NONE);
    EXPECT_EQ(registry.XsdType(""), XsdType::NONE);
    // Pins the default table size, so adding or removing a kind must update this count.
    EXPECT_EQ(NamespaceRegistry::DefaultNamespaces().size(), 15u);
}

// Register overwrites the entry for a kind, and URI lookup then finds the new kind.
TEST(NamespaceRegistryTest, RegisterReplacesAndUnknownKindIsMapAt) {
    NamespaceRegistry registry;
    registry.Register(XsdType::BASE_DATA_MODEL, XmlNamespaceEntry{"base", "urn:u"});
    EXPECT_EQ(registry.Namespace(XsdType::BASE_DATA_MODEL).Name(), "base");
    EXPECT_EQ(registry.XsdType("urn:u"), XsdType::BASE_DATA_MODEL);
    // A lower kind with the same URI wins.
    registry.Register(XsdType::NONE, XmlNamespaceEntry{"", "urn:u"});
    EXPECT_EQ(registry.XsdType("urn:u"), XsdType::NONE);

    // A kind with no registered entry makes DefaultNamespace throw from map::at, and the exact
    // what() text is pinned here.
    registry.SetDefaultXsdType(static_cast<XsdType>(99));
    try {
        registry.DefaultNamespace();
        FAIL() << "expected std::out_of_range";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "map::at");
    }
}

// Element names map to kinds by exact, case-sensitive match on the bare local name; lowercase,
// prefixed or empty names and names absent from the table give NONE.
TEST(NamespaceRegistryTest, KindForElementName) {
    const std::vector<std::pair<std::string, XsdType>> cases{
        {"TotalLength", XsdType::DATASETS},
        {"NumRecords", XsdType::DATASETS},
        {"Name", XsdType::COLLECTION_METADATA},
        {"BioSample", XsdType::SAMPLE_INFO},
        {"BioSamplePointers", XsdType::SAMPLE_INFO},
        {"ReagentTubes", XsdType::REAGENT_KIT},
        {"SampleStd", XsdType::BASE_DATA_MODEL},
        {"DNABarcode", XsdType::NONE},
        {"totallength", XsdType::NONE},
        {"vxds:TotalLength", XsdType::NONE},
        {"", XsdType::NONE},
    };
    for (const auto& [name, kind] : cases) {
        EXPECT_EQ(NamespaceRegistry::XsdTypeForElement(name), kind) << name;
    }
    // Pins the element table size, so the table and this count must change together.
    EXPECT_EQ(internal::XsdTypesByElementName().size(), 109u);
}

// ElementTypeFromName numbers the listed names from 1 in exactly this order, so the enum and this
// list must stay in step. Lowercase, prefixed, empty or unlisted names give GENERIC.
TEST(ElementTypesTest, EveryNamedCodeAndUnknownNames) {
    const std::vector<std::string> names{"DataSetMetadata",
                                         "Automation",
                                         "AutomationParameter",
                                         "AutomationParameters",
                                         "BindingKit",
                                         "BioSample",
                                         "BioSamples",
                                         "DNABarcode",
                                         "DNABarcodes",
                                         "Collections",
                                         "CollectionMetadata",
                                         "ControlKit",
                                         "ExtensionElement",
                                         "Extensions",
                                         "ExternalResource",
                                         "ExternalResources",
                                         "FileIndex",
                                         "FileIndices",
                                         "Filter",
                                         "Filters",
                                         "ParentTool",
                                         "PPAConfig",
                                         "Property",
                                         "Properties",
                                         "Provenance",
                                         "ReagentTubes",
                                         "SequencingKitPlate",
                                         "SupplementalResources",
                                         "TemplatePrepKit",
                                         "DataSet",
                                         "AlignmentSet",
                                         "BarcodeSet",
                                         "ConsensusAlignmentSet",
                                         "ConsensusReadSet",
                                         "ContigSet",
                                         "HdfSubreadSet",
                                         "ReferenceSet",
                                         "SubreadSet",
                                         "TranscriptSet",
                                         "TranscriptAlignmentSet",
                                         "DataSets"};
    ASSERT_EQ(names.size(), 41u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(static_cast<int>(internal::ElementTypeFromName(names[i])),
                  static_cast<int>(i + 1))
            << names[i];
    }
    for (const std::string name : {"dataset", "vxds:DataSet", "", "SubDataSets"}) {
        EXPECT_EQ(internal::ElementTypeFromName(name), ElementType::GENERIC) << name;
    }
    // The default dataset version string is pinned as well.
    EXPECT_EQ(internal::DefaultDataSetVersion, "3.0.1");
}

}  // namespace
