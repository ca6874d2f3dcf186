/*
 * Splits and joins strings and strips their whitespace; both joins forward to the marnel utility
 * of the same name.
 */
#include <dorvan/utility/StringUtils.h>

#include <marnel/utility/StringUtils.h>

#include <algorithm>
#include <cctype>

namespace Veltra {
namespace BAM {

// Every delimiter ends one field, so n delimiters give n+1 fields: "a,,b" gives "a","","b", "a,"
// gives "a","", and an empty text gives one empty field.
std::vector<std::string> Split(std::string_view text, char delim) {
    std::vector<std::string> result;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = text.find(delim, begin);
        if (end == std::string_view::npos) {
            result.emplace_back(text.substr(begin));
            return result;
        }
        result.emplace_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
    return Utility::Join(parts, separator);
}

std::string Join(const std::vector<std::string>& parts, char separator) {
    return Utility::Join(parts, separator);
}

std::string RemoveAllWhitespace(std::string text) {
    // isspace is given unsigned char values, since a negative char lies outside its defined input;
    // the remove-erase pass keeps the remaining characters in order.
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](unsigned char c) { return std::isspace(c) != 0; }),
               text.end());
    return text;
}

}  // namespace BAM
}  // namespace Veltra
