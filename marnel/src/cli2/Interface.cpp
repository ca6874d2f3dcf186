/*
 * Holds the definition of a single-tool command line: the name, description and version, the
 * built-in options, the user's option groups and positional arguments, the log settings and a
 * version printer. The constructor parses every built-in definition and records each of their
 * names. AddOption and AddOptionGroup put new names through the same set, so a name may be claimed
 * only once across visible and hidden names. Help rendering and the parser read the data back
 * through accessors. AllOptions flattens the groups and enabled built-ins into one list, and
 * InitialResults seeds a Results object with every default before parsing.
 */
#include <marnel/cli2/Interface.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "CliErrors.h"

namespace Veltra::CLI_v2 {
namespace {

// Prefixes the detail with the setup component's error heading.
std::string SetupError(std::string_view detail) {
    return internal::ErrorText(internal::kSetupComponent, detail);
}

}  // namespace

namespace internal {

// The order is fixed: group options in group order, then the five built-ins that are always
// present, then each optional built-in that currently holds a value. Every entry is copied.
std::vector<OptionData> AllOptions(const InterfaceData& data) {
    std::vector<OptionData> options;
    for (const auto& group : data.optionGroups) {
        options.insert(options.end(), group.options.begin(), group.options.end());
    }
    options.push_back(data.helpOption);
    options.push_back(data.versionOption);
    options.push_back(data.alarmsOption);
    options.push_back(data.exceptionPassthroughOption);
    options.push_back(data.showAllHelpOption);
    // Disabled slots are skipped here. Because the verbose slot starts empty, it appears only
    // after EnableVerboseOption.
    for (const auto* slot : {&data.processLogOption, &data.processLogIntervalOption,
                             &data.numThreadsOption, &data.logLevelOption, &data.logFileOption,
                             &data.appendLogFileOption, &data.verboseOption}) {
        if (*slot) {
            options.push_back(**slot);
        }
    }
    return options;
}

Results InitialResults(const InterfaceData& data) {
    Results results;
    // Only options with a default are seeded. Since parsing gives bool options false and string,
    // file and dir options an empty string when nothing else is set, those options always get an
    // entry.
    for (const auto& option : AllOptions(data)) {
        if (option.defaultValue) {
            results.AddDefaultResult(option);
        }
    }
    results.SetPositionalArgumentNames(data.positionalArguments);
    return results;
}

}  // namespace internal

Interface::Interface(std::string name, std::string description, std::string version) {
    data_.name = std::move(name);
    data_.description = std::move(description);
    data_.version = std::move(version);

    // All built-ins are parsed before the name check, so a malformed built-in definition is
    // reported first.
    data_.helpOption = internal::ParseOptionDefinition(Builtin::Help);
    data_.versionOption = internal::ParseOptionDefinition(Builtin::Version);
    data_.numThreadsOption = internal::ParseOptionDefinition(Builtin::NumThreads);
    data_.logFileOption = internal::ParseOptionDefinition(Builtin::LogFile);
    data_.logLevelOption = internal::ParseOptionDefinition(Builtin::LogLevel);
    data_.appendLogFileOption = internal::ParseOptionDefinition(Builtin::AppendLogFile);
    data_.alarmsOption = internal::ParseOptionDefinition(Builtin::Alarms);
    data_.exceptionPassthroughOption =
        internal::ParseOptionDefinition(Builtin::ExceptionPassthrough);
    data_.showAllHelpOption = internal::ParseOptionDefinition(Builtin::ShowAllHelp);
    data_.processLogOption = internal::ParseOptionDefinition(Builtin::ProcessLog);
    data_.processLogIntervalOption = internal::ParseOptionDefinition(Builtin::ProcessLogInterval);

    // Warnings and above by default. With no process log level by default.
    data_.logConfig = Logging::LoggerConfig{Logging::LogLevel::WARN};
    data_.defaultProcessLogLevel = System::ProcessLogLevel::NONE;
    data_.versionPrinter = [](const Interface& interface) { CLI_v2::PrintVersion(interface); };

    // Only an empty name is rejected. Each built-in is then registered once, and a collision among
    // them throws at construction.
    if (data_.name.empty()) {
        throw std::runtime_error{SetupError("application name must not be empty")};
    }

    // Each optional built-in was just filled above, so the dereferences below read engaged values.
    RegisterNames(data_.helpOption);
    RegisterNames(data_.versionOption);
    RegisterNames(*data_.numThreadsOption);
    RegisterNames(*data_.logFileOption);
    RegisterNames(*data_.logLevelOption);
    RegisterNames(*data_.appendLogFileOption);
    RegisterNames(data_.alarmsOption);
    RegisterNames(data_.exceptionPassthroughOption);
    RegisterNames(data_.showAllHelpOption);
    RegisterNames(*data_.processLogOption);
    RegisterNames(*data_.processLogIntervalOption);
}

void Interface::RegisterNames(const internal::OptionData& option) {
    // Visible and hidden names share one set. On the first duplicate this throws, but names
    // inserted before it stay in the set. For example, {"-a","--all"} with "--all" already taken
    // leaves "-a" registered.
    const auto registerName = [this](const std::string& name) {
        if (!data_.optionNames.insert(name).second) {
            throw std::runtime_error{SetupError("option names must be unique")};
        }
    };
    std::for_each(option.names.begin(), option.names.end(), registerName);
    std::for_each(option.hiddenNames.begin(), option.hiddenNames.end(), registerName);
}

const std::string& Interface::ApplicationName() const {
    return data_.name;
}
const std::string& Interface::ApplicationDescription() const {
    return data_.description;
}
const std::string& Interface::ApplicationVersion() const {
    return data_.version;
}

const std::string& Interface::Example() const {
    return data_.example;
}
Interface& Interface::Example(std::string example) {
    data_.example = std::move(example);
    return *this;
}

const std::string& Interface::HelpFooter() const {
    return data_.helpFooter;
}
Interface& Interface::HelpFooter(std::string footer) {
    data_.helpFooter = std::move(footer);
    return *this;
}

const Logging::LoggerConfig& Interface::LogConfig() const {
    return data_.logConfig;
}
Interface& Interface::LogConfig(const Logging::LoggerConfig& config) {
    data_.logConfig = config;
    return *this;
}

Logging::LogLevel Interface::DefaultLogLevel() const {
    // With the log-level option present, its default string is the source of truth; otherwise the
    // level kept in the log config is returned.
    if (!data_.logLevelOption) {
        return data_.logConfig.level;
    }
    return Logging::LogLevel{internal::OptionValueToString(*data_.logLevelOption->defaultValue)};
}

Interface& Interface::DefaultLogLevel(const Logging::LogLevel level) {
    // Keeps the option's default and the log config's level in step. After DisableLogLevelOption
    // only the log config carries the level.
    if (data_.logLevelOption) {
        data_.logLevelOption->defaultValue = level.ToString();
    }
    data_.logConfig.level = level;
    return *this;
}

System::ProcessLogLevel Interface::DefaultProcessLogLevel() const {
    return data_.defaultProcessLogLevel;
}
Interface& Interface::DefaultProcessLogLevel(const System::ProcessLogLevel level) {
    data_.defaultProcessLogLevel = level;
    return *this;
}

Interface& Interface::DisableNumThreadsOption() {
    // Resetting a slot removes the option from AllOptions and help. Its names were registered in
    // the constructor and stay in the set, so user options still cannot reuse them.
    data_.numThreadsOption.reset();
    return *this;
}
Interface& Interface::DisableLogFileOption() {
    data_.logFileOption.reset();
    return *this;
}
Interface& Interface::DisableLogLevelOption() {
    data_.logLevelOption.reset();
    return *this;
}
Interface& Interface::EnableVerboseOption() {
    data_.verboseOption = internal::ParseOptionDefinition(Builtin::Verbose);
    return *this;
}

const internal::OptionData& Interface::HelpOption() const {
    return data_.helpOption;
}
const internal::OptionData& Interface::VersionOption() const {
    return data_.versionOption;
}
const internal::OptionData& Interface::AlarmsOption() const {
    return data_.alarmsOption;
}
const internal::OptionData& Interface::ExceptionPassthroughOption() const {
    return data_.exceptionPassthroughOption;
}
const internal::OptionData& Interface::ShowAllHelpOption() const {
    return data_.showAllHelpOption;
}
const std::optional<internal::OptionData>& Interface::NumThreadsOption() const {
    return data_.numThreadsOption;
}
const std::optional<internal::OptionData>& Interface::LogFileOption() const {
    return data_.logFileOption;
}
const std::optional<internal::OptionData>& Interface::LogLevelOption() const {
    return data_.logLevelOption;
}
const std::optional<internal::OptionData>& Interface::AppendLogFileOption() const {
    return data_.appendLogFileOption;
}
const std::optional<internal::OptionData>& Interface::ProcessLogOption() const {
    return data_.processLogOption;
}
const std::optional<internal::OptionData>& Interface::ProcessLogIntervalOption() const {
    return data_.processLogIntervalOption;
}
const std::optional<internal::OptionData>& Interface::VerboseOption() const {
    return data_.verboseOption;
}

Interface& Interface::AddOptionGroup(const std::string& title, const std::vector<Option>& options) {
    // Every option is parsed before any name is registered, so a malformed definition leaves the
    // name set untouched. Names are registered before the title check, so a repeated title throws
    // after the new names have entered the set.
    auto parsed = internal::ParseOptionDefinitions(options);
    for (const auto& option : parsed) {
        RegisterNames(option);
    }
    const bool titleTaken = std::any_of(
        data_.optionGroups.begin(), data_.optionGroups.end(),
        [&title](const internal::OptionGroupData& group) { return group.title == title; });
    if (titleTaken) {
        throw std::runtime_error{SetupError("option groups must be unique")};
    }
    data_.optionGroups.push_back({title, std::move(parsed)});
    return *this;
}

Interface& Interface::AddOptionGroup(const OptionGroup& group) {
    data_.optionGroups.push_back({group.title, internal::ParseOptionDefinitions(group.options)});
    return *this;
}

Interface& Interface::AddOption(const Option& option) {
    // Loose options go to the first group, which is created untitled if none exists. An untitled
    // group prints no title line in help, but an existing titled group receives them too.
    if (data_.optionGroups.empty()) {
        data_.optionGroups.emplace_back();
    }
    auto parsed = internal::ParseOptionDefinition(option);
    RegisterNames(parsed);
    data_.optionGroups.front().options.push_back(std::move(parsed));
    return *this;
}

Interface& Interface::AddOptions(const std::vector<Option>& options) {
    for (const auto& option : options) {
        // Options are added one by one, so a failure keeps the ones added before it.
        AddOption(option);
    }
    return *this;
}

Interface& Interface::AddPositionalArgument(const PosArg& posArg) {
    // Positional arguments are appended in call order, which is also their order in Results and in
    // the help entries. Their names are not checked against option names.
    data_.positionalArguments.push_back(internal::ParsePositionalArgumentDefinition(posArg));
    return *this;
}

Interface& Interface::AddPositionalArguments(const std::vector<PosArg>& posArgs) {
    for (const auto& posArg : posArgs) {
        AddPositionalArgument(posArg);
    }
    return *this;
}

const std::vector<internal::OptionGroupData>& Interface::OptionGroups() const {
    return data_.optionGroups;
}

const std::vector<internal::PosArgData>& Interface::PositionalArguments() const {
    return data_.positionalArguments;
}

// Built fresh on each call; callers get copies, not references into data_.
std::vector<internal::OptionData> Interface::Options() const {
    return internal::AllOptions(data_);
}

bool Interface::HasRequiredOptions() const {
    // Only user groups are searched, so the built-ins never count as required.
    return std::any_of(data_.optionGroups.begin(), data_.optionGroups.end(),
                       [](const internal::OptionGroupData& group) {
                           return std::any_of(
                               group.options.begin(), group.options.end(),
                               [](const internal::OptionData& option) { return option.required; });
                       });
}

bool Interface::HasRequiredPositionalArguments() const {
    return std::any_of(data_.positionalArguments.begin(), data_.positionalArguments.end(),
                       [](const internal::PosArgData& posArg) { return posArg.required; });
}

Results Interface::InitialResults() const {
    return internal::InitialResults(data_);
}

Interface& Interface::RegisterVersionPrinter(const std::function<void(const Interface&)>& printer) {
    data_.versionPrinter = printer;
    return *this;
}

void Interface::PrintVersion() const {
    // Runs whatever printer was registered last; the default writes "name version" to standard
    // output.
    data_.versionPrinter(*this);
}

void PrintVersion(const Interface& interface, std::ostream& out) {
    // For example, "mytool 1.2\n".
    out << interface.ApplicationName() << ' ' << interface.ApplicationVersion() << '\n';
}

void PrintVersion(const Interface& interface) {
    PrintVersion(interface, std::cout);
}

}  // namespace Veltra::CLI_v2
