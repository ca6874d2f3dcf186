// CheckSettings in two stages. First the refusal rules, one table in the order in which they are
// tested: each rule looks only at the record as its constructor left it and at the parsed
// results, so every rule runs before anything is changed and the first broken rule is the
// refusal. Then, once all rules pass, the completion of the record: presets, alignment scores,
// Kelpra mode and --peek-guess, the user's guess values, guess defaults and --min-qv.
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <marnel/cli2/Results.h>
#include <marnel/logging/Logging.h>
#include <marnel/utility/StringUtils.h>

#include "settings/OptionReaders.h"
#include "settings/PlexoSettings.h"
#include "settings/ToolOptions.h"

namespace Veltra::Plexo {
namespace {

namespace TO = ToolOptions;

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

enum class Preset : uint8_t {
    None,
    Symmetric,
    SymmetricAdapters,
    Asymmetric,
    SymmetricLegacy,
    SymmetricAdaptersLegacy,
};

// The --brinto-preset value, matched without regard to case; each preset but NONE also has a
// name with the "BRINTO-" prefix. Empty for a value that names no preset.
std::optional<Preset> PresetOf(const CLI_v2::Results& results) {
    const std::string text = AsciiUpper(results[TO::BrintoPreset]);
    if (text == "NONE") {
        return Preset::None;
    }
    const std::string_view name =
        text.starts_with("BRINTO-") ? std::string_view{text}.substr(7) : std::string_view{text};
    if (name == "SYMMETRIC") {
        return Preset::Symmetric;
    }
    if (name == "SYMMETRIC-ADAPTERS") {
        return Preset::SymmetricAdapters;
    }
    if (name == "ASYMMETRIC") {
        return Preset::Asymmetric;
    }
    if (name == "SYMMETRIC-LEGACY") {
        return Preset::SymmetricLegacy;
    }
    if (name == "SYMMETRIC-ADAPTERS-LEGACY") {
        return Preset::SymmetricAdaptersLegacy;
    }
    return std::nullopt;
}

// What the rules look at: the record as constructed, before any completion, and the results.
struct RuleInput {
    const PlexoSettings& record;
    const CLI_v2::Results& results;
};

// Either split switch asks for split output.
bool SplitOutput(const RuleInput& in) {
    return in.record.SplitBam || in.record.SplitBamNamed;
}

// CCS given, or a preset that sets it (every known preset but NONE).
bool CcsOn(const RuleInput& in) {
    const auto preset = PresetOf(in.results);
    return in.record.CCS || (preset && *preset != Preset::None);
}

struct Rule {
    std::string_view message;
    bool (*broken)(const RuleInput&);
    // What the refusal names after its message, for a rule about one value; nothing otherwise.
    std::string (*culprit)(const RuleInput&) = nullptr;
};

// The refusals in the order they are tested; the first broken rule wins.
constexpr std::array kRules{
    Rule{"Please provide BAM and Barcode input, see --help",
         [](const RuleInput& in) { return in.results.PositionalArgumentValues().empty(); }},
    Rule{"Options --split-bam and --no-bam are mutually exclusive!",
         [](const RuleInput& in) { return SplitOutput(in) && in.record.NoBam; }},
    Rule{"Option --use-uuids must be combined with --split-bam or --split-bam-named!",
         [](const RuleInput& in) { return !SplitOutput(in) && in.record.ReuseBiosampleUuids; }},
    Rule{"Options --no-bam and --dump-removed are mutually exclusive!",
         [](const RuleInput& in) {
             return !SplitOutput(in) && in.record.NoBam && in.record.DumpRemoved;
         }},
    Rule{"Options --max-scored-adapters and --max-scored-barcodes are mutually exclusive!",
         [](const RuleInput& in) {
             return in.record.MaxAdapters != 0 && in.record.MaxBarcodes != 0;
         }},
    Rule{"Options --max-scored-adapters and --max-scored-barcode-pairs are mutually exclusive!",
         [](const RuleInput& in) {
             return in.record.MaxAdapters != 0 && in.record.MaxScoredReads != 0;
         }},
    Rule{"Option --scored-adapter-ratio must be a floating point number in (0,1]!",
         [](const RuleInput& in) {
             return in.record.ScoredAdapterRatio > 1.0F || in.record.ScoredAdapterRatio <= 0.0F;
         }},
    Rule{"Option --min-ref-span must be a floating point number in [0,1]!",
         [](const RuleInput& in) {
             return in.record.MinRefSpan > 1.0F || in.record.MinRefSpan < 0.0F;
         }},
    // Giving the end score counts, whatever its value.
    Rule{"Options --single-side and --min-end-score are mutually exclusive!",
         [](const RuleInput& in) {
             return in.record.SingleSide && Given(in.results, TO::MinEndScore);
         }},
    Rule{"Option --bad-adapter-ratio must be a floating point number in [0,1]!",
         [](const RuleInput& in) {
             return in.record.BadAdapterRatio > 1.0F || in.record.BadAdapterRatio < 0.0F;
         }},
    Rule{"Option --files-per-directory must be positive!",
         [](const RuleInput& in) { return in.record.FilesPerDirectory < 0; }},
    Rule{"Option --files-per-directory and --split-subdirs are mutually exclusive!",
         [](const RuleInput& in) {
             return in.record.SplitSubdirs && in.record.FilesPerDirectory != 0;
         }},
    Rule{"Option --split-subdirs must be combined with --split or --split-named!",
         [](const RuleInput& in) { return in.record.SplitSubdirs && !SplitOutput(in); }},
    Rule{"Options --reuse-uuids and --ignore-xml-biosamples are mutually exclusive!",
         [](const RuleInput& in) {
             return in.record.ReuseBiosampleUuids && in.record.IgnoreXmlBiosamples;
         }},
    Rule{"Unknown --preset mode used, please use: SYMMETRIC, SYMMETRIC-ADAPTERS, ASYMMETRIC, NONE",
         [](const RuleInput& in) { return !PresetOf(in.results).has_value(); }},
    Rule{"Options --kelpra and --ccs are not compatible! Try overriding individual options.",
         [](const RuleInput& in) { return in.record.KelpraMode && CcsOn(in); }},
    // Scores are normalised by the match score downstream. The run uses the record's match
    // score unless Kelpra mode sets its own, or CCS is on and the user gave none (CCS uses 1).
    Rule{"Option --match-score must be greater than 0!",
         [](const RuleInput& in) {
             return !in.record.KelpraMode && (Given(in.results, TO::MatchScore) || !CcsOn(in)) &&
                    in.record.MatchScore == 0;
         }},
    Rule{"Input file for --biosample-csv does not exist.",
         [](const RuleInput& in) {
             return !in.record.BiosampleCsv.empty() &&
                    !std::filesystem::exists(in.record.BiosampleCsv);
         },
         [](const RuleInput& in) {
             return " File: " + Utility::QuotedPath(in.record.BiosampleCsv.string());
         }},
    Rule{"Provided --min-qv must be either positive, or exactly -1.",
         [](const RuleInput& in) {
             return Given(in.results, TO::MinQv) &&
                    static_cast<int64_t>(in.results[TO::MinQv]) < -1;
         }},
    // Only whether they were given counts, not their values.
    Rule{"Must combine --instrument-files-layout with --movie-name and --quality!",
         [](const RuleInput& in) {
             const int given = static_cast<int>(Given(in.results, TO::InstrumentFilesLayout)) +
                               static_cast<int>(Given(in.results, TO::MovieName)) +
                               static_cast<int>(Given(in.results, TO::Quality));
             return given == 1 || given == 2;
         }},
};

const Rule* FirstBrokenRule(const RuleInput& in) {
    for (const auto& rule : kRules) {
        if (rule.broken(in)) {
            return &rule;
        }
    }
    return nullptr;
}

// Completion, run only after every rule has passed.

void ApplyPreset(PlexoSettings& s, const CLI_v2::Results& results) {
    // The rules have refused an unknown preset.
    const Preset preset = PresetOf(results).value();
    switch (preset) {
        case Preset::None:
            break;
        case Preset::Symmetric:
        case Preset::SymmetricAdapters:
            s.KeepSymmetric = true;
            s.CCS = true;
            if (!Given(results, TO::MinScoreLead)) {
                s.MinScoreLead = -1;
            }
            if (!Given(results, TO::MinScore)) {
                s.MinScore = 80;
            }
            if (!Given(results, TO::MinEndScore)) {
                s.MinEndScore = 80;
            }
            if (!Given(results, TO::MinRefSpan)) {
                s.MinRefSpan = 0.75F;
            }
            if (preset == Preset::SymmetricAdapters && !Given(results, TO::IgnoreMissingAdapters)) {
                s.IgnoreMissingAdapters = true;
            }
            if (!Given(results, TO::SingleEnd)) {
                s.SingleEnd = true;
            }
            break;
        case Preset::Asymmetric:
            s.KeepDifferent = true;
            s.CCS = true;
            if (!Given(results, TO::MinScore)) {
                s.MinScore = 80;
            }
            if (!Given(results, TO::MinEndScore)) {
                s.MinEndScore = 50;
            }
            if (!Given(results, TO::MinRefSpan)) {
                s.MinRefSpan = 0.75F;
            }
            if (!Given(results, TO::MinScoringRegions)) {
                s.MinScoringRegions = 2;
            }
            break;
        // Legacy presets overwrite what the user gave.
        case Preset::SymmetricLegacy:
        case Preset::SymmetricAdaptersLegacy:
            s.CCS = true;
            s.MinRefSpan = 0.75F;
            s.MinScore = 80;
            s.MinEndScore = 50;
            s.KeepSymmetric = true;
            if (preset == Preset::SymmetricAdaptersLegacy) {
                s.IgnoreMissingAdapters = true;
            }
            break;
    }
}

// The CCS scores, then whatever the user gave.
void ApplyAlignmentScores(PlexoSettings& s, const CLI_v2::Results& results) {
    using internal::ReadUInt8;
    if (s.CCS) {
        s.MatchScore = 1;
        s.MismatchPenalty = 4;
        s.DeletionPenalty = 3;
        s.InsertionPenalty = 3;
        s.BranchPenalty = 1;
    }
    if (Given(results, TO::MatchScore)) {
        s.MatchScore = ReadUInt8(results, TO::MatchScore);
    }
    if (Given(results, TO::MismatchPenalty)) {
        s.MismatchPenalty = ReadUInt8(results, TO::MismatchPenalty);
    }
    if (Given(results, TO::DeletionPenalty)) {
        s.DeletionPenalty = ReadUInt8(results, TO::DeletionPenalty);
    }
    if (Given(results, TO::InsertionPenalty)) {
        s.InsertionPenalty = ReadUInt8(results, TO::InsertionPenalty);
    }
    if (Given(results, TO::BranchPenalty)) {
        s.BranchPenalty = ReadUInt8(results, TO::BranchPenalty);
    }
}

// Kelpra mode overwrites what the user gave; --peek-guess sets the guess values, which the
// user's own guess options override afterwards.
void ApplyKelpraModeAndPeekGuess(PlexoSettings& s, const CLI_v2::Results& results) {
    const bool peekGuess = results[TO::PeekGuess];
    if (s.KelpraMode) {
        if (peekGuess) {
            s.Peek = 50000;
            s.Guess = 75;
            s.GuessMinCount = 100;
        }
        s.NoTagSort = true;
        s.SplitBam = true;
        s.SplitBamNamed = true;
        s.MinPasses = 1;
        s.SharedPrefix = true;
        s.MinSignalIncrease = 0;
        s.MinScoreLead = -1;
        s.MatchScore = 2;
        s.MismatchPenalty = 4;
        s.DeletionPenalty = 4;
        s.InsertionPenalty = 4;
        s.BranchPenalty = 3;
        s.MinEndScore = 50;
        s.MinRefSpan = 0.75F;
        s.MinScoringRegions = 2;
        s.DumpClips = true;
    } else if (peekGuess) {
        s.Peek = 50000;
        s.GuessMinCount = 10;
        // Only the switch raises the threshold, not a preset that turned CCS on.
        s.Guess = static_cast<bool>(results[TO::Ccs]) ? 75 : 45;
    }
}

void ApplyUserGuessValues(PlexoSettings& s, const CLI_v2::Results& results) {
    using internal::ReadInt32;
    if (Given(results, TO::Guess)) {
        s.Guess = ReadInt32(results, TO::Guess);
    }
    if (Given(results, TO::Peek)) {
        s.Peek = ReadInt32(results, TO::Peek);
    }
    if (Given(results, TO::GuessMinCount)) {
        s.GuessMinCount = ReadInt32(results, TO::GuessMinCount);
    }
}

void ApplyGuessDefaults(PlexoSettings& s) {
    s.GuessEnabled = s.Guess != 0;
    if (s.KeepDifferent) {
        if (s.MinPasses == 0) {
            s.MinPasses = 1;
        }
    } else if (s.Guess != 0 && !s.KeepSymmetric) {
        s.KeepSymmetric = true;
        s.KeepDifferent = true;
    }
}

// The rules have refused values below -1.
void ApplyMinQv(PlexoSettings& s, const CLI_v2::Results& results) {
    if (!Given(results, TO::MinQv)) {
        return;
    }
    const int64_t minQv = results[TO::MinQv];
    if (minQv > 0) {
        s.MinAccuracy = 1.0 - std::pow(10.0, -static_cast<double>(minQv) / 10.0);
    } else if (minQv == 0) {
        s.MinAccuracy = 0.0;
    } else {
        s.MinAccuracy = -1.0;
    }
}

}  // namespace

void PlexoSettings::CheckSettings(const CLI_v2::Results& results) {
    const RuleInput in{*this, results};
    if (const Rule* rule = FirstBrokenRule(in)) {
        throw internal::CommandLineArgsError(std::string{rule->message} +
                                             (rule->culprit ? rule->culprit(in) : std::string{}));
    }

    SplitBam = SplitBam || SplitBamNamed;
    ApplyPreset(*this, results);
    ApplyAlignmentScores(*this, results);
    ApplyKelpraModeAndPeekGuess(*this, results);
    ApplyUserGuessValues(*this, results);
    ApplyGuessDefaults(*this);
    if (!BiosampleCsv.empty() && IgnoreXmlBiosamples) {
        MARNEL_LOG_WARN << "Combination of --biosample-csv and --ignore-xml-biosamples "
                           "detected. Option --ignore-xml-biosamples only ignores Bio Samples "
                           "from XML input and has no effect on the CSV input!";
    }
    ApplyMinQv(*this, results);

    MARNEL_LOG_DEBUG << Dump();
}

}  // namespace Veltra::Plexo
