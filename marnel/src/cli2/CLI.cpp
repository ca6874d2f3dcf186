/*
 * Runs a command-line tool: turns the raw arguments into Results through CommandLineParser,
 * answers help and version requests, sets up the logger and process monitor from the options and
 * interface defaults, then calls the tool's handler. The return value is the process exit code: 0
 * after help or version, 1 after a parse error or a failure caught from the handler, otherwise the
 * handler's own code. A failure caught from the handler is logged at FATAL and, when an alarms
 * file was named, also written there as a single alarm owned by the application name.
 */
#include <marnel/cli2/CLI.h>

#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <stdexcept>

#include <marnel/alarms/Alarm.h>
#include <marnel/alarms/AlarmException.h>
#include <marnel/cli2/BuiltinOptions.h>
#include <marnel/cli2/CommandLineParser.h>
#include <marnel/cli2/HelpText.h>
#include <marnel/logging/Logging.h>
#include <marnel/system/ProcessLogger.h>

#include "ArgumentList.h"
#include "CliErrors.h"

namespace Veltra::CLI_v2 {
namespace {

// Installs a logger as the current one and restores the previous current logger when it
// ends, so that the process never logs through a logger that has been destroyed.
class CurrentLoggerScope {
  public:
    // previous_ is read before the new logger is installed, so the destructor puts back exactly
    // what was current before.
    explicit CurrentLoggerScope(Logging::Logger& logger) : previous_{Logging::CurrentLogger()} {
        Logging::CurrentLogger(&logger);
    }
    ~CurrentLoggerScope() { Logging::CurrentLogger(previous_); }

    CurrentLoggerScope(const CurrentLoggerScope&) = delete;
    CurrentLoggerScope& operator=(const CurrentLoggerScope&) = delete;

  private:
    Logging::Logger* previous_;
};

// Log files are used only when the interface offers the log-file option and the user gave at least
// one name; otherwise logging goes to standard error.
std::unique_ptr<Logging::Logger> MakeLogger(const Interface& interface, const Results& results,
                                            const Logging::LoggerConfig& config) {
    if (interface.LogFileOption()) {
        if (const auto names = results.LogFiles(); !names.empty()) {
            const std::vector<std::filesystem::path> files{names.begin(), names.end()};
            return std::make_unique<Logging::Logger>(files, config);
        }
    }
    return std::make_unique<Logging::Logger>(std::cerr, config);
}

}  // namespace

int Run(const int argc, const char* const argv[], const Interface& interface,
        const ResultsHandler& handler) {
    return Run(internal::ArgumentList(argc, argv), interface, handler);
}

int Run(const std::vector<std::string>& arguments, const Interface& interface,
        const ResultsHandler& handler) {
    const std::string& appName = interface.ApplicationName();

    // Only the program name was given while something is required: prints the short help and exits
    // with 0 rather than reporting a missing argument.
    if (arguments.size() == 1 &&
        (interface.HasRequiredPositionalArguments() || interface.HasRequiredOptions())) {
        std::cout << HelpText{interface, HiddenMode::HIDE};
        return 0;
    }

    Results results;
    try {
        // Parse errors, e.g. an unknown option, go straight to standard error, since no logger
        // exists yet, and end the run with 1.
        results = CommandLineParser{interface.Data()}.Parse(arguments);
    } catch (const std::exception& e) {
        std::cerr << appName << " ERROR: " << e.what() << '\n';
        return 1;
    }

    // Show-all-help implies help and also lists the hidden options.
    const bool showAllHelp = results[Builtin::ShowAllHelp];
    if (results[Builtin::Help] || showAllHelp) {
        std::cout << HelpText{interface, showAllHelp ? HiddenMode::SHOW : HiddenMode::HIDE};
        return 0;
    }
    if (results[Builtin::Version]) {
        interface.PrintVersion();
        return 0;
    }

    const std::filesystem::path alarmsPath = results.AlarmsFile();
    const bool exceptionPassthrough = results.ExceptionPassthrough();

    Logging::LoggerConfig config = interface.LogConfig();
    if (interface.LogLevelOption() && results[Builtin::LogLevel].IsUserProvided()) {
        config.level = results.LogLevel();
    } else {
        // Recording the default keeps "log-level" present in the results even when the user did
        // not set it.
        results.AddResult("log-level", config.level.ToString(), ResultSource::DEFAULT);
    }
    config.append = results[Builtin::AppendLogFile];

    // Teardown runs in reverse: process monitor, previous logger restored, logger destroyed.
    const auto logger = MakeLogger(interface, results, config);
    const CurrentLoggerScope loggerScope{*logger};

    const System::ProcessLogLevel processLogLevel =
        interface.ProcessLogOption() && results[Builtin::ProcessLog].IsUserProvided()
            ? results.ProcessLogLevel()
            : interface.DefaultProcessLogLevel();
    System::ProcessLogger processLogger{processLogLevel, results.ProcessLogInterval()};
    // The handler reaches the process logger through Results; the logger lives only until Run
    // returns.
    results.SetProcessLogger(&processLogger);

    // With exception passthrough the handler's exceptions are not caught here, so they leave Run
    // without a FATAL line or an alarm.
    if (exceptionPassthrough) {
        const int exitCode = handler(results);
        processLogger.Shutdown(exitCode);
        return exitCode;
    }

    // Called after the failure's FATAL line, so an unwritable alarms file never hides it.
    const auto writeAlarm = [&alarmsPath, &appName](const Utility::Alarm& alarm) {
        // Only runtime_error is handled, the type WriteAlarmsFile throws when the file cannot be
        // written; the failure is logged and Run still returns 1.
        try {
            Utility::WriteAlarmsFile(alarmsPath.string(), {alarm}, appName);
        } catch (const std::runtime_error&) {
            Logging::LogMessage(__FILE__, __func__, __LINE__, Logging::LogLevel::FATAL,
                                *Logging::CurrentLogger())
                << "Could not rewrite alarms JSON to " << std::quoted(alarmsPath.string());
        }
    };

    try {
        const int exitCode = handler(results);
        processLogger.Shutdown(exitCode);
        return exitCode;
    } catch (const Utility::AlarmException& e) {
        // Logged with the location the exception recorded where it was thrown, not this file's.
        Logging::LogMessage(e.SourceFilename(), e.FunctionName(), e.LineNumber(),
                            Logging::LogLevel::FATAL, *Logging::CurrentLogger())
            << appName << " ERROR: " << e.Message();
        if (!alarmsPath.empty()) {
            writeAlarm(
                Utility::Alarm{e.Name(), e.Message(), e.Severity(), e.Info(), e.Exception()});
        }
    } catch (const std::exception& e) {
        Logging::LogMessage(__FILE__, __func__, __LINE__, Logging::LogLevel::FATAL,
                            *Logging::CurrentLogger())
            << appName << " ERROR: " << e.what();
        if (!alarmsPath.empty()) {
            // A plain exception gets severity "FATAL" and the application name as the alarm name.
            writeAlarm(Utility::Alarm{appName, e.what(), "FATAL", "", "std::exception"});
        }
    } catch (...) {
        Logging::LogMessage(__FILE__, __func__, __LINE__, Logging::LogLevel::FATAL,
                            *Logging::CurrentLogger())
            << "caught unknown exception type";
        if (!alarmsPath.empty()) {
            writeAlarm(Utility::Alarm{appName, "", "FATAL", "", "unknown exception"});
        }
    }
    // Reached only after one of the catch blocks, so every caught failure gives exit code 1.
    processLogger.Shutdown(1);
    return 1;
}

}  // namespace Veltra::CLI_v2
