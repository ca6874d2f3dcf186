/*
 * Tests the dataset element classes: reader constructors that build bare elements, the type-name
 * factory, clone and path capture, accessors on const datasets, and merging with operator+=.
 * Helpers at the top build datasets that hold given resource ids, and list child labels and ids,
 * so each test compares plain string vectors. The merge tests check several things. They check the
 * order of children and resources after a merge. They check that the merged-in dataset is kept as
 * a nested copy under "DataSets". They check that every refused merge leaves the target's children
 * and metadata exactly as they were.
 */
#include <dorvan/dataset/BioSamples.h>
#include <dorvan/dataset/CollectionMetadata.h>
#include <dorvan/dataset/DataSetMetadata.h>
#include <dorvan/dataset/DataSetTypes.h>
#include <dorvan/dataset/ElementTypes.h>
#include <dorvan/dataset/Extensions.h>
#include <dorvan/dataset/Filters.h>
#include <dorvan/dataset/Resources.h>
#include <dorvan/dataset/RunMetadata.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

using namespace Veltra::BAM;
using internal::DataSetElement;
using Veltra::TestSupport::TestDirectory;
using Veltra::TestSupport::ThrownMessage;

namespace {

// Expected message for each self-merge refusal, reused when merging a dataset with itself, with
// its clone, or with a container that holds it.
const std::string kSelfMerge{"[dorvan] dataset ERROR: cannot merge a dataset into itself"};

// Labels of the element's direct children, in stored order, so a test can see which children a
// merge created and in what order.
std::vector<std::string> Labels(const DataSetElement& element) {
    std::vector<std::string> labels;
    for (const auto& child : element.Children())
        labels.push_back(child->Label());
    return labels;
}

// Resource ids in list order; tests compare ordered vectors, so both order and duplicates show up.
std::vector<std::string> Ids(const ExternalResources& list) {
    std::vector<std::string> ids;
    for (const auto& item : list)
        ids.push_back(item.ResourceId());
    return ids;
}

// Builds a default-constructed T and adds one subread BAM resource per id, in order. The non-const
// ExternalResources() creates the list on a fresh dataset, whereas the const overload throws when
// it is absent.
template <typename T>
T WithResources(const std::vector<std::string>& ids) {
    T dataset;
    for (const auto& id : ids) {
        // Add is given a named variable because the tests show it can write an empty ResourceId
        // attribute back into its argument.
        ExternalResource resource{"Veltra.SubreadFile.SubreadBamFile", id};
        dataset.ExternalResources().Add(resource);
    }
    return dataset;
}

// What the XML reader builds for each element-type code.
struct ReaderCase {
    // Element-type code; the loop below requires the codes to run 1, 2, 3, ... in table order.
    ElementType code;
    // Factory that calls the type's XML reader constructor, yielding a fresh element on each call.
    std::function<std::shared_ptr<DataSetElement>()> make;
    std::type_index type;
    XsdType kind;
    // Expected label; most reader-built elements have an empty one.
    std::string label;
    // The exact attribute set expected on the new element; the test also checks that the counts
    // match.
    std::map<std::string, std::string> presets;  // "*" stands for a generated UUID
};

// Captures the extra constructor arguments by value and passes them to T before XmlReaderTag each
// time make runs; typeid(T) records the class the factory must produce.
template <typename T, typename... Args>
ReaderCase Reader(ElementType code, XsdType kind, std::string label,
                  std::map<std::string, std::string> presets, Args... args) {
    return {code,
            [=] { return std::make_shared<T>(args..., XmlReaderTag{}); },
            typeid(T),
            kind,
            std::move(label),
            std::move(presets)};
}

// For each element-type code, checks the reader constructor's output: the listed class, XSD kind
// and label, verbatim, no children, and only the preset attributes. DNABarcode is the only case
// whose reader constructor still generates a UUID.
TEST(DataSetTypesTest, ReaderConstructorOfEveryElementType) {
    const auto BDM = XsdType::BASE_DATA_MODEL;
    const auto DS = XsdType::DATASETS;
    const auto CM = XsdType::COLLECTION_METADATA;
    const auto SI = XsdType::SAMPLE_INFO;
    // The Collections element's only preset attribute is the collection-metadata namespace URI,
    // taken from a default NamespaceRegistry.
    const std::string collectionsUri = NamespaceRegistry{}.Namespace(CM).Uri();
    using E = ElementType;
    // Order matters: entry i must carry code i+1. Adding an ElementType therefore means inserting
    // its case at the matching position and raising the count checked below.
    const std::vector<ReaderCase> cases{
        Reader<DataSetMetadata>(E::DataSetMetadata, DS, "", {}),
        Reader<Automation>(E::Automation, CM, "", {}),
        Reader<AutomationParameter>(E::AutomationParameter, BDM, "", {}),
        Reader<AutomationParameters>(E::AutomationParameters, BDM, "", {}),
        Reader<BindingKit>(E::BindingKit, CM, "", {}),
        Reader<BioSample>(E::BioSample, SI, "", {{"Name", ""}}, std::string{}),
        Reader<BioSamples>(E::BioSamples, SI, "", {}),
        Reader<DNABarcode>(E::DNABarcode, SI, "", {{"Name", ""}, {"UniqueId", "*"}}, std::string{}),
        Reader<DNABarcodes>(E::DNABarcodes, SI, "", {}),
        Reader<Collections>(E::Collections, XsdType::NONE, "", {{"xmlns", collectionsUri}}),
        Reader<CollectionMetadata>(E::CollectionMetadata, CM, "CollectionMetadata", {}),
        Reader<ControlKit>(E::ControlKit, CM, "", {}),
        Reader<ExtensionElement>(E::ExtensionElement, BDM, "", {}),
        Reader<Extensions>(E::Extensions, BDM, "", {}),
        Reader<ExternalResource>(E::ExternalResource, BDM, "ExternalResource", {{"ResourceId", ""}},
                                 std::string{}, std::string{}),
        Reader<ExternalResources>(E::ExternalResources, BDM, "", {}),
        Reader<FileIndex>(E::FileIndex, BDM, "FileIndex", {{"ResourceId", ""}}, std::string{},
                          std::string{}),
        Reader<FileIndices>(E::FileIndices, BDM, "", {}),
        Reader<Filter>(E::Filter, DS, "Filter", {}),
        Reader<Filters>(E::Filters, DS, "", {}),
        Reader<ParentTool>(E::ParentTool, DS, "", {}),
        Reader<PPAConfig>(E::PPAConfig, CM, "", {}),
        Reader<Property>(E::Property, BDM, "", {{"Name", ""}, {"Operator", ""}, {"Value", ""}},
                         std::string{}, std::string{}, std::string{}),
        Reader<Properties>(E::Properties, BDM, "", {}),
        Reader<Provenance>(E::Provenance, DS, "", {}),
        Reader<ReagentTubes>(E::ReagentTubes, XsdType::REAGENT_KIT, "", {}),
        Reader<SequencingKitPlate>(E::SequencingKitPlate, CM, "", {}),
        Reader<SupplementalResources>(E::SupplementalResources, BDM, "", {}),
        Reader<TemplatePrepKit>(E::TemplatePrepKit, CM, "", {}),
        Reader<DataSetBase>(E::DataSet, DS, "DataSet", {}),
        Reader<AlignmentSet>(E::AlignmentSet, DS, "AlignmentSet", {}),
        Reader<BarcodeSet>(E::BarcodeSet, DS, "BarcodeSet", {}),
        Reader<ConsensusAlignmentSet>(E::ConsensusAlignmentSet, DS, "ConsensusAlignmentSet", {}),
        Reader<ConsensusReadSet>(E::ConsensusReadSet, DS, "ConsensusReadSet", {}),
        Reader<ContigSet>(E::ContigSet, DS, "ContigSet", {}),
        Reader<HdfSubreadSet>(E::HdfSubreadSet, DS, "HdfSubreadSet", {}),
        Reader<ReferenceSet>(E::ReferenceSet, DS, "ReferenceSet", {}),
        Reader<SubreadSet>(E::SubreadSet, DS, "SubreadSet", {}),
        Reader<TranscriptSet>(E::TranscriptSet, DS, "TranscriptSet", {}),
        Reader<TranscriptAlignmentSet>(E::TranscriptAlignmentSet, DS, "TranscriptAlignmentSet", {}),
        Reader<SubDataSets>(E::DataSets, DS, "", {}),
    };
    ASSERT_EQ(cases.size(), 41u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // Casting the enum to size_t ties the table to the enum's numeric values, which start at
        // 1.
        ASSERT_EQ(static_cast<std::size_t>(c.code), i + 1);
        const auto element = c.make();
        // Tags every following failure with the expected type's implementation-defined name.
        SCOPED_TRACE(c.type.name());
        EXPECT_EQ(std::type_index{typeid(*element)}, c.type);
        EXPECT_EQ(element->XsdType(), c.kind);
        EXPECT_EQ(element->Label(), c.label);
        EXPECT_TRUE(element->IsVerbatim());
        EXPECT_EQ(element->ChildCount(), 0u);
        // This ASSERT stops the whole test, not just this case, at the first wrong attribute
        // count.
        ASSERT_EQ(element->Attributes().size(), c.presets.size());
        for (const auto& [name, value] : c.presets) {
            // A generated UUID differs on each call, so only its version-4 form can be checked.
            if (value == "*") {
                EXPECT_TRUE(Veltra::TestSupport::IsVersion4Uuid(element->Attribute(name)));
            } else {
                EXPECT_EQ(element->Attribute(name), value) << name;
            }
        }
    }
}

// With only a name, FromTypeName builds a fully initialised entity: label, MetaType and
// time-stamped name. With XmlReaderTag it builds one with no attributes. Names must match exactly;
// lowercase, prefixed and empty names are rejected with a message that repeats the name.
TEST(DataSetTypesTest, FactoryByTypeName) {
    const auto subreads = DataSetBase::FromTypeName("SubreadSet");
    EXPECT_EQ(typeid(*subreads), typeid(SubreadSet));
    EXPECT_EQ(subreads->Label(), "SubreadSet");
    EXPECT_EQ(subreads->MetaType(), "Veltra.DataSet.SubreadSet");
    // rfind with position 0 is a prefix test. Here "Veltra.DataSet.SubreadSet" becomes
    // "veltra_dataset_subreadset-": lowercased, dots turned to underscores, then a dash.
    EXPECT_EQ(subreads->TimeStampedName().rfind("veltra_dataset_subreadset-", 0), 0u);
    // "DataSet" maps to the base class itself.
    EXPECT_EQ(typeid(*DataSetBase::FromTypeName("DataSet")), typeid(DataSetBase));

    const auto contigs = DataSetBase::FromTypeName("ContigSet", XmlReaderTag{});
    EXPECT_EQ(typeid(*contigs), typeid(ContigSet));
    EXPECT_TRUE(contigs->Attributes().empty());

    // The loop variable is a std::string copy so it can be concatenated into the expected message.
    for (const std::string name : {"subreadset", "vxds:SubreadSet", ""}) {
        EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { DataSetBase::FromTypeName(name); }),
                  "[dorvan] dataset ERROR: unsupported type: " + name);
    }
}

