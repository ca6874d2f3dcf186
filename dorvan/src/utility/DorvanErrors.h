// Error texts of the library: every exception Dorvan throws carries "[dorvan] <component> ERROR: "
// followed by the detail. Sources build their messages here, never by hand.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <marnel/utility/StringUtils.h>

namespace Veltra::BAM::internal {

// "[dorvan] <component> ERROR: <detail>"
inline std::string ErrorText(std::string_view component, std::string_view detail) {
    std::string text{"[dorvan] "};
    text.reserve(text.size() + component.size() + 8 + detail.size());
    text.append(component).append(" ERROR: ").append(detail);
    return text;
}

// Throws E (std::runtime_error unless given) carrying ErrorText(component, detail).
template <typename E = std::runtime_error>
[[noreturn]] inline void ThrowError(std::string_view component, std::string_view detail) {
    throw E{ErrorText(component, detail)};
}

// A quoted path as messages show it (marnel's): in double quotes, with '"' and '\' escaped by a
// backslash.
using ::Veltra::Utility::QuotedPath;

}  // namespace Veltra::BAM::internal
