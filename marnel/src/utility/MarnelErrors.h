// Error texts of the library: every exception Marnel throws carries "[marnel] <component> ERROR: "
// followed by the detail. Sources build their messages here, never by hand.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace Veltra::Utility::internal {

// "[marnel] <component> ERROR: <detail>"
inline std::string ErrorText(std::string_view component, std::string_view detail) {
    std::string text{"[marnel] "};
    text.reserve(text.size() + component.size() + 8 + detail.size());
    text.append(component).append(" ERROR: ").append(detail);
    return text;
}

}  // namespace Veltra::Utility::internal
