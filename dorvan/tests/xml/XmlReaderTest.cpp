/*
 * Checks XmlReader, which turns XML text into a tree of dataset objects. The root's local name
 * picks the dataset class and elements below are typed by local name too, with unknown names kept
 * as generic DataSetElement nodes; labels keep their prefixes as written. Namespace declarations
 * on the root feed the dataset's NamespaceRegistry and stay as attributes. Failures throw
 * runtime_error with fixed texts, extended with the file and the parser offset when reading from a
 * file, and a depth limit stops deeply nested input.
 */
#include <dorvan/dataset/BioSamples.h>
#include <dorvan/dataset/CollectionMetadata.h>
#include <dorvan/dataset/DataSet.h>
#include <dorvan/dataset/DataSetTypes.h>
#include <dorvan/dataset/Resources.h>
#include <dorvan/xml/XmlReader.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

using namespace Veltra::BAM;
using Veltra::TestSupport::IsVersion4Uuid;
using Veltra::TestSupport::ThrownMessage;

namespace {

// Wraps the text in a stream for FromStream and returns the owning pointer to the dataset read.
std::unique_ptr<DataSetBase> Read(const std::string& xml) {
    std::istringstream in{xml};
    return XmlReader::FromStream(in);
}

// The message of the runtime_error that reading the text throws.
std::string ReadError(const std::string& xml) {
    return ThrownMessage<std::runtime_error>([&] { Read(xml); });
}

// URIs come from a default-constructed registry kept in a function-local static, so tests follow
// the registry's own values and the returned reference stays valid.
const std::string& Uri(XsdType type) {
    static const NamespaceRegistry registry;
    return registry.Namespace(type).Uri();
}

// A prefix plays no part in picking the class: pre:ConsensusReadSet gives ConsensusReadSet, and
// the bare root DataSet gives the base class.
TEST(XmlReaderTest, RootNameSelectsTheDatasetClassAndStaysVerbatim) {
    struct Case {
        std::string root;
        const std::type_info& type;
    };
    const Case cases[] = {
        {"vxds:SubreadSet", typeid(SubreadSet)},
        {"SubreadSet", typeid(SubreadSet)},
        {"DataSet", typeid(DataSetBase)},
        {"pre:ConsensusReadSet", typeid(ConsensusReadSet)},
        {"TranscriptAlignmentSet", typeid(TranscriptAlignmentSet)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        const auto dataset = Read("<" + c.root + "/>");
        // typeid on the dereferenced pointer checks the dynamic type, not DataSetBase.
        EXPECT_EQ(typeid(*dataset), c.type);
        EXPECT_EQ(dataset->Label(), c.root);
        EXPECT_TRUE(dataset->IsVerbatim());
        // Reading from a stream leaves LoadedFromXml false.
        EXPECT_FALSE(dataset->LoadedFromXml());
        // The reading constructors generate no identity attributes.
        EXPECT_TRUE(dataset->Attributes().empty());
    }
}

// The local name is everything after the first colon, so a:b:SubreadSet reports b:SubreadSet and
// fails; names valid below the root, such as ExternalResource, are rejected as roots.
TEST(XmlReaderTest, RootsOtherThanDatasetTypesAreRejectedByLocalName) {
    const std::pair<std::string, std::string> cases[] = {
        {"<DataSets/>", "DataSets"},
        {"<Foo/>", "Foo"},
        {"<a:b:SubreadSet/>", "b:SubreadSet"},
        {"<vxmeta:Collections/>", "Collections"},
        {"<ExternalResource/>", "ExternalResource"},
    };
    for (const auto& [xml, localName] : cases) {
        EXPECT_EQ(ReadError(xml),
                  "[dorvan] XML reader ERROR: unknown data set label: " + localName);
    }
}

TEST(XmlReaderTest, UnreadableDocumentsReportTheParserReason) {
    for (const std::string xml : {"", "<SubreadSet", "<SubreadSet><A></SubreadSet>", "  \n"}) {
        SCOPED_TRACE(xml);
        pugi::xml_document document;
        // The expected reason is whatever pugixml reports for the same text, so empty and
        // whitespace-only input count as unreadable too.
        const std::string reason = document.load_string(xml.c_str()).description();
        EXPECT_EQ(ReadError(xml),
                  "[dorvan] XML reader ERROR: could not read XML document\n  reason: " + reason);
    }
}

// A document read from a file keeps the reader's message and adds the file and, for a document
// the parser rejects, the byte offset where it stopped.
TEST(XmlReaderTest, ADocumentFromAFileNamesTheFileAndTheOffset) {
    // Two files in a scratch directory: one malformed, one well-formed with a root that is no
    // dataset type.
    const Veltra::TestSupport::TestDirectory dir{"xml_reader"};
    const std::string bad = (dir / "bad.xml").string();
    const std::string foreign = (dir / "foreign.xml").string();
    std::ofstream{bad} << "<?xml version=\"1.0\"?>\n<SubreadSet><Bad</SubreadSet>";
    std::ofstream{foreign} << "<Foo/>";
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(bad.c_str());
    // Guarantees the file really fails to parse, so parsed.offset is meaningful in the expected
    // message.
    ASSERT_FALSE(parsed);
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { DataSet{bad}; }),
              "[dorvan] XML reader ERROR: could not read XML document\n  reason: " +
                  std::string{parsed.description()} + "\n  file: \"" + bad +
                  "\"\n  offset: " + std::to_string(parsed.offset));
    // The foreign file parses, so its message carries the file but no offset.
    EXPECT_EQ(
        ThrownMessage<std::runtime_error>([&] { DataSet{foreign}; }),
        "[dorvan] XML reader ERROR: unknown data set label: Foo\n  file: \"" + foreign + "\"");
}

