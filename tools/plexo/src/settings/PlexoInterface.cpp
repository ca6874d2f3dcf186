/*
 * Defines the tool's command-line interface and its version output. CreateCLI sets the name,
 * description and version, the log format, the version printer and the help footer. It then
 * registers the three positional arguments and the tool's options, most of them under named groups
 * that structure the help text. PrintVersion writes the tool's version and commit, followed by
 * those of the libraries it uses.
 */
#include <algorithm>
#include <iostream>
#include <string>

#include <htslib/hts.h>
#include <zlib.h>
#include <boost/version.hpp>

#include <dorvan/utility/DorvanVersion.h>
#include <marnel/cli2/Interface.h>
#include <marnel/utility/MarnelVersion.h>

#include "settings/PlexoSettings.h"
#include "settings/PlexoVersionInfo.h"
#include "settings/ToolOptions.h"

namespace Veltra::Plexo {
namespace {

constexpr const char* kDescription = "Plexo, Demultiplex Barcoded Veltra Data and Clip Barcodes ";

// Printed below the option list in the help. The option values quoted here are only text: nothing
// ties them to what --peek-guess or --brinto-preset actually set, so they must be kept in step by
// hand.
constexpr const char* kHelpFooter =
    "Using --peek-guess is equivalent to:\n"
    "  --peek 50000 --guess 45 --guess-min-count 10.\n"
    "If used in combination with --kelpra:\n"
    "  --peek 50000 --guess 75 --guess-min-count 100.\n"
    "If used in combination with --ccs:\n"
    "  --peek 50000 --guess 75 --guess-min-count 10.\n"
    "\n"
    "Recommended parameter combinations of --brinto-preset:\n"
    "  SYMMETRIC          : --ccs --min-score 0 --min-end-score 80 --min-ref-span 0.75 --same "
    "--single-end\n"
    "  SYMMETRIC-ADAPTERS : --ccs --min-score 0 --min-end-score 80 --min-ref-span 0.75 --same "
    "--ignore-missing-adapters --single-end\n"
    "  ASYMMETRIC         : --ccs --min-score 80 --min-end-score 50 --min-ref-span 0.75 "
    "--different --min-scoring-regions 2\n";

}  // namespace

CLI_v2::Interface PlexoSettings::CreateCLI() {
    namespace TO = ToolOptions;

    const PlexoVersionInfo version;
    CLI_v2::Interface interface { version.Name, kDescription, version.Version };

    // The run's log format: warnings and above by default, with each line prefixed by "| ", fields
    // separated by " | ", and a timestamp and the level on each line.
    Logging::LoggerConfig logConfig{Logging::LogLevel::WARN};
    logConfig.prefix = "| ";
    logConfig.delimiter = " | ";
    logConfig.fields = Logging::LogField::TIMESTAMP | Logging::LogField::LOG_LEVEL;
    logConfig.width = 0;
    logConfig.alignLevel = false;
    logConfig.append = false;
    interface.LogConfig(logConfig);

    // The lambda only forwards to the static PrintVersion, which reads the application name and
    // version back from the interface it is given.
    interface.RegisterVersionPrinter(
        [](const CLI_v2::Interface& self) { PlexoSettings::PrintVersion(self); });
    interface.DefaultProcessLogLevel(System::ProcessLogLevel::FULL);
    interface.HelpFooter(kHelpFooter);
    // The input, the barcodes file and the output, registered in this order.
    interface.AddPositionalArguments({TO::InputFile, TO::BarcodesFile, TO::OutputFile});

    interface.AddOptionGroup("Library Design",
                             {TO::Same, TO::Different, TO::Neighbors, TO::BrintoPreset});
    interface.AddOptionGroup(
        "Input Limitations",
        {TO::PerRead, TO::ScoreFullPass, TO::MaxScoredBarcodePairs, TO::MaxScoredBarcodes,
         TO::MaxScoredAdapters, TO::MinPasses, TO::MinLength, TO::MaxInputLength,
         TO::BadAdapterRatio, TO::SharedPrefix, TO::FailReadsOnly});
    interface.AddOptionGroup("Barcode Region", {TO::WindowSizeMulti, TO::WindowSize, TO::MinRefSpan,
                                                TO::MinScoringRegions});
    interface.AddOptionGroup(
        "Score Filters", {TO::MinScore, TO::MinEndScore, TO::MinSignalIncrease, TO::MinScoreLead});
    interface.AddOptionGroup("Index Sorting", {TO::KeepTagIdxOrder, TO::KeepSplitIdxOrder});
    interface.AddOptionGroup("Aligner Configuration",
                             {TO::Ccs, TO::MatchScore, TO::MismatchPenalty, TO::DeletionPenalty,
                              TO::InsertionPenalty, TO::BranchPenalty});
    interface.AddOptionGroup("Output Splitting",
                             {TO::Split, TO::SplitNamed, TO::FilesPerDirectory, TO::SplitSubdirs,
                              TO::ReuseBiosampleUuids, TO::ReuseSourceUuid, TO::NoClip});
    interface.AddOptionGroup("Output Restrictions",
                             {TO::OutputHandles, TO::DumpClips, TO::StoreUnbarcoded, TO::NoOutput,
                              TO::NoReports, TO::OutputMissingPairs});
    interface.AddOptionGroup("Single Side",
                             {TO::SingleSide, TO::ScoredAdapterRatio, TO::IgnoreMissingAdapters});
    interface.AddOptionGroup("Kelpra", {TO::Kelpra});
    interface.AddOptionGroup(
        "Advanced", {TO::Peek, TO::Guess, TO::GuessMinCount, TO::PeekGuess, TO::IgnoreXmlBiosamples,
                     TO::BiosampleCsv, TO::OverwriteBiosampleNames});
    // These options are registered without a named group of their own.
    interface.AddOptions({TO::GuessOnly,
                          TO::OutputHandlesVerbose,
                          TO::EnforceFirstBarcode,
                          TO::ChunkSize,
                          TO::SummaryFileName,
                          TO::GuessFileTxt,
                          TO::GuessFileJson,
                          TO::ReportFileName,
                          TO::CountsFileName,
                          TO::PreviewJsonFileName,
                          TO::UnbarcodedFileJson,
                          TO::UnbarcodedFileBam,
                          TO::UnbarcodedFileXml,
                          TO::Bam,
                          TO::StderrJsonLog,
                          TO::DatasetName,
                          TO::MinQv,
                          TO::OmitBarcodeInfix,
                          TO::Fastq,
                          TO::InstrumentFilesLayout,
                          TO::MovieName,
                          TO::Quality,
                          TO::SingleEnd});
    return interface;
}

void PlexoSettings::PrintVersion(const CLI_v2::Interface& interface) {
    const PlexoVersionInfo version;
    // BOOST_LIB_VERSION separates its parts with underscores; they become dots so that every
    // listed version reads alike.
    std::string boostVersion = BOOST_LIB_VERSION;
    std::replace(boostVersion.begin(), boostVersion.end(), '_', '.');

    // htslib's version is asked of the library at run time through hts_version(), while zlib's is
    // the ZLIB_VERSION macro from the header compiled against.
    std::cout << interface.ApplicationName() << ' ' << interface.ApplicationVersion() << "\n"
              << "\n"
              << "Using:\n"
              << "  plexo     : " << version.Version << " (commit " << version.VersionTag << ")\n"
              << "  dorvan    : " << DorvanVersion() << " (commit " << DorvanVersionTag() << ")\n"
              << "  marnel    : " << MarnelVersion() << " (commit " << MarnelVersionTag() << ")\n"
              << "  boost     : " << boostVersion << "\n"
              << "  htslib    : " << hts_version() << "\n"
              << "  zlib      : " << ZLIB_VERSION << "\n";
}

}  // namespace Veltra::Plexo
