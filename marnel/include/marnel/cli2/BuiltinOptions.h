// The options every application of the command-line framework has without declaring them:
// help, version, logging, thread count, alarms file, process monitor and framework switches.
//
// An Interface holds them from the start (verbose only on request); Results offer typed
// readers for them. They are inline constants so that they are ready before any other static
// object of a program that includes this header is built.
#pragma once

#include <marnel/cli2/Option.h>

namespace Veltra::CLI_v2::Builtin {

// clang-format off
inline const Option Help{R"({
    "names" : ["h", "help"],
    "description" : "Show this help and exit."
})"};

inline const Option LogLevel{R"({
    "names" : ["log-level"],
    "names.hidden" : ["logLevel"],
    "description" : "Set log level.",
    "type" : "string",
    "default" : "WARN",
    "choices" : ["TRACE", "DEBUG", "INFO", "WARN", "FATAL"]
})"};

inline const Option LogFile{R"({
    "names" : ["log-file"],
    "names.hidden" : ["logFile"],
    "description" : "Log to a file, instead of stderr.",
    "type" : "file",
    "default" : ""
})"};

inline const Option AppendLogFile{R"({
    "names" : ["append-log-file"],
    "description" : "Append to log file(s), rather than overwrite."
})"};

inline const Option NumThreads{R"({
    "names" : ["j", "num-threads"],
    "description" : "Number of threads to use, 0 means autodetection.",
    "type" : "int",
    "default" : 0
})"};

inline const Option Version{R"({
    "names" : ["version"],
    "description" : "Show application version and exit."
})"};

inline const Option Verbose{R"({
    "names" : ["v", "verbose"],
    "description" : "Use verbose output."
})"};

inline const Option Alarms{R"({
    "names" : ["alarms"],
    "description" : "Alarms JSON file for ZN",
    "type" : "file",
    "default" : "",
    "hidden" : true
})"};

inline const Option ExceptionPassthrough{R"({
    "names" : ["allow-exceptions-passthrough"],
    "description" : "Allow exceptions to trickle down to main().",
    "hidden" : true
})"};

inline const Option ShowAllHelp{R"({
    "names" : ["show-all-help", "all-help"],
    "description" : "Show full help - including all hidden options, choices, and subtools.",
    "hidden" : true
})"};

inline const Option ProcessLog{R"({
    "names" : ["process-log"],
    "description" : "Set process log level.",
    "type" : "string",
    "default" : "NONE",
    "choices" : ["NONE", "EXIT_ONLY", "FULL"]
})"};

inline const Option ProcessLogInterval{R"({
    "names" : ["process-log-interval"],
    "description" : "Interval of process snapshot logs in ms.",
    "type" : "int",
    "default" : 5000
})"};
// clang-format on

}  // namespace Veltra::CLI_v2::Builtin