// The six attributes are xmlns, xmlns:smp, xmlns:xsi, xmlns:other, xsi:schemaLocation and Name;
// the prefix smp replaces the registry's default name for SAMPLE_INFO.
TEST(XmlReaderTest, RootDeclarationsUpdateTheRegistryAndAreStored) {
    const auto dataset = Read("<SubreadSet xmlns='" + Uri(XsdType::DATASETS) + "' xmlns:smp='" +
                              Uri(XsdType::SAMPLE_INFO) +
                              "' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'"
                              " xmlns:other='urn:other' xsi:schemaLocation='x' Name='n'/>");
    const NamespaceRegistry& registry = dataset->Namespaces();
    EXPECT_EQ(registry.DefaultXsdType(), XsdType::DATASETS);
    EXPECT_EQ(registry.Namespace(XsdType::SAMPLE_INFO).Name(), "smp");
    // Two declarations of URIs no kind has: the later one is NONE's entry.
    EXPECT_EQ(registry.Namespace(XsdType::NONE).Name(), "other");
    EXPECT_EQ(registry.Namespace(XsdType::NONE).Uri(), "urn:other");
    EXPECT_EQ(dataset->Attributes().size(), 6u);
    EXPECT_EQ(dataset->Attribute("xmlns:smp"), Uri(XsdType::SAMPLE_INFO));
    EXPECT_EQ(dataset->Attribute("xsi:schemaLocation"), "x");

    // A default namespace with a URI no kind has makes NONE the default kind.
    EXPECT_EQ(Read("<SubreadSet xmlns='urn:unknown'/>")->Namespaces().DefaultXsdType(),
              XsdType::NONE);
    // A prefix that cannot start element names would make the saved document unreadable.
    for (const std::string declaration :
         {"xmlns:a:b", "xmlns:", "xmlns:0", "xmlns:-a", "xmlns:.a"}) {
        // Each fails: a second colon, an empty prefix, and a prefix starting with a digit, '-' or
        // '.'.
        EXPECT_EQ(
            ReadError("<SubreadSet " + declaration + "='" + Uri(XsdType::BASE_DATA_MODEL) + "'/>"),
            "[dorvan] XML reader ERROR: malformed xmlns attribute: " + declaration);
    }
    // A leading underscore is allowed, and digits, dots and hyphens are allowed after the first
    // character.
    EXPECT_EQ(
        Read("<SubreadSet xmlns:_a.1-b='urn:x'/>")->Namespaces().Namespace(XsdType::NONE).Name(),
        "_a.1-b");
    // Only "xmlns" itself declares the default namespace.
    EXPECT_EQ(Read("<SubreadSet xmlnsX='urn:unknown'/>")->Namespaces().DefaultXsdType(),
              XsdType::DATASETS);
    // Declarations below the root are plain attributes.
    const auto nested =
        Read("<SubreadSet><Foo xmlns:smp='" + Uri(XsdType::SAMPLE_INFO) + "'/></SubreadSet>");
    // A nested declaration leaves the registry alone, so SAMPLE_INFO keeps its default prefix
    // vxsample.
    EXPECT_EQ(nested->Namespaces().Namespace(XsdType::SAMPLE_INFO).Name(), "vxsample");
    EXPECT_EQ(nested->Child(0).Attribute("xmlns:smp"), Uri(XsdType::SAMPLE_INFO));
}

