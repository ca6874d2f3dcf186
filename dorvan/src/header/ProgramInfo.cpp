/*
 * Converts SAM @PG header records to and from ProgramRecordInfo objects and gives access to their
 * fields through getters and chainable setters. FromSamText fills a default object tag by tag, and
 * ToSamText writes the fields back in a fixed order, followed by any tags it does not know. Tags
 * without a named field are kept in custom_, so they survive a read and a rewrite.
 */
#include <dorvan/header/ProgramInfo.h>

#include "HeaderText.h"

namespace Veltra {
namespace BAM {

ProgramRecordInfo::ProgramRecordInfo(std::string id) : id_{std::move(id)} {}

// Each field after "@PG" is sorted by its two-letter tag. If a tag appears twice, the later value
// wins. A tag missing from the text leaves its field empty, including ID, and an empty ID makes
// IsValid false.
ProgramRecordInfo ProgramRecordInfo::FromSamText(const std::string& samText) {
    ProgramRecordInfo result;
    internal::ForEachSamField(samText, [&result](const std::string& tag, std::string value) {
        if (tag == "ID") {
            result.id_ = std::move(value);
        } else if (tag == "CL") {
            result.commandLine_ = std::move(value);
        } else if (tag == "DS") {
            result.description_ = std::move(value);
        } else if (tag == "PN") {
            result.name_ = std::move(value);
        } else if (tag == "PP") {
            result.priorProgramId_ = std::move(value);
        } else if (tag == "VN") {
            result.version_ = std::move(value);
        } else {
            // Any tag other than the six named ones is kept in custom_ under its own name, so it
            // is written again by ToSamText.
            result.custom_[tag] = std::move(value);
        }
    });
    return result;
}

// Writes ID, then PN, VN, DS, PP and CL, then the custom tags in key order. For example, id "p1"
// with name "tool" and no other fields gives "@PG" followed by the ID and PN tags.
std::string ProgramRecordInfo::ToSamText() const {
    std::string text{"@PG"};
    // ID is written even when empty. The optional fields are left out when empty.
    text += MakeSamTag("ID", id_);
    const internal::SamFieldRef optionalFields[] = {
        {"PN", &name_},           {"VN", &version_},     {"DS", &description_},
        {"PP", &priorProgramId_}, {"CL", &commandLine_},
    };
    internal::AppendSamFields(text, optionalFields, custom_);
    return text;
}

// Static form that writes the given program through its member ToSamText.
std::string ProgramRecordInfo::ToSamText(const ProgramRecordInfo& program) {
    return program.ToSamText();
}

bool ProgramRecordInfo::IsValid() const {
    return !id_.empty();
}

std::string ProgramRecordInfo::CommandLine() const {
    return commandLine_;
}
ProgramRecordInfo& ProgramRecordInfo::SetCommandLine(std::string commandLine) {
    commandLine_ = std::move(commandLine);
    return *this;
}

std::string ProgramRecordInfo::Description() const {
    return description_;
}
ProgramRecordInfo& ProgramRecordInfo::SetDescription(std::string description) {
    description_ = std::move(description);
    return *this;
}

std::string ProgramRecordInfo::Id() const {
    return id_;
}
ProgramRecordInfo& ProgramRecordInfo::SetId(std::string id) {
    id_ = std::move(id);
    return *this;
}

std::string ProgramRecordInfo::Name() const {
    return name_;
}
ProgramRecordInfo& ProgramRecordInfo::SetName(std::string name) {
    name_ = std::move(name);
    return *this;
}

std::string ProgramRecordInfo::PriorProgramId() const {
    return priorProgramId_;
}
ProgramRecordInfo& ProgramRecordInfo::SetPriorProgramId(std::string id) {
    priorProgramId_ = std::move(id);
    return *this;
}

std::string ProgramRecordInfo::Version() const {
    return version_;
}
ProgramRecordInfo& ProgramRecordInfo::SetVersion(std::string version) {
    version_ = std::move(version);
    return *this;
}

std::map<std::string, std::string> ProgramRecordInfo::CustomTags() const {
    return custom_;
}
ProgramRecordInfo& ProgramRecordInfo::SetCustomTags(std::map<std::string, std::string> tags) {
    custom_ = std::move(tags);
    return *this;
}

}  // namespace BAM
}  // namespace Veltra
