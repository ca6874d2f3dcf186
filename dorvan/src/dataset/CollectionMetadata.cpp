/*
 * Collection metadata elements and a builder that turns raw XML into a CollectionMetadata tree.
 * FromRawXml parses the text with pugixml, gives the result the root element's name as a verbatim
 * label, copies the root's attributes, and has AppendRawNode rebuild every element child
 * recursively as a generic DataSetElement whose schema type comes from its name. The typed
 * accessors share one pattern: const getters go through ChildOrSharedDefault, non-const getters
 * through ChildOrNew, and setters assign into the non-const result. opaqueText_ lives outside
 * DataSetElement, so both assignment operators handle it themselves around the base assignment.
 */
#include <dorvan/dataset/CollectionMetadata.h>

#include "utility/DorvanErrors.h"

#include <pugixml.hpp>

#include <string>
#include <utility>

namespace Veltra {
namespace BAM {
namespace {

// Attribute(name, value) assigns, so if a node repeats an attribute name the last value is the one
// kept.
void CopyAttributes(const pugi::xml_node& node, internal::DataSetElement& element) {
    for (const auto& attribute : node.attributes()) {
        element.Attribute(attribute.name(), attribute.value());
    }
}

// Builds the whole subtree of 'node' into a local element before moving it into 'parent', so
// children keep document order.
void AppendRawNode(const pugi::xml_node& node, internal::DataSetElement& parent) {
    const std::string name = node.name();
    if (name.empty())
        return;  // text and CDATA nodes
    // The schema type is chosen by substring, with BioSample tested first: "BioSamples" becomes
    // SAMPLE_INFO, "AutomationParameters" becomes BASE_DATA_MODEL, and a name holding both
    // substrings is SAMPLE_INFO.
    BAM::XsdType kind = BAM::XsdType::COLLECTION_METADATA;
    if (name.find("BioSample") != std::string::npos) {
        kind = BAM::XsdType::SAMPLE_INFO;
    } else if (name.find("AutomationParameter") != std::string::npos) {
        kind = BAM::XsdType::BASE_DATA_MODEL;
    }
    // Built with the plain constructor, so this label is not marked verbatim, unlike the root's
    // label in FromRawXml.
    internal::DataSetElement element{name, kind};
    // pugixml's text().get() gives the node's first character data, or an empty string when there
    // is none.
    element.Text(node.text().get());
    CopyAttributes(node, element);
    for (const auto& child : node.children())
        AppendRawNode(child, element);
    parent.AddChild(std::move(element));
}

}  // namespace

// map::at throws std::out_of_range if the default registry has no COLLECTION_METADATA entry.
Collections::Collections() : DataSetElement{"Collections", BAM::XsdType::NONE} {
    Attribute("xmlns",
              NamespaceRegistry::DefaultNamespaces().at(BAM::XsdType::COLLECTION_METADATA).Uri());
}

// The reader path sets the same xmlns attribute, so elements built either way carry it.
Collections::Collections(XmlReaderTag tag) : DataSetElement{"", BAM::XsdType::NONE, tag} {
    Attribute("xmlns",
              NamespaceRegistry::DefaultNamespaces().at(BAM::XsdType::COLLECTION_METADATA).Uri());
}

CollectionMetadata::CollectionMetadata()
    : StrictEntityType{"CollectionMetadata", "CollectionMetadata",
                       BAM::XsdType::COLLECTION_METADATA} {}

CollectionMetadata::CollectionMetadata(XmlReaderTag tag)
    : StrictEntityType{"CollectionMetadata", "CollectionMetadata",
                       BAM::XsdType::COLLECTION_METADATA, tag} {}

// Delegates first, so the label and schema type are set before opaqueText_ is stored.
CollectionMetadata::CollectionMetadata(std::string opaqueText) : CollectionMetadata{} {
    opaqueText_ = std::move(opaqueText);
}

CollectionMetadata::CollectionMetadata(std::string opaqueText, XmlReaderTag tag)
    : CollectionMetadata{tag} {
    opaqueText_ = std::move(opaqueText);
}

CollectionMetadata& CollectionMetadata::operator=(const CollectionMetadata& other) {
    if (this == &other)
        return *this;
    std::string opaqueText = other.opaqueText_;  // 'other' may go with our old children
    DataSetElement::operator=(other);
    opaqueText_ = std::move(opaqueText);
    return *this;
}

// 'other' is a named reference here, so this calls the base copy assignment; its text is moved out
// first, before the base assignment can release anything of ours that might hold 'other'.
CollectionMetadata& CollectionMetadata::operator=(CollectionMetadata&& other) {
    if (this == &other)
        return *this;
    std::string opaqueText = std::move(other.opaqueText_);
    DataSetElement::operator=(other);
    opaqueText_ = std::move(opaqueText);
    return *this;
}

CollectionMetadata::~CollectionMetadata() = default;

const BAM::Automation& CollectionMetadata::Automation() const {
    return ChildOrSharedDefault<BAM::Automation>("Automation");
}

BAM::Automation& CollectionMetadata::Automation() {
    return ChildOrNew<BAM::Automation>("Automation");
}

CollectionMetadata& CollectionMetadata::Automation(const BAM::Automation& value) {
    Automation() = value;
    return *this;
}

const BAM::BindingKit& CollectionMetadata::BindingKit() const {
    return ChildOrSharedDefault<BAM::BindingKit>("BindingKit");
}

BAM::BindingKit& CollectionMetadata::BindingKit() {
    return ChildOrNew<BAM::BindingKit>("BindingKit");
}

CollectionMetadata& CollectionMetadata::BindingKit(const BAM::BindingKit& value) {
    BindingKit() = value;
    return *this;
}

const BAM::ControlKit& CollectionMetadata::ControlKit() const {
    return ChildOrSharedDefault<BAM::ControlKit>("ControlKit");
}

BAM::ControlKit& CollectionMetadata::ControlKit() {
    return ChildOrNew<BAM::ControlKit>("ControlKit");
}

// Takes the kit by value and moves it in, unlike the other setters, which copy from a const
// reference.
CollectionMetadata& CollectionMetadata::ControlKit(BAM::ControlKit value) {
    ControlKit() = std::move(value);
    return *this;
}

const BAM::PPAConfig& CollectionMetadata::PPAConfig() const {
    return ChildOrSharedDefault<BAM::PPAConfig>("PPAConfig");
}

BAM::PPAConfig& CollectionMetadata::PPAConfig() {
    return ChildOrNew<BAM::PPAConfig>("PPAConfig");
}

CollectionMetadata& CollectionMetadata::PPAConfig(const BAM::PPAConfig& value) {
    PPAConfig() = value;
    return *this;
}

const BAM::SequencingKitPlate& CollectionMetadata::SequencingKitPlate() const {
    return ChildOrSharedDefault<BAM::SequencingKitPlate>("SequencingKitPlate");
}

BAM::SequencingKitPlate& CollectionMetadata::SequencingKitPlate() {
    return ChildOrNew<BAM::SequencingKitPlate>("SequencingKitPlate");
}

CollectionMetadata& CollectionMetadata::SequencingKitPlate(const BAM::SequencingKitPlate& value) {
    SequencingKitPlate() = value;
    return *this;
}

const BAM::TemplatePrepKit& CollectionMetadata::TemplatePrepKit() const {
    return ChildOrSharedDefault<BAM::TemplatePrepKit>("TemplatePrepKit");
}

BAM::TemplatePrepKit& CollectionMetadata::TemplatePrepKit() {
    return ChildOrNew<BAM::TemplatePrepKit>("TemplatePrepKit");
}

CollectionMetadata& CollectionMetadata::TemplatePrepKit(const BAM::TemplatePrepKit& value) {
    TemplatePrepKit() = value;
    return *this;
}

// Checks HasAutomation first, so metadata without an Automation child reports false without
// calling Automation().
bool CollectionMetadata::HasAutomationParameters() const {
    return HasAutomation() && Automation().HasAutomationParameters();
}

const BAM::AutomationParameters& CollectionMetadata::AutomationParameters() const {
    return Automation().AutomationParameters();
}

// Goes through the non-const Automation(), i.e. ChildOrNew, before reaching the parameters.
BAM::AutomationParameters& CollectionMetadata::AutomationParameters() {
    return Automation().AutomationParameters();
}

CollectionMetadata& CollectionMetadata::AutomationParameters(
    const BAM::AutomationParameters& value) {
    AutomationParameters() = value;
    return *this;
}

// Any parse status other than status_ok throws; the message carries the numeric pugixml status.
CollectionMetadata CollectionMetadata::FromRawXml(const std::string& xml) {
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_string(xml.c_str());
    if (result.status != pugi::status_ok) {
        internal::ThrowError("dataset",
                             "could not create CollectionMetadata from raw XML, error code:" +
                                 std::to_string(static_cast<int>(result.status)));
    }
    // document_element is the first element child of the document, so a leading declaration or
    // comment is passed over.
    const pugi::xml_node root = document.document_element();
    // The reader constructor is used and the label then replaced, so the result keeps the root's
    // own name (with any prefix) rather than "CollectionMetadata".
    CollectionMetadata metadata{XmlReaderTag{}};
    metadata.Label(ElementLabel{root.name(), true});
    CopyAttributes(root, metadata);
    // Text and comment children reach AppendRawNode as well; it drops them because their name is
    // empty.
    for (const auto& child : root.children())
        AppendRawNode(child, metadata);
    return metadata;
}

}  // namespace BAM
}  // namespace Veltra
