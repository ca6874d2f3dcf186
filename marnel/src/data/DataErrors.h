// Error texts of the sequence data types: "[marnel] <component> ERROR: <reason>".
#pragma once

#include <string>
#include <string_view>

namespace Veltra {
namespace Data {
namespace internal {

std::string ErrorText(std::string_view component, std::string_view reason);

}  // namespace internal
}  // namespace Data
}  // namespace Veltra
