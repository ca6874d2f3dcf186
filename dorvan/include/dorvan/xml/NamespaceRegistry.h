// XML namespaces of dataset documents: the namespace kind (XsdType) that every dataset element
// carries, and the per-document registry that turns a kind into a prefix and a namespace URI.
// Each dataset root owns one registry; the XML reader registers a document's declarations in it
// and the XML writer takes its prefixes from it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace Veltra {
namespace BAM {

enum class XsdType : int32_t {
    NONE = 0,
    AUTOMATION_CONSTRAINTS = 1,
    BASE_DATA_MODEL = 2,
    COLLECTION_METADATA = 3,
    COMMON_MESSAGES = 4,
    DATA_MODEL = 5,
    DATA_STORE = 6,
    DATASETS = 7,
    DECL_DATA = 8,
    PART_NUMBERS = 9,
    PRIMARY_METRICS = 10,
    REAGENT_KIT = 11,
    RIGHTS_AND_ROLES = 12,
    SAMPLE_INFO = 13,
    SEEDING_DATA = 14,
};

// A prefix (may be empty) and a namespace URI (empty only for NONE by default).
class XmlNamespaceEntry {
  public:
    XmlNamespaceEntry() = default;
    XmlNamespaceEntry(std::string name, std::string uri);

    const std::string& Name() const { return name_; }
    const std::string& Uri() const { return uri_; }

  private:
    std::string name_;
    std::string uri_;
};

class NamespaceRegistry {
  public:
    // The fifteen default entries; default kind DATASETS.
    NamespaceRegistry();

    // The fifteen default entries, shared by the whole process (built on first use).
    static const std::map<BAM::XsdType, XmlNamespaceEntry>& DefaultNamespaces();

    // Throws std::out_of_range ("map::at") for a kind without an entry.
    const XmlNamespaceEntry& Namespace(BAM::XsdType type) const;
    const XmlNamespaceEntry& DefaultNamespace() const;

    BAM::XsdType DefaultXsdType() const { return defaultXsdType_; }
    void SetDefaultXsdType(BAM::XsdType type) { defaultXsdType_ = type; }

    // The first kind, in ascending order, whose URI equals 'uri' exactly; NONE when none does.
    BAM::XsdType XsdType(std::string_view uri) const;

    // Inserts or replaces the entry of a kind.
    void Register(BAM::XsdType type, const XmlNamespaceEntry& entry);

    // The kind of an element's local name from the constant element table (exact, case-sensitive,
    // no prefix stripped); NONE when the name has no row. The registry's own entries play no part.
    static BAM::XsdType XsdTypeForElement(std::string_view localName);

  private:
    std::map<BAM::XsdType, XmlNamespaceEntry> data_;
    BAM::XsdType defaultXsdType_ = BAM::XsdType::DATASETS;
};

}  // namespace BAM
}  // namespace Veltra
