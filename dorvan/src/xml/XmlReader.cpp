/*
 * Turns an XML stream into a data set tree. pugixml parses the whole document first. The root's
 * local name then selects a data set class from the data set type table. Each root attribute is
 * stored, and xmlns declarations also update the data set's namespace registry. The children are
 * then built depth-first: for each element, its local name chooses the class, and the element
 * receives its full name as label, its text and its attributes, and then its own children, in
 * document order. A parse failure throws XmlParseError carrying the byte offset; every other
 * refusal goes through ThrowError.
 */
#include <dorvan/xml/XmlReader.h>

#include <dorvan/dataset/BioSamples.h>
#include <dorvan/dataset/CollectionMetadata.h>
#include <dorvan/dataset/DataSetMetadata.h>
#include <dorvan/dataset/ElementTypes.h>
#include <dorvan/dataset/Extensions.h>
#include <dorvan/dataset/Filters.h>
#include <dorvan/dataset/Resources.h>
#include <dorvan/dataset/RunMetadata.h>
#include <dorvan/utility/StringUtils.h>

#include "dataset/DataSetTypeTable.h"
#include "utility/DorvanErrors.h"
#include "xml/XmlParseError.h"

#include <pugixml.hpp>

#include <istream>
#include <string>
#include <string_view>

