/*
 * Small string helpers: splitting on any of a set of delimiter characters, joining with a
 * separator, greedy word wrapping to a column width, and quoting a path in double quotes with
 * backslash escapes. Each function works only on its arguments and keeps no state.
 */
#include <marnel/utility/StringUtils.h>

#include <cctype>

namespace Veltra {
namespace Utility {

std::vector<std::string> Split(std::string_view text, std::string_view delims) {
    std::vector<std::string> result;
    std::size_t pos = 0;
    // Each delimiter ends a field, so adjacent delimiters give empty fields. A trailing delimiter
    // adds no final field, and empty text gives no fields: Split("a,,b,", ",") gives "a", "", "b".
    // Empty delims return the whole text as one field.
    while (pos < text.size()) {
        const std::size_t found =
            delims.empty() ? std::string_view::npos : text.find_first_of(delims, pos);
        if (found == std::string_view::npos) {
            result.emplace_back(text.substr(pos));
            break;
        }
        result.emplace_back(text.substr(pos, found - pos));
        pos = found + 1;
    }
    return result;
}

std::vector<std::string> Split(std::string_view text, char delim) {
    return Split(text, std::string_view{&delim, 1});
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
    if (parts.empty()) {
        return {};
    }
    // The exact final length is computed first so reserve allocates only once.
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

std::vector<std::string> WordWrap(const std::string& text, std::size_t width) {
    // Lines hold no line breaks and are never empty, so the lines are built directly.
    std::vector<std::string> lines;
    std::size_t spaceLeft = 0;
    std::size_t pos = 0;
    const auto isSpace = [&text](std::size_t i) {
        return std::isspace(static_cast<unsigned char>(text[i])) != 0;
    };
    while (true) {
        while (pos < text.size() && isSpace(pos)) {
            ++pos;
        }
        if (pos == text.size()) {
            break;
        }
        const std::size_t begin = pos;
        while (pos < text.size() && !isSpace(pos)) {
            ++pos;
        }
        const std::string_view word{text.data() + begin, pos - begin};

        // A word joins the current line when it and one space fit in spaceLeft; otherwise it
        // starts a new line. With width 10, "aaaa bbbb cc" gives "aaaa bbbb" (1 left) and then
        // "cc". A word wider than width gets its own line with spaceLeft 0, and whitespace-only
        // text gives no lines.
        if (!lines.empty() && word.size() + 1 <= spaceLeft) {
            lines.back() += ' ';
            lines.back() += word;
            spaceLeft -= word.size() + 1;
        } else {
            lines.emplace_back(word);
            spaceLeft = word.size() < width ? width - word.size() : 0;
        }
    }
    return lines;
}

std::string QuotedPath(std::string_view path) {
    std::string quoted;
    quoted.reserve(path.size() + 2);
    quoted.push_back('"');
    for (const char c : path) {
        // Only the double quote and the backslash are escaped; every other byte, control
        // characters included, is copied as is.
        if (c == '"' || c == '\\') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

}  // namespace Utility
}  // namespace Veltra
