/*
 * Holds the fields of a SAM @SQ header line as strings. FromSamText lets internal::ForEachSamField
 * split the text into tag/value pairs, routes SN, LN, AS, M5, SP and UR to their own fields, and
 * keeps any other tag in the custom map. ToSamText rebuilds a line from "@SQ", the SN tag, and
 * then the remaining known and custom tags through internal::AppendSamFields. Each setter returns
 * the object so calls can be chained. IsValid checks only the name and the numeric range of the
 * length.
 */
#include <dorvan/header/SequenceInfo.h>

#include <cstdlib>

#include "HeaderText.h"

namespace Veltra {
namespace BAM {

ReferenceSequenceInfo::ReferenceSequenceInfo(std::string name, std::string length)
    : name_{std::move(name)}, length_{std::move(length)} {}

ReferenceSequenceInfo ReferenceSequenceInfo::FromSamText(const std::string& samText) {
    ReferenceSequenceInfo result;
    // Each field is assigned, not appended, so when a tag appears twice the later value wins.
    // Unknown tags land in custom_ keyed by tag name and follow the same rule.
    internal::ForEachSamField(samText, [&result](const std::string& tag, std::string value) {
        if (tag == "SN") {
            result.name_ = std::move(value);
        } else if (tag == "LN") {
            result.length_ = std::move(value);
        } else if (tag == "AS") {
            result.assemblyId_ = std::move(value);
        } else if (tag == "M5") {
            result.checksum_ = std::move(value);
        } else if (tag == "SP") {
            result.species_ = std::move(value);
        } else if (tag == "UR") {
            result.uri_ = std::move(value);
        } else {
            result.custom_[tag] = std::move(value);
        }
    });
    return result;
}

std::string ReferenceSequenceInfo::ToSamText() const {
    std::string text{"@SQ"};
    text += MakeSamTag("SN", name_);
    // The optional fields are passed by pointer along with their tags, so AppendSamFields reads
    // the current values. Only SN is written directly here, right after "@SQ".
    const internal::SamFieldRef optionalFields[] = {
        {"LN", &length_},  {"AS", &assemblyId_}, {"M5", &checksum_},
        {"SP", &species_}, {"UR", &uri_},
    };
    internal::AppendSamFields(text, optionalFields, custom_);
    return text;
}

std::string ReferenceSequenceInfo::ToSamText(const ReferenceSequenceInfo& sequence) {
    return sequence.ToSamText();
}

bool ReferenceSequenceInfo::IsValid() const {
    if (name_.empty()) {
        return false;
    }
    // strtol saturates at LONG_MIN/LONG_MAX, both outside the accepted range.
    const long length = std::strtol(length_.c_str(), nullptr, 10);
    // strtol reads a leading decimal number and ignores the rest, so "100bp" reads as 100 and
    // passes. An empty or non-numeric length reads as 0 and passes as well.
    return length >= 0 && length <= 2147483647L;
}

std::string ReferenceSequenceInfo::Name() const {
    return name_;
}
ReferenceSequenceInfo& ReferenceSequenceInfo::SetName(std::string name) {
    name_ = std::move(name);
    return *this;
}

std::string ReferenceSequenceInfo::Length() const {
    return length_;
}
ReferenceSequenceInfo& ReferenceSequenceInfo::SetLength(std::string length) {
    length_ = std::move(length);
    return *this;
}

std::string ReferenceSequenceInfo::AssemblyId() const {
    return assemblyId_;
}
ReferenceSequenceInfo& ReferenceSequenceInfo::SetAssemblyId(std::string id) {
    assemblyId_ = std::move(id);
    return *this;
}

std::string ReferenceSequenceInfo::Checksum() const {
    return checksum_;
}
ReferenceSequenceInfo& ReferenceSequenceInfo::SetChecksum(std::string checksum) {
    checksum_ = std::move(checksum);
    return *this;
}

std::string ReferenceSequenceInfo::Species() const {
    return species_;
}
ReferenceSequenceInfo& ReferenceSequenceInfo::SetSpecies(std::string species) {
    species_ = std::move(species);
    return *this;
}

std::string ReferenceSequenceInfo::Uri() const {
    return uri_;
}
ReferenceSequenceInfo& ReferenceSequenceInfo::SetUri(std::string uri) {
    uri_ = std::move(uri);
    return *this;
}

std::map<std::string, std::string> ReferenceSequenceInfo::CustomTags() const {
    return custom_;
}
ReferenceSequenceInfo& ReferenceSequenceInfo::SetCustomTags(
    std::map<std::string, std::string> tags) {
    custom_ = std::move(tags);
    return *this;
}

}  // namespace BAM
}  // namespace Veltra
