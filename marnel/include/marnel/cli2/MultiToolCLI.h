// The entry of a program that groups several tools behind a MultiToolInterface.
//
//     int main(int argc, char* argv[])
//     {
//         return CLI_v2::Run(argc, argv, MakeSuite());
//     }
//
// When the first argument after the program name names a tool, the rest of the list (the tool's
// name first) goes to that tool's single-tool Run (see CLI.h), whose exit code comes back
// unchanged. Otherwise the first of -h, --help, --all-help, --show-all-help and --version that
// stands, whole and exact, among the arguments from the tool word on is answered; anything else
// is an unknown tool. No option parser runs at this level.
#pragma once

#include <string>
#include <vector>

#include <marnel/cli2/MultiToolInterface.h>

namespace Veltra::CLI_v2 {

// Returns 0 for the help (the program name alone, or a help word) and the version; 1 with
// "<name> ERROR: [marnel] command line ERROR: unknown tool '<word>' requested" on standard
// error for an unknown tool, and 1 with the parser's report of an empty argument list;
// otherwise the tool's exit code. The count-and-vector form throws std::length_error for a
// negative count and std::logic_error for a null string.
int Run(const std::vector<std::string>& arguments, const MultiToolInterface& interface);
int Run(int argc, const char* const argv[], const MultiToolInterface& interface);

}  // namespace Veltra::CLI_v2
