// Text helpers of the utility library: splitting at a set of delimiter
// characters, joining, greedy word wrapping for help output, and paths quoted as
// every message of the libraries and the tool shows them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Veltra {
namespace Utility {

// Splits at any character of 'delims'. Adjacent delimiters give empty elements and
// a leading delimiter an empty first element, but a trailing delimiter adds no
// empty last element: ",a" -> {"", "a"}, "a,b," -> {"a", "b"}, "" -> {}.
std::vector<std::string> Split(std::string_view text, std::string_view delims);
std::vector<std::string> Split(std::string_view text, char delim);

// The parts in order with 'separator' between neighbours; "" for no parts.
std::string Join(const std::vector<std::string>& parts, std::string_view separator);
std::string Join(const std::vector<std::string>& parts, char separator);

// Greedy wrap of the whitespace-separated words of 'text' into lines of at most
// 'width' characters; a longer word stands alone on its line. No words -> {}.
std::vector<std::string> WordWrap(const std::string& text, std::size_t width);

// 'path' as messages show it: in double quotes, with '"' and '\' escaped by a
// backslash; every other byte unchanged. a"b\c -> "a\"b\\c".
std::string QuotedPath(std::string_view path);

}  // namespace Utility
}  // namespace Veltra
