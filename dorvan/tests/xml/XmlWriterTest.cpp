/*
 * Checks XmlWriter, which serialises a dataset tree to XML text, mostly by parsing the output back
 * with pugixml. Elements built in memory get a prefix chosen from label and kind, the root gets a
 * fixed run of namespace declarations after its own attributes, CollectionMetadata children are
 * reordered to a schema order, and ResourceIds are resolved against the dataset path only on
 * request. Documents read and written again must keep every name, attribute and text, and written
 * files must pass xmllint. A failed write leaves the output stream empty.
 */
#include <dorvan/dataset/BioSamples.h>
#include <dorvan/dataset/CollectionMetadata.h>
#include <dorvan/dataset/DataSetMetadata.h>
#include <dorvan/dataset/DataSetTypes.h>
#include <dorvan/dataset/Filters.h>
#include <dorvan/dataset/Resources.h>
#include <dorvan/dataset/RunMetadata.h>
#include <dorvan/xml/XmlReader.h>
#include <dorvan/xml/XmlWriter.h>

#include <support/TestSupport.h>
#include <support/XmlLint.h>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Veltra::BAM;
using Veltra::BAM::test::XmlLintComplaints;
using Veltra::TestSupport::Lines;
using Veltra::TestSupport::TestDirectory;
using Veltra::TestSupport::ThrownMessage;

