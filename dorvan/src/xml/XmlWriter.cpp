#include <dorvan/xml/XmlWriter.h>

#include <dorvan/io/FileUtils.h>

#include "utility/DorvanErrors.h"

#include <pugixml.hpp>

#include <array>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Veltra {
namespace BAM {
namespace {

constexpr std::string_view kComponent{"XML writer"};
constexpr std::string_view kSchemaInstanceUri{"http://www.w3.org/2001/XMLSchema-instance"};

// The children of a CollectionMetadata element that the collection schema orders; the others
// follow them.
constexpr std::array<std::string_view, 23> kCollectionMetadataOrder{
    "MultiJobId",         "ConsensusReadSetRef", "InstCtrlVer",
    "SigProcVer",         "RunDetails",          "Movie",
    "WellSample",         "Automation",          "CollectionNumber",
    "CellIndex",          "SetNumber",           "CellPac",
    "ControlKit",         "TemplatePrepKit",     "BindingKit",
    "SequencingKitPlate", "WashKitPlate",        "Primary",
    "PPAConfig",          "Secondary",           "UserDefinedFields",
    "ExpirationData",     "ComponentVersions"};

// Prefix declared on the root for each namespace kind used, the last one written winning.
using UsedPrefixes = std::map<XsdType, std::string>;

// The text before the first ':' when that colon is not the first character.
std::string_view PrefixOf(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos || colon == 0 ? std::string_view{}
                                                         : name.substr(0, colon);
}

// The namespace kind an element's unqualified name is written in: its own, or for a kind-less
// element the one its local name belongs to.
XsdType KindOf(const internal::DataSetElement& element) {
    return element.XsdType() == XsdType::NONE
               ? NamespaceRegistry::XsdTypeForElement(element.LocalName())
               : element.XsdType();
}

// The name an element is written under. Names read from a document stay as read; a name made in
// memory without a prefix takes the prefix of its kind. A kind without a prefix (NONE among
// them) gives the bare local name: a leading ':' would not be XML.
std::string QualifiedName(const internal::DataSetElement& element,
                          const NamespaceRegistry& registry) {
    if (element.IsVerbatim())
        return element.Label();
    if (element.LocalName() == "Collections")
        return "Collections";
    if (!element.Prefix().empty())
        return element.Label();
    const std::string_view localName = element.LocalName();
    if (localName.empty())
        return {};
    const XsdType kind = KindOf(element);
    if (kind == XsdType::NONE)
        return std::string{localName};
    const std::string& prefix = registry.Namespace(kind).Name();
    if (prefix.empty())
        return std::string{localName};
    std::string name{prefix};
    name.append(":").append(localName);
    return name;
}

// One call's state: the document being written and what the root must declare.
class DocumentWriter {
  public:
    DocumentWriter(const DataSetBase& dataset, const ResourceIdMode mode)
        : dataset_{dataset},
          registry_{dataset.Namespaces()},
          resolve_{mode == ResourceIdMode::RESOLVE && !dataset.LoadedFromXml()},
          directory_{dataset.Path().string()} {}

