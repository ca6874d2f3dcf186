#include <dorvan/utility/StringUtils.h>

#include <algorithm>
#include <cctype>

namespace Veltra {
namespace BAM {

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
    if (parts.empty()) {
        return {};
    }
    std::size_t length = separator.size() * (parts.size() - 1);
    for (const auto& part : parts) {
        length += part.size();
    }
    std::string result;
    result.reserve(length);
    result += parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        result += separator;
        result += parts[i];
    }
    return result;
}

std::string Join(const std::vector<std::string>& parts, char separator) {
    return Join(parts, std::string_view{&separator, 1});
}

std::string RemoveAllWhitespace(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](unsigned char c) { return std::isspace(c) != 0; }),
               text.end());
    return text;
}

}  // namespace BAM
}  // namespace Veltra
