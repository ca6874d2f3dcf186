// Command-line options of the framework: the value model shared by every part of it
// (OptionValue, OptionValueType), options declared as JSON definition texts (Option) and the
// checked record an interface parses them into (internal::OptionData).
//
// An Option is only text until an Interface takes it in; a faulty definition therefore fails
// when the interface is built, before any argument is read.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Veltra::CLI_v2 {

// The alternatives are fixed in this order; values of different alternatives never compare
// equal (the 32-bit 5 is not the 64-bit 5).
using OptionValue = std::variant<int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t, uint32_t,
                                 uint64_t, double, bool, std::string>;

// Declared type of an option or positional argument. INT values are held as int64_t, UINT as
// uint64_t, FLOAT as double, BOOL as bool, STRING/FILE/DIR as std::string.
enum class OptionValueType : int32_t {
    INT = 0,
    UINT = 1,
    FLOAT = 2,
    BOOL = 3,
    STRING = 4,
    FILE = 5,
    DIR = 6
};

// One option as its JSON definition text, kept unparsed. A default given in code replaces the
// definition's "default" and keeps its own alternative.
struct Option {
    Option(std::string definitionText);
    Option(std::string definitionText, bool value);
    Option(std::string definitionText, int8_t value);
    Option(std::string definitionText, int16_t value);
    Option(std::string definitionText, int32_t value);
    Option(std::string definitionText, int64_t value);
    Option(std::string definitionText, uint8_t value);
    Option(std::string definitionText, uint16_t value);
    Option(std::string definitionText, uint32_t value);
    Option(std::string definitionText, uint64_t value);
    Option(std::string definitionText, float value);
    Option(std::string definitionText, double value);
    Option(std::string definitionText, std::string value);
    // A string literal default is a string, not a bool.
    Option(std::string definitionText, const char* value);

    std::string definition;
    std::optional<OptionValue> defaultOverride;
};

namespace internal {

// The parsed and checked form of an Option. Names carry no dashes.
struct OptionData {
    std::vector<std::string> names;
    std::vector<std::string> hiddenNames;
    std::string description;
    OptionValueType type = OptionValueType::BOOL;
    std::optional<OptionValue> defaultValue;
    bool required = false;
    bool hidden = false;
    bool defaultHidden = false;
    std::vector<OptionValue> choices;
    bool choicesHidden = false;
};

// Parses and validates one definition. Throws std::runtime_error "[marnel] command line option
// ERROR: ..." for malformed JSON or values of the wrong kind, a missing name or description,
// or a default that is not among the choices.
OptionData ParseOptionDefinition(const Option& option);
std::vector<OptionData> ParseOptionDefinitions(const std::vector<Option>& options);
void ValidateOptionDefinition(const Option& option, const OptionData& data);

// Converts a JSON value by the declared type (INT truncates fractions, UINT wraps negatives).
OptionValue OptionValueFromJson(const nlohmann::json& value, OptionValueType type);

// The thirteen type words of the "type" key, all lower case.
const std::unordered_map<std::string, OptionValueType>& ValueTypeWords();

// Lower-cases the word and looks it up; throws std::runtime_error for an unknown word.
OptionValueType ValueTypeFromName(std::string word);

// The visible names of a definition, parsed again from its text; JSON errors pass unchanged.
std::vector<std::string> OptionNames(const Option& option);

// Typed reads by alternative, never by declared type; any other alternative throws
// std::runtime_error "... cannot convert value to ...". Integers widen within their signedness.
bool OptionValueToBool(const OptionValue& value);
int64_t OptionValueToInt(const OptionValue& value);
uint64_t OptionValueToUInt(const OptionValue& value);
double OptionValueToDouble(const OptionValue& value);
std::string OptionValueToString(const OptionValue& value);

// Integers in decimal, doubles with the stream's settings, bools as true/false.
std::ostream& PrintOptionValue(std::ostream& out, const OptionValue& value);

}  // namespace internal
}  // namespace Veltra::CLI_v2
