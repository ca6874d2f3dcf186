#include "run/Runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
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
#include "input/BioSampleInfo.h"
#include "input/Biosamples.h"
#include "input/PositionalArgs.h"
#include "output/OutputGuard.h"
#include "pass/Interrupts.h"
#include "run/PlexoWorkflow.h"
#include "run/RunPlan.h"
#include "score/BarcodeInference.h"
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

// Kelpra pairs when the inference found nothing: every 5' barcode with every 3' one. The inner
// index starts at 1 for every barcode, so a pair of two indices above 0 is listed twice.
std::vector<BarcodeIndexPair> KelpraPairs(const std::vector<Barcode>& barcodes) {
    const auto endsIn = [](const std::string& name, std::initializer_list<const char*> ends) {
        return name.size() >= 2 && std::any_of(ends.begin(), ends.end(), [&name](const char* end) {
                   return name.compare(name.size() - 2, 2, end) == 0;
               });
    };
    const auto fivePrime = [&](const Barcode& b) { return endsIn(b.Name, {"5p", "5P", "P5"}); };
    const auto threePrime = [&](const Barcode& b) { return endsIn(b.Name, {"3p", "3P", "P3"}); };
    std::vector<BarcodeIndexPair> pairs;
    const auto count = static_cast<int32_t>(barcodes.size());
    for (int32_t a = 0; a < count; ++a) {
        for (int32_t j = 1; j < count; ++j) {
            const Barcode& first = barcodes[static_cast<std::size_t>(a)];
            const Barcode& second = barcodes[static_cast<std::size_t>(j)];
            if (fivePrime(first) && threePrime(second)) {
                pairs.emplace_back(a, j);
            } else if (threePrime(first) && fivePrime(second)) {
                pairs.emplace_back(j, a);
            }
        }
    }
    return pairs;
}

}  // namespace

