// ProgramRecordInfo: one @PG line of a BAM header (a program that processed the data). Every
// field is kept as text; tags other than ID, PN, VN, DS, PP and CL are kept as custom tags, sorted
// by name. A BamHeader keeps program identifiers unique. Setters return the record.
#pragma once

#include <map>
#include <string>

namespace Veltra {
namespace BAM {

class ProgramRecordInfo {
  public:
    ProgramRecordInfo() = default;
    explicit ProgramRecordInfo(std::string id);

    // Parses one @PG line; its first 4 characters are skipped unexamined. The last of repeated
    // tags wins. Throws std::out_of_range for a text shorter than 4 characters or a field
    // shorter than 3 (so a doubled or trailing TAB).
    static ProgramRecordInfo FromSamText(const std::string& samText);
    // "@PG\tID:id" then the non-empty PN, VN, DS, PP, CL and the custom tags; no line end.
    std::string ToSamText() const;
    static std::string ToSamText(const ProgramRecordInfo& program);

    bool IsValid() const;  // identifier not empty

    std::string CommandLine() const;
    ProgramRecordInfo& SetCommandLine(std::string commandLine);
    std::string Description() const;
    ProgramRecordInfo& SetDescription(std::string description);
    std::string Id() const;
    ProgramRecordInfo& SetId(std::string id);
    std::string Name() const;
    ProgramRecordInfo& SetName(std::string name);
    std::string PriorProgramId() const;
    ProgramRecordInfo& SetPriorProgramId(std::string id);
    std::string Version() const;
    ProgramRecordInfo& SetVersion(std::string version);
    std::map<std::string, std::string> CustomTags() const;
    ProgramRecordInfo& SetCustomTags(std::map<std::string, std::string> tags);

  private:
    std::string commandLine_;
    std::string description_;
    std::string id_;
    std::string name_;
    std::string priorProgramId_;
    std::string version_;
    std::map<std::string, std::string> custom_;
};

}  // namespace BAM
}  // namespace Veltra
