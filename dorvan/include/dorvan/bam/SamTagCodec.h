// SAM text of tags: the optional fields of a SAM line (name, type letter and value joined by
// colons, fields separated by TAB). MakeSamTag joins a name and a formatted value into one
// TAB-led field, as the header line writers need; SamTagText writes Tag values in their SAM
// form and reads such text back into a TagMap. Strings are written without escaping.
#pragma once

#include <string>
#include <string_view>

#include <dorvan/bam/Tag.h>

namespace Veltra {
namespace BAM {

// TAB + name + ":" + value, neither part checked nor escaped.
std::string MakeSamTag(std::string_view name, std::string_view value);

class SamTagText {
  public:
    // "name:type:value" without a leading TAB; the empty text for a none value. Throws
    // std::runtime_error for a name that is not two characters (also for a none value).
    static std::string Encode(std::string_view name, const Tag& tag);

    // The fields of all entries that are not none, joined by single TABs, in map order.
    static std::string Encode(const TagMap& tags);

    // Reads TAB-separated fields; pieces of five characters or fewer are skipped. Integer
    // fields land in the smallest fitting width. Throws std::runtime_error for an unknown
    // type or array subtype and boost::bad_lexical_cast for a malformed number.
    static TagMap Decode(std::string_view text);
};

}  // namespace BAM
}  // namespace Veltra