TEST(XmlReaderTest, ElementsAreTypedByLocalNameWithTextAttributesAndChildren) {
    const auto dataset = Read(R"(<?xml version="1.0" encoding="utf-8"?>
<vxds:SubreadSet xmlns:vxds="u">
  <vxds:DataSetMetadata><vxds:TotalLength>42</vxds:TotalLength></vxds:DataSetMetadata>
  <vxbase:ExternalResources>
    <vxbase:ExternalResource MetaType="m" ResourceId="movie.bam"/>
    <vxbase:ExternalResource/>
  </vxbase:ExternalResources>
  <vxds:Foo a="1" b="&amp;2">first<!-- note --><Inner/>second</vxds:Foo>
  <vxmeta:CollectionMetadata/>
  <vxsample:BioSample/>
  <vxsample:DNABarcode Name="bc"/>
  <Collections/>
  <vxds:DataSets><vxds:SubreadSet Name="inner"/></vxds:DataSets>
</vxds:SubreadSet>)");
    // Eight element children: the comment and whitespace add none, and DataSets with its nested
    // set counts once.
    ASSERT_EQ(dataset->ChildCount(), 8u);
    const auto& metadata = dataset->Child<DataSetMetadata>(0);
    EXPECT_EQ(metadata.Child(0).Text(), "42");
    EXPECT_EQ(metadata.Child(0).Label(), "vxds:TotalLength");
    // TotalLength stays a generic element of kind NONE even under DataSetMetadata, with its prefix
    // kept in the label.
    EXPECT_EQ(metadata.Child(0).XsdType(), XsdType::NONE);

    const auto& resources = dataset->Child<ExternalResources>(1);
    ASSERT_EQ(resources.ChildCount(), 2u);
    EXPECT_EQ(resources[0].ResourceId(), "movie.bam");
    EXPECT_EQ(resources[0].Attributes().size(), 2u);
    // The first resource keeps exactly its two written attributes; one without ResourceId still
    // gets that attribute, empty.
    EXPECT_TRUE(resources[1].Attributes().contains("ResourceId"));
    EXPECT_EQ(resources[1].ResourceId(), "");

    const auto& foo = dataset->Child(2);
    EXPECT_EQ(typeid(foo), typeid(internal::DataSetElement));
    EXPECT_EQ(foo.Label(), "vxds:Foo");
    EXPECT_EQ(foo.LocalName(), "Foo");
    EXPECT_TRUE(foo.IsVerbatim());
    // Text is only the text before the first child, so "second" and the comment are lost, and the
    // entity reference comes back decoded as &2.
    EXPECT_EQ(foo.Text(), "first");
    EXPECT_EQ(foo.Attribute("b"), "&2");
    ASSERT_EQ(foo.ChildCount(), 1u);
    EXPECT_EQ(foo.Child(0).Label(), "Inner");

    EXPECT_EQ(typeid(dataset->Child(3)), typeid(CollectionMetadata));
    EXPECT_EQ(dataset->Child(3).Label(), "vxmeta:CollectionMetadata");
    // A BioSample without Name holds one attribute and reads Name as "".
    EXPECT_EQ(dataset->Child<BioSample>(4).Attributes().size(), 1u);
    EXPECT_EQ(dataset->Child<BioSample>(4).Name(), "");
    EXPECT_EQ(dataset->Child<DNABarcode>(5).Name(), "bc");
    // Unlike the root, a DNABarcode read without UniqueId ends up with a version-4 UUID.
    EXPECT_TRUE(IsVersion4Uuid(dataset->Child<DNABarcode>(5).UniqueId()));
    // Collections gains an xmlns attribute for the collection metadata URI even though the source
    // declares none.
    EXPECT_EQ(dataset->Child<Collections>(6).Attribute("xmlns"), Uri(XsdType::COLLECTION_METADATA));
    const auto& nested = dataset->Child<SubDataSets>(7);
    // An inner set under DataSets is typed by its own root name, just as the outer root is.
    EXPECT_EQ(typeid(nested[0]), typeid(SubreadSet));
    EXPECT_EQ(nested[0].Name(), "inner");
}

TEST(XmlReaderTest, NestingBeyondTheLimitFailsInsteadOfExhaustingTheStack) {
    auto nested = [](int depth) {
        std::string xml = "<SubreadSet>";
        for (int i = 0; i < depth; ++i)
            xml += "<a>";
        for (int i = 0; i < depth; ++i)
            xml += "</a>";
        return xml + "</SubreadSet>";
    };
    // The root plus 255 nested levels is accepted; deeper input throws the limit message rather
    // than recursing until the stack runs out.
    EXPECT_NO_THROW(Read(nested(255)));
    EXPECT_EQ(ReadError(nested(100000)),
              "[dorvan] XML reader ERROR: element nesting deeper than 256 levels");
}

}  // namespace
