// Text helpers of the BAM/dataset library. Unlike Utility::Split of the utility
// library, Split here keeps every empty field (a trailing one included) and an
// empty text gives one empty field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Veltra {
namespace BAM {

// Cuts 'text' at every 'delim': "a/b/" -> {"a", "b", ""}, "" -> {""}.
std::vector<std::string> Split(std::string_view text, char delim);

// The parts in order with 'separator' between neighbours; "" for no parts.
std::string Join(const std::vector<std::string>& parts, std::string_view separator);
std::string Join(const std::vector<std::string>& parts, char separator);

// The text without any character for which std::isspace holds.
std::string RemoveAllWhitespace(std::string text);

}  // namespace BAM
}  // namespace Veltra
