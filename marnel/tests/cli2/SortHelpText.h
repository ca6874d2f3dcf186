// The help text of the sorting example interface ("app - Sorts records by key.") at 79 columns,
// shared by the help-text tests and the tests that run the example application.
#pragma once

#include <string>

namespace Veltra::CLI_v2::Testing {

inline const std::string kClosing =
    "Copyright (C) 2026 The Veltra developers.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Everything up to the log-level entry, which is the first to wrap at 79 columns.
inline const std::string kSortHelpHead =
    "app - Sorts records by key.\n"
    "\n"
    "Usage:\n"
    "  app [options] <INPUT> [OUTPUT]\n"
    "\n"
    "  INPUT             STR   Input file.\n"
    "  OUTPUT            FILE  Output file.\n"
    "\n"
    "Main:\n"
    "  -n,--max-count    INT   Maximum count. [10]\n"
    "  --mode            STR   Mode. Valid choices: (fast, slow). [fast]\n"
    "\n"
    "  -h,--help               Show this help and exit.\n"
    "  --version               Show application version and exit.\n"
    "  -j,--num-threads  INT   Number of threads to use, 0 means autodetection. [0]\n";

inline const std::string kSortHelp79 =
    kSortHelpHead +
    "  --log-level       STR   Set log level. Valid choices: "
    "(TRACE, DEBUG, INFO,\n"
    "                          WARN, FATAL). [WARN]\n"
    "  --log-file        FILE  Log to a file, instead of stderr.\n"
    "\n" +
    kClosing;

}  // namespace Veltra::CLI_v2::Testing
