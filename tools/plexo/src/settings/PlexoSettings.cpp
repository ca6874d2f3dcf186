/*
 * Turns the parsed command line into the settings fields, resolves the worker thread count and
 * renders the settings for logging. The constructor reads each option once. Integer options go
 * through ReadInt32 or ReadUInt8, so an out-of-range value stops parsing with an error naming the
 * option. The window multiplier is rejected when negative, flags convert to bool on assignment,
 * and file names are converted explicitly to strings. Dump writes a selection of the fields, one
 * per line, behind right-aligned labels.
 */
#include "settings/PlexoSettings.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include <marnel/cli2/BuiltinOptions.h>
#include <marnel/cli2/Results.h>
#include <marnel/parallel/ThreadCount.h>

#include "settings/OptionReaders.h"
#include "settings/ToolOptions.h"

namespace Veltra::Plexo {

// A positive request is capped at the processor count; for example, 64 on 16 processors gives 16.
// Zero or a negative request means the processor count minus that many, but at least 1: on 16
// processors, 0 gives 16, -4 gives 12 and -20 gives 1.
int32_t internal::ThreadCount(const int32_t requested, const int32_t processors) {
    if (requested > 0) {
        return std::min(requested, processors);
    }
    // In 64 bits: the most negative request must not overflow.
    return static_cast<int32_t>(std::max<int64_t>(int64_t{processors} + requested, 1));
}

int32_t ThreadCount(const int32_t requested) {
    // The processor count the framework resolves --num-threads 0 to, so that both agree.
    return internal::ThreadCount(requested, Utility::ResolveThreadCount(0));
}

PlexoSettings::PlexoSettings(const CLI_v2::Results& results) {
    namespace TO = ToolOptions;
    using internal::ReadInt32;
    using internal::ReadUInt8;

    CommandLine = results.InputCommandLine();
    LogFile = results.LogFile();
    InputFiles = results.PositionalArguments();

    // The multiplier goes through no range reader; its only check is the sign test below.
    WindowSizeMult = results[TO::WindowSizeMulti];
    // A negative multiplier gives empty windows: every read end would go unscored silently.
    if (WindowSizeMult < 0) {
        // Parsing stops here, before any later option is read.
        throw internal::CommandLineArgsError("Option " + internal::OptionFlag(TO::WindowSizeMulti) +
                                             " must not be negative!");
    }
    WindowSize = ReadInt32(results, TO::WindowSize);
    KeepSymmetric = results[TO::Same];
    KeepDifferent = results[TO::Different];
    MinScore = ReadInt32(results, TO::MinScore);
    MinEndScore = ReadInt32(results, TO::MinEndScore);
    MinLength = ReadInt32(results, TO::MinLength);
    // From here, the aligner's match score and its four penalties must each fit in 0 to 255, or
    // reading fails.
    MatchScore = ReadUInt8(results, TO::MatchScore);
    MismatchPenalty = ReadUInt8(results, TO::MismatchPenalty);
    DeletionPenalty = ReadUInt8(results, TO::DeletionPenalty);
    InsertionPenalty = ReadUInt8(results, TO::InsertionPenalty);
    BranchPenalty = ReadUInt8(results, TO::BranchPenalty);
    NoBam = results[TO::NoOutput];
    NoReports = results[TO::NoReports];
    SplitBam = results[TO::Split];
    SplitBamNamed = results[TO::SplitNamed];
    // The framework's reader narrows the request to 32 bits itself, without naming the option.
    ReadInt32(results, CLI_v2::Builtin::NumThreads);
    // The request is resolved against the processor count only after the range check above has
    // accepted it.
    NumThreads = ThreadCount(results.NumThreads());
    MaxScoredReads = ReadInt32(results, TO::MaxScoredBarcodePairs);
    Chunks = ReadInt32(results, TO::ChunkSize);
    PerRead = results[TO::PerRead];
    MinPasses = ReadInt32(results, TO::MinPasses);
    Peek = ReadInt32(results, TO::Peek);
    Guess = ReadInt32(results, TO::Guess);
    GuessMinCount = ReadInt32(results, TO::GuessMinCount);
    DumpClips = results[TO::DumpClips];
    FullPass = results[TO::ScoreFullPass];
    MinSignalIncrease = ReadInt32(results, TO::MinSignalIncrease);
    NoTagSort = results[TO::KeepTagIdxOrder];
    NoSplitSort = results[TO::KeepSplitIdxOrder];
    CCS = results[TO::Ccs];
    MinScoreLead = ReadInt32(results, TO::MinScoreLead);
    MaxInputLength = ReadInt32(results, TO::MaxInputLength);
    SingleSide = results[TO::SingleSide];
    EnforceFirstBarcode = results[TO::EnforceFirstBarcode];
    DumpRemoved = results[TO::StoreUnbarcoded];
    MaxBarcodes = ReadInt32(results, TO::MaxScoredBarcodes);
    GuessOnly = results[TO::GuessOnly];
    MaxAdapters = ReadInt32(results, TO::MaxScoredAdapters);
    SharedPrefix = results[TO::SharedPrefix];
    KelpraMode = results[TO::Kelpra];
    OutputHandles = ReadInt32(results, TO::OutputHandles);
    OutputHandlesVerbose = results[TO::OutputHandlesVerbose];
    ScoredAdapterRatio = results[TO::ScoredAdapterRatio];
    MinRefSpan = results[TO::MinRefSpan];
    MinScoringRegions = ReadInt32(results, TO::MinScoringRegions);
    BadAdapterRatio = results[TO::BadAdapterRatio];
    FilesPerDirectory = ReadInt32(results, TO::FilesPerDirectory);
    ReuseBiosampleUuids = results[TO::ReuseBiosampleUuids];
    IgnoreXmlBiosamples = results[TO::IgnoreXmlBiosamples];
    AlarmsFile = results.AlarmsFile().string();
    Neighbors = results[TO::Neighbors];
    // String options need an explicit conversion from the results, unlike the flags, which convert
    // on assignment.
    SummaryFileName = static_cast<std::string>(results[TO::SummaryFileName]);
    GuessFileTxt = static_cast<std::string>(results[TO::GuessFileTxt]);
    GuessFileJson = static_cast<std::string>(results[TO::GuessFileJson]);
    ReportFileName = static_cast<std::string>(results[TO::ReportFileName]);
    CountsFileName = static_cast<std::string>(results[TO::CountsFileName]);
    PreviewJsonFileName = static_cast<std::string>(results[TO::PreviewJsonFileName]);
    UnbarcodedFileJson = static_cast<std::string>(results[TO::UnbarcodedFileJson]);
    UnbarcodedFileBam = static_cast<std::string>(results[TO::UnbarcodedFileBam]);
    UnbarcodedFileXml = static_cast<std::string>(results[TO::UnbarcodedFileXml]);
    BamName = static_cast<std::string>(results[TO::Bam]);
    // Clipping is on unless the NoClip option is given, so the stored field is that flag's
    // inverse.
    Clip = !static_cast<bool>(results[TO::NoClip]);
    BiosampleCsv = static_cast<std::string>(results[TO::BiosampleCsv]);
    OutputMissingPairs = results[TO::OutputMissingPairs];
    SplitSubdirs = results[TO::SplitSubdirs];
    ReuseSourceUuid = results[TO::ReuseSourceUuid];
    StderrJsonLog = results[TO::StderrJsonLog];
    DatasetName = static_cast<std::string>(results[TO::DatasetName]);
    IgnoreMissingAdapters = results[TO::IgnoreMissingAdapters];
    OmitBarcodeInfix = results[TO::OmitBarcodeInfix];
    Fastq = results[TO::Fastq];
    InstrumentFilesLayout = results[TO::InstrumentFilesLayout];
    MovieName = static_cast<std::string>(results[TO::MovieName]);
    Quality = static_cast<std::string>(results[TO::Quality]);
    SingleEnd = results[TO::SingleEnd];
    OverwriteBiosampleNames = results[TO::OverwriteBiosampleNames];
    FailReadsOnly = results[TO::FailReadsOnly];
}

std::string PlexoSettings::Dump() const {
    std::ostringstream out;
    // Booleans print as true and false rather than 1 and 0.
    out << std::boolalpha;
    // Labels are right-aligned in 30 columns so the colons line up; a label longer than that
    // pushes its value further right.
    const auto label = [&out](const char* text) -> std::ostream& {
        return out << std::setw(30) << text;
    };

    out << "PlexaSettings:\n";
    label("InputFiles : ");
    // Each input path is quoted and preceded by a space, so a path containing spaces stays
    // readable.
    for (const auto& file : InputFiles) {
        out << ' ' << std::quoted(file.string());
    }
    out << '\n';
    label("WindowSizeMult : ") << WindowSizeMult << '\n';
    label("WindowSize : ") << WindowSize << '\n';
    label("MinScore : ") << MinScore << '\n';
    label("MinEndScore : ") << MinEndScore << '\n';
    label("MinLength : ") << MinLength << '\n';
    // Cast to int so that the uint8_t scores print as numbers rather than as characters.
    label("MatchScore : ") << static_cast<int>(MatchScore) << '\n';
    label("MismatchPenalty : ") << static_cast<int>(MismatchPenalty) << '\n';
    label("DeletionPenalty : ") << static_cast<int>(DeletionPenalty) << '\n';
    label("InsertionPenalty : ") << static_cast<int>(InsertionPenalty) << '\n';
    label("BranchPenalty : ") << static_cast<int>(BranchPenalty) << '\n';
    label("NumThreads : ") << NumThreads << '\n';
    label("MaxScoredReads : ") << MaxScoredReads << '\n';
    label("Chunks : ") << Chunks << '\n';
    label("MinPasses : ") << MinPasses << '\n';
    label("GuessMinCount : ") << GuessMinCount << '\n';
    label("MinSignalIncrease : ") << MinSignalIncrease << '\n';
    label("MinScoreLead : ") << MinScoreLead << '\n';
    label("MaxInputLength : ") << MaxInputLength << '\n';
    label("MaxBarcodes : ") << MaxBarcodes << '\n';
    label("MaxAdapters : ") << MaxAdapters << '\n';
    label("PreviewSampledZmws : ") << PreviewSampledZmws << '\n';
    label("PreviewCellZmws : ") << PreviewCellZmws << '\n';
    label("Peek : ") << Peek << '\n';
    label("Guess : ") << Guess << '\n';
    label("KeepSymmetric : ") << KeepSymmetric << '\n';
    label("NoBam : ") << NoBam << '\n';
    label("NoReports : ") << NoReports << '\n';
    label("SplitBam : ") << SplitBam << '\n';
    label("SplitBamNamed : ") << SplitBamNamed << '\n';
    label("PerRead : ") << PerRead << '\n';
    label("DumpClips : ") << DumpClips << '\n';
    label("FullPass : ") << FullPass << '\n';
    label("NoTagSort : ") << NoTagSort << '\n';
    label("NoSplitSort : ") << NoSplitSort << '\n';
    label("CCS : ") << CCS << '\n';
    label("SingleSide : ") << SingleSide << '\n';
    label("EnforceFirstBarcode : ") << EnforceFirstBarcode << '\n';
    label("DumpRemoved : ") << DumpRemoved << '\n';
    label("GuessOnly : ") << GuessOnly << '\n';
    label("SharedPrefix : ") << SharedPrefix << '\n';
    label("KelpraMode : ") << KelpraMode << '\n';
    label("SingleEnd : ") << SingleEnd << '\n';
    return out.str();
}

}  // namespace Veltra::Plexo
