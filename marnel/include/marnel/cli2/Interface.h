// An application's complete command-line definition: name, description and version, help
// texts, the built-in options, the application's own options in titled groups, positional
// arguments, the logging configuration and process-log level used when the command line does
// not say otherwise, and the version printer.
//
// Built once at start-up through chained calls, then handed to CLI_v2::Run, which copies it.
// Every option and positional definition is parsed and checked when it is added, so faulty
// definitions fail before any argument is read.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <marnel/cli2/BuiltinOptions.h>
#include <marnel/cli2/Option.h>
#include <marnel/cli2/PositionalArgument.h>
#include <marnel/cli2/Results.h>
#include <marnel/logging/Logging.h>
#include <marnel/system/ProcessLogger.h>

namespace Veltra::CLI_v2 {

class Interface;

// A titled list of option definitions, for the unchecked form of AddOptionGroup.
struct OptionGroup {
    std::string title;
    std::vector<Option> options;
};

namespace internal {

struct OptionGroupData {
    std::string title;
    std::vector<OptionData> options;
};

struct InterfaceData {
    std::string name;
    std::string description;
    std::string version;
    std::string example;
    std::string helpFooter;
    OptionData helpOption;
    OptionData versionOption;
    std::optional<OptionData> numThreadsOption;
    std::optional<OptionData> logFileOption;
    std::optional<OptionData> logLevelOption;
    std::optional<OptionData> appendLogFileOption;
    OptionData alarmsOption;
    OptionData exceptionPassthroughOption;
    OptionData showAllHelpOption;
    std::optional<OptionData> processLogOption;
    std::optional<OptionData> processLogIntervalOption;
    std::optional<OptionData> verboseOption;
    Logging::LoggerConfig logConfig;
    System::ProcessLogLevel defaultProcessLogLevel = System::ProcessLogLevel::NONE;
    std::vector<OptionGroupData> optionGroups;
    std::vector<PosArgData> positionalArguments;
    std::set<std::string> optionNames;
    std::function<void(const Interface&)> versionPrinter;
};

// Every option the parser accepts: the groups' options, then the built-ins the data holds.
std::vector<OptionData> AllOptions(const InterfaceData& data);

// The results parsing starts from: every default, shared by all names of its option.
Results InitialResults(const InterfaceData& data);

}  // namespace internal

class Interface {
  public:
    // Throws std::runtime_error "[marnel] command line interface setup ERROR: application name
    // must not be empty" for an empty name.
    Interface(std::string name, std::string description, std::string version);

    const std::string& ApplicationName() const;
    const std::string& ApplicationDescription() const;
    const std::string& ApplicationVersion() const;

    const std::string& Example() const;
    Interface& Example(std::string example);
    // Printed after the options in help.
    const std::string& HelpFooter() const;
    Interface& HelpFooter(std::string footer);

    const Logging::LoggerConfig& LogConfig() const;
    // Copies every member; the log-level option's default text is not touched.
    Interface& LogConfig(const Logging::LoggerConfig& config);
    // The log-level option's default when the interface has that option, else the level of
    // the logging configuration.
    Logging::LogLevel DefaultLogLevel() const;
    // Sets both the log-level option's default and the configuration's level.
    Interface& DefaultLogLevel(Logging::LogLevel level);
    System::ProcessLogLevel DefaultProcessLogLevel() const;
    // The process-log level used when --process-log is not given.
    Interface& DefaultProcessLogLevel(System::ProcessLogLevel level);

    Interface& DisableNumThreadsOption();
    Interface& DisableLogFileOption();
    Interface& DisableLogLevelOption();
    // Adds -v/--verbose; its names are not reserved.
    Interface& EnableVerboseOption();

    const internal::OptionData& HelpOption() const;
    const internal::OptionData& VersionOption() const;
    const internal::OptionData& AlarmsOption() const;
    const internal::OptionData& ExceptionPassthroughOption() const;
    const internal::OptionData& ShowAllHelpOption() const;
    const std::optional<internal::OptionData>& NumThreadsOption() const;
    const std::optional<internal::OptionData>& LogFileOption() const;
    const std::optional<internal::OptionData>& LogLevelOption() const;
    const std::optional<internal::OptionData>& AppendLogFileOption() const;
    const std::optional<internal::OptionData>& ProcessLogOption() const;
    const std::optional<internal::OptionData>& ProcessLogIntervalOption() const;
    const std::optional<internal::OptionData>& VerboseOption() const;

    // Adds a titled group. Throws "option names must be unique" for a name already taken
    // (names registered before the clash stay taken) and "option groups must be unique" for a
    // title already used.
    Interface& AddOptionGroup(const std::string& title, const std::vector<Option>& options);
    // Appends the group unchecked: neither names nor title are registered or compared.
    Interface& AddOptionGroup(const OptionGroup& group);
    // Adds the option to the first group, making an untitled one when there is none yet.
    Interface& AddOption(const Option& option);
    Interface& AddOptions(const std::vector<Option>& options);
    Interface& AddPositionalArgument(const PosArg& posArg);
    Interface& AddPositionalArguments(const std::vector<PosArg>& posArgs);

    const std::vector<internal::OptionGroupData>& OptionGroups() const;
    const std::vector<internal::PosArgData>& PositionalArguments() const;
    // Copies of every option the parser accepts: the groups' options, then help, version,
    // alarms, allow-exceptions-passthrough, show-all-help, then those built-ins present of
    // process-log, process-log-interval, num-threads, log-level, log-file, append-log-file,
    // verbose.
    std::vector<internal::OptionData> Options() const;
    bool HasRequiredOptions() const;
    bool HasRequiredPositionalArguments() const;
    Results InitialResults() const;

    Interface& RegisterVersionPrinter(const std::function<void(const Interface&)>& printer);
    // Throws std::bad_function_call when an empty printer was registered.
    void PrintVersion() const;

    // The whole definition, as the command-line parser takes it.
    const internal::InterfaceData& Data() const { return data_; }

  private:
    void RegisterNames(const internal::OptionData& option);

    internal::InterfaceData data_;
};

// Writes "<name> <version>\n".
void PrintVersion(const Interface& interface, std::ostream& out);
void PrintVersion(const Interface& interface);

}  // namespace Veltra::CLI_v2
