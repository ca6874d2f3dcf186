/*
 * Holds the outcome of command-line parsing and answers typed queries about it. A Result wraps one
 * OptionValue with its source and converts it to bool, string, floating or integer types, with the
 * narrower integer types range-checked. Results maps every name and hidden name of an option to
 * one shared Result, so a later AddResult under any alias changes the value seen through all of
 * them. Positional names and values sit in two lists paired by index. The accessors for built-in
 * options and EffectiveCommandLine read these stores back.
 */
#include <marnel/cli2/Results.h>

#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <marnel/cli2/BuiltinOptions.h>
#include <marnel/parallel/ThreadCount.h>
#include <marnel/utility/StringUtils.h>

#include "CliErrors.h"

namespace Veltra::CLI_v2 {
namespace {

std::string ResultsError(std::string_view detail) {
    return internal::ErrorText(internal::kResultsComponent, detail);
}

// Narrows a 64-bit value to a smaller integer type, refusing values that do not fit rather
// than keeping their low bits.
template <typename Target, typename Source>
Target Narrow(const Source value) {
    // The comparison is done in the Source type, and the lower bound is checked only for a signed
    // Source. Example: Narrow<uint8_t>(300) fails 300 <= 255 and throws, and Narrow<int8_t>(-129)
    // fails the minimum check.
    bool fits = value <= static_cast<Source>(std::numeric_limits<Target>::max());
    if constexpr (std::is_signed_v<Source>) {
        fits = fits && value >= static_cast<Source>(std::numeric_limits<Target>::min());
    }
    if (!fits) {
        throw std::runtime_error{internal::ErrorText(internal::kOptionComponent,
                                                     "value out of range for the requested type")};
    }
    return static_cast<Target>(value);
}

}  // namespace

Result::Result(const OptionValue& value, const ResultSource source)
    : value_{value}, source_{source} {}

// Returns *this so a source change can be chained onto other calls.
Result& Result::Source(const ResultSource source) {
    source_ = source;
    return *this;
}

Result::operator bool() const {
    return internal::OptionValueToBool(value_);
}
Result::operator std::string() const {
    return internal::OptionValueToString(value_);
}
Result::operator double() const {
    return internal::OptionValueToDouble(value_);
}
Result::operator float() const {
    // Cast from double with no range check, unlike the integer conversions.
    return static_cast<float>(internal::OptionValueToDouble(value_));
}
Result::operator int8_t() const {
    return Narrow<int8_t>(internal::OptionValueToInt(value_));
}
Result::operator int16_t() const {
    return Narrow<int16_t>(internal::OptionValueToInt(value_));
}
Result::operator int32_t() const {
    return Narrow<int32_t>(internal::OptionValueToInt(value_));
}
Result::operator int64_t() const {
    // The 64-bit targets take the converter's result directly, so Narrow is not applied.
    return internal::OptionValueToInt(value_);
}
Result::operator uint8_t() const {
    return Narrow<uint8_t>(internal::OptionValueToUInt(value_));
}
Result::operator uint16_t() const {
    return Narrow<uint16_t>(internal::OptionValueToUInt(value_));
}
Result::operator uint32_t() const {
    return Narrow<uint32_t>(internal::OptionValueToUInt(value_));
}
Result::operator uint64_t() const {
    return internal::OptionValueToUInt(value_);
}

std::ostream& operator<<(std::ostream& out, const Result& result) {
    return internal::PrintOptionValue(out, result.Value());
}

void Results::AddDefaultResult(const internal::OptionData& option) {
    // Dereferences defaultValue, so only options with a default may be passed. Every name shares
    // this one Result, and try_emplace leaves any name that already has a Result alone, so a
    // default never replaces an earlier value.
    const auto result = std::make_shared<Result>(*option.defaultValue, ResultSource::DEFAULT);
    for (const auto& name : option.names) {
        resultsByName_.try_emplace(name, result);
    }
    for (const auto& name : option.hiddenNames) {
        resultsByName_.try_emplace(name, result);
    }
}

// The position of each name here pairs it with the value at the same index in
// positionalArgumentValues_.
void Results::SetPositionalArgumentNames(const std::vector<internal::PosArgData>& posArgs) {
    for (const auto& posArg : posArgs) {
        positionalArgumentNames_.push_back(posArg.name);
    }
}

void Results::AddResult(const std::string& name, const OptionValue& value,
                        const ResultSource source) {
    const auto it = resultsByName_.find(name);
    // Assigning through the shared pointer updates the value seen by every alias of the option,
    // while an unseen name gets a Result of its own.
    if (it != resultsByName_.end()) {
        *it->second = Result{value, source};
    } else {
        resultsByName_.emplace(name, std::make_shared<Result>(value, source));
    }
}

// A name given without a value is recorded as true.
void Results::AddResult(const std::string& name, const ResultSource source) {
    AddResult(name, OptionValue{true}, source);
}

void Results::AddPositionalArgument(std::string value) {
    positionalArgumentValues_.push_back(std::move(value));
}

void Results::InputCommandLine(std::string commandLine) {
    inputCommandLine_ = std::move(commandLine);
}

Results& Results::SetProcessLogger(System::ProcessLogger* processLogger) {
    processLogger_ = processLogger;
    return *this;
}

// The pointer refers to the Result held in the map and is null for an unknown name.
const Result* Results::Find(const std::string& name) const {
    const auto it = resultsByName_.find(name);
    return it == resultsByName_.end() ? nullptr : it->second.get();
}

// Tries each of the option's names in turn and returns the first one that has a Result. When none
// is known, it throws invalid_argument listing every name.
const Result& Results::operator[](const Option& option) const {
    const auto names = internal::OptionNames(option);
    for (const auto& name : names) {
        if (const auto* result = Find(name)) {
            return *result;
        }
    }
    std::string message = ResultsError("unknown option, with name(s):\n");
    for (const auto& name : names) {
        message += "  " + name + "\n";
    }
    throw std::invalid_argument{message};
}

// Finds the name's position among the declared positional names and returns the value at that
// index. Example: with names {in, out} and values {a.txt}, "in" gives a.txt, "out" throws
// runtime_error, and an undeclared name throws invalid_argument.
const std::string& Results::operator[](const PosArg& posArg) const {
    const auto name = internal::PosArgName(posArg);
    for (size_t i = 0; i < positionalArgumentNames_.size(); ++i) {
        if (positionalArgumentNames_[i] != name) {
            continue;
        }
        if (i >= positionalArgumentValues_.size()) {
            throw std::runtime_error{
                ResultsError("missing value for positional argument: " + name)};
        }
        return positionalArgumentValues_[i];
    }
    throw std::invalid_argument{
        ResultsError("unknown positional argument, with name: " + name + "\n")};
}

// Returns every stored value as a path, including values with no declared name.
std::vector<std::filesystem::path> Results::PositionalArguments() const {
    return {positionalArgumentValues_.begin(), positionalArgumentValues_.end()};
}

// Starts from the first space-separated word of the input line, then adds options and finally the
// positional values, each preceded by a space and left unquoted.
std::string Results::EffectiveCommandLine() const {
    std::string text;
    if (const auto words = Utility::Split(inputCommandLine_, ' '); !words.empty()) {
        text = words.front();
    }

    // Each shared Result once, under the longest of its names.
    std::vector<std::pair<const Result*, std::string>> entries;
    // Maps each shared Result to its slot in entries, so aliases collapse into one flag. Example:
    // "v" and "verbose" sharing a Result give a single --verbose.
    std::unordered_map<const Result*, size_t> indexByResult;
    for (const auto& [name, result] : resultsByName_) {
        const auto [it, inserted] = indexByResult.try_emplace(result.get(), entries.size());
        if (inserted) {
            entries.emplace_back(result.get(), name);
        } else if (name.size() > entries[it->second].second.size()) {
            entries[it->second].second = name;
        }
    }

    for (const auto& [result, name] : entries) {
        // Single-character names get one dash and longer names get two.
        const std::string flag = (name.size() == 1 ? " -" : " --") + name;
        const auto& value = result->Value();
        // A true bool prints as a bare flag and a false one is left out. An empty string is left
        // out too, and any other value, such as a number, prints as flag=value through
        // PrintOptionValue.
        if (const auto* b = std::get_if<bool>(&value)) {
            if (*b) {
                text += flag;
            }
        } else if (const auto* s = std::get_if<std::string>(&value)) {
            if (!s->empty()) {
                text += flag + "=" + *s;
            }
        } else {
            std::ostringstream number;
            internal::PrintOptionValue(number, value);
            text += flag + "=" + number.str();
        }
    }
    for (const auto& positional : positionalArgumentValues_) {
        text += " " + positional;
    }
    return text;
}

// Does nothing when no logger was set through SetProcessLogger.
void Results::StopProcessLogger() const {
    if (processLogger_ != nullptr) {
        processLogger_->Stop();
    }
}

Logging::LogLevel Results::LogLevel() const {
    // Goes through operator[], so this throws when the built-in option has no Result, unlike the
    // Find-based accessors further down, which fall back to a value.
    return Logging::LogLevel{static_cast<std::string>((*this)[Builtin::LogLevel])};
}

int Results::NumThreads() const {
    // The raw integer option is passed through Utility::ResolveThreadCount before it is returned.
    return Utility::ResolveThreadCount(static_cast<int>((*this)[Builtin::NumThreads]));
}

std::filesystem::path Results::AlarmsFile() const {
    return static_cast<std::string>((*this)[Builtin::Alarms]);
}

std::vector<std::string> Results::LogFiles() const {
    const auto text = static_cast<std::string>((*this)[Builtin::LogFile]);
    std::vector<std::string> names;
    // An empty option gives no names at all rather than one empty name.
    if (text.empty()) {
        return names;
    }
    // Every comma separates two names, so a trailing comma gives an empty last name.
    size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        // When no comma is found, comma - start wraps to a huge count and substr takes the rest of
        // the text. Example: "a.log,b.log" gives a.log and then b.log.
        names.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return names;
}

std::string Results::LogFile() const {
    const auto names = LogFiles();
    // The first name from LogFiles, or an empty string when there is none.
    return names.empty() ? std::string{} : names.front();
}

bool Results::ExceptionPassthrough() const {
    // An absent option counts as false instead of throwing.
    const auto* result = Find("allow-exceptions-passthrough");
    return result != nullptr && static_cast<bool>(*result);
}

bool Results::Verbose() const {
    const auto* result = Find("verbose");
    return result != nullptr && static_cast<bool>(*result);
}

bool Results::ShowAllHelp() const {
    const auto* result = Find("show-all-help");
    return result != nullptr && static_cast<bool>(*result);
}

System::ProcessLogLevel Results::ProcessLogLevel() const {
    const auto* result = Find("process-log");
    // Without a process-log option the level is NONE.
    if (result == nullptr) {
        return System::ProcessLogLevel::NONE;
    }
    return System::ProcessLogLevelFromString(static_cast<std::string>(*result));
}

int Results::ProcessLogInterval() const {
    const auto* result = Find("process-log-interval");
    if (result == nullptr) {
        // -1 marks the option as absent; a value that is present must be positive.
        return -1;
    }
    // Goes through operator int32_t, so a value outside the int32 range throws before the
    // positivity check.
    const int interval = *result;
    if (interval <= 0) {
        throw std::runtime_error{ResultsError("process-log-interval option must be > 0")};
    }
    return interval;
}

}  // namespace Veltra::CLI_v2
