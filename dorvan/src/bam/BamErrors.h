// Error texts of the BAM record model: every exception of the record, tag and codec sources
// is built here, so that each message carries the library prefix and its component.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace Veltra::BAM::internal {

inline constexpr std::string_view kTagComponent = "tag";
inline constexpr std::string_view kTagFormatComponent = "BAM tag format";
inline constexpr std::string_view kSamTagComponent = "SAM tag";
inline constexpr std::string_view kRecordComponent = "BAM record";

// "[dorvan] <component> ERROR: <detail>"
inline std::string ErrorText(std::string_view component, std::string_view detail) {
    std::string text{"[dorvan] "};
    text.append(component).append(" ERROR: ").append(detail);
    return text;
}

[[noreturn]] inline void ThrowError(std::string_view component, std::string_view detail) {
    throw std::runtime_error{ErrorText(component, detail)};
}

}  // namespace Veltra::BAM::internal
