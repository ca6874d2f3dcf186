/*
 * Looks up keys and reads description texts in the nlohmann::json definitions of options and
 * arguments.
 */
#include "DefinitionJson.h"

#include <nlohmann/json.hpp>

namespace Veltra::CLI_v2::internal {

const nlohmann::json* FindKey(const nlohmann::json& json, const char* key) {
    if (!json.is_object()) {
        return nullptr;
    }
    const auto it = json.find(key);
    // The pointer refers into 'json' and is valid only while it lives.
    return it == json.end() ? nullptr : &*it;
}

std::string DescriptionText(const nlohmann::json& description) {
    if (!description.is_array()) {
        // get<std::string> throws nlohmann's type_error for a non-string value, here or in any
        // array part.
        return description.get<std::string>();
    }
    std::string text;
    for (const auto& part : description) {
        text += part.get<std::string>();
    }
    return text;
}

}  // namespace Veltra::CLI_v2::internal
