/*
 * Turns option definitions, written as JSON text with an optional default given in code, into
 * OptionData. ParseOptionDefinition reads each known key, converting choices and the default
 * through the declared type. It fills implicit defaults by type and rewraps any error with the
 * definition text. ValidateOptionDefinition then checks the required fields and that the default
 * is one of the choices. The OptionValueTo helpers read a typed value out of the variant and throw
 * when it holds another alternative. PrintOptionValue renders any alternative.
 */
#include <marnel/cli2/Option.h>

#include <locale>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "CliErrors.h"
#include "DefinitionJson.h"

namespace Veltra::CLI_v2 {

Option::Option(std::string definitionText) : definition{std::move(definitionText)} {}
Option::Option(std::string definitionText, bool value)
    : definition{std::move(definitionText)}, defaultOverride{value} {}
Option::Option(std::string definitionText, int8_t value)
    : definition{std::move(definitionText)}, defaultOverride{value} {}
Option::Option(std::string definitionText, int16_t value)
    : definition{std::move(definitionText)}, defaultOverride{value} {}
Option::Option(std::string definitionText, int32_t value)
    : definition{std::move(definitionText)}, defaultOverride{value} {}
Option::Option(std::string definitionText, int64_t value)
    : definition{std::move(definitionText)}, defaultOverride{value} {}
Option::Option(std::string definitionText, uint8_t value)
    : definition{std::move(definitionText)}, defaultOverride{value} {}
Option::Option(std::string definitionText, uint16_t value)
    : definition{std::move(definitionText)}, defaultOverride{value} {}
Option::Option(std::string definitionText, uint32_t value)
    : definition{std::move(definitionText)}, defaultOverride{value} {}
Option::Option(std::string definitionText, uint64_t value)
    : definition{std::move(definitionText)}, defaultOverride{value} {}
// Floats are widened, so a float default is held as a double and is read by OptionValueToDouble.
Option::Option(std::string definitionText, float value)
    : definition{std::move(definitionText)}, defaultOverride{static_cast<double>(value)} {}
Option::Option(std::string definitionText, double value)
    : definition{std::move(definitionText)}, defaultOverride{value} {}
Option::Option(std::string definitionText, std::string value)
    : definition{std::move(definitionText)}, defaultOverride{std::move(value)} {}
// The character string is copied into a std::string alternative.
Option::Option(std::string definitionText, const char* value)
    : definition{std::move(definitionText)}, defaultOverride{std::string{value}} {}

namespace internal {
namespace {

std::string OptionError(std::string_view detail) {
    return ErrorText(kOptionComponent, detail);
}

class MissingOptionFieldException : public OwnedMessageError {
  public:
    // The message names the field and repeats the whole definition text.
    MissingOptionFieldException(std::string_view field, const std::string& definition)
        : OwnedMessageError{OptionError("required field: \"" + std::string{field} +
                                        "\" is missing or empty in option definition:\n" +
                                        definition + "\n")} {}
};

// The default as the stream writes its own alternative: 8-bit integers as characters, bools
// as 1 or 0.
std::string NaturalText(const OptionValue& value) {
    std::ostringstream out;
    std::visit([&out](const auto& v) { out << v; }, value);
    return out.str();
}

}  // namespace

const std::unordered_map<std::string, OptionValueType>& ValueTypeWords() {
    // Built once on first use. Keys are lowercase with single spaces, matching the lowered word.
    static const std::unordered_map<std::string, OptionValueType> words{
        {"int", OptionValueType::INT},           {"integer", OptionValueType::INT},
        {"uint", OptionValueType::UINT},         {"unsigned", OptionValueType::UINT},
        {"unsigned int", OptionValueType::UINT}, {"unsigned integer", OptionValueType::UINT},
        {"string", OptionValueType::STRING},     {"file", OptionValueType::FILE},
        {"dir", OptionValueType::DIR},           {"float", OptionValueType::FLOAT},
        {"double", OptionValueType::FLOAT},      {"bool", OptionValueType::BOOL},
        {"boolean", OptionValueType::BOOL},
    };
    return words;
}

OptionValueType ValueTypeFromName(std::string word) {
    // Lowers with the default-constructed locale. For example, "Integer" becomes "integer" and
    // maps to INT. The error quotes the lowered word.
    const std::locale locale;
    for (char& c : word) {
        c = std::tolower(c, locale);
    }
    const auto& words = ValueTypeWords();
    const auto it = words.find(word);
    if (it == words.end()) {
        throw std::runtime_error{
            OptionError("could not determine value type for \"" + word + "\"\n")};
    }
    return it->second;
}

OptionValue OptionValueFromJson(const nlohmann::json& value, const OptionValueType type) {
    switch (type) {
        case OptionValueType::INT:
            // The JSON library's get throws when the JSON value does not fit the requested type,
            // for example a string for an INT option.
            return value.get<int64_t>();
        case OptionValueType::UINT:
            return value.get<uint64_t>();
        case OptionValueType::FLOAT:
            return value.get<double>();
        case OptionValueType::BOOL:
            return value.get<bool>();
        case OptionValueType::STRING:
        case OptionValueType::FILE:
        case OptionValueType::DIR:
            return value.get<std::string>();
    }
    // Reached only for a type outside the enumerators listed above.
    throw std::invalid_argument{OptionError("unknown or unreachable option type")};
}

OptionData ParseOptionDefinition(const Option& option) {
    OptionData data;
    try {
        const auto json = nlohmann::json::parse(option.definition);
        // "type" is read first because the choices and the default below are converted through it.
        // Without it, data.type keeps whatever OptionData starts with.
        if (const auto* type = FindKey(json, "type")) {
            data.type = ValueTypeFromName(type->get<std::string>());
        }
        if (const auto* names = FindKey(json, "names")) {
            for (const auto& name : *names) {
                data.names.push_back(name.get<std::string>());
            }
        }
        if (const auto* names = FindKey(json, "names.hidden")) {
            for (const auto& name : *names) {
                data.hiddenNames.push_back(name.get<std::string>());
            }
        }
        if (const auto* description = FindKey(json, "description")) {
            data.description = DescriptionText(*description);
        }
        if (const auto* required = FindKey(json, "required")) {
            data.required = required->get<bool>();
        }
        if (const auto* hidden = FindKey(json, "hidden")) {
            data.hidden = hidden->get<bool>();
        }
        if (const auto* choices = FindKey(json, "choices")) {
            for (const auto& choice : *choices) {
                data.choices.push_back(OptionValueFromJson(choice, data.type));
            }
        }
        if (const auto* choicesHidden = FindKey(json, "choices.hidden")) {
            data.choicesHidden = choicesHidden->get<bool>();
        }
        // The default comes from the first source that applies: the override from code, this code
        // not converting it to the declared type; then the JSON "default"; then false for bool;
        // then an empty string for string, file and dir. A numeric option with neither source has
        // no default.
        if (option.defaultOverride) {
            data.defaultValue = option.defaultOverride;
        } else if (const auto* defaultValue = FindKey(json, "default")) {
            data.defaultValue = OptionValueFromJson(*defaultValue, data.type);
        } else if (data.type == OptionValueType::BOOL) {
            data.defaultValue = false;
        } else if (data.type == OptionValueType::STRING || data.type == OptionValueType::FILE ||
                   data.type == OptionValueType::DIR) {
            data.defaultValue = std::string{};
        }
        if (const auto* defaultHidden = FindKey(json, "default.hidden")) {
            data.defaultHidden = defaultHidden->get<bool>();
        }
    } catch (const std::exception& e) {
        // Every failure above is caught here, including an unknown type word from
        // ValueTypeFromName, so it surfaces as a JSON error message that quotes the definition.
        throw std::runtime_error{OptionError("cannot parse option definition:\n" +
                                             option.definition +
                                             "\nbecause of JSON error: " + e.what() + "\n")};
    }
    // Validation runs outside the try, so its messages reach the caller as they are.
    ValidateOptionDefinition(option, data);
    return data;
}

std::vector<OptionData> ParseOptionDefinitions(const std::vector<Option>& options) {
    std::vector<OptionData> result;
    // The first failing definition aborts the whole list.
    result.reserve(options.size());
    for (const auto& option : options) {
        result.push_back(ParseOptionDefinition(option));
    }
    return result;
}

void ValidateOptionDefinition(const Option& option, const OptionData& data) {
    if (data.names.empty()) {
        throw MissingOptionFieldException{"names", option.definition};
    }
    if (data.description.empty()) {
        throw MissingOptionFieldException{"description", option.definition};
    }
    // The check applies only when there are both choices and a default. The match uses
    // std::variant equality, which needs the same alternative as well as the same value.
    if (!data.choices.empty() && data.defaultValue) {
        for (const auto& choice : data.choices) {
            if (choice == *data.defaultValue) {
                return;
            }
        }
        throw std::runtime_error{
            OptionError("default value: \"" + NaturalText(*data.defaultValue) +
                        "\" is not among valid choices for option: " + data.names.front())};
    }
}

std::vector<std::string> OptionNames(const Option& option) {
    // Reads only "names", without validation. JSON parse errors propagate from the library without
    // this file's wrapping.
    auto json = nlohmann::json::parse(option.definition);
    std::vector<std::string> names;
    for (const auto& name : json["names"]) {
        names.push_back(name.get<std::string>());
    }
    return names;
}

bool OptionValueToBool(const OptionValue& value) {
    if (const auto* b = std::get_if<bool>(&value)) {
        return *b;
    }
    throw std::runtime_error{OptionError("cannot convert value to bool")};
}

int64_t OptionValueToInt(const OptionValue& value) {
    return std::visit(
        [](const auto& v) -> int64_t {
            using T = std::decay_t<decltype(v)>;
            // Any signed integral alternative is widened to int64_t. bool is not signed, and
            // unsigned values throw even when small, so a uint64_t of 5 is rejected.
            if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
                return v;
            } else {
                throw std::runtime_error{OptionError("cannot convert value to integer")};
            }
        },
        value);
}

uint64_t OptionValueToUInt(const OptionValue& value) {
    return std::visit(
        [](const auto& v) -> uint64_t {
            using T = std::decay_t<decltype(v)>;
            // bool is excluded explicitly because the standard counts it as an unsigned integral
            // type.
            if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> &&
                          !std::is_same_v<T, bool>) {
                return v;
            } else {
                throw std::runtime_error{OptionError("cannot convert value to unsigned integer")};
            }
        },
        value);
}

double OptionValueToDouble(const OptionValue& value) {
    // Integers are not converted, so only a double alternative is accepted.
    if (const auto* d = std::get_if<double>(&value)) {
        return *d;
    }
    throw std::runtime_error{OptionError("cannot convert value to double")};
}

std::string OptionValueToString(const OptionValue& value) {
    // Only the string alternative is accepted.
    if (const auto* s = std::get_if<std::string>(&value)) {
        return *s;
    }
    throw std::runtime_error{OptionError("cannot convert value to string")};
}

std::ostream& PrintOptionValue(std::ostream& out, const OptionValue& value) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // Unlike NaturalText, bools print as words and 8-bit integers are widened first so
            // they print as numbers rather than characters.
            if constexpr (std::is_same_v<T, bool>) {
                out << (v ? "true" : "false");
            } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
                out << static_cast<int64_t>(v);
            } else if constexpr (std::is_integral_v<T>) {
                out << static_cast<uint64_t>(v);
            } else {
                out << v;
            }
        },
        value);
    return out;
}

}  // namespace internal
}  // namespace Veltra::CLI_v2
