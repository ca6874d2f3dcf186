// The tool's runner: what CLI_v2::Run calls with the parsed command line once logging and the
// process monitor are set up.
#pragma once

namespace Veltra::CLI_v2 {
class Results;
}  // namespace Veltra::CLI_v2

namespace Veltra::Plexo {

// Builds and checks the settings and runs the tool; returns the exit status. An alarm is
// written to the alarms file (--alarms) with the owner "barcoding", logged at FATAL and ends
// the run with 1; any other exception passes to the caller.
int Runner(const CLI_v2::Results& results);

}  // namespace Veltra::Plexo
