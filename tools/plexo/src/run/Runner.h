// The tool's runner: what CLI_v2::Run calls with the parsed command line once logging and the
// process monitor are set up.
#pragma once

#include <vector>

#include <marnel/alarms/Alarm.h>

namespace Veltra::CLI_v2 {
class Results;
}  // namespace Veltra::CLI_v2

namespace Veltra::Plexo {

struct PlexoSettings;

// Builds and checks the settings and runs the tool; returns the exit status, 0 or 1. With
// --stderr-json-log the run ends with a "done" status line, after an "exception" line when an
// alarm ended it. An alarm is logged at FATAL, written to the alarms file (--alarms) with the
// owner "barcoding" and ends the run with 1. A signal (pass/Interrupts.h) ends it with a FATAL
// line naming the signal and 128 + its number; any other exception passes to the caller.
int Runner(const CLI_v2::Results& results);

// The alarms of a run, for the alarms file (--alarms): every alarm in the order raised, and
// whether the file may be written (not when it names a file the run reads).
struct RunAlarms {
    std::vector<Utility::Alarm> alarms;
    bool writable = true;
};

// The run itself, step by step: start status line, reader threads, arguments, inputs and the
// demultiplexing passes. Returns 0; failures leave it as exceptions. An alarm it records without
// stopping (Kelpra mode finding no barcode) is added to the run's list and the alarms file
// rewritten with the whole list. An alarms file that names a file the run reads is refused
// (CommandLineArgsError) and marked not writable.
int SubRunner(const CLI_v2::Results& results, const PlexoSettings& settings, RunAlarms& alarms);

}  // namespace Veltra::Plexo
