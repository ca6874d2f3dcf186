/*
 * Tests the list elements. Both resource lists drop an item whose ResourceId is already present,
 * comparing ids as exact strings, whether items come one at a time, as a vector, or through +=.
 * FileIndices, Filters and BioSamples keep duplicates. A list holding a child of another class
 * throws std::bad_cast and stays unchanged. Children such as FileIndices, ExternalResources and
 * DNABarcodes appear only on non-const access, and the test checks the order they end up in.
 */
#include <dorvan/dataset/BioSamples.h>
#include <dorvan/dataset/Extensions.h>
#include <dorvan/dataset/Filters.h>
#include <dorvan/dataset/Resources.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Veltra::BAM;

namespace {

// Resource ids in list order, for any list whose items have ResourceId().
template <typename List>
std::vector<std::string> Ids(const List& list) {
    std::vector<std::string> ids;
    for (const auto& item : list)
        ids.push_back(item.ResourceId());
    return ids;
}

// Every resource shares MetaType "M"; only the ids vary.
ExternalResource Resource(const std::string& id) {
    return ExternalResource{"M", id};
}

// Built through ExternalResources::Add, so duplicate input ids collapse: {"a", "b", "a"} gives a,
// b. The supplemental check below relies on this.
ExternalResources ResourcesOf(const std::vector<std::string>& ids) {
    ExternalResources list;
    for (const auto& id : ids) {
        auto resource = Resource(id);
        list.Add(resource);
    }
    return list;
}

// "./a.bam" counts as a different id from "a.bam". An item without a ResourceId attribute gets an
// empty one written into it by Add and is stored under "", so a later item with id "" is skipped.
TEST(ResourcesTest, AddSkipsAPresentResourceIdExactly) {
    ExternalResources list = ResourcesOf({"a.bam"});
    auto same = Resource("a.bam");
    list.Add(same);
    auto dotted = Resource("./a.bam");
    list.Add(dotted);
    EXPECT_EQ(Ids(list), (std::vector<std::string>{"a.bam", "./a.bam"}));

    ExternalResource noId{"M", "x"};
    noId.Attributes().erase("ResourceId");
    list.Add(noId);
    // Add wrote an empty ResourceId attribute back into the caller's item.
    EXPECT_EQ(noId.Attributes().count("ResourceId"), 1u);
    ExternalResource another{"M", ""};
    list.Add(another);
    EXPECT_EQ(Ids(list), (std::vector<std::string>{"a.bam", "./a.bam", ""}));
}

// Several items added at once end as adding them one by one does: the first item of each new
// ResourceId, in the items' order, after the list's own.
TEST(ResourcesTest, AddingSeveralKeepsTheFirstOfEachNewIdInOrder) {
    // For example, list {b} with items a, b, ./b, a: a is added, b is skipped, ./b is added, a is
    // skipped, giving b, a, ./b.
    const struct {
        std::vector<std::string> list;
        std::vector<std::string> items;
        std::vector<std::string> expected;
    } cases[] = {
        {{}, {"a", "b", "a", "c", "b"}, {"a", "b", "c"}},
        {{"b"}, {"a", "b", "./b", "a"}, {"b", "a", "./b"}},
        {{"a", "b"}, {}, {"a", "b"}},
        {{}, {"", "x", ""}, {"", "x"}},
    };
    for (const auto& c : cases) {
        std::vector<ExternalResource> items;
        for (const auto& id : c.items)
            items.push_back(Resource(id));
        ExternalResources oneByOne = ResourcesOf(c.list);
        for (auto& item : items)
            oneByOne.Add(item);
        ExternalResources together = ResourcesOf(c.list);
        together.Add(items);
        EXPECT_EQ(Ids(together), c.expected) << ::testing::PrintToString(c.items);
        EXPECT_EQ(Ids(together), Ids(oneByOne)) << ::testing::PrintToString(c.items);

        // SupplementalResources drops repeats the same way, so it matches ExternalResources built
        // from the same ids.
        SupplementalResources supplemental;
        supplemental.Add(items);
        EXPECT_EQ(Ids(supplemental), Ids(ResourcesOf(c.items)));
    }

    // The vector form of Add also writes the missing attribute into the caller's element.
    std::vector<ExternalResource> noId{Resource("x")};
    noId[0].Attributes().erase("ResourceId");
    ExternalResources list;
    list.Add(noId);
    EXPECT_EQ(noId[0].Attributes().count("ResourceId"), 1u);
    EXPECT_EQ(Ids(list), std::vector<std::string>{""});
}

// += appends only new ids, each once, after the existing entries, which stay in place as the same
// objects; merging a list with itself changes nothing.
TEST(ResourcesTest, MergeAppendsNewIdsOnceInOrder) {
    ExternalResources list = ResourcesOf({"b", "c"});
    const auto before = list.Children();
    list += ResourcesOf({"a", "b", "a"});
    EXPECT_EQ(Ids(list), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(list.Children()[0], before[0]);

    list += list;
    EXPECT_EQ(Ids(list), (std::vector<std::string>{"b", "c", "a"}));

    SupplementalResources supplemental;
    SupplementalResources other;
    auto r = Resource("s");
    other.Add(r);
    // The second Add of r is dropped, so other holds a single item.
    other.Add(r);
    supplemental += other;
    EXPECT_EQ(Ids(supplemental), (std::vector<std::string>{"s"}));
}

// Once a list holds a child of another class, adding one item, adding a vector, or merging all
// throw. The count stays 2 ("a" plus "Odd"), and an empty Filters stays empty when the merge from
// such a list fails.
TEST(ResourcesTest, ListHoldingAnotherClassThrowsBadCastUnchanged) {
    ExternalResources list = ResourcesOf({"a"});
    list.AddChild(internal::DataSetElement{"Odd", XsdType::NONE});
    auto candidate = Resource("b");
    EXPECT_THROW(list.Add(candidate), std::bad_cast);
    std::vector<ExternalResource> candidates{Resource("d")};
    EXPECT_THROW(list.Add(candidates), std::bad_cast);
    EXPECT_THROW(list += ResourcesOf({"c"}), std::bad_cast);
    EXPECT_EQ(list.ChildCount(), 2u);

    Filters filters;
    filters.AddChild(internal::DataSetElement{"Odd", XsdType::NONE});
    Filters more;
    EXPECT_THROW(more += filters, std::bad_cast);
    EXPECT_EQ(more.ChildCount(), 0u);
}

// Const accessors return empty lists without adding children, and each non-const accessor creates
// its child once. The nested ExternalResources drops the repeated barcodes item, while FileIndices
// keeps both copies of the same index.
TEST(ResourcesTest, BamResourceAsTheOutputDocumentsBuildIt) {
    ExternalResource bam{"Veltra.SubreadFile.SubreadBamFile", "movie.bam"};
    const ExternalResource& readOnly = bam;
    EXPECT_EQ(readOnly.ExternalResources().ChildCount(), 0u);
    EXPECT_EQ(readOnly.FileIndices().ChildCount(), 0u);
    EXPECT_EQ(bam.ChildCount(), 0u);

    bam.FileIndices().Add(FileIndex{"Veltra.Index.VxiIndex", "movie.bam.vxi"});
    auto barcodes = Resource("barcodes.fasta");
    bam.ExternalResources().Add(barcodes);
    bam.ExternalResources().Add(barcodes);
    ASSERT_EQ(bam.ChildCount(), 2u);
    EXPECT_EQ(bam.Child(0).Label(), "FileIndices");
    EXPECT_EQ(bam.Child(1).Label(), "ExternalResources");
    EXPECT_EQ(Ids(readOnly.ExternalResources()), (std::vector<std::string>{"barcodes.fasta"}));

    FileIndices indices;
    const FileIndex index{"M", "i"};
    indices.Add(index);
    indices.Add(index);
    EXPECT_EQ(indices.ChildCount(), 2u);
    EXPECT_THROW(ExternalResources{}[0], std::out_of_range);
}

// The constructor order is Name, Value, Operator, and attributes iterate sorted by name. The const
// Operator() on a missing attribute returns "" and adds nothing; the non-const one adds it back.
// Filters keeps duplicates: two Adds and then += itself give 4, and merging an empty list adds
// none.
TEST(FiltersTest, PropertiesAndMerges) {
    const Property property{"N", "V", "O"};
    std::vector<std::string> names;
    for (const auto& [name, value] : property.Attributes())
        names.push_back(name + "=" + value);
    EXPECT_EQ(names, (std::vector<std::string>{"Name=N", "Operator=O", "Value=V"}));

    Property bare{"N", "V", "O"};
    bare.Attributes().erase("Operator");
    EXPECT_EQ(static_cast<const Property&>(bare).Operator(), "");
    EXPECT_EQ(bare.Attributes().size(), 2u);
    bare.Operator();
    EXPECT_EQ(bare.Attributes().size(), 3u);

    Filter filter;
    filter.Properties().Add(property);
    Filters filters;
    filters.Add(filter);
    filters.Add(filter);
    filters += filters;
    EXPECT_EQ(filters.ChildCount(), 4u);
    filters += Filters{};
    EXPECT_EQ(filters.ChildCount(), 4u);

    // Added copies share the argument's Properties.
    filter.Properties().Add(Property{"zm", "1", "=="});
    EXPECT_EQ(filters[0].Properties().ChildCount(), 2u);
}

// A one-argument DNABarcode generates a fresh UniqueId each time, while an explicit second
// argument, even "", is used as given. BioSample's const DNABarcodes() adds no child; the
// non-const one creates it once. Remove matches by equality, so removing one of two equal samples
// takes the count from 2 to 0.
TEST(BioSamplesTest, SamplesAndBarcodes) {
    const DNABarcode a{"bc1"};
    const DNABarcode b{"bc1"};
    EXPECT_NE(a.UniqueId(), b.UniqueId());
    EXPECT_EQ(DNABarcode("bc", "").UniqueId(), "");
    EXPECT_EQ(DNABarcode("bc", "id-1").UniqueId(), "id-1");
    EXPECT_EQ(a.Label(), "DNABarcode");
    EXPECT_EQ(a.XsdType(), XsdType::SAMPLE_INFO);

    BioSample sample{"s1"};
    EXPECT_EQ(sample.Attributes().size(), 1u);
    EXPECT_EQ(static_cast<const BioSample&>(sample).DNABarcodes().ChildCount(), 0u);
    EXPECT_EQ(sample.ChildCount(), 0u);
    sample.DNABarcodes().Add(a);
    sample.DNABarcodes();
    EXPECT_EQ(sample.ChildCount(), 1u);

    BioSamples samples;
    EXPECT_EQ(samples.Label(), "BioSamples");
    EXPECT_EQ(samples.begin(), samples.end());
    EXPECT_THROW(samples[0], std::out_of_range);
    samples.Add(sample);
    samples.Add(sample);
    ASSERT_EQ(samples.ChildCount(), 2u);
    EXPECT_EQ(samples[1].DNABarcodes()[0].Name(), "bc1");
    samples.Remove(samples[0]);
    EXPECT_EQ(samples.ChildCount(), 0u);  // both copies are equal
}

// A reader-built item keeps the prefixed label and attribute set on it, and AddChild stores it so
// indexing returns them.
TEST(ExtensionsTest, EmptyListAndItems) {
    Extensions extensions;
    EXPECT_EQ(extensions.begin(), extensions.end());
    EXPECT_THROW(extensions[0], std::out_of_range);
    ExtensionElement item{XmlReaderTag{}};
    item.Label(ElementLabel{"vxbase:ExtensionElement", true});
    item.Attribute("k", "v");
    extensions.AddChild<ExtensionElement>(item);
    EXPECT_EQ(extensions[0].Label(), "vxbase:ExtensionElement");
    EXPECT_EQ(extensions[0].Attribute("k"), "v");
}

}  // namespace
