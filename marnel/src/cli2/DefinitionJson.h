// Reading of the JSON texts that define options and positional arguments.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace Veltra::CLI_v2::internal {

// The value under 'key', or null when the definition is no object or lacks the key.
const nlohmann::json* FindKey(const nlohmann::json& json, const char* key);

// A description given as one string, or as an array of strings that are joined without a
// separator.
std::string DescriptionText(const nlohmann::json& description);

}  // namespace Veltra::CLI_v2::internal