namespace Veltra {
namespace BAM {
namespace {

// Names this component in every error text raised here.
constexpr std::string_view kComponent{"XML reader"};

// Real documents nest a dozen levels; the limit keeps a hostile document from exhausting the
// stack of the recursive reader (and of everything that later walks the tree).
constexpr int kMaxDepth = 256;

// The part after the first colon, or the whole name.
std::string_view LocalNameOf(std::string_view name) {
    const auto colon = name.find(':');
    // For example, "vxds:DataSet" gives "DataSet", and ":x" gives "x".
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// A new element of the class that 'localName' selects, with nothing from the document yet.
std::shared_ptr<internal::DataSetElement> MakeElement(const std::string_view localName) {
    const XmlReaderTag tag;
    // Known element names get their own class. GENERIC keeps the local name with kind NONE. The
    // names that reach default are looked up as data set types.
    const ElementType type = internal::ElementTypeFromName(localName);
    switch (type) {
        case ElementType::GENERIC:
            return std::make_shared<internal::DataSetElement>(std::string{localName}, XsdType::NONE,
                                                              tag);
        case ElementType::DataSetMetadata:
            return std::make_shared<DataSetMetadata>(tag);
        case ElementType::Automation:
            return std::make_shared<Automation>(tag);
        case ElementType::AutomationParameter:
            return std::make_shared<AutomationParameter>(tag);
        case ElementType::AutomationParameters:
            return std::make_shared<AutomationParameters>(tag);
        case ElementType::BindingKit:
            return std::make_shared<BindingKit>(tag);
        case ElementType::BioSample:
            // These empty constructor values (here and below) are placeholders. FromXmlElement
            // sets the document's attributes and text afterwards.
            return std::make_shared<BioSample>("", tag);
        case ElementType::BioSamples:
            return std::make_shared<BioSamples>(tag);
        case ElementType::DNABarcode:
            return std::make_shared<DNABarcode>("", tag);
        case ElementType::DNABarcodes:
            return std::make_shared<DNABarcodes>(tag);
        case ElementType::Collections:
            return std::make_shared<Collections>(tag);
        case ElementType::CollectionMetadata:
            return std::make_shared<CollectionMetadata>(tag);
        case ElementType::ControlKit:
            return std::make_shared<ControlKit>(tag);
        case ElementType::ExtensionElement:
            return std::make_shared<ExtensionElement>(tag);
        case ElementType::Extensions:
            return std::make_shared<Extensions>(tag);
        case ElementType::ExternalResource:
            return std::make_shared<ExternalResource>("", "", tag);
        case ElementType::ExternalResources:
            return std::make_shared<ExternalResources>(tag);
        case ElementType::FileIndex:
            return std::make_shared<FileIndex>("", "", tag);
        case ElementType::FileIndices:
            return std::make_shared<FileIndices>(tag);
        case ElementType::Filter:
            return std::make_shared<Filter>(tag);
        case ElementType::Filters:
            return std::make_shared<Filters>(tag);
        case ElementType::ParentTool:
            return std::make_shared<ParentTool>(tag);
        case ElementType::PPAConfig:
            return std::make_shared<PPAConfig>(tag);
        case ElementType::Property:
            return std::make_shared<Property>("", "", "", tag);
        case ElementType::Properties:
            return std::make_shared<Properties>(tag);
        case ElementType::Provenance:
            return std::make_shared<Provenance>(tag);
        case ElementType::ReagentTubes:
            return std::make_shared<ReagentTubes>(tag);
        case ElementType::SequencingKitPlate:
            return std::make_shared<SequencingKitPlate>(tag);
        case ElementType::SupplementalResources:
            return std::make_shared<SupplementalResources>(tag);
        case ElementType::TemplatePrepKit:
            return std::make_shared<TemplatePrepKit>(tag);
        case ElementType::DataSets:
            // The DataSets element is built as a SubDataSets.
            return std::make_shared<SubDataSets>(tag);
        default:
            break;
    }
    // A nested data set element is built by the same table row factory as a root.
    const internal::DataSetTypeRow* row = internal::FindDataSetType(localName);
    if (!row)
        internal::ThrowError(kComponent, "unknown data element label: " + std::string{localName});
    return row->makeForReading(tag);
}

// Declared ahead because FromXmlElement and ReadChildren call each other.
void ReadChildren(const pugi::xml_node& node, internal::DataSetElement& parent, int depth);

// Builds the element of 'node' with its whole subtree and appends it to 'parent'.
void FromXmlElement(const pugi::xml_node& node, internal::DataSetElement& parent, const int depth) {
    // Text, comment and other non-element nodes are skipped here. The element's text is taken
    // through node.text() instead.
    if (node.type() != pugi::node_element)
        return;
    // The root's children arrive at depth 1, so an element at depth 257 or deeper is refused.
    if (depth > kMaxDepth)
        internal::ThrowError(
            kComponent, "element nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    const std::string_view name{node.name()};
    auto element = MakeElement(LocalNameOf(name));
    // The label keeps the prefixed name as read, even though the class was chosen by local name.
    element->Label(ElementLabel{std::string{name}, true});
    // pugixml returns an empty string when the element has no text.
    element->Text(node.text().get());
    for (const pugi::xml_attribute& attribute : node.attributes())
        element->Attribute(attribute.name(), attribute.value());
    // The subtree is completed before the element is moved into its parent, so siblings keep their
    // document order.
    ReadChildren(node, *element, depth);
    parent.Children().push_back(std::move(element));
}

void ReadChildren(const pugi::xml_node& node, internal::DataSetElement& parent, const int depth) {
    for (const pugi::xml_node& child : node.children())
        FromXmlElement(child, parent, depth + 1);
}

// Whether 'prefix' can start element names: a letter, '_' or a non-ASCII byte first, then also
// digits, '-' and '.'. The writer puts a registered prefix before element names, so one that
// cannot start them would make documents that no XML parser reads.
bool IsNamespacePrefix(const std::string_view prefix) {
    // Bytes of 0x80 and above pass undecoded, so UTF-8 letters are accepted.
    const auto isStart = [](const unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
    };
    // An empty prefix, or one opening with a digit, '-' or '.', is refused. "1x" fails; "x1"
    // passes.
    if (prefix.empty() || !isStart(static_cast<unsigned char>(prefix.front())))
        return false;
    for (const char c : prefix) {
        const auto byte = static_cast<unsigned char>(c);
        if (!isStart(byte) && !(byte >= '0' && byte <= '9') && byte != '-' && byte != '.')
            return false;
    }
    return true;
}

// Stores a root attribute; an xmlns declaration ("xmlns" or "xmlns:<prefix>") also updates the
// dataset's registry.
void ReadRootAttribute(const pugi::xml_attribute& attribute, DataSetBase& dataset) {
    const std::string_view name{attribute.name()};
    const std::string_view value{attribute.value()};
    // Every root attribute is stored first, xmlns ones included, so they are kept even when the
    // declaration is refused below.
    dataset.Attribute(name, std::string{value});
    if (name != "xmlns" && !name.starts_with("xmlns:"))
        return;
    const std::vector<std::string> parts = Split(name, ':');
    // "xmlns:a:b" splits into three parts and is refused.
    if (parts.size() > 2 || (parts.size() == 2 && !IsNamespacePrefix(parts[1])))
        internal::ThrowError(kComponent, "malformed xmlns attribute: " + std::string{name});
    NamespaceRegistry& registry = dataset.Namespaces();
    // The URI is matched against this data set's registry. An unknown URI gives NONE.
    const XsdType type = registry.XsdType(value);
    if (parts.size() == 1)
        registry.SetDefaultXsdType(type);
    else
        registry.Register(type, XmlNamespaceEntry{parts[1], std::string{value}});
}

}  // namespace

std::unique_ptr<DataSetBase> XmlReader::FromStream(std::istream& in) {
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load(in);
    // A failed parse yields a false result. Its offset is the byte position in the stream where
    // the parser stopped.
    if (!result) {
        // The offset goes with the error for a caller that knows the file (DataSetIO).
        throw internal::XmlParseError{
            internal::ErrorText(kComponent, std::string{"could not read XML document\n  reason: "} +
                                                result.description()),
            result.offset};
    }
    const pugi::xml_node root = document.document_element();
    // document_element() is null when the document has no element.
    if (!root)
        internal::ThrowError(kComponent, "could not fetch XML root node");

    const std::string_view name{root.name()};
    const std::string_view localName = LocalNameOf(name);
    const internal::DataSetTypeRow* row = internal::FindDataSetType(localName);
    // A root that is not a data set type is refused, even if it names a known element class.
    if (!row)
        internal::ThrowError(kComponent, "unknown data set label: " + std::string{localName});
    std::unique_ptr<DataSetBase> dataset = row->makeForReading(XmlReaderTag{});
    dataset->Label(ElementLabel{std::string{name}, true});
    for (const pugi::xml_attribute& attribute : root.attributes())
        ReadRootAttribute(attribute, *dataset);
    // Depth 0 stands for the root, which the depth limit does not count.
    ReadChildren(root, *dataset, 0);
    return dataset;
}

}  // namespace BAM
}  // namespace Veltra
