// The values of one parsed command line: a Result (value and source) for every option that has
// one, the positional arguments, the command line as typed, and a link to the run's process
// monitor.
//
// An Interface makes the starting set holding every default; the parser records the command
// line into it; the application's handler reads options with operator[] and the implicit
// conversions of Result, and the built-ins through the typed readers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <marnel/cli2/Option.h>
#include <marnel/cli2/PositionalArgument.h>
#include <marnel/logging/Logging.h>
#include <marnel/system/ProcessLogger.h>

namespace Veltra::CLI_v2 {

enum class ResultSource : int32_t { DEFAULT = 0, USER = 1 };

// One option's value. The conversions accept only the kind the value is stored as (an INT
// option converts to signed integers, a UINT option to unsigned ones, ...) and throw
// "[marnel] command line option ERROR: cannot convert value to ..." otherwise. Narrowing to a
// smaller integer type throws "... value out of range for the requested type" when the value
// does not fit.
class Result {
  public:
    Result(const OptionValue& value, ResultSource source);

    bool IsUserProvided() const { return source_ == ResultSource::USER; }
    bool IsDefault() const { return source_ == ResultSource::DEFAULT; }
    ResultSource Source() const { return source_; }
    Result& Source(ResultSource source);
    const OptionValue& Value() const { return value_; }

    operator bool() const;
    operator std::string() const;
    operator double() const;
    operator float() const;
    operator int8_t() const;
    operator int16_t() const;
    operator int32_t() const;
    operator int64_t() const;
    operator uint8_t() const;
    operator uint16_t() const;
    operator uint32_t() const;
    operator uint64_t() const;

  private:
    OptionValue value_;
    ResultSource source_;
};

std::ostream& operator<<(std::ostream& out, const Result& result);

class Results {
  public:
    // Filling (interface, parser and Run).
    // Registers one shared Result with the option's default under all its names and hidden
    // names; a name that already has an entry keeps it.
    void AddDefaultResult(const internal::OptionData& option);
    void SetPositionalArgumentNames(const std::vector<internal::PosArgData>& posArgs);
    // Overwrites the Result registered under the name in place (every name sharing it sees the
    // value), or registers a new Result under this name only.
    void AddResult(const std::string& name, const OptionValue& value, ResultSource source);
    // A switch given on the command line: the value true.
    void AddResult(const std::string& name, ResultSource source);
    void AddPositionalArgument(std::string value);
    void InputCommandLine(std::string commandLine);
    // Not owned; must outlive every call of StopProcessLogger.
    Results& SetProcessLogger(System::ProcessLogger* processLogger);

    // The option's result, looked up by its visible names only. Throws std::invalid_argument
    // "[marnel] command line results ERROR: unknown option, with name(s):\n..." when none has
    // an entry. The reference lives as long as the Results.
    const Result& operator[](const Option& option) const;
    // The value of the named positional argument; throws for an unknown name or a missing
    // value.
    const std::string& operator[](const PosArg& posArg) const;

    const std::string& InputCommandLine() const { return inputCommandLine_; }
    const std::vector<std::string>& PositionalArgumentValues() const {
        return positionalArgumentValues_;
    }
    std::vector<std::filesystem::path> PositionalArguments() const;
    // A command line restating every recorded value; the order of the options is not fixed.
    std::string EffectiveCommandLine() const;
    // Ends the process monitor's snapshot lines, when one is linked.
    void StopProcessLogger() const;

    // Readers of the built-in options. These throw the unknown-option error when the
    // interface lacks the built-in.
    Logging::LogLevel LogLevel() const;
    // The thread count resolved against the processors (0 means all of them).
    int NumThreads() const;
    std::filesystem::path AlarmsFile() const;
    // The log-file text split at every comma; empty text gives no names.
    std::vector<std::string> LogFiles() const;
    std::string LogFile() const;
    // These fall back when the interface lacks the built-in.
    bool ExceptionPassthrough() const;
    bool Verbose() const;
    bool ShowAllHelp() const;
    System::ProcessLogLevel ProcessLogLevel() const;
    // -1 without an entry; throws for a value that is not greater than 0.
    int ProcessLogInterval() const;

  private:
    const Result* Find(const std::string& name) const;

    std::string inputCommandLine_;
    std::unordered_map<std::string, std::shared_ptr<Result>> resultsByName_;
    std::vector<std::string> positionalArgumentNames_;
    std::vector<std::string> positionalArgumentValues_;
    System::ProcessLogger* processLogger_ = nullptr;
};

}  // namespace Veltra::CLI_v2
