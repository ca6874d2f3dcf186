// The plexo command line: one constant per tool option, each a JSON definition text, and the
// three positional arguments.
//
// PlexoSettings::CreateCLI sorts the options into their help groups; the settings read the
// parsed values back with these same constants as keys (results[ToolOptions::MinScore]).
// The constants are built before main runs and are shared read-only.
#pragma once

#include <marnel/cli2/Option.h>
#include <marnel/cli2/PositionalArgument.h>

namespace Veltra::Plexo::ToolOptions {

// Library Design
extern const CLI_v2::Option Same;
extern const CLI_v2::Option Different;
extern const CLI_v2::Option Neighbors;
extern const CLI_v2::Option BrintoPreset;

// Input Limitations
extern const CLI_v2::Option PerRead;
extern const CLI_v2::Option ScoreFullPass;
extern const CLI_v2::Option MaxScoredBarcodePairs;
extern const CLI_v2::Option MaxScoredBarcodes;
extern const CLI_v2::Option MaxScoredAdapters;
extern const CLI_v2::Option MinPasses;
extern const CLI_v2::Option MinLength;
extern const CLI_v2::Option MaxInputLength;
extern const CLI_v2::Option BadAdapterRatio;
extern const CLI_v2::Option SharedPrefix;
extern const CLI_v2::Option FailReadsOnly;

// Barcode Region
extern const CLI_v2::Option WindowSizeMulti;
extern const CLI_v2::Option WindowSize;
extern const CLI_v2::Option MinRefSpan;
extern const CLI_v2::Option MinScoringRegions;

// Score Filters
extern const CLI_v2::Option MinScore;
extern const CLI_v2::Option MinEndScore;
extern const CLI_v2::Option MinSignalIncrease;
extern const CLI_v2::Option MinScoreLead;

// Index Sorting
extern const CLI_v2::Option KeepTagIdxOrder;
extern const CLI_v2::Option KeepSplitIdxOrder;

// Aligner Configuration
extern const CLI_v2::Option Ccs;
extern const CLI_v2::Option MatchScore;
extern const CLI_v2::Option MismatchPenalty;
extern const CLI_v2::Option DeletionPenalty;
extern const CLI_v2::Option InsertionPenalty;
extern const CLI_v2::Option BranchPenalty;

// Output Splitting
extern const CLI_v2::Option Split;
extern const CLI_v2::Option SplitNamed;
extern const CLI_v2::Option FilesPerDirectory;
extern const CLI_v2::Option SplitSubdirs;
extern const CLI_v2::Option ReuseBiosampleUuids;
extern const CLI_v2::Option ReuseSourceUuid;
extern const CLI_v2::Option NoClip;

// Output Restrictions
extern const CLI_v2::Option OutputHandles;
extern const CLI_v2::Option DumpClips;
extern const CLI_v2::Option StoreUnbarcoded;
extern const CLI_v2::Option NoOutput;
extern const CLI_v2::Option NoReports;
extern const CLI_v2::Option OutputMissingPairs;

// Single Side
extern const CLI_v2::Option SingleSide;
extern const CLI_v2::Option ScoredAdapterRatio;
extern const CLI_v2::Option IgnoreMissingAdapters;

// Kelpra
extern const CLI_v2::Option Kelpra;

// Advanced
extern const CLI_v2::Option Peek;
extern const CLI_v2::Option Guess;
extern const CLI_v2::Option GuessMinCount;
extern const CLI_v2::Option PeekGuess;
extern const CLI_v2::Option IgnoreXmlBiosamples;
extern const CLI_v2::Option BiosampleCsv;
extern const CLI_v2::Option OverwriteBiosampleNames;

// Untitled default group; all hidden but OmitBarcodeInfix
extern const CLI_v2::Option GuessOnly;
extern const CLI_v2::Option OutputHandlesVerbose;
extern const CLI_v2::Option EnforceFirstBarcode;
extern const CLI_v2::Option ChunkSize;
extern const CLI_v2::Option SummaryFileName;
extern const CLI_v2::Option GuessFileTxt;
extern const CLI_v2::Option GuessFileJson;
extern const CLI_v2::Option ReportFileName;
extern const CLI_v2::Option CountsFileName;
extern const CLI_v2::Option PreviewJsonFileName;
extern const CLI_v2::Option UnbarcodedFileJson;
extern const CLI_v2::Option UnbarcodedFileBam;
extern const CLI_v2::Option UnbarcodedFileXml;
extern const CLI_v2::Option Bam;
extern const CLI_v2::Option StderrJsonLog;
extern const CLI_v2::Option DatasetName;
extern const CLI_v2::Option MinQv;
extern const CLI_v2::Option OmitBarcodeInfix;
extern const CLI_v2::Option Fastq;
extern const CLI_v2::Option InstrumentFilesLayout;
extern const CLI_v2::Option MovieName;
extern const CLI_v2::Option Quality;
extern const CLI_v2::Option SingleEnd;

// Positional arguments, in command-line order.
extern const CLI_v2::PosArg InputFile;
extern const CLI_v2::PosArg BarcodesFile;
extern const CLI_v2::PosArg OutputFile;

}  // namespace Veltra::Plexo::ToolOptions