// A dataset records the working directory when it is constructed, not when it is used. Clone
// returns a DataSetBase, not the derived class, carrying the same label, children, path and loaded
// flag.
TEST(DataSetTypesTest, MembersAndClone) {
    TestDirectory directory{"dataset"};
    const auto before = std::filesystem::current_path();
    SubreadSet dataset;
    // The directory is changed only around constructing 'later' and restored at once, so the rest
    // of this test and later tests run in the original directory.
    std::filesystem::current_path(directory.Path());
    DataSetBase later;
    std::filesystem::current_path(before);
    EXPECT_EQ(dataset.Path(), before);
    EXPECT_EQ(later.Path(), directory.Path());
    EXPECT_FALSE(dataset.LoadedFromXml());
    EXPECT_EQ(dataset.Namespaces().DefaultXsdType(), XsdType::DATASETS);

    dataset.Filters().Add(Filter{});
    dataset.LoadedFromXml(true);
    dataset.Path("/data");
    const auto clone = dataset.Clone();
    // The clone is a plain DataSetBase that still carries the "SubreadSet" label.
    EXPECT_EQ(typeid(*clone), typeid(DataSetBase));
    EXPECT_EQ(clone->Label(), "SubreadSet");
    // Children are shared pointers, so this equality means the clone holds the same child objects,
    // not copies.
    EXPECT_EQ(clone->Children(), dataset.Children());
    EXPECT_EQ(clone->Path(), "/data");
    EXPECT_TRUE(clone->LoadedFromXml());
}

