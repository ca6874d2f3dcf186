#include "run/Runner.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <marnel/alarms/Alarm.h>
#include <marnel/alarms/AlarmException.h>
#include <marnel/cli2/Results.h>
#include <marnel/logging/Logging.h>
#include <marnel/utility/StringUtils.h>
#include <marnel/utility/Timing.h>

#include "alarms/Alarms.h"
#include "input/PositionalArgs.h"
#include "pass/Interrupts.h"
#include "run/PlexoWorkflow.h"
#include "run/RunPlan.h"
#include "settings/OptionReaders.h"
#include "settings/PlexoSettings.h"
#include "status/StatusLines.h"

namespace Veltra::Plexo {
namespace {

// The done line's figures, from the run's start on the monotonic clock.
void WriteDoneStatusSince(std::chrono::steady_clock::time_point start) {
    const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count() /
                      1'000'000'000;
    WriteDoneStatus(static_cast<int32_t>(wall),
                    static_cast<int32_t>(std::lround(Utility::CpuTime())));
}

// Features whose parts are not in this build: a run that asks for one stops before reading or
// writing anything, naming them, instead of producing something other than what was asked.
void RefuseUnavailableFeatures(const PlexoSettings& settings) {
    std::vector<std::string> asked;
    if (settings.KelpraMode) {
        asked.emplace_back("--kelpra");
    }
    if (settings.Guess != 0) {
        asked.emplace_back("--guess");
    }
    if (!settings.BiosampleCsv.empty()) {
        asked.emplace_back("--biosample-csv");
    }
    if (asked.empty()) {
        return;
    }
    std::string names;
    for (const std::string& name : asked) {
        names += (names.empty() ? "" : ", ") + name;
    }
    throw internal::CommandLineArgsError("Not supported by this version of plexo: " + names);
}

}  // namespace

int SubRunner(const CLI_v2::Results& results, const PlexoSettings& settings) {
    if (settings.StderrJsonLog) {
        WriteStartStatus(settings.NumThreads);
    }
    ::setenv("VX_BAMREADER_THREADS", std::to_string(settings.NumThreads).c_str(), 1);
    RefuseUnavailableFeatures(settings);

    PositionalArgs args;
    if (!ParsePositionalArgs(results.PositionalArguments(), settings, args)) {
        if (settings.FailReadsOnly) {
            MARNEL_LOG_WARN << "No fail BAM files available, stopping with exit code 0";
            return 0;
        }
        throw NoBamFilesAvailable(args.inputPath, {"SubRunner"});
    }
    ThrowIfInterrupted();
    const RunPlan plan = MakeRunPlan(settings, std::move(args));

    // Without biosamples and inference, the run keeps every pair the options allow.
    const std::vector<BarcodeIndexPair> barcodePairs;
    const BioSampleMap biosamples;
    const std::vector<bool>& barcodeMask = plan.args.barcodeMask;

    MARNEL_LOG_DEBUG << "Running demux";
    MARNEL_LOG_DEBUG << "Guess mask asym: ";
    std::string mask;
    for (std::size_t i = 0; i < barcodeMask.size(); ++i) {
        if (barcodeMask[i]) {
            mask += std::to_string(i) + ' ';
        }
    }
    MARNEL_LOG_DEBUG << "Guess mask sym: " << mask;
    MARNEL_LOG_DEBUG << "Running demux";
    Process(settings, plan, barcodeMask, barcodePairs, biosamples);
    return 0;
}

int Runner(const CLI_v2::Results& results) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<PlexoSettings> settings;
    try {
        settings = std::make_unique<PlexoSettings>(results);
        settings->CheckSettings(results);
        SubRunner(results, std::as_const(*settings));
    } catch (const Utility::AlarmException& e) {
        if (settings && settings->StderrJsonLog) {
            WriteExceptionStatus(e.Message());
            WriteDoneStatusSince(start);
        }
        results.StopProcessLogger();
        // The alarm is logged before the alarms file is written, so a file that cannot be
        // written adds its own error line instead of hiding the alarm.
        MARNEL_LOG_FATAL << e.Message();
        if (const auto alarmsFile = results.AlarmsFile(); !alarmsFile.empty()) {
            try {
                Utility::WriteAlarmsFile(alarmsFile.string(), {Utility::Alarm::FromException(e)},
                                         "barcoding");
            } catch (const std::runtime_error& writeError) {
                MARNEL_LOG_ERROR << writeError.what();
            }
        }
        return 1;
    } catch (const Interrupted& e) {
        // The outputs are abandoned by now; earlier files of the same names are as they were.
        if (settings && settings->StderrJsonLog) {
            WriteExceptionStatus(e.what());
            WriteDoneStatusSince(start);
        }
        results.StopProcessLogger();
        MARNEL_LOG_FATAL << e.what();
        return e.ExitCode();
    }
    if (settings->StderrJsonLog) {
        WriteDoneStatusSince(start);
    }
    results.StopProcessLogger();
    return 0;
}

}  // namespace Veltra::Plexo
