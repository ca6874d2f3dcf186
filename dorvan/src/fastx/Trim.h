// Whitespace trimming of record texts.
#pragma once

#include <string>
#include <string_view>

namespace Veltra {
namespace Fastx {
namespace internal {

// The classic locale's whitespace.
inline constexpr std::string_view kWhitespace{" \t\n\v\f\r"};

inline void TrimInPlace(std::string& text) {
    const std::size_t last = text.find_last_not_of(kWhitespace);
    if (last == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(last + 1);
    text.erase(0, text.find_first_not_of(kWhitespace));
}

}  // namespace internal
}  // namespace Fastx
}  // namespace Veltra