// On a const dataset with no children, the two resource accessors throw out_of_range. Filters,
// Metadata and SubDataSets instead return empty views; ChildCount staying 0 shows none of them
// inserted a child.
TEST(DataSetTypesTest, AccessorVariants) {
    const SubreadSet dataset;
    EXPECT_THROW(dataset.ExternalResources(), std::out_of_range);
    EXPECT_THROW(dataset.SupplementalResources(), std::out_of_range);
    EXPECT_EQ(dataset.Filters().ChildCount(), 0u);
    EXPECT_EQ(dataset.Metadata().TotalLength(), "");
    EXPECT_EQ(dataset.SubDataSets().begin(), dataset.SubDataSets().end());
    EXPECT_EQ(dataset.ChildCount(), 0u);
}

// A merge requires matching types. A ConsensusReadSet refuses a SubreadSet and keeps only its own
// resources. Label prefixes are ignored when types are compared. Merging into a childless dataset
// creates DataSetMetadata, ExternalResources, Filters and DataSets in that order.
TEST(DataSetTypesTest, MergeTypesAndOrder) {
    SubreadSet subreads = WithResources<SubreadSet>({"a"});
    ConsensusReadSet consensus = WithResources<ConsensusReadSet>({"c"});
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { consensus += subreads; }),
              "[dorvan] dataset ERROR: cannot merge different dataset types");
    EXPECT_EQ(Labels(consensus), (std::vector<std::string>{"ExternalResources"}));

    DataSetBase generic = WithResources<DataSetBase>({"g"});
    // One-way: a typed dataset accepts a plain DataSet, but a plain DataSet does not accept a
    // typed one.
    EXPECT_THROW(generic += subreads, std::runtime_error);
    subreads += generic;

    // A prefixed label matches its bare type.
    SubreadSet prefixed = WithResources<SubreadSet>({"p"});
    prefixed.Label(ElementLabel{"vxds:SubreadSet", true});
    SubreadSet target = WithResources<SubreadSet>({"t"});
    // The check is that this does not throw.
    target += prefixed;

    // Starting with no children shows the order in which a merge creates them.
    SubreadSet empty;
    empty += WithResources<SubreadSet>({"x"});
    EXPECT_EQ(Labels(empty), (std::vector<std::string>{"DataSetMetadata", "ExternalResources",
                                                       "Filters", "DataSets"}));
}

