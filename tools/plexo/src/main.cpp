#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <marnel/cli2/CLI.h>
#include <marnel/cli2/CommandLineParser.h>

#include "pass/Interrupts.h"
#include "run/Runner.h"
#include "run/SideFiles.h"
#include "settings/PlexoSettings.h"

namespace {

// Whether the command line asks for exceptions to reach the caller.
bool ExceptionPassthrough(const std::vector<std::string>& arguments,
                          const Veltra::CLI_v2::Interface& interface) {
    try {
        return Veltra::CLI_v2::CommandLineParser{interface.Data()}
            .Parse(arguments)
            .ExceptionPassthrough();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace Veltra;
    // A write past a file-size limit fails like any other write, so the run can say which file
    // and remove its temporaries, instead of being killed by the signal.
    std::signal(SIGXFSZ, SIG_IGN);
    // Before any thread starts, so that every thread leaves the signals to the watcher.
    Plexo::WatchInterrupts();
    const CLI_v2::Interface interface = Plexo::PlexoSettings::CreateCLI();
    const std::vector<std::string> arguments{argv, argv + argc};
    try {
        // Before the framework opens the log file or anything could write the alarms file.
        if (const std::string refusal = Plexo::SideFileRefusal(arguments, interface);
            !refusal.empty()) {
            std::cerr << interface.ApplicationName() << " ERROR: " << refusal << '\n';
            return 1;
        }
        return CLI_v2::Run(argc, argv, interface, Plexo::Runner);
    } catch (const std::exception& e) {
        // The logger or the process monitor could not be set up, or the run failed under
        // --allow-exceptions-passthrough.
        if (ExceptionPassthrough(arguments, interface)) {
            throw;
        }
        std::cerr << interface.ApplicationName() << " ERROR: " << e.what() << '\n';
        return 1;
    }
}
