// ReferenceSequenceInfo: one @SQ line of a BAM header (a reference sequence). Every field is kept
// as the text of the line, the length included; tags other than SN, LN, AS, M5, SP and UR are
// kept as custom tags, sorted by name. Setters return the record so that calls chain.
#pragma once

#include <map>
#include <string>

namespace Veltra {
namespace BAM {

class ReferenceSequenceInfo {
  public:
    ReferenceSequenceInfo() = default;
    ReferenceSequenceInfo(std::string name, std::string length);

    // Parses one @SQ line; its first 4 characters are skipped unexamined. The last of repeated
    // tags wins. Throws std::out_of_range for a text shorter than 4 characters or a field
    // shorter than 3 (so a doubled or trailing TAB).
    static ReferenceSequenceInfo FromSamText(const std::string& samText);
    // "@SQ\tSN:name" then the non-empty LN, AS, M5, SP, UR and the custom tags; no line end.
    std::string ToSamText() const;
    static std::string ToSamText(const ReferenceSequenceInfo& sequence);

    // True for a non-empty name and a length (read like strtol) within 0..2147483647.
    bool IsValid() const;

    std::string Name() const;
    ReferenceSequenceInfo& SetName(std::string name);
    std::string Length() const;
    ReferenceSequenceInfo& SetLength(std::string length);
    std::string AssemblyId() const;
    ReferenceSequenceInfo& SetAssemblyId(std::string id);
    std::string Checksum() const;
    ReferenceSequenceInfo& SetChecksum(std::string checksum);
    std::string Species() const;
    ReferenceSequenceInfo& SetSpecies(std::string species);
    std::string Uri() const;
    ReferenceSequenceInfo& SetUri(std::string uri);
    std::map<std::string, std::string> CustomTags() const;
    ReferenceSequenceInfo& SetCustomTags(std::map<std::string, std::string> tags);

  private:
    std::string name_;
    std::string length_;
    std::string assemblyId_;
    std::string checksum_;
    std::string species_;
    std::string uri_;
    std::map<std::string, std::string> custom_;
};

}  // namespace BAM
}  // namespace Veltra
