// Shared pieces of the header line readers and writers; lines are written field by field with
// MakeSamTag.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <dorvan/bam/SamTagCodec.h>
#include <dorvan/utility/StringUtils.h>

namespace Veltra {
namespace BAM {
namespace internal {

// Calls visit(tag, value) for every TAB-separated field after the line's 4-character record
// type, in order. The tag is a field's first two characters, the value everything from its
// fourth on; the third is not examined. Throws std::out_of_range for a line shorter than 4
// characters or a field shorter than 3 (which includes the empty field of a doubled or
// trailing TAB). Nothing after the record type means no fields.
template <typename Visit>
void ForEachSamField(const std::string& line, Visit&& visit) {
    const std::string rest = line.substr(4);
    if (rest.empty()) {
        return;
    }
    for (const std::string& field : Split(rest, '\t')) {
        std::string value = field.substr(3);
        visit(field.substr(0, 2), std::move(value));
    }
}

// Appends each non-empty optional field in the given order, then every custom field in key
// order, as TAB-led SAM tags.
using SamFieldRef = std::pair<const char*, const std::string*>;
template <std::size_t N>
void AppendSamFields(std::string& text, const SamFieldRef (&optionalFields)[N],
                     const std::map<std::string, std::string>& custom) {
    for (const auto& [tag, value] : optionalFields) {
        if (!value->empty()) {
            text += MakeSamTag(tag, *value);
        }
    }
    for (const auto& [tag, value] : custom) {
        text += MakeSamTag(tag, value);
    }
}

}  // namespace internal
}  // namespace BAM
}  // namespace Veltra
