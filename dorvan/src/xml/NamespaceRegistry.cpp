/*
 * Keeps, for each namespace kind (XsdType), the prefix and URI the XML reader and writer use.
 * DefaultNamespaces builds one shared table on its first call. Every registry starts as a copy of
 * that table, and Register can then replace entries in the copy. Lookups go by kind, by URI (a
 * linear scan), or, through a static call that uses no registry state, by element local name.
 */
#include <dorvan/xml/NamespaceRegistry.h>

#include <dorvan/dataset/ElementTypes.h>

#include <string>
#include <utility>

namespace Veltra {
namespace BAM {
namespace {

// Every schema namespace of the maker has this one form; the reader recognises a namespace only by
// exact comparison with these texts.
std::string SchemaUri(std::string_view name) {
    // The name is appended to this base with no separator, followed by ".xsd".
    std::string uri{"http://veltra.example/xml/Veltra"};
    uri.append(name).append(".xsd");
    return uri;
}

}  // namespace

XmlNamespaceEntry::XmlNamespaceEntry(std::string name, std::string uri)
    : name_{std::move(name)}, uri_{std::move(uri)} {}

const std::map<BAM::XsdType, XmlNamespaceEntry>& NamespaceRegistry::DefaultNamespaces() {
    // This function-local static is built once, on the first call. NONE has an empty prefix and
    // URI. Kinds with an empty prefix are written unprefixed.
    static const std::map<BAM::XsdType, XmlNamespaceEntry> defaults{
        {BAM::XsdType::NONE, {"", ""}},
        {BAM::XsdType::AUTOMATION_CONSTRAINTS, {"", SchemaUri("AutomationConstraints")}},
        {BAM::XsdType::BASE_DATA_MODEL, {"vxbase", SchemaUri("BaseDataModel")}},
        {BAM::XsdType::COLLECTION_METADATA, {"vxmeta", SchemaUri("CollectionMetadata")}},
        {BAM::XsdType::COMMON_MESSAGES, {"", SchemaUri("CommonMessages")}},
        {BAM::XsdType::DATA_MODEL, {"vxdm", SchemaUri("DataModel")}},
        {BAM::XsdType::DATA_STORE, {"", SchemaUri("DataStore")}},
        {BAM::XsdType::DATASETS, {"vxds", SchemaUri("Datasets")}},
        {BAM::XsdType::DECL_DATA, {"", SchemaUri("DeclData")}},
        {BAM::XsdType::PART_NUMBERS, {"vxpn", SchemaUri("PartNumbers")}},
        {BAM::XsdType::PRIMARY_METRICS, {"", SchemaUri("PrimaryMetrics")}},
        {BAM::XsdType::REAGENT_KIT, {"vxrk", SchemaUri("ReagentKit")}},
        {BAM::XsdType::RIGHTS_AND_ROLES, {"", SchemaUri("RightsAndRoles")}},
        {BAM::XsdType::SAMPLE_INFO, {"vxsample", SchemaUri("SampleInfo")}},
        {BAM::XsdType::SEEDING_DATA, {"", SchemaUri("SeedingData")}},
    };
    return defaults;
}

// Each registry holds its own copy, so Register never changes the shared defaults.
NamespaceRegistry::NamespaceRegistry() : data_{DefaultNamespaces()} {}

const XmlNamespaceEntry& NamespaceRegistry::Namespace(BAM::XsdType type) const {
    // at() throws std::out_of_range for a kind that has no entry.
    return data_.at(type);
}

const XmlNamespaceEntry& NamespaceRegistry::DefaultNamespace() const {
    return Namespace(defaultXsdType_);
}

BAM::XsdType NamespaceRegistry::XsdType(std::string_view uri) const {
    // The scan runs in the map's key order, so a URI stored under two kinds yields the lower kind.
    for (const auto& [type, entry] : data_) {
        if (entry.Uri() == uri)
            return type;
    }
    // An unmatched URI gives NONE, as an empty one does.
    return BAM::XsdType::NONE;
}

void NamespaceRegistry::Register(BAM::XsdType type, const XmlNamespaceEntry& entry) {
    // The whole entry is replaced. If the kind is NONE, the NONE entry itself gets the new prefix
    // and URI.
    data_[type] = entry;
}

BAM::XsdType NamespaceRegistry::XsdTypeForElement(std::string_view localName) {
    // The lookup uses only the element-name table, never this registry.
    const auto& table = internal::XsdTypesByElementName();
    const auto found = table.find(localName);
    return found == table.end() ? BAM::XsdType::NONE : found->second;
}

}  // namespace BAM
}  // namespace Veltra
