// The entry of an application built on the command-line framework: CLI_v2::Run parses the
// arguments against the interface, answers --help and --version, sets up the logger and the
// process monitor from the built-in options, calls the application's handler and turns its
// failures into FATAL log lines, an alarm and exit code 1.
//
//     int main(int argc, char* argv[])
//     {
//         const auto interface = MyTool::MakeInterface();
//         try {
//             return CLI_v2::Run(argc, argv, interface, MyTool::Runner);
//         } catch (const std::exception& e) {  // logger or process-monitor set-up failed
//             ... print "<app> ERROR: <what>" and return 1, or rethrow under
//                 --allow-exceptions-passthrough
//         }
//     }
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <marnel/cli2/Interface.h>
#include <marnel/cli2/Results.h>

namespace Veltra::CLI_v2 {

// The application's work: reads the results and returns the process exit code.
using ResultsHandler = std::function<int(const Results&)>;

// Returns 0 for help and version, 1 for a command-line error ("<app> ERROR: <reason>" on
// standard error) and for a failure of the handler, otherwise the handler's exit code.
// Errors while the logger and process monitor are set up (an unknown log level, an empty
// log-file name, a bad process-log level or interval) leave Run as exceptions; so does a
// failure of the handler under --allow-exceptions-passthrough. The logger that was current
// before Run is current again whenever Run ends.
int Run(int argc, const char* const argv[], const Interface& interface,
        const ResultsHandler& handler);
int Run(const std::vector<std::string>& arguments, const Interface& interface,
        const ResultsHandler& handler);

}  // namespace Veltra::CLI_v2
