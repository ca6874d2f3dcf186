/*
 * Turns a positional argument's JSON definition text into a PosArgData record. PosArg only holds
 * the raw text. The full parse reads the optional name, description, type and required keys, wraps
 * any JSON or conversion error together with the definition, and then demands a non-empty name and
 * description. The list form parses definitions in order, and PosArgName parses a definition again
 * only to get its name for lookups.
 */
#include <marnel/cli2/PositionalArgument.h>

#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "CliErrors.h"
#include "DefinitionJson.h"

namespace Veltra::CLI_v2 {

PosArg::PosArg(std::string definition) : definition_{std::move(definition)} {}

namespace internal {
namespace {

std::string ArgumentError(std::string_view detail) {
    return ErrorText(kArgumentComponent, detail);
}

// Its message names the missing field and quotes the whole definition text.
class MissingPosArgFieldException : public OwnedMessageError {
  public:
    MissingPosArgFieldException(std::string_view field, const std::string& definition)
        : OwnedMessageError{ArgumentError(
              "required field: \"" + std::string{field} +
              "\" is missing or empty in positional argument definition:\n" + definition + "\n")} {}
};

}  // namespace

// Errors from parsing or from a key of the wrong type are rethrown as runtime_error that quotes
// the definition. The name and description checks run after the try block, so their own exception
// is never wrapped.
PosArgData ParsePositionalArgumentDefinition(const PosArg& posArg) {
    const std::string& definition = posArg.Definition();
    PosArgData data;
    try {
        const auto json = nlohmann::json::parse(definition);
        if (const auto* name = FindKey(json, "name")) {
            data.name = name->get<std::string>();
        }
        if (const auto* description = FindKey(json, "description")) {
            data.description = DescriptionText(*description);
        }
        if (const auto* type = FindKey(json, "type")) {
            data.type = ValueTypeFromName(type->get<std::string>());
        }
        if (const auto* required = FindKey(json, "required")) {
            data.required = required->get<bool>();
        }
    } catch (const std::exception& e) {
        throw std::runtime_error{ArgumentError("cannot parse definition:\n" + definition +
                                               "\nwith JSON error: " + e.what() + "\n")};
    }
    // An empty name covers both an absent key and an empty string value.
    if (data.name.empty()) {
        throw MissingPosArgFieldException{"name", definition};
    }
    if (data.description.empty()) {
        throw MissingPosArgFieldException{"description", definition};
    }
    return data;
}

// Keeps input order, so result[i] belongs to posArgs[i]; the first bad definition throws and
// nothing is returned.
std::vector<PosArgData> ParsePositionalArgumentDefinitions(const std::vector<PosArg>& posArgs) {
    std::vector<PosArgData> result;
    result.reserve(posArgs.size());
    for (const auto& posArg : posArgs) {
        result.push_back(ParsePositionalArgumentDefinition(posArg));
    }
    return result;
}

std::string PosArgName(const PosArg& posArg) {
    const auto json = nlohmann::json::parse(posArg.Definition());
    // Unlike the full parse, this throws the missing-field error only for an object without a name
    // key. An empty name string is accepted, and a malformed definition throws the JSON library's
    // own parse error, unwrapped.
    if (json.is_object() && !json.contains("name")) {
        throw MissingPosArgFieldException{"name", posArg.Definition()};
    }
    return json["name"].get<std::string>();
}

}  // namespace internal
}  // namespace Veltra::CLI_v2