    void Write(std::ostream& out) {
        const std::string rootName = QualifiedName(dataset_, registry_);
        if (rootName.empty())
            internal::ThrowError(kComponent, "could not convert dataset node to XML");
        const int32_t metadataIndex = dataset_.IndexOf("DataSetMetadata");
        if (metadataIndex == -1) {
            internal::ThrowError<std::out_of_range>(
                kComponent, "dataset has no DataSetMetadata element: " + dataset_.Label());
        }

        pugi::xml_node root = document_.append_child(rootName.c_str());
        if (!dataset_.Text().empty())
            root.text().set(dataset_.Text().c_str());
        for (const auto& [name, value] : dataset_.Attributes()) {
            if (!name.empty())
                root.append_attribute(name.c_str()).set_value(value.c_str());
        }
        used_[dataset_.XsdType()] = std::string{PrefixOf(rootName)};
        const auto& metadata = dataset_.Child(static_cast<std::size_t>(metadataIndex));
        if (metadata.HasChild("Collections"))
            used_[XsdType::COLLECTION_METADATA] = "vxmeta";

        for (std::size_t i = 0; i < dataset_.ChildCount(); ++i)
            WriteElement(dataset_.Child(i), root);

        pugi::xml_node declaration = document_.prepend_child(pugi::node_declaration);
        declaration.append_attribute("version").set_value("1.0");
        declaration.append_attribute("encoding").set_value("utf-8");

        const std::string& defaultUri = registry_.DefaultNamespace().Uri();
        AddIfMissing(root, "xmlns", defaultUri);
        AddIfMissing(root, "xmlns:xsi", kSchemaInstanceUri);
        AddIfMissing(root, "xsi:schemaLocation", defaultUri);
        for (const auto& [kind, prefix] : used_) {
            if (kind != XsdType::NONE && !prefix.empty())
                AddIfMissing(root, "xmlns:" + prefix, registry_.Namespace(kind).Uri());
        }

        // Formed completely before anything reaches the caller's stream.
        std::ostringstream text;
        document_.save(text, "\t", pugi::format_indent, pugi::encoding_utf8);
        out << text.str();
    }

  private:
    static void AddIfMissing(pugi::xml_node& root, const std::string& name,
                             const std::string_view value) {
        if (!root.attribute(name.c_str()))
            root.append_attribute(name.c_str()).set_value(std::string{value}.c_str());
    }

    // Name, text, prefix record and attributes of one element; null when it has no name.
    pugi::xml_node OpenElement(const internal::DataSetElement& element, pugi::xml_node& parent) {
        const std::string name = QualifiedName(element, registry_);
        if (name.empty())
            return {};
        pugi::xml_node node = parent.append_child(name.c_str());
        if (!element.Text().empty())
            node.text().set(element.Text().c_str());
        const std::string_view prefix = PrefixOf(name);
        // A qualified name is declared under the kind it was qualified with, so that every
        // prefix written in memory is bound on the root.
        if (!prefix.empty() && name.find("vxmeta:AutomationParameter") == std::string::npos)
            used_[KindOf(element)] = std::string{prefix};
        for (const auto& [attributeName, value] : element.Attributes()) {
            if (attributeName.empty())
                continue;
            pugi::xml_attribute attribute = node.append_attribute(attributeName.c_str());
            if (resolve_ && attributeName == "ResourceId")
                attribute.set_value(ResolvePath(value, directory_).c_str());
            else
                attribute.set_value(value.c_str());
        }
        return node;
    }

    void WriteElement(const internal::DataSetElement& element, pugi::xml_node& parent) {
        pugi::xml_node node = OpenElement(element, parent);
        if (!node)
            return;
        for (std::size_t i = 0; i < element.ChildCount(); ++i) {
            const auto& child = element.Child(i);
            if (child.Label().find("CollectionMetadata") != std::string::npos)
                WriteCollectionMetadata(child, node);
            else
                WriteElement(child, node);
        }
    }

    // The listed children first, every child bearing a listed name in list order (and memory
    // order among equals), then the others in memory order: each child exactly once.
    void WriteCollectionMetadata(const internal::DataSetElement& element, pugi::xml_node& parent) {
        pugi::xml_node node = OpenElement(element, parent);
        if (!node)
            return;
        const std::size_t count = element.ChildCount();
        std::vector<bool> written(count, false);
        for (const std::string_view listed : kCollectionMetadataOrder) {
            for (std::size_t i = 0; i < count; ++i) {
                const auto& child = element.Child(i);
                if (!written[i] && (child.Label() == listed || child.LocalName() == listed)) {
                    written[i] = true;
                    WriteElement(child, node);
                }
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (!written[i])
                WriteElement(element.Child(i), node);
        }
    }

    const DataSetBase& dataset_;
    const NamespaceRegistry& registry_;
    const bool resolve_;
    const std::string directory_;
    pugi::xml_document document_;
    UsedPrefixes used_;
};

}  // namespace

void XmlWriter::ToXml(const DataSetBase& dataset, std::ostream& out, const ResourceIdMode mode) {
    DocumentWriter{dataset, mode}.Write(out);
}

}  // namespace BAM
}  // namespace Veltra