// The merge appends other's ids that are new (b.bam is kept once, in its first place), and the
// target keeps its UniqueId. A copy of other goes under DataSets as a DataSetBase labelled
// SubreadSet, with other's resources unchanged and sharing other's child objects.
TEST(DataSetTypesTest, MergeResourcesAndNestedCopy) {
    SubreadSet mine = WithResources<SubreadSet>({"b.bam", "c.bam"});
    const SubreadSet other = WithResources<SubreadSet>({"a.bam", "b.bam"});
    const std::string uniqueId = mine.UniqueId();
    mine += other;
    EXPECT_EQ(Ids(mine.ExternalResources()), (std::vector<std::string>{"b.bam", "c.bam", "a.bam"}));
    EXPECT_EQ(mine.UniqueId(), uniqueId);
    ASSERT_EQ(mine.SubDataSets().ChildCount(), 1u);
    const DataSetBase& nested = mine.SubDataSets()[0];
    EXPECT_EQ(typeid(nested), typeid(DataSetBase));
    EXPECT_EQ(nested.Label(), "SubreadSet");
    EXPECT_EQ(Ids(nested.ExternalResources()), (std::vector<std::string>{"a.bam", "b.bam"}));
    EXPECT_EQ(nested.Children(), other.Children());
}

// SupplementalResources are merged only when at least one side has them. When only the target has
// them, its single item stays. When only other has them, the list is copied over. When neither has
// them, no empty child is added.
TEST(DataSetTypesTest, MergeSupplementalResources) {
    ExternalResource extra{"M", "report.json"};
    SubreadSet onlyMine = WithResources<SubreadSet>({"a"});
    onlyMine.SupplementalResources().Add(extra);
    onlyMine += WithResources<SubreadSet>({"b"});
    EXPECT_EQ(onlyMine.SupplementalResources().ChildCount(), 1u);

    SubreadSet onlyOther = WithResources<SubreadSet>({"a"});
    SubreadSet other = WithResources<SubreadSet>({"b"});
    other.SupplementalResources().Add(extra);
    onlyOther += other;
    EXPECT_EQ(onlyOther.SupplementalResources()[0].ResourceId(), "report.json");

    SubreadSet neither = WithResources<SubreadSet>({"a"});
    neither += WithResources<SubreadSet>({"b"});
    EXPECT_FALSE(neither.HasChild("SupplementalResources"));
}

// A target whose metadata has no counts takes other's NumRecords and TotalLength. The non-const
// Metadata() on a fresh dataset makes that dataset its own element instead of writing into the
// SharedDefault instance that const access reads.
TEST(DataSetTypesTest, MergeCountsIntoDatasetsWithoutMetadata) {
    SubreadSet counted = WithResources<SubreadSet>({"a"});
    // The arguments are NumRecords then TotalLength, as the checks below read them back.
    counted.Metadata(DataSetMetadata{"5", "42"});
    SubreadSet fromList = WithResources<SubreadSet>({"b"});
    fromList += counted;
    EXPECT_EQ(fromList.Metadata().NumRecords(), "5");
    EXPECT_EQ(fromList.Metadata().TotalLength(), "42");

    // Nothing was written into a shared default: other datasets still have no counts.
    const SubreadSet another;
    EXPECT_EQ(another.Metadata().NumRecords(), "");
    SubreadSet yetAnother;
    EXPECT_EQ(yetAnother.Metadata().TotalLength(), "");
    EXPECT_NE(yetAnother.Metadata().Children(),
              internal::SharedDefault<DataSetMetadata>().Children());
}

