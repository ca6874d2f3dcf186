// Error builders of the header code: every message starts "[dorvan] <component> ERROR: ".
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "utility/DorvanErrors.h"

namespace Veltra {
namespace BAM {
namespace internal {

inline std::runtime_error HeaderComponentError(std::string_view component, std::string_view what) {
    return std::runtime_error{ErrorText(component, what)};
}

inline std::runtime_error ReadGroupError(std::string_view what) {
    return HeaderComponentError("read group", what);
}

inline std::runtime_error BamHeaderError(std::string_view what) {
    return HeaderComponentError("BAM header", what);
}

inline std::runtime_error HeaderMergingError(std::string_view what) {
    return HeaderComponentError("BAM header merging", what);
}

}  // namespace internal
}  // namespace BAM
}  // namespace Veltra
