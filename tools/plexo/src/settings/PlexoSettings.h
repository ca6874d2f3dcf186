// PlexoSettings: the tool's settings record, one field per tool option plus a few run-state
// fields, and the tool's command-line interface.
//
// main hands PlexoSettings::CreateCLI() to CLI_v2::Run. The runner builds the record from the
// parsed results, completes and validates it with CheckSettings (presets, modes, refusals of
// inconsistent options) and then shares it as a constant with the whole run: what the run
// learns of its inputs and the names it settles for its outputs live in the run's plan, not
// here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Veltra::CLI_v2 {
class Interface;
class Results;
}  // namespace Veltra::CLI_v2

namespace Veltra::Plexo {

// The number of worker threads for a requested count, P being the processor count: the smaller
// of the request and P for a positive request, P + request (at least 1) otherwise.
int32_t ThreadCount(int32_t requested);

namespace internal {
int32_t ThreadCount(int32_t requested, int32_t processors);
}  // namespace internal

struct PlexoSettings {
    // The tool's interface: options in their help groups, positional arguments, logging
    // defaults, help footer and version printer.
    static CLI_v2::Interface CreateCLI();
    // Writes the version banner (tool and library versions) to standard output.
    static void PrintVersion(const CLI_v2::Interface& interface);

    // Stores every option's value. Throws a CommandLineArgsError AlarmException when an integer
    // value does not fit its field.
    explicit PlexoSettings(const CLI_v2::Results& results);

    // Refuses inconsistent options with a CommandLineArgsError AlarmException (the first broken
    // rule wins; every rule is tested before anything changes, so a refused record is left as
    // constructed). Once all rules pass, applies presets, modes and guess defaults and logs the
    // dump at DEBUG.
    void CheckSettings(const CLI_v2::Results& results);

    // The multi-line dump that CheckSettings logs.
    std::string Dump() const;

    std::string CommandLine;
    std::filesystem::path LogFile;
    std::vector<std::filesystem::path> InputFiles;
    double WindowSizeMult = 3.0;
    int32_t WindowSize = 0;
    bool KeepSymmetric = false;
    bool KeepDifferent = false;
    int32_t MinScore = 0;
    int32_t MinEndScore = 0;
    int32_t MinLength = 50;
    uint8_t MatchScore = 4;
    uint8_t MismatchPenalty = 13;
    uint8_t DeletionPenalty = 7;
    uint8_t InsertionPenalty = 7;
    uint8_t BranchPenalty = 4;
    bool NoBam = false;
    bool NoReports = false;
    // Run state: set while an inference (guess) pass runs; progress reporting stays silent.
    bool GuessPassRunning = false;
    bool SplitBam = false;
    bool SplitBamNamed = false;
    int32_t NumThreads = 1;
    int32_t MaxScoredReads = 0;
    int32_t Chunks = 10;
    bool PerRead = false;
    int32_t MinPasses = 0;
    int32_t Peek = 0;
    int32_t Guess = 0;
    int32_t GuessMinCount = 0;
    bool DumpClips = false;
    bool FullPass = false;
    int32_t MinSignalIncrease = 10;
    bool NoTagSort = false;
    bool NoSplitSort = false;
    bool CCS = false;
    int32_t MinScoreLead = 10;
    int32_t MaxInputLength = 0;
    bool SingleSide = false;
    bool EnforceFirstBarcode = false;
    bool DumpRemoved = false;
    int32_t MaxBarcodes = 0;
    bool GuessOnly = false;
    int32_t MaxAdapters = 0;
    bool SharedPrefix = false;
    bool KelpraMode = false;
    // Guess != 0 after CheckSettings; the workflow may change it later.
    bool GuessEnabled = false;
    // Run state: set once a guess has been made.
    bool GuessDone = false;
    int32_t OutputHandles = 500;
    bool OutputHandlesVerbose = false;
    float ScoredAdapterRatio = 0.25F;
    float MinRefSpan = 0.5F;
    int32_t MinScoringRegions = 1;
    float BadAdapterRatio = 0.0F;
    int32_t FilesPerDirectory = 0;
    bool ReuseBiosampleUuids = false;
    bool IgnoreXmlBiosamples = false;
    std::string AlarmsFile;
    bool Neighbors = false;
    std::filesystem::path SummaryFileName;
    std::filesystem::path GuessFileTxt;
    std::filesystem::path GuessFileJson;
    std::filesystem::path ReportFileName;
    std::filesystem::path CountsFileName;
    std::filesystem::path PreviewJsonFileName;
    int64_t PreviewSampledZmws = 0;
    int64_t PreviewCellZmws = 0;
    std::filesystem::path UnbarcodedFileJson;
    std::filesystem::path UnbarcodedFileBam;
    std::filesystem::path UnbarcodedFileXml;
    std::string BamName;
    // True unless --no-clip.
    bool Clip = true;
    std::filesystem::path BiosampleCsv;
    bool OutputMissingPairs = false;
    bool SplitSubdirs = false;
    bool ReuseSourceUuid = false;
    bool StderrJsonLog = false;
    std::string DatasetName;
    // Minimum predicted read accuracy from --min-qv (set by CheckSettings); -1.0: no filter.
    double MinAccuracy = -1.0;
    bool IgnoreMissingAdapters = false;
    bool OmitBarcodeInfix = false;
    bool Fastq = false;
    bool InstrumentFilesLayout = false;
    std::string MovieName;
    std::string Quality;
    bool SingleEnd = false;
    bool OverwriteBiosampleNames = false;
    bool FailReadsOnly = false;
};

}  // namespace Veltra::Plexo