namespace {

using Element = internal::DataSetElement;

// AS_STORED by default, so ResourceIds are written exactly as held unless a test asks otherwise.
std::string Write(const DataSetBase& dataset, ResourceIdMode mode = ResourceIdMode::AS_STORED) {
    std::ostringstream out;
    XmlWriter::ToXml(dataset, out, mode);
    return out.str();
}

std::unique_ptr<DataSetBase> Read(const std::string& xml) {
    std::istringstream in{xml};
    return XmlReader::FromStream(in);
}

// The returned node points into document, so the caller's document must outlive it; unparsable
// text is recorded as a test failure and an empty node comes back.
pugi::xml_node RootOf(pugi::xml_document& document, const std::string& xml) {
    EXPECT_TRUE(document.load_string(xml.c_str()));
    return document.document_element();
}

// Names in document order, so a test can check the order the writer emits them.
std::vector<std::string> AttributeNames(const pugi::xml_node& node) {
    std::vector<std::string> names;
    for (const auto& attribute : node.attributes())
        names.emplace_back(attribute.name());
    return names;
}

// Names of the child nodes in document order; the last one is the element most recently added.
std::vector<std::string> ChildNames(const pugi::xml_node& node) {
    std::vector<std::string> names;
    for (const auto& child : node.children())
        names.emplace_back(child.name());
    return names;
}

// An element tree as the XML says it: name, attributes by name, text, children in order.
std::string Canonical(const pugi::xml_node& node) {
    // A map sorts attributes by name, so attribute order and quoting style do not affect the
    // comparison.
    std::map<std::string, std::string> attributes;
    for (const auto& attribute : node.attributes())
        attributes[attribute.name()] = attribute.value();
    std::string text = std::string{"<"} + node.name();
    for (const auto& [name, value] : attributes)
        text += " " + name + "=\"" + value + "\"";
    // Only the node's first text is kept; text after a child element and comments drop out, as
    // they do when read back.
    text += ">" + std::string{node.text().get()};
    for (const auto& child : node.children()) {
        // Only element children recurse; text and comment nodes are already covered or ignored.
        if (child.type() == pugi::node_element)
            text += Canonical(child);
    }
    return text + "</>";
}

// Keeps the document alive while Canonical walks nodes that point into it.
std::string CanonicalOf(const std::string& xml) {
    pugi::xml_document document;
    return Canonical(RootOf(document, xml));
}

// URIs of a default-constructed registry held in a function-local static, so the returned
// reference stays valid.
const std::string& Uri(XsdType type) {
    static const NamespaceRegistry registry;
    return registry.Namespace(type).Uri();
}

// An in-memory SubreadSet with a little of everything the writer treats specially.
SubreadSet RichSubreadSet() {
    SubreadSet dataset;
    // '&', '<', '>' and double quotes in an attribute all force escaping on write.
    dataset.Name("rich & <odd> \"name\"");
    DataSetMetadata& metadata = dataset.Metadata();
    metadata.ChildText("TotalLength", "1234");
    metadata.ChildText("NumRecords", "7");
    BioSample sample{"sample one"};
    DNABarcodes barcodes;
    barcodes.Add(DNABarcode{"bc1001--bc1001"});
    sample.DNABarcodes(barcodes);
    metadata.BioSamples().Add(sample);
    Collections& collections = metadata.Child<Collections>("Collections");
    CollectionMetadata collection;
    collection.Attribute("Context", "movie_0001");
    collection.AddChild(Element{"WellSample", XsdType::NONE});
    collection.AddChild(Element{"InstCtrlVer", XsdType::NONE});
    // Index 1 is InstCtrlVer, the second child added.
    collection.Child(1).Text("10.1");
    collections.AddChild(collection);

    ExternalResource resource{"Veltra.SubreadFile.SubreadBamFile", "movie.subreads.bam"};
    // A file index and a nested resource inside the resource, so both levels of ResourceId are
    // written and read back.
    resource.FileIndices().Add(FileIndex{"Veltra.Index.VxiIndex", "movie.subreads.bam.vxi"});
    ExternalResource scraps{"Veltra.SubreadFile.ScrapsBamFile", "movie.scraps.bam"};
    resource.ExternalResources().Add(scraps);
    dataset.ExternalResources().Add(resource);

    Filter filter;
    filter.Properties().Add(Property{"rq", "0.99", ">="});
    dataset.Filters().Add(filter);
    dataset.Extensions();
    return dataset;
}

// Expects the dataset's own attributes in their stored order, followed by seven namespace
// declarations in a fixed order.
TEST(XmlWriterTest, InMemorySubreadSetRootNameAndAttributeOrder) {
    SubreadSet dataset;
    dataset.Metadata();
    dataset.Metadata().BioSamples();
    dataset.Metadata().Child<Collections>("Collections");
    ExternalResource resource{"m", "movie.bam"};
    dataset.ExternalResources().Add(resource);
    const std::string xml = Write(dataset);

    pugi::xml_document document;
    const pugi::xml_node root = RootOf(document, xml);
    EXPECT_STREQ(root.name(), "vxds:SubreadSet");
    std::vector<std::string> expected;
    for (const auto& [name, value] : dataset.Attributes())
        expected.push_back(name);
    for (const char* name : {"xmlns", "xmlns:xsi", "xsi:schemaLocation", "xmlns:vxbase",
                             "xmlns:vxmeta", "xmlns:vxds", "xmlns:vxsample"})
        expected.emplace_back(name);
    EXPECT_EQ(AttributeNames(root), expected);
    EXPECT_EQ(root.attribute("xmlns").value(), Uri(XsdType::DATASETS));
    // schemaLocation is written with the same DATASETS URI as the default namespace.
    EXPECT_EQ(root.attribute("xsi:schemaLocation").value(), Uri(XsdType::DATASETS));
    EXPECT_EQ(root.attribute("xmlns:vxsample").value(), Uri(XsdType::SAMPLE_INFO));
    EXPECT_EQ(Lines(xml).at(0), R"(<?xml version="1.0" encoding="utf-8"?>)");
}

TEST(XmlWriterTest, OutputNamesOfElementsMadeInMemory) {
    struct Case {
        Element element;
        std::string expected;
    };
    // Kind-less elements take a prefix by name, TotalLength vxds and Name vxmeta; a
    // COLLECTION_METADATA element drops its vxmeta prefix while a kind-less label keeps one it
    // already has, and REAGENT_KIT prefixes any name.
    const Case cases[] = {
        {Element{"TotalLength", XsdType::NONE}, "vxds:TotalLength"},
        {Element{"Name", XsdType::NONE}, "vxmeta:Name"},
        {Element{"vxmeta:Collections", XsdType::COLLECTION_METADATA}, "Collections"},
        {Element{"vxsample:BioSamples", XsdType::NONE}, "vxsample:BioSamples"},
        // No prefix to give: the bare local name, never one beginning with ':'.
        {Element{"Foo", XsdType::NONE}, "Foo"},
        {Element{"Constraint", XsdType::AUTOMATION_CONSTRAINTS}, "Constraint"},
        {Element{"Anything", XsdType::REAGENT_KIT}, "vxrk:Anything"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        SubreadSet dataset;
        // Metadata is required: writing a set without it throws out_of_range, as
        // FailuresWriteNothing shows.
        dataset.Metadata();
        dataset.AddChild(c.element);
        pugi::xml_document document;
        const pugi::xml_node root = RootOf(document, Write(dataset));
        // AddChild appends after the metadata, so the last child name is the element under test.
        EXPECT_EQ(ChildNames(root).back(), c.expected);
    }
}

TEST(XmlWriterTest, KindlessElementNeverTakesTheNoneEntryPrefix) {
    // A document read with a declaration of a URI no kind has gives NONE that prefix.
    auto dataset = Read(
        "<SubreadSet xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'>"
        "<DataSetMetadata/></SubreadSet>");
    // Confirms the premise: the xsi declaration gave NONE the prefix xsi.
    ASSERT_EQ(dataset->Namespaces().Namespace(XsdType::NONE).Name(), "xsi");
    dataset->AddChild(Element{"Foo", XsdType::NONE});
    pugi::xml_document document;
    EXPECT_EQ(ChildNames(RootOf(document, Write(*dataset))).back(), "Foo");
}

TEST(XmlWriterTest, DeclaresThePrefixesUsed) {
    SubreadSet dataset;
    dataset.Metadata();
    // vxsample through a prefixed label, vxmeta through a kind-less element qualified by name.
    dataset.AddChild(Element{"vxsample:Extra", XsdType::SAMPLE_INFO});
    dataset.AddChild(Element{"RunDetails", XsdType::NONE});
    pugi::xml_document document;
    const pugi::xml_node root = RootOf(document, Write(dataset));
    EXPECT_EQ(root.attribute("xmlns:vxsample").value(), Uri(XsdType::SAMPLE_INFO));
    // RunDetails is kind-less, so its vxmeta prefix comes from its name alone.
    EXPECT_EQ(root.attribute("xmlns:vxmeta").value(), Uri(XsdType::COLLECTION_METADATA));

    // An AutomationParameter qualified as vxmeta records nothing.
    SubreadSet other;
    other.Metadata();
    other.AddChild(Element{"vxmeta:AutomationParameter", XsdType::BASE_DATA_MODEL});
    pugi::xml_document otherDocument;
    // A missing attribute converts to false.
    EXPECT_FALSE(RootOf(otherDocument, Write(other)).attribute("xmlns:vxmeta"));
}

TEST(XmlWriterTest, CollectionMetadataChildrenInSchemaOrderEachOnce) {
    // Each child's text is its position in memory.
    struct Case {
        std::vector<std::string> inMemory;
        std::vector<std::string> written;
    };
    // Listed names come first in the order InstCtrlVer, RunDetails, WellSample, the rest after in
    // memory order: WellSample#0, RunDetails#1, Foo#2, InstCtrlVer#3 becomes InstCtrlVer#3,
    // RunDetails#1, WellSample#0, Foo#2. vxmeta:WellSample groups with WellSample by local name.
    const Case cases[] = {
        {{"WellSample", "RunDetails", "Foo", "InstCtrlVer"},
         {"InstCtrlVer#3", "RunDetails#1", "WellSample#0", "Foo#2"}},
        // Children sharing a label are all kept: listed ones grouped, memory order among equals.
        {{"Foo", "WellSample", "Bar", "vxmeta:WellSample", "Foo", "InstCtrlVer"},
         {"InstCtrlVer#5", "WellSample#1", "vxmeta:WellSample#3", "Foo#0", "Bar#2", "Foo#4"}},
    };
    for (const auto& c : cases) {
        SubreadSet dataset;
        dataset.Metadata();
        Collections& collections = dataset.Metadata().Child<Collections>("Collections");
        // Constructed through XmlReaderTag with explicit labels, so the names come out exactly as
        // given, prefix included, as the expected lists show.
        CollectionMetadata collection{XmlReaderTag{}};
        collection.Label(ElementLabel{"CollectionMetadata", true});
        for (std::size_t i = 0; i < c.inMemory.size(); ++i) {
            Element child{c.inMemory[i], XsdType::NONE, XmlReaderTag{}};
            child.Text(std::to_string(i));
            collection.AddChild(child);
        }
        collections.AddChild(collection);
        pugi::xml_document document;
        const pugi::xml_node root = RootOf(document, Write(dataset));
        // DataSetMetadata is written with vxds, while Collections and CollectionMetadata come out
        // unprefixed.
        const pugi::xml_node written =
            root.first_element_by_path("vxds:DataSetMetadata/Collections/CollectionMetadata");
        std::vector<std::string> names;
        for (const auto& child : written.children())
            names.push_back(std::string{child.name()} + "#" + child.text().get());
        EXPECT_EQ(names, c.written);
    }
}

TEST(XmlWriterTest, ResourceIdsResolvedOnlyWhenAskedForAndNotReadFromXml) {
    struct Case {
        std::string stored;
        std::string resolved;
    };
    const Case cases[] = {
        {"movie.bam", "d/movie.bam"},
        {"./movie.bam", "d/movie.bam"},
        {"file:///data/movie.bam", "/data/movie.bam"},
        {"/abs/movie.bam", "/abs/movie.bam"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        SubreadSet dataset;
        dataset.Metadata();
        dataset.Path("d");
        dataset.ResourceId("root.bam");
        ExternalResource resource{"m", c.stored};
        dataset.ExternalResources().Add(resource);
        auto resourceIdOf = [&](ResourceIdMode mode) {
            pugi::xml_document document;
            const pugi::xml_node root = RootOf(document, Write(dataset, mode));
            // The root's own ResourceId is never resolved, in any mode.
            EXPECT_STREQ(root.attribute("ResourceId").value(), "root.bam");
            return std::string{root.first_element_by_path("vxbase:ExternalResources/"
                                                          "vxbase:ExternalResource")
                                   .attribute("ResourceId")
                                   .value()};
        };
        EXPECT_EQ(resourceIdOf(ResourceIdMode::RESOLVE), c.resolved);
        EXPECT_EQ(resourceIdOf(ResourceIdMode::AS_STORED), c.stored);
        dataset.LoadedFromXml(true);
        // Once LoadedFromXml is set, RESOLVE writes ids exactly as stored.
        EXPECT_EQ(resourceIdOf(ResourceIdMode::RESOLVE), c.stored);
    }
}

// One stream serves all three failures and is checked empty after each, so partial output from any
// of them would show.
TEST(XmlWriterTest, FailuresWriteNothing) {
    SubreadSet noMetadata;
    std::ostringstream out;
    EXPECT_THROW(XmlWriter::ToXml(noMetadata, out, ResourceIdMode::AS_STORED), std::out_of_range);
    EXPECT_EQ(out.str(), "");

    SubreadSet unnamed{XmlReaderTag{}};
    // An empty label cannot become an element name and yields the writer's conversion message.
    unnamed.Label(ElementLabel{"", true});
    unnamed.Metadata();
    EXPECT_EQ(ThrownMessage<std::runtime_error>(
                  [&] { XmlWriter::ToXml(unnamed, out, ResourceIdMode::AS_STORED); }),
              "[dorvan] XML writer ERROR: could not convert dataset node to XML");
    EXPECT_EQ(out.str(), "");

    SubreadSet badResource;
    badResource.Metadata();
    ExternalResource resource{"m", "x/file://y"};
    badResource.ExternalResources().Add(resource);
    EXPECT_THROW(XmlWriter::ToXml(badResource, out, ResourceIdMode::RESOLVE), std::runtime_error);
    EXPECT_EQ(out.str(), "");
}

TEST(XmlWriterTest, RichDocumentRoundTripsAndIsValidXml) {
    const TestDirectory dir{"xml_writer"};
    const SubreadSet dataset = RichSubreadSet();
    const std::string first = Write(dataset);
    // Write, read back and write again, so the second text shows what survives a full round trip.
    const auto reread = Read(first);
    const std::string second = Write(*reread);

    EXPECT_EQ(Lines(first).at(0), R"(<?xml version="1.0" encoding="utf-8"?>)");
    // Canonical forms match, so element names, attributes and first texts all survive the round
    // trip, whatever the attribute order.
    EXPECT_EQ(CanonicalOf(first), CanonicalOf(second));
    // The escaped name comes back with its '&', '<', '>' and quotes intact.
    EXPECT_EQ(reread->Name(), "rich & <odd> \"name\"");
    EXPECT_EQ(reread->ExternalResources()[0].ExternalResources()[0].ResourceId(),
              "movie.scraps.bam");
    EXPECT_EQ(reread->ExternalResources()[0].FileIndices()[0].ResourceId(),
              "movie.subreads.bam.vxi");

    // xmllint checks both texts for well-formedness and namespace errors; the text is printed on
    // failure.
    for (const auto& [name, text] : {std::pair{"first.xml", first}, {"second.xml", second}}) {
        std::ofstream{dir / name} << text;
        EXPECT_EQ(XmlLintComplaints(dir / name), "") << text;
    }
}

TEST(XmlWriterTest, DocumentReadAndWrittenKeepsNamesAndAttributes) {
    // A document using its own prefixes, pbx for the root and b for base elements, plus a default
    // namespace and an empty attribute value.
    const std::string original =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<pbx:ConsensusReadSet xmlns:pbx=\"" +
        Uri(XsdType::DATASETS) + "\" xmlns=\"" + Uri(XsdType::DATASETS) +
        "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:schemaLocation=\"s\" xmlns:b=\"" +
        Uri(XsdType::BASE_DATA_MODEL) +
        "\" Name=\"n\" UniqueId=\"u\">\n"
        "<b:ExternalResources><b:ExternalResource ResourceId=\"r.bam\" MetaType=\"m\"/>"
        "</b:ExternalResources>\n"
        "<DataSetMetadata><TotalLength>0</TotalLength><Plain a=\"\"/></DataSetMetadata>\n"
        "</pbx:ConsensusReadSet>\n";
    // Names keep their source prefixes on write, unlike elements built in memory, and the output
    // must still pass xmllint.
    const std::string written = Write(*Read(original));
    EXPECT_EQ(CanonicalOf(written), CanonicalOf(original));

    const TestDirectory dir{"xml_writer"};
    std::ofstream{dir / "kept.xml"} << written;
    EXPECT_EQ(XmlLintComplaints(dir / "kept.xml"), "") << written;
}

}  // namespace
