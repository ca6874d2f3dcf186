#include <cmath>
#include <filesystem>
#include <string>

#include <marnel/cli2/Results.h>
#include <marnel/logging/Logging.h>

#include "settings/OptionReaders.h"
#include "settings/PlexoSettings.h"
#include "settings/ToolOptions.h"

namespace Veltra::Plexo {
namespace {

std::string AsciiUpper(std::string text) {
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

bool Given(const CLI_v2::Results& results, const CLI_v2::Option& option) {
    return results[option].IsUserProvided();
}

}  // namespace

void PlexoSettings::CheckSettings(const CLI_v2::Results& results) {
    namespace TO = ToolOptions;
    using internal::CommandLineArgsError;
    using internal::ReadInt32;
    using internal::ReadUInt8;

    if (results.PositionalArgumentValues().empty()) {
        throw CommandLineArgsError("Please provide BAM and Barcode input, see --help");
    }

    SplitBam = SplitBam || SplitBamNamed;
    if (SplitBam && NoBam) {
        throw CommandLineArgsError("Options --split-bam and --no-bam are mutually exclusive!");
    }
    if (!SplitBam && ReuseBiosampleUuids) {
        throw CommandLineArgsError(
            "Option --use-uuids must be combined with --split-bam or --split-bam-named!");
    }
    if (!SplitBam && NoBam && DumpRemoved) {
        throw CommandLineArgsError("Options --no-bam and --dump-removed are mutually exclusive!");
    }

    if (MaxAdapters != 0) {
        if (MaxBarcodes != 0) {
            throw CommandLineArgsError(
                "Options --max-scored-adapters and --max-scored-barcodes are mutually exclusive!");
        }
        if (MaxScoredReads != 0) {
            throw CommandLineArgsError(
                "Options --max-scored-adapters and --max-scored-barcode-pairs are mutually "
                "exclusive!");
        }
    }

    if (ScoredAdapterRatio > 1.0F || ScoredAdapterRatio <= 0.0F) {
        throw CommandLineArgsError(
            "Option --scored-adapter-ratio must be a floating point number in (0,1]!");
    }
    if (MinRefSpan > 1.0F || MinRefSpan < 0.0F) {
        throw CommandLineArgsError(
            "Option --min-ref-span must be a floating point number in [0,1]!");
    }
    if (SingleSide && Given(results, TO::MinEndScore)) {
        throw CommandLineArgsError(
            "Options --single-side and --min-end-score are mutually exclusive!");
    }
    if (BadAdapterRatio > 1.0F || BadAdapterRatio < 0.0F) {
        throw CommandLineArgsError(
            "Option --bad-adapter-ratio must be a floating point number in [0,1]!");
    }
    if (FilesPerDirectory < 0) {
        throw CommandLineArgsError("Option --files-per-directory must be positive!");
    }
    if (SplitSubdirs) {
        if (FilesPerDirectory != 0) {
            throw CommandLineArgsError(
                "Option --files-per-directory and --split-subdirs are mutually exclusive!");
        }
        if (!SplitBam) {
            throw CommandLineArgsError(
                "Option --split-subdirs must be combined with --split or --split-named!");
        }
    }
    if (ReuseBiosampleUuids && IgnoreXmlBiosamples) {
        throw CommandLineArgsError(
            "Options --reuse-uuids and --ignore-xml-biosamples are mutually exclusive!");
    }

    // Presets: each has a short name and one with the "BRINTO-" prefix.
    const std::string presetText = AsciiUpper(results[TO::BrintoPreset]);
    const std::string preset =
        presetText.starts_with("BRINTO-") ? presetText.substr(7) : presetText;
    const bool symmetric = preset == "SYMMETRIC";
    const bool symmetricAdapters = preset == "SYMMETRIC-ADAPTERS";
    const bool symmetricLegacy = preset == "SYMMETRIC-LEGACY";
    const bool symmetricAdaptersLegacy = preset == "SYMMETRIC-ADAPTERS-LEGACY";
    if (symmetric || symmetricAdapters) {
        KeepSymmetric = true;
        CCS = true;
        if (!Given(results, TO::MinScoreLead)) {
            MinScoreLead = -1;
        }
        if (!Given(results, TO::MinScore)) {
            MinScore = 80;
        }
        if (!Given(results, TO::MinEndScore)) {
            MinEndScore = 80;
        }
        if (!Given(results, TO::MinRefSpan)) {
            MinRefSpan = 0.75F;
        }
        if (symmetricAdapters && !Given(results, TO::IgnoreMissingAdapters)) {
            IgnoreMissingAdapters = true;
        }
        if (!Given(results, TO::SingleEnd)) {
            SingleEnd = true;
        }
    } else if (preset == "ASYMMETRIC") {
        KeepDifferent = true;
        CCS = true;
        if (!Given(results, TO::MinScore)) {
            MinScore = 80;
        }
        if (!Given(results, TO::MinEndScore)) {
            MinEndScore = 50;
        }
        if (!Given(results, TO::MinRefSpan)) {
            MinRefSpan = 0.75F;
        }
        if (!Given(results, TO::MinScoringRegions)) {
            MinScoringRegions = 2;
        }
    } else if (symmetricLegacy || symmetricAdaptersLegacy) {
        CCS = true;
        MinRefSpan = 0.75F;
        MinScore = 80;
        MinEndScore = 50;
        KeepSymmetric = true;
        if (symmetricAdaptersLegacy) {
            IgnoreMissingAdapters = true;
        }
    } else if (presetText != "NONE") {
        throw CommandLineArgsError(
            "Unknown --preset mode used, please use: SYMMETRIC, SYMMETRIC-ADAPTERS, ASYMMETRIC, "
            "NONE");
    }

    // Alignment scores: the CCS scores, then whatever the user gave.
    if (CCS) {
        MatchScore = 1;
        MismatchPenalty = 4;
        DeletionPenalty = 3;
        InsertionPenalty = 3;
        BranchPenalty = 1;
    }
    if (Given(results, TO::MatchScore)) {
        MatchScore = ReadUInt8(results, TO::MatchScore);
    }
    if (Given(results, TO::MismatchPenalty)) {
        MismatchPenalty = ReadUInt8(results, TO::MismatchPenalty);
    }
    if (Given(results, TO::DeletionPenalty)) {
        DeletionPenalty = ReadUInt8(results, TO::DeletionPenalty);
    }
    if (Given(results, TO::InsertionPenalty)) {
        InsertionPenalty = ReadUInt8(results, TO::InsertionPenalty);
    }
    if (Given(results, TO::BranchPenalty)) {
        BranchPenalty = ReadUInt8(results, TO::BranchPenalty);
    }

    const bool peekGuess = results[TO::PeekGuess];
    if (CCS && KelpraMode) {
        throw CommandLineArgsError(
            "Options --kelpra and --ccs are not compatible! Try overriding individual options.");
    }
    if (KelpraMode) {
        if (peekGuess) {
            Peek = 50000;
            Guess = 75;
            GuessMinCount = 100;
        }
        NoTagSort = true;
        SplitBam = true;
        SplitBamNamed = true;
        MinPasses = 1;
        SharedPrefix = true;
        MinSignalIncrease = 0;
        MinScoreLead = -1;
        MatchScore = 2;
        MismatchPenalty = 4;
        DeletionPenalty = 4;
        InsertionPenalty = 4;
        BranchPenalty = 3;
        MinEndScore = 50;
        MinRefSpan = 0.75F;
        MinScoringRegions = 2;
        DumpClips = true;
    } else if (peekGuess) {
        Peek = 50000;
        GuessMinCount = 10;
        // Only the switch raises the threshold, not a preset that turned CCS on.
        Guess = static_cast<bool>(results[TO::Ccs]) ? 75 : 45;
    }

    // Scores are normalised by the match score downstream.
    if (MatchScore == 0) {
        throw CommandLineArgsError("Option --match-score must be greater than 0!");
    }

    if (Given(results, TO::Guess)) {
        Guess = ReadInt32(results, TO::Guess);
    }
    if (Given(results, TO::Peek)) {
        Peek = ReadInt32(results, TO::Peek);
    }
    if (Given(results, TO::GuessMinCount)) {
        GuessMinCount = ReadInt32(results, TO::GuessMinCount);
    }

    GuessEnabled = Guess != 0;
    if (KeepDifferent) {
        if (MinPasses == 0) {
            MinPasses = 1;
        }
    } else if (Guess != 0 && !KeepSymmetric) {
        KeepSymmetric = true;
        KeepDifferent = true;
    }

    if (!BiosampleCsv.empty()) {
        if (!std::filesystem::exists(BiosampleCsv)) {
            throw CommandLineArgsError("Input file for --biosample-csv does not exist.");
        }
        if (IgnoreXmlBiosamples) {
            MARNEL_LOG_WARN << "Combination of --biosample-csv and --ignore-xml-biosamples "
                               "detected. Option --ignore-xml-biosamples only ignores Bio Samples "
                               "from XML input and has no effect on the CSV input!";
        }
    }

    if (Given(results, TO::MinQv)) {
        const int64_t minQv = results[TO::MinQv];
        if (minQv > 0) {
            MinAccuracy = 1.0 - std::pow(10.0, -static_cast<double>(minQv) / 10.0);
        } else if (minQv == 0) {
            MinAccuracy = 0.0;
        } else if (minQv == -1) {
            MinAccuracy = -1.0;
        } else {
            throw CommandLineArgsError("Provided --min-qv must be either positive, or exactly -1.");
        }
    }

    const int layoutOptions = static_cast<int>(Given(results, TO::InstrumentFilesLayout)) +
                              static_cast<int>(Given(results, TO::MovieName)) +
                              static_cast<int>(Given(results, TO::Quality));
    if (layoutOptions == 1 || layoutOptions == 2) {
        throw CommandLineArgsError(
            "Must combine --instrument-files-layout with --movie-name and --quality!");
    }

    MARNEL_LOG_DEBUG << Dump();
}

}  // namespace Veltra::Plexo