int SubRunner(const CLI_v2::Results& results, const PlexoSettings& settings, RunAlarms& runAlarms) {
    if (settings.StderrJsonLog) {
        WriteStartStatus(settings.NumThreads);
    }
    ::setenv("VX_BAMREADER_THREADS", std::to_string(settings.NumThreads).c_str(), 1);

    PositionalArgs args;
    if (!ParsePositionalArgs(results.PositionalArguments(), settings, args)) {
        if (settings.FailReadsOnly) {
            MARNEL_LOG_WARN << "No fail BAM files available, stopping with exit code 0";
            return 0;
        }
        throw NoBamFilesAvailable(args.inputPath, {"SubRunner"});
    }
    if (const auto alarmsFile = results.AlarmsFile(); !alarmsFile.empty()) {
        // The alarms file is written when the run fails: never over a file the run reads.
        OutputGuard inputs;
        for (const ReadFile& file : FilesRead(args)) {
            if (file.barcodes) {
                inputs.ProtectBarcodeFile(file.path);
            } else {
                inputs.ProtectInput(file.path);
            }
        }
        if (!settings.BiosampleCsv.empty()) {
            inputs.ProtectInput(settings.BiosampleCsv);
        }
        try {
            inputs.Claim(alarmsFile);
        } catch (...) {
            runAlarms.writable = false;
            throw;
        }
    }
    ThrowIfInterrupted();
    const RunPlan plan = MakeRunPlan(settings, std::move(args));

    // The biosamples narrow the barcodes in use and list the pairs the run keeps.
    std::vector<bool> barcodeMask = plan.args.barcodeMask;
    std::vector<BarcodeIndexPair> barcodePairs;
    BioSampleMap biosamples;
    bool inference = settings.Guess > 0;
    PlexoSettings runSettings = settings;
    BiosampleAssignment assigned =
        ParseBiosamples(plan.args.inputDataSet.dataset.get(), plan.args.barcodes, settings);
    if (assigned.source != BiosampleSource::None) {
        barcodePairs = std::move(assigned.pairs);
        biosamples = std::move(assigned.biosamples);
        runSettings = CombineGuessMask(
            settings, barcodeMask, assigned.namedBarcodes, inference,
            [&](const PlexoSettings& passSettings, const std::vector<bool>& passMask) {
                // Reports only: no pairs, a copy of the biosamples, nothing kept.
                const BioSampleMap passBiosamples = biosamples;
                Process(passSettings, plan, passMask, {}, passBiosamples);
            });
    }

    if (inference) {
        // The inference pass writes no reads; when it finds nothing under the stricter minimum of
        // passes it was given, it runs once more with the user's.
        const int32_t userMinPasses = runSettings.MinPasses;
        PlexoSettings passSettings = GuessPassSettings(runSettings);
        const auto runInference = [&] {
            MARNEL_LOG_DEBUG << "Running guess with minimum passes " << passSettings.MinPasses;
            const BioSampleMap passBiosamples = biosamples;
            std::optional<GuessPick> pick =
                Process(passSettings, plan, barcodeMask, barcodePairs, passBiosamples);
            if (!pick) {
                throw internal::InternalError("The inference pass made no pick", "SubRunner");
            }
            return *std::move(pick);
        };
        GuessPick pick = runInference();
        const auto picked = [](const GuessPick& guess) {
            return std::count(guess.barcodeMask.begin(), guess.barcodeMask.end(), true);
        };
        if (picked(pick) == 0 && userMinPasses < 1) {
            passSettings.MinPasses = userMinPasses;
            pick = runInference();
        }
        ApplyGuessPick(pick, barcodeMask, barcodePairs);
        runSettings.GuessDone = true;
        if (picked(pick) == 0) {
            const std::string message =
                "ERROR: Could not find matching barcodes! Check that the set of barcodes contains "
                "the used sequences and the correct mode has been selected: same or different.";
            if (!settings.KelpraMode) {
                throw internal::Alarm(Utility::AlarmType::BarcodeError, message, {"SubRunner"});
            }
            MARNEL_LOG_WARN << message;
            if (const auto alarmsFile = results.AlarmsFile(); !alarmsFile.empty()) {
                runAlarms.alarms.push_back(Utility::Alarm::Make("BarcodeError", message));
                Utility::WriteAlarmsFile(alarmsFile.string(), runAlarms.alarms, "barcoding");
            }
        }
        if (settings.GuessOnly) {
            return 0;
        }
        runSettings.Peek = 0;
        runSettings.Guess = 0;
        if (biosamples.empty() && settings.KelpraMode) {
            MARNEL_LOG_INFO << "No BioSamples defined, generating automatically";
            biosamples = MakeBioSampleInfo(picked(pick) > 0 ? barcodePairs
                                                            : KelpraPairs(plan.args.barcodes));
        }
    }

    MARNEL_LOG_DEBUG << "Running demux";
    std::string pairs;
    for (const BarcodeIndexPair& pair : barcodePairs) {
        pairs += std::to_string(pair.first) + "--" + std::to_string(pair.second) + ' ';
    }
    MARNEL_LOG_DEBUG << "Guess mask asym: " << pairs;
    std::string mask;
    for (std::size_t i = 0; i < barcodeMask.size(); ++i) {
        if (barcodeMask[i]) {
            mask += std::to_string(i) + ' ';
        }
    }
    MARNEL_LOG_DEBUG << "Guess mask sym: " << mask;
    MARNEL_LOG_DEBUG << "Running demux";
    Process(runSettings, plan, barcodeMask, barcodePairs, biosamples);
    return 0;
}

int Runner(const CLI_v2::Results& results) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<PlexoSettings> settings;
    // Every alarm of the run, in the order raised: the alarms file always holds them all.
    RunAlarms alarms;
    try {
        settings = std::make_unique<PlexoSettings>(results);
        settings->CheckSettings(results);
        SubRunner(results, std::as_const(*settings), alarms);
    } catch (const Utility::AlarmException& e) {
        if (settings && settings->StderrJsonLog) {
            WriteExceptionStatus(e.Message());
            WriteDoneStatusSince(start);
        }
        results.StopProcessLogger();
        // The alarm is logged before the alarms file is written, so a file that cannot be
        // written adds its own error line instead of hiding the alarm.
        MARNEL_LOG_FATAL << e.Message();
        if (const auto alarmsFile = results.AlarmsFile(); !alarmsFile.empty() && alarms.writable) {
            try {
                alarms.alarms.push_back(Utility::Alarm::FromException(e));
                Utility::WriteAlarmsFile(alarmsFile.string(), alarms.alarms, "barcoding");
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
    } catch (const std::exception& e) {
        // Any other failure is reported by the command-line framework; the status lines still
        // tell a workflow manager how the run ended.
        if (settings && settings->StderrJsonLog) {
            WriteExceptionStatus(e.what());
            WriteDoneStatusSince(start);
        }
        throw;
    }
    if (settings->StderrJsonLog) {
        WriteDoneStatusSince(start);
    }
    results.StopProcessLogger();
    return 0;
}

}  // namespace Veltra::Plexo
