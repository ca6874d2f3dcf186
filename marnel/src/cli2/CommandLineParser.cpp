/*
 * Parses a command line into Results against the options and positional arguments of an interface
 * definition. The constructor indexes every visible and hidden name of every option; Parse then
 * walks the arguments left to right, dispatching long options, bundles of short options and
 * positional arguments, and a value taken from the next argument is consumed. ValidateOptionValue
 * decides whether a value starting with '-' may stand as a value, and ParseOptionValue converts
 * the text to the option's type. Every error is a CommandLineParserException whose message names
 * the parser component and ends in a newline.
 */
#include <marnel/cli2/CommandLineParser.h>

#include <cctype>
#include <locale>
#include <stdexcept>
#include <utility>

#include <marnel/utility/NumberParsing.h>
#include <marnel/utility/StringUtils.h>

#include "CliErrors.h"

namespace Veltra::CLI_v2 {
namespace {

class CommandLineParserException : public internal::OwnedMessageError {
  public:
    explicit CommandLineParserException(std::string_view detail)
        : OwnedMessageError{internal::ErrorText(internal::kParserComponent, detail) + "\n"} {}
};

std::string Quoted(std::string_view name) {
    return "'" + std::string{name} + "'";
}

// Uppercases char by char with a copy of the global locale, so "on", "On" and "ON" compare equal
// afterwards.
std::string UpperCase(std::string_view text) {
    const std::locale locale;
    std::string upper{text};
    for (char& c : upper) {
        c = std::toupper(c, locale);
    }
    return upper;
}

// Case-insensitive: "true" and "On" count, "yes" or "1" do not.
bool IsTrueWord(std::string_view text) {
    const auto upper = UpperCase(text);
    return upper == "TRUE" || upper == "ON";
}

bool IsFalseWord(std::string_view text) {
    const auto upper = UpperCase(text);
    return upper == "FALSE" || upper == "OFF";
}

bool IsSwitchWord(std::string_view text) {
    return IsTrueWord(text) || IsFalseWord(text);
}

// Any 'e' or 'E' counts, so "1e3" is read by the plain conversions instead of the suffix ones.
bool HasExponent(std::string_view text) {
    return text.find_first_of("eE") != std::string::npos;
}

bool IsTextType(const OptionValueType type) {
    return type == OptionValueType::STRING || type == OptionValueType::FILE ||
           type == OptionValueType::DIR;
}

// Also used when the next argument looks like an option rather than a value.
[[noreturn]] void ThrowValueMissing(std::string_view name) {
    throw CommandLineParserException{"value is missing for option " + Quoted(name)};
}

}  // namespace

CommandLineParser::CommandLineParser(internal::InterfaceData interfaceData)
    : interfaceData_{std::move(interfaceData)}, options_{internal::AllOptions(interfaceData_)} {
    // try_emplace keeps the first option for a name that two options share; later ones do not
    // replace it.
    for (const auto& option : options_) {
        for (const auto& name : option.names) {
            optionsByName_.try_emplace(name, option);
        }
        for (const auto& name : option.hiddenNames) {
            optionsByName_.try_emplace(name, option);
        }
    }
}

Results CommandLineParser::Parse(const std::vector<std::string>& arguments) const {
    if (arguments.empty()) {
        throw CommandLineParserException{
            "empty argument list (should have at least the program name)"};
    }
    // Starts from the interface's initial results and records the whole command line, program name
    // included, joined by single spaces.
    Results results = internal::InitialResults(interfaceData_);
    results.InputCommandLine(Utility::Join(arguments, ' '));

    std::deque<std::string> remaining{arguments.begin() + 1, arguments.end()};
    while (!remaining.empty()) {
        std::string argument = std::move(remaining.front());
        remaining.pop_front();
        // Everything after "--" is positional, even texts starting with '-'; the "--" itself is
        // dropped.
        if (argument == "--") {
            for (auto& positional : remaining) {
                results.AddPositionalArgument(std::move(positional));
            }
            break;
        }
        if (argument.starts_with("--")) {
            ParseLongOption(argument, remaining, results);
        } else if (argument.starts_with("-")) {
            ParseShortOptions(argument, remaining, results);
        } else {
            results.AddPositionalArgument(std::move(argument));
        }
    }
    return results;
}

const internal::OptionData& CommandLineParser::FindOption(const std::string& name) const {
    const auto it = optionsByName_.find(name);
    if (it == optionsByName_.end()) {
        throw CommandLineParserException{"unknown option " + Quoted(name)};
    }
    return it->second;
}

void CommandLineParser::ParseLongOption(const std::string& argument,
                                        std::deque<std::string>& remaining,
                                        Results& results) const {
    const std::string text = argument.substr(2);
    if (text.empty() || text.front() == '=') {
        throw CommandLineParserException{"invalid option format: empty option name or '=' only"};
    }

    // A value after '=' skips ValidateOptionValue, so "--offset=-3" is accepted for an INT option
    // where the separated form is checked first.
    if (const auto equals = text.find('='); equals != std::string::npos) {
        const std::string name = text.substr(0, equals);
        if (equals + 1 == text.size()) {
            throw CommandLineParserException{"missing value after '=' for option " + Quoted(name)};
        }
        const auto& option = FindOption(name);
        results.AddResult(name, ParseOptionValue(text.substr(equals + 1), name, option.type),
                          ResultSource::USER);
        return;
    }

    const auto& option = FindOption(text);
    // A switch takes the next argument only if it is a switch word: "--verbose off" sets false,
    // while "--verbose file.txt" sets the switch and leaves file.txt to be read as a positional
    // argument.
    if (option.type == OptionValueType::BOOL) {
        if (!remaining.empty() && IsSwitchWord(remaining.front())) {
            const std::string word = std::move(remaining.front());
            remaining.pop_front();
            results.AddResult(text, ParseOptionValue(word, text, option.type), ResultSource::USER);
        } else {
            results.AddResult(text, ResultSource::USER);
        }
        return;
    }
    if (remaining.empty()) {
        ThrowValueMissing(text);
    }
    const std::string value = std::move(remaining.front());
    remaining.pop_front();
    ValidateOptionValue(value, text, option.type);
    results.AddResult(text, ParseOptionValue(value, text, option.type), ResultSource::USER);
}

void CommandLineParser::ParseShortOptions(const std::string& argument,
                                          std::deque<std::string>& remaining,
                                          Results& results) const {
    if (argument == "-") {
        results.AddPositionalArgument(argument);
        return;
    }
    // Letters are options in turn: "-vq" is two switches, and in "-vn5" the non-switch n takes "5"
    // from the rest of the argument.
    for (size_t i = 1; i < argument.size(); ++i) {
        const std::string letter(1, argument[i]);
        const auto& option = FindOption(letter);
        const bool last = i + 1 == argument.size();

        if (option.type == OptionValueType::BOOL) {
            // Only the last letter of a bundle may take a switch word from the next argument: "-vq
            // off" applies off to q alone.
            if (last && !remaining.empty() && IsSwitchWord(remaining.front())) {
                const std::string word = std::move(remaining.front());
                remaining.pop_front();
                ValidateOptionValue(word, letter, option.type);
                results.AddResult(letter, ParseOptionValue(word, letter, option.type),
                                  ResultSource::USER);
            } else {
                results.AddResult(letter, ResultSource::USER);
            }
            continue;
        }

        // E.g. "-n=5" and "-n5" both give n the text "5"; this path does not call
        // ValidateOptionValue.
        if (!last) {
            // The rest of the argument is the value; one '=' right after the letter is skipped.
            std::string_view value{argument};
            value.remove_prefix(i + 1);
            if (value.starts_with('=')) {
                value.remove_prefix(1);
            }
            results.AddResult(letter, ParseOptionValue(value, letter, option.type),
                              ResultSource::USER);
            return;
        }
        // The last letter takes its value from the next argument.
        if (remaining.empty()) {
            ThrowValueMissing(letter);
        }
        const std::string value = std::move(remaining.front());
        remaining.pop_front();
        ValidateOptionValue(value, letter, option.type);
        results.AddResult(letter, ParseOptionValue(value, letter, option.type), ResultSource::USER);
    }
}

void CommandLineParser::ValidateOptionValue(const std::string_view value,
                                            const std::string_view name,
                                            const OptionValueType type) {
    // Values not starting with '-' are never rejected here; the conversion judges them later.
    if (value.empty() || value.front() != '-') {
        return;
    }
    // A lone "-" is accepted only as text, file or directory value.
    if (value.size() == 1) {
        if (IsTextType(type)) {
            return;
        }
        throw CommandLineParserException{"single dash value '-' is not allowed for option " +
                                         Quoted(name)};
    }
    // A '-' followed by a non-digit is taken to be the next option, so "--count --verbose" reports
    // count's value as missing, and so does "-.5".
    if (!std::isdigit(static_cast<unsigned char>(value[1]))) {
        ThrowValueMissing(name);
    }
    // A negative number such as "-5" passes for INT and FLOAT only; every other type rejects it.
    if (type == OptionValueType::INT || type == OptionValueType::FLOAT) {
        return;
    }
    throw CommandLineParserException{"negative value " + std::string{value} +
                                     " is not allowed for option " + Quoted(name)};
}

OptionValue CommandLineParser::ParseOptionValue(const std::string_view value,
                                                const std::string_view name,
                                                const OptionValueType type) {
    const std::string text{value};
    // The standard conversions' own errors say no more than "stoll", "stoull" or "stod".
    const auto convertNumber = [&text, name](auto convert) -> OptionValue {
        // Both conversion exception types end in one message naming the option and the text, e.g.
        // "invalid value for option 'threads': abc".
        try {
            return convert(text);
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        }
        throw CommandLineParserException{"invalid value for option " + Quoted(name) + ": " + text};
    };
    switch (type) {
        case OptionValueType::INT:
            // Texts with an exponent go to the plain conversions, all others to the WithSuffix
            // ones.
            return HasExponent(text) ? convertNumber(Utility::StringToInt64)
                                     : convertNumber(Utility::ToInt64WithSuffix);
        case OptionValueType::UINT: {
            // The number conversions would wrap a negative text around to a huge value.
            const auto first = text.find_first_not_of(" \t\n\v\f\r");
            // Leading whitespace is skipped, so " -5" is caught as well.
            if (first != std::string::npos && text[first] == '-') {
                throw CommandLineParserException{"negative value " + text +
                                                 " is not allowed for option " + Quoted(name)};
            }
            return HasExponent(text) ? convertNumber(Utility::StringToUInt64)
                                     : convertNumber(Utility::ToUInt64WithSuffix);
        }
        case OptionValueType::FLOAT:
            return HasExponent(text) ? convertNumber(Utility::StringToNumber)
                                     : convertNumber(Utility::ToDoubleWithSuffix);
        case OptionValueType::BOOL:
            if (IsTrueWord(text)) {
                return true;
            }
            if (IsFalseWord(text)) {
                return false;
            }
            // Reachable only through the '=' form of a long option, since a separate word is
            // consumed only when it already is a switch word; "--verbose=yes" ends here.
            throw CommandLineParserException{"value '" + text + "' is unexpected after a switch"};
        case OptionValueType::STRING:
        case OptionValueType::FILE:
        case OptionValueType::DIR:
            return text;
    }
    // Reached only for a type value outside the listed enumerators.
    throw CommandLineParserException{"unknown option type"};
}

}  // namespace Veltra::CLI_v2