// Each refused merge must throw before touching the target. The cases are a merge with itself, a
// clone sharing its DataSets list, a container that holds it, an other without resources, and a
// negative NumRecords.
TEST(DataSetTypesTest, RefusedMergesChangeNothing) {
    // An empty message means the merge is expected to fail with std::out_of_range instead of a
    // runtime_error with that text.
    const auto checkUnchanged = [](SubreadSet& target, const DataSetBase& other,
                                   const std::string& message) {
        const auto before = target.Children();
        // Reading through const keeps Metadata() from creating a metadata child, which would
        // itself change the children being compared.
        const auto metadata = static_cast<const SubreadSet&>(target).Metadata().Children();
        if (message.empty()) {
            EXPECT_THROW(target += other, std::out_of_range);
        } else {
            EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { target += other; }), message);
        }
        EXPECT_EQ(target.Children(), before);
        EXPECT_EQ(static_cast<const SubreadSet&>(target).Metadata().Children(), metadata);
        // Each target starts with one resource, so a partial merge would show as a count above 1.
        for (const auto& child : target.Children()) {
            if (child->Label() == "ExternalResources") {
                EXPECT_EQ(child->ChildCount(), 1u);
            }
        }
    };

    SubreadSet self = WithResources<SubreadSet>({"a"});
    checkUnchanged(self, self, kSelfMerge);
    // Creates the DataSets child first so the clone below has a list to share with self.
    self.SubDataSets();
    checkUnchanged(self, *self.Clone(), kSelfMerge);  // shares this dataset's "DataSets" list

    // Other holds this dataset below it.
    SubreadSet outer = WithResources<SubreadSet>({"o"});
    // The shared_ptr goes straight into outer's list, so outer reaches the very object inner;
    // merging outer into inner would place inner inside itself.
    auto inner = std::make_shared<SubreadSet>(WithResources<SubreadSet>({"i"}));
    outer.SubDataSets().Children().push_back(inner);
    checkUnchanged(*inner, outer, kSelfMerge);

    // Other without resources: refused before its counts are merged.
    SubreadSet counted;
    counted.Metadata(DataSetMetadata{"5", "42"});
    SubreadSet target = WithResources<SubreadSet>({"a"});
    // std::out_of_range is the same exception the const ExternalResources() throws on a dataset
    // without resources.
    checkUnchanged(target, counted, "");

    SubreadSet badCount = WithResources<SubreadSet>({"b"});
    badCount.Metadata(DataSetMetadata{"-5", "1"});
    SubreadSet withCount = WithResources<SubreadSet>({"a"});
    withCount.Metadata(DataSetMetadata{"3", "1"});
    // The bad value appears in the message, and the target's own "3" is kept.
    checkUnchanged(withCount, badCount, "[dorvan] dataset ERROR: invalid NumRecords for merge: -5");
    EXPECT_EQ(withCount.Metadata().NumRecords(), "3");

    // Merging a nested copy back into its container is fine: it does not reach the container.
    SubreadSet container = WithResources<SubreadSet>({"a"});
    container += WithResources<SubreadSet>({"b"});
    const DataSetBase nested = container.SubDataSets()[0];
    container += nested;
    // Two entries: the nested copy made by the first merge, and the one added for 'nested'.
    EXPECT_EQ(container.SubDataSets().ChildCount(), 2u);
}

// Indexing an empty list throws. Both += and Add append a copy that keeps the dataset's path and
// shares its children. += with itself doubles the list from 2 to 4 instead of being refused.
TEST(SubDataSetsTest, ListOperations) {
    SubDataSets list;
    EXPECT_EQ(list.Label(), "DataSets");
    EXPECT_THROW(list[0], std::out_of_range);
    SubreadSet dataset = WithResources<SubreadSet>({"a"});
    dataset.Path("/somewhere");
    list += dataset;
    list.Add(dataset);
    ASSERT_EQ(list.ChildCount(), 2u);
    EXPECT_EQ(list[1].Path(), "/somewhere");
    EXPECT_EQ(list[0].Children(), dataset.Children());
    list += list;
    EXPECT_EQ(list.ChildCount(), 4u);
}

}  // namespace
