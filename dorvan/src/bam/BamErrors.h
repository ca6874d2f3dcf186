// Error texts of the BAM record model: every exception of the record, tag and codec sources
// is built here, so that each message carries the library prefix and its component.
#pragma once

#include <string_view>

#include "utility/DorvanErrors.h"

namespace Veltra::BAM::internal {

inline constexpr std::string_view kTagComponent = "tag";
inline constexpr std::string_view kTagFormatComponent = "BAM tag format";
inline constexpr std::string_view kSamTagComponent = "SAM tag";
inline constexpr std::string_view kRecordComponent = "BAM record";

}  // namespace Veltra::BAM::internal
