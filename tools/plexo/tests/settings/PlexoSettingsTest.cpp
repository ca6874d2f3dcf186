/*
 * Tests how plexo's settings are built from a command line, in two stages: parsing plus the
 * PlexoSettings constructor, which copies option values as given, and then CheckSettings, which
 * refuses bad combinations and fills in values that presets, modes and switches imply. Parse,
 * Checked and Refusal run one command line through one or both stages. Snapshot turns Dump output,
 * plus fields the dump leaves out, into a label-to-text map. ExpectSettings compares that map with
 * the expected values. The refusal test also compares it before and after a failed check. Every
 * parse uses one CLI interface, built once and shared by all tests.
 */
#include "settings/PlexoSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <marnel/alarms/AlarmException.h>
#include <marnel/cli2/CommandLineParser.h>
#include <marnel/cli2/Interface.h>
#include <marnel/logging/Logging.h>
#include <marnel/parallel/ThreadCount.h>
#include <marnel/utility/StringUtils.h>

#include <support/TestSupport.h>

#include "settings/ToolOptions.h"
#include "support/RunObservers.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;

// A function-local static builds the interface on first use, so every test in the suite parses
// against the same CLI definition.
const CLI_v2::Interface& PlexoInterface() {
    static const CLI_v2::Interface interface = PlexoSettings::CreateCLI();
    return interface;
}

// Parses "plexo <args>" the way the tool does; the three positional arguments are appended
// unless the arguments hold their own.
CLI_v2::Results Parse(std::vector<std::string> args, bool addPositionals = true) {
    // The tool name goes first, where argv would hold it. For an empty list the constructor's
    // CommandLine then reads "plexo in.bam barcodes.fa out.bam".
    args.insert(args.begin(), "plexo");
    if (addPositionals) {
        // The positionals go after every option, so an option that takes a value, such as
        // "--preset x", still gets its own value and not "in.bam".
        args.insert(args.end(), {"in.bam", "barcodes.fa", "out.bam"});
    }
    return CLI_v2::CommandLineParser{PlexoInterface().Data()}.Parse(args);
}

// Runs both stages the tool needs. The constructor only copies parsed values. CheckSettings then
// validates them and derives MinAccuracy, SplitBam and preset values. A test that stops after the
// constructor sees the raw values instead.
PlexoSettings Checked(const std::vector<std::string>& args, bool addPositionals = true) {
    const auto results = Parse(args, addPositionals);
    PlexoSettings settings{results};
    settings.CheckSettings(results);
    return settings;
}

// The message of the alarm that building and checking the settings raises, or "" when none.
std::string Refusal(const std::vector<std::string>& args, bool addPositionals = true) {
    // Only AlarmException is caught here. Any other exception escapes and fails the test rather
    // than being counted as a refusal. "" therefore means that both stages completed.
    try {
        Checked(args, addPositionals);
    } catch (const Utility::AlarmException& e) {
        return e.Message();
    }
    return "";
}

// Label -> value of every dump line, plus settings that the dump leaves out.
std::map<std::string, std::string> Snapshot(const PlexoSettings& s) {
    // The first dump line is a header and is skipped. Every other line is "<padded label> :
    // <value>", and the label is cut from its first non-space character up to the separator. For
    // example, "          MinScore : -3" maps MinScore to "-3".
    std::map<std::string, std::string> values;
    std::istringstream dump{s.Dump()};
    std::string line;
    std::getline(dump, line);
    while (std::getline(dump, line)) {
        const auto separator = line.find(" : ");
        values[line.substr(line.find_first_not_of(' '), separator - line.find_first_not_of(' '))] =
            line.substr(separator + 3);
    }
    // Fields missing from the dump are streamed with boolalpha, so flags read "true"/"false" just
    // as the dump prints them. Doubles use the stream's default six significant digits, so 1 -
    // 10^-2.5 reads "0.996838". These entries are written after the dump's, so if a label appears
    // in both, the streamed value wins.
    const auto add = [&values](const std::string& name, const auto& value) {
        std::ostringstream text;
        text << std::boolalpha << value;
        values[name] = text.str();
    };
    add("KeepDifferent", s.KeepDifferent);
    add("MinRefSpan", s.MinRefSpan);
    add("MinScoringRegions", s.MinScoringRegions);
    add("IgnoreMissingAdapters", s.IgnoreMissingAdapters);
    add("GuessEnabled", s.GuessEnabled);
    add("MinAccuracy", s.MinAccuracy);
    add("Clip", s.Clip);
    add("OutputHandles", s.OutputHandles);
    add("OutputHandlesVerbose", s.OutputHandlesVerbose);
    add("IgnoreXmlBiosamples", s.IgnoreXmlBiosamples);
    add("ReuseBiosampleUuids", s.ReuseBiosampleUuids);
    // Paths are converted to plain strings first, because streaming a std::filesystem::path
    // directly would wrap it in quotes.
    add("GuessFileTxt", s.GuessFileTxt.string());
    add("UnbarcodedFileJson", s.UnbarcodedFileJson.string());
    add("InstrumentFilesLayout", s.InstrumentFilesLayout);
    add("LogFile", s.LogFile.string());
    add("ScoredAdapterRatio", s.ScoredAdapterRatio);
    add("BadAdapterRatio", s.BadAdapterRatio);
    return values;
}

// One command line without positionals (Checked appends them), and the subset of Snapshot labels
// it must yield. Labels not listed are not checked, so a case states only what it is about.
struct SettingsCase {
    std::vector<std::string> args;
    std::map<std::string, std::string> expected;
};

// ASSERT_TRUE returns from this helper when a label is missing, so the cases after it are skipped.
// A wrong value only records the failure and carries on.
void ExpectSettings(const std::vector<SettingsCase>& cases) {
    for (const auto& c : cases) {
        std::string commandLine;
        for (const auto& arg : c.args) {
            commandLine += " " + arg;
        }
        // The trace shows the whole command line, so a failing expectation names the case it came
        // from.
        SCOPED_TRACE("plexo" + commandLine);
        const auto values = Snapshot(Checked(c.args));
        for (const auto& [name, value] : c.expected) {
            ASSERT_TRUE(values.contains(name)) << name;
            EXPECT_EQ(values.at(name), value) << name;
        }
    }
}

// Checks the shape of the CLI itself: metadata, group titles in display order, option counts,
// required positionals and the logging defaults.
TEST(PlexoSettingsTest, InterfaceHasTheGroupsInOrderWithEveryToolOptionOnce) {
    const auto& interface = PlexoInterface();
    EXPECT_EQ(interface.ApplicationName(), "plexo");
    EXPECT_EQ(interface.ApplicationVersion(), PLEXO_VERSION);
    EXPECT_EQ(interface.ApplicationDescription(),
              "Plexo, Demultiplex Barcoded Veltra Data and Clip Barcodes ");

    std::vector<std::string> titles;
    std::set<std::string> names;
    size_t options = 0;
    size_t hidden = 0;
    for (const auto& group : interface.OptionGroups()) {
        titles.push_back(group.title);
        for (const auto& option : group.options) {
            ++options;
            hidden += option.hidden ? 1 : 0;
            // Each option is counted under its last name. 78 distinct names for 78 options means
            // no such name appears twice across the groups.
            names.insert(option.names.back());
        }
    }
    const std::vector<std::string> expectedTitles{"Library Design",   "Input Limitations",
                                                  "Barcode Region",   "Score Filters",
                                                  "Index Sorting",    "Aligner Configuration",
                                                  "Output Splitting", "Output Restrictions",
                                                  "Single Side",      "Kelpra",
                                                  "Advanced"};
    EXPECT_EQ(titles, expectedTitles);
    EXPECT_EQ(options, 78U);
    EXPECT_EQ(names.size(), 78U);
    // Of those 78 options, 22 are hidden from help but still parse, as the alias checks in the
    // next test show.
    EXPECT_EQ(hidden, 22U);

    std::vector<std::string> positionals;
    for (const auto& posArg : interface.PositionalArguments()) {
        positionals.push_back(posArg.name);
        // All three positionals must be required. The test with an empty command line below relies
        // on this to get the "provide BAM and Barcode input" refusal.
        EXPECT_TRUE(posArg.required);
    }
    EXPECT_EQ(positionals, (std::vector<std::string>{"INPUT.bam|xml|fa|fq|gz", "BARCODES.fa",
                                                     "OUTPUT.bam|xml|fa|fq|gz"}));

    // Logging defaults: warnings and above, "| " prefix, " | " between three fields, no fixed
    // width, no level alignment, and the log file is overwritten rather than appended to.
    const auto& log = interface.LogConfig();
    EXPECT_EQ(log.level, Logging::LogLevel::WARN);
    EXPECT_EQ(log.prefix, "| ");
    EXPECT_EQ(log.delimiter, " | ");
    EXPECT_EQ(log.fields, 3U);
    EXPECT_EQ(log.width, 0);
    EXPECT_FALSE(log.alignLevel);
    EXPECT_FALSE(log.append);
    EXPECT_EQ(interface.DefaultProcessLogLevel(), System::ProcessLogLevel::FULL);
}

// Only the constructor runs here, so the values are the raw parsed ones, before CheckSettings
// derives anything.
TEST(PlexoSettingsTest, ConstructorStoresOptionsAndHiddenNamesAlike) {
    const auto fresh = [](std::vector<std::string> args, bool addPositionals = true) {
        // No CheckSettings call, so this lambda also accepts lines that CheckSettings would
        // refuse, such as the "x" preset further down.
        return PlexoSettings{Parse(std::move(args), addPositionals)};
    };

    const auto defaults = fresh({});
    EXPECT_EQ(defaults.InputFiles, (std::vector<fs::path>{"in.bam", "barcodes.fa", "out.bam"}));
    EXPECT_EQ(defaults.CommandLine, "plexo in.bam barcodes.fa out.bam");
    EXPECT_TRUE(defaults.LogFile.empty());
    EXPECT_TRUE(defaults.AlarmsFile.empty());
    EXPECT_TRUE(defaults.Clip);
    EXPECT_EQ(defaults.MinAccuracy, -1.0);
    EXPECT_EQ(defaults.MinLength, 50);
    EXPECT_EQ(defaults.Chunks, 10);
    EXPECT_EQ(defaults.OutputHandles, 500);
    EXPECT_EQ(defaults.MatchScore, 4);
    EXPECT_EQ(defaults.MismatchPenalty, 13);
    EXPECT_DOUBLE_EQ(defaults.WindowSizeMult, 3.0);
    EXPECT_FLOAT_EQ(defaults.ScoredAdapterRatio, 0.25F);

    const auto given = fresh({"--no-clip", "--log-file", "a.log,b.log", "--alarms", "al.json",
                              "--min-qv", "20", "--split-named", "-A", "255", "--window-size-multi",
                              "2.5", "--biosample-csv", "bs.csv", "--dataset-name", "ds"});
    EXPECT_FALSE(given.Clip);
    // The log-file option accepts a comma-separated list, and LogFile keeps only the first entry,
    // "a.log".
    EXPECT_EQ(given.LogFile, fs::path{"a.log"});
    EXPECT_EQ(given.AlarmsFile, "al.json");
    EXPECT_EQ(given.MinAccuracy, -1.0);  // only CheckSettings derives it
    EXPECT_FALSE(given.SplitBam);        // likewise
    // --split-named sets only its own flag here. SplitBam follows from it only after
    // CheckSettings, as the preset test shows.
    EXPECT_TRUE(given.SplitBamNamed);
    EXPECT_EQ(given.MatchScore, 255);
    EXPECT_DOUBLE_EQ(given.WindowSizeMult, 2.5);
    EXPECT_EQ(given.BiosampleCsv, fs::path{"bs.csv"});
    EXPECT_EQ(given.DatasetName, "ds");

    // Hidden names set the same fields as the visible ones.
    const auto aliases =
        fresh({"--no-bam", "--split-bam", "--split-bam-named", "--reuse-uuids", "--dump-removed",
               "--bam-handles", "7", "--bam-handles-verbose", "--ignore-biosamples",
               "--guess-file-name", "g.txt", "--removed-file-name", "r.json",
               "--falwen-files-layout", "--preset", "asymmetric"});
    EXPECT_TRUE(aliases.NoBam);
    EXPECT_TRUE(aliases.SplitBam);
    EXPECT_TRUE(aliases.SplitBamNamed);
    EXPECT_TRUE(aliases.ReuseBiosampleUuids);
    EXPECT_TRUE(aliases.DumpRemoved);
    EXPECT_EQ(aliases.OutputHandles, 7);
    EXPECT_TRUE(aliases.OutputHandlesVerbose);
    EXPECT_TRUE(aliases.IgnoreXmlBiosamples);
    EXPECT_EQ(aliases.GuessFileTxt, fs::path{"g.txt"});
    EXPECT_EQ(aliases.UnbarcodedFileJson, fs::path{"r.json"});
    EXPECT_TRUE(aliases.InstrumentFilesLayout);
    // --ostrum-files-layout is one more name for the instrument layout switch, alongside
    // --falwen-files-layout above.
    EXPECT_TRUE(fresh({"--ostrum-files-layout"}).InstrumentFilesLayout);
    // The preset text is stored exactly as given. The unknown name "x" is refused only later, by
    // CheckSettings, with the "Unknown --preset mode" alarm.
    EXPECT_EQ(static_cast<std::string>(Parse({"--preset", "x"})[ToolOptions::BrintoPreset]), "x");
}

TEST(PlexoSettingsTest, IntegerValuesThatDoNotFitTheirFieldAreRefused) {
    // Each integer option is checked against the range of its field: [0,255] for the scoring
    // bytes, and the int32 range for the rest. Values such as 260 or 4294967297 are refused rather
    // than cut down to the field's width, where they would read 4 and 1. Text with a suffix such
    // as "1k" or "3G" gets the same range message.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"--match-score", "260"}, "Option --match-score must be in [0,255]!"},
        {{"-A", "256"}, "Option --match-score must be in [0,255]!"},
        {{"--mismatch-penalty", "1k"}, "Option --mismatch-penalty must be in [0,255]!"},
        {{"--deletion-penalty", "300"}, "Option --deletion-penalty must be in [0,255]!"},
        {{"--insertion-penalty", "4294967297"}, "Option --insertion-penalty must be in [0,255]!"},
        {{"--branch-penalty", "511"}, "Option --branch-penalty must be in [0,255]!"},
        {{"--min-length", "2147483648"},
         "Option --min-length must be in [-2147483648,2147483647]!"},
        {{"--min-score", "4294967296"}, "Option --min-score must be in [-2147483648,2147483647]!"},
        {{"--guess", "-2147483649"}, "Option --guess must be in [-2147483648,2147483647]!"},
        {{"-c", "3G"}, "Option --chunk-size must be in [-2147483648,2147483647]!"},
        {{"--num-threads", "4294967296"},
         "Option --num-threads must be in [-2147483648,2147483647]!"},
        {{"--window-size-multi", "-0.5"}, "Option --window-size-multi must not be negative!"},
        // The range refusal comes before every check of CheckSettings.
        {{"--split", "--no-output", "--output-handles", "99999999999"},
         "Option --output-handles must be in [-2147483648,2147483647]!"},
        // The extremes fit.
        {{"-A", "255", "-B", "0", "--min-length", "2147483647", "--min-score", "-2147483648"}, ""},
    };
    for (const auto& [args, message] : cases) {
        // Every case has at least two arguments, so the option and its value identify the case in
        // a failure.
        SCOPED_TRACE(args.front() + " " + args[1]);
        EXPECT_EQ(Refusal(args), message);
    }

    // The boundary values round-trip exactly, including the int32 minimum, which is compared as a
    // long long literal.
    const auto settings = Checked({"--min-length", "2147483647", "--min-score", "-2147483648"});
    EXPECT_EQ(settings.MinLength, 2147483647);
    EXPECT_EQ(settings.MinScore, -2147483648LL);
}

// One command line for CheckSettings. positionals=false drops the three input files, which
// triggers the missing-input rule.
struct RefusalCase {
    std::vector<std::string> args;
    std::string message;  // empty: accepted
    bool positionals = true;
};

std::string CommandLineOf(const RefusalCase& c) {
    std::string commandLine = "plexo";
    for (const auto& arg : c.args) {
        commandLine += " " + arg;
    }
    return commandLine;
}

TEST(PlexoSettingsTest, RefusalsAreCommandLineArgsAlarmsAndTheFirstOneWins) {
    // The CSV holds a header and one row. Passing its path is the accepted counterpart to the path
    // below, which is never created.
    const TestSupport::TestDirectory directory{"plexo_settings"};
    const auto csv = directory / "plexo_settings_biosamples.csv";
    std::ofstream{csv} << "Barcodes,Bio Sample\nbc1--bc1,s1\n";
    // This path is only formatted into the expected message through Utility::QuotedPath, so the
    // expected text matches the alarm word for word.
    const auto missing = (directory / "no_such_biosamples.csv").string();

    const std::string noInput = "Please provide BAM and Barcode input, see --help";
    const std::string splitAndNoOutput = "Options --split-bam and --no-bam are mutually exclusive!";
    const std::string uuidsWithoutSplit =
        "Option --use-uuids must be combined with --split-bam or --split-bam-named!";
    const std::string adaptersAndBarcodes =
        "Options --max-scored-adapters and --max-scored-barcodes are mutually exclusive!";
    const std::string adapterRatio =
        "Option --scored-adapter-ratio must be a floating point number in (0,1]!";
    const std::string filesNegative = "Option --files-per-directory must be positive!";
    const std::string subdirsWithoutSplit =
        "Option --split-subdirs must be combined with --split or --split-named!";
    const std::string unknownPreset =
        "Unknown --preset mode used, please use: SYMMETRIC, SYMMETRIC-ADAPTERS, ASYMMETRIC, NONE";
    const std::string kelpraAndCcs =
        "Options --kelpra and --ccs are not compatible! Try overriding individual options.";
    const std::string matchScoreZero = "Option --match-score must be greater than 0!";
    const std::string missingCsv =
        "Input file for --biosample-csv does not exist. File: " + Utility::QuotedPath(missing);
    const std::string minQv = "Provided --min-qv must be either positive, or exactly -1.";
    const std::string layout =
        "Must combine --instrument-files-layout with --movie-name and --quality!";

    // One command line per rule, in the order the rules are tested, each breaking that rule only.
    const std::vector<RefusalCase> rules{
        {{}, noInput, false},
        // Both split switches count for split output.
        {{"--split-named", "--no-output"}, splitAndNoOutput},
        {{"--reuse-uuids"}, uuidsWithoutSplit},
        {{"--no-output", "--store-unbarcoded"},
         "Options --no-bam and --dump-removed are mutually exclusive!"},
        {{"-a", "1", "-b", "1"}, adaptersAndBarcodes},
        {{"-a", "1", "-n", "1"},
         "Options --max-scored-adapters and --max-scored-barcode-pairs are mutually exclusive!"},
        {{"--scored-adapter-ratio", "0"}, adapterRatio},
        {{"--min-ref-span", "-0.1"},
         "Option --min-ref-span must be a floating point number in [0,1]!"},
        // Giving the end score counts, even with its default value.
        {{"--single-side", "--min-end-score", "0"},
         "Options --single-side and --min-end-score are mutually exclusive!"},
        {{"--bad-adapter-ratio", "1.5"},
         "Option --bad-adapter-ratio must be a floating point number in [0,1]!"},
        {{"--files-per-directory", "-1"}, filesNegative},
        {{"--files-per-directory", "2", "--split-subdirs", "--split"},
         "Option --files-per-directory and --split-subdirs are mutually exclusive!"},
        {{"--split-subdirs"}, subdirsWithoutSplit},
        {{"--reuse-uuids", "--split", "--ignore-xml-biosamples"},
         "Options --reuse-uuids and --ignore-xml-biosamples are mutually exclusive!"},
        {{"--preset", "symmetric-adapter"}, unknownPreset},
        {{"--kelpra", "--ccs"}, kelpraAndCcs},
        {{"--match-score", "0"}, matchScoreZero},
        {{"--biosample-csv", missing}, missingCsv},
        {{"--min-qv", "-2"}, minQv},
        {{"--movie-name", "m"}, layout},
    };
    // All rules are tested before the record is completed: a refused record is left as built.
    for (const auto& c : rules) {
        // Parsing and construction happen outside the try block, so only CheckSettings can raise
        // the alarm that is checked below.
        SCOPED_TRACE(CommandLineOf(c));
        const auto results = Parse(c.args, c.positionals);
        PlexoSettings settings{results};
        const auto built = Snapshot(settings);
        try {
            settings.CheckSettings(results);
            // Reaching this line means CheckSettings accepted a command line that breaks one rule,
            // which counts as a failure.
            ADD_FAILURE() << "no alarm";
        } catch (const Utility::AlarmException& e) {
            EXPECT_EQ(Snapshot(settings), built);
            EXPECT_EQ(e.Message(), c.message);
            // Every refusal carries the same alarm name, FATAL severity and function name, with
            // empty info and exception text. Only the message tells the rules apart.
            EXPECT_STREQ(e.Name(), "CommandLineArgsError");
            EXPECT_STREQ(e.Severity(), "FATAL");
            EXPECT_STREQ(e.FunctionName(), "CheckSettings");
            EXPECT_STREQ(e.Info(), "");
            EXPECT_STREQ(e.Exception(), "");
        }
    }

    // The first cases break several rules at once. The expected message is the one whose rule
    // comes earliest in the list above. For example, with no positionals, the missing input is
    // reported ahead of --split with --no-output.
    const std::vector<RefusalCase> more{
        // Several rules broken: the first one in the order above wins.
        {{"--split", "--no-output"}, noInput, false},
        {{"--reuse-uuids", "--no-output", "--store-unbarcoded"}, uuidsWithoutSplit},
        {{"-a", "1", "-b", "1", "-n", "1"}, adaptersAndBarcodes},
        {{"--files-per-directory", "-1", "--split-subdirs"}, filesNegative},
        {{"--kelpra", "--preset", "symmetric-adapter"}, unknownPreset},
        {{"--match-score", "0", "--biosample-csv", missing}, matchScoreZero},
        {{"--biosample-csv", missing, "--min-qv", "-2", "--movie-name", "m"}, missingCsv},
        {{"--min-qv", "-2", "--quality", "q"}, minQv},
        // The rules look at the options as given: the split output of Kelpra mode comes later.
        {{"--kelpra", "--split-subdirs"}, subdirsWithoutSplit},
        // Every preset but NONE turns CCS on.
        {{"--kelpra", "--preset", "symmetric"}, kelpraAndCcs},
        {{"--kelpra", "--preset", "symmetric-adapters"}, kelpraAndCcs},
        {{"--kelpra", "--preset", "asymmetric"}, kelpraAndCcs},
        {{"--kelpra", "--preset", "brinto-symmetric-legacy"}, kelpraAndCcs},
        {{"--kelpra", "--preset", "symmetric-adapters-legacy"}, kelpraAndCcs},
        {{"--kelpra", "--preset", "none"}, ""},
        // A given match score wins over the CCS scores; Kelpra mode sets its own.
        {{"--ccs", "--match-score", "0"}, matchScoreZero},
        {{"--kelpra", "--match-score", "0"}, ""},
        // Limits and values at the edge.
        {{"-b", "1", "-n", "1"}, ""},
        {{"--scored-adapter-ratio", "1.01"}, adapterRatio},
        {{"--scored-adapter-ratio", "1", "--min-ref-span", "0", "--bad-adapter-ratio", "1"}, ""},
        {{"--min-ref-span", "1"}, ""},
        {{"--single-side"}, ""},
        {{"--split-subdirs", "--split-named"}, ""},
        {{"--preset", ""}, unknownPreset},
        {{"--preset", "brinto-none"}, unknownPreset},
        {{"--preset", "none"}, ""},
        {{"--biosample-csv", csv.string()}, ""},
        {{"--instrument-files-layout", "--quality", "q"}, layout},
        {{"--instrument-files-layout", "false", "--movie-name", "m", "--quality", "q"}, ""},
    };
    // Refusal runs the whole build, so "" here means that construction and every check passed.
    for (const auto& c : more) {
        SCOPED_TRACE(CommandLineOf(c));
        EXPECT_EQ(Refusal(c.args, c.positionals), c.message);
    }
}

// Checks the values CheckSettings derives from presets, the CCS and Kelpra modes, guessing,
// --different and --min-qv, and which of them win over values the user gave.
TEST(PlexoSettingsTest, PresetsAndModesCompleteTheSettings) {
    // The alignment scores that CCS uses in place of the defaults 4, 13, 7, 7 and 4, for any score
    // the user did not set.
    const std::map<std::string, std::string> ccsScores{{"MatchScore", "1"},
                                                       {"MismatchPenalty", "4"},
                                                       {"DeletionPenalty", "3"},
                                                       {"InsertionPenalty", "3"},
                                                       {"BranchPenalty", "1"}};
    // Copies the base map and overwrites it with the extra entries, so each case states only how
    // it differs from a shared expectation.
    const auto with = [](std::map<std::string, std::string> base,
                         const std::map<std::string, std::string>& more) {
        for (const auto& [name, value] : more) {
            base[name] = value;
        }
        return base;
    };
    // What the symmetric presets imply: CCS on, same-barcode pairs only, end score 80, a score
    // lead of -1 and single-end scoring.
    const auto symmetric = with(ccsScores, {{"KeepSymmetric", "true"},
                                            {"KeepDifferent", "false"},
                                            {"CCS", "true"},
                                            {"MinScoreLead", "-1"},
                                            {"MinScore", "80"},
                                            {"MinEndScore", "80"},
                                            {"MinRefSpan", "0.75"},
                                            {"SingleEnd", "true"},
                                            {"IgnoreMissingAdapters", "false"},
                                            {"MinScoringRegions", "1"}});
    // What the legacy symmetric presets imply. Unlike the other presets, they replace user values
    // such as -m 5, -i 7 and -r 0.2 with their own.
    const auto legacy = with(ccsScores, {{"KeepSymmetric", "true"},
                                         {"CCS", "true"},
                                         {"MinScore", "80"},
                                         {"MinEndScore", "50"},
                                         {"MinRefSpan", "0.75"},
                                         {"MinScoreLead", "10"},
                                         {"SingleEnd", "false"},
                                         {"IgnoreMissingAdapters", "false"}});

    // The first case shows the defaults after CheckSettings. Preset names match in any case and
    // with or without the "brinto-" prefix, while "brinto-none" is refused. With non-legacy
    // presets, explicit options such as -y, -i, -r, -m and -R win over the preset. The ASYMMETRIC
    // case lists only the overridden labels.
    ExpectSettings({
        {{},
         {{"MatchScore", "4"},
          {"MismatchPenalty", "13"},
          {"DeletionPenalty", "7"},
          {"InsertionPenalty", "7"},
          {"BranchPenalty", "4"},
          {"CCS", "false"},
          {"MinScore", "0"},
          {"MinEndScore", "0"},
          {"MinScoreLead", "10"},
          {"MinRefSpan", "0.5"},
          {"KeepSymmetric", "false"},
          {"KeepDifferent", "false"},
          {"MinPasses", "0"},
          {"GuessEnabled", "false"},
          {"MinAccuracy", "-1"},
          {"SplitBam", "false"}}},
        {{"--brinto-preset", "symmetric"}, symmetric},
        {{"--preset", "SYMMETRIC", "--min-score", "0", "--single-end", "false"},
         with(symmetric, {{"MinScore", "0"}, {"SingleEnd", "false"}})},
        {{"--brinto-preset", "Brinto-Symmetric-Adapters"},
         with(symmetric, {{"IgnoreMissingAdapters", "true"}})},
        {{"--preset", "symmetric-adapters", "--ignore-missing-adapters", "false", "-y", "3", "-i",
          "60", "-r", "0.6"},
         with(symmetric, {{"IgnoreMissingAdapters", "false"},
                          {"MinScoreLead", "3"},
                          {"MinEndScore", "60"},
                          {"MinRefSpan", "0.6"}})},
        {{"--preset", "brinto-asymmetric"},
         with(ccsScores, {{"KeepDifferent", "true"},
                          {"KeepSymmetric", "false"},
                          {"CCS", "true"},
                          {"MinScore", "80"},
                          {"MinEndScore", "50"},
                          {"MinRefSpan", "0.75"},
                          {"MinScoringRegions", "2"},
                          {"MinScoreLead", "10"},
                          {"SingleEnd", "false"},
                          {"MinPasses", "1"}})},
        {{"--preset", "ASYMMETRIC", "-R", "3", "-i", "10", "-r", "0.5", "-m", "7"},
         {{"MinScoringRegions", "3"},
          {"MinEndScore", "10"},
          {"MinRefSpan", "0.5"},
          {"MinScore", "7"}}},
        // Legacy presets overwrite what the user gave.
        {{"--preset", "symmetric-legacy", "-m", "5", "-i", "7", "-r", "0.2"}, legacy},
        {{"--preset", "BRINTO-SYMMETRIC-ADAPTERS-LEGACY"},
         with(legacy, {{"IgnoreMissingAdapters", "true"}})},
        {{"--ccs"}, with(ccsScores, {{"CCS", "true"}, {"MinScore", "0"}})},
        // User scores win over the CCS scores.
        {{"--ccs", "--branch-penalty", "7"}, with(ccsScores, {{"BranchPenalty", "7"}})},
        {{"--preset", "symmetric", "-A", "9", "-B", "8", "-D", "6", "-I", "5"},
         {{"MatchScore", "9"},
          {"MismatchPenalty", "8"},
          {"DeletionPenalty", "6"},
          {"InsertionPenalty", "5"},
          {"BranchPenalty", "1"}}},
        {{"-A", "9"}, {{"MatchScore", "9"}, {"MismatchPenalty", "13"}}},
        // Kelpra mode overwrites what the user gave.
        {{"--kelpra", "-A", "9", "-u", "5", "-i", "1", "-x", "3", "-y", "4", "-R", "5"},
         {{"KelpraMode", "true"},
          {"MatchScore", "2"},
          {"MismatchPenalty", "4"},
          {"DeletionPenalty", "4"},
          {"InsertionPenalty", "4"},
          {"BranchPenalty", "3"},
          {"NoTagSort", "true"},
          {"SplitBam", "true"},
          {"SplitBamNamed", "true"},
          {"MinPasses", "1"},
          {"SharedPrefix", "true"},
          {"MinSignalIncrease", "0"},
          {"MinScoreLead", "-1"},
          {"MinEndScore", "50"},
          {"MinRefSpan", "0.75"},
          {"MinScoringRegions", "2"},
          {"DumpClips", "true"},
          {"CCS", "false"},
          {"Peek", "0"},
          {"Guess", "0"},
          {"GuessEnabled", "false"}}},
        {{"--peek-guess"},
         {{"Peek", "50000"},
          {"Guess", "45"},
          {"GuessMinCount", "10"},
          {"GuessEnabled", "true"},
          {"KeepSymmetric", "true"},
          {"KeepDifferent", "true"}}},
        {{"--peek-guess", "--ccs"}, {{"Peek", "50000"}, {"Guess", "75"}, {"GuessMinCount", "10"}}},
        // Only the --ccs switch raises the threshold, not a preset's CCS.
        {{"--peek-guess", "--preset", "symmetric"},
         {{"Guess", "45"}, {"KeepSymmetric", "true"}, {"KeepDifferent", "false"}}},
        {{"--peek-guess", "--kelpra"},
         {{"Peek", "50000"}, {"Guess", "75"}, {"GuessMinCount", "100"}}},
        {{"--peek-guess", "--guess", "60"}, {{"Peek", "50000"}, {"Guess", "60"}}},
        {{"--peek-guess", "--kelpra", "--peek", "7", "--guess-min-count", "3", "--guess", "0"},
         {{"Peek", "7"}, {"Guess", "0"}, {"GuessMinCount", "3"}, {"GuessEnabled", "false"}}},
        {{"--guess", "30"},
         {{"GuessEnabled", "true"}, {"KeepSymmetric", "true"}, {"KeepDifferent", "true"}}},
        {{"--guess", "30", "--same"}, {{"KeepSymmetric", "true"}, {"KeepDifferent", "false"}}},
        {{"--guess", "30", "--different"},
         {{"KeepSymmetric", "false"}, {"KeepDifferent", "true"}, {"MinPasses", "1"}}},
        {{"--different"}, {{"MinPasses", "1"}}},
        {{"--different", "--min-passes", "3"}, {{"MinPasses", "3"}}},
        {{"--split-named"}, {{"SplitBam", "true"}, {"SplitBamNamed", "true"}}},
        {{"--min-qv", "20"}, {{"MinAccuracy", "0.99"}}},
        // Real division: 25 is 1 - 10^-2.5, not 1 - 10^-2.
        {{"--min-qv", "25"}, {{"MinAccuracy", "0.996838"}}},
        {{"--min-qv", "0"}, {{"MinAccuracy", "0"}}},
        {{"--min-qv", "-1"}, {{"MinAccuracy", "-1"}}},
    });
}

// internal::ThreadCount(requested, processors): 0 asks for all processors, a positive count is
// capped at the processor count, and a negative one counts back from it with a floor of 1. For 8
// processors: -2 gives 6, -7 gives 1 and -10 gives 1. Even the lowest int32 value gives 1.
TEST(PlexoSettingsTest, ThreadCountCountsBackFromTheProcessors) {
    const std::vector<std::tuple<int32_t, int32_t, int32_t>> cases{
        {0, 8, 8},  {3, 8, 3},  {8, 8, 8},   {64, 8, 8},
        {-2, 8, 6}, {-7, 8, 1}, {-10, 8, 1}, {-2147483647 - 1, 8, 1},
    };
    for (const auto& [requested, processors, expected] : cases) {
        EXPECT_EQ(internal::ThreadCount(requested, processors), expected)
            << requested << " of " << processors;
    }

    // ResolveThreadCount(0) is taken as the processor count of this machine. The checked settings
    // then follow the same rule: 100000 is capped at it, -1 leaves one processor free but at least
    // 1, and -100000 gives 1.
    const int32_t processors = Utility::ResolveThreadCount(0);
    EXPECT_EQ(Checked({}).NumThreads, processors);
    EXPECT_EQ(Checked({"-j", "100000"}).NumThreads, processors);
    EXPECT_EQ(Checked({"--num-threads", "1"}).NumThreads, 1);
    EXPECT_EQ(Checked({"-j", "-1"}).NumThreads, std::max(processors - 1, 1));
    EXPECT_EQ(Checked({"-j", "-100000"}).NumThreads, 1);
}

TEST(PlexoSettingsTest, DumpListsTheSettingsInFixedColumns) {
    // No positionals are given, and only the constructor runs. So InputFiles is filled in by hand,
    // and derived fields such as WindowSize stay at 0.
    auto settings =
        PlexoSettings{Parse({"--window-size-multi", "2.5", "--same", "-m", "-3"}, false)};
    // The second name contains a double quote and a backslash, which the dump must escape inside
    // its quotes.
    settings.InputFiles = {"in.bam", R"(odd"na\me.fa)"};
    settings.NumThreads = 4;
    settings.MatchScore = 1;
    // 8000000000 is outside the int32 range. It is printed back unchanged, so this field holds a
    // wider integer.
    settings.PreviewCellZmws = 8000000000;

    // Each label is right-aligned to one column, followed by " : " and the value. Flags print as
    // true/false. Each input file is written with a leading space and in quotes, which gives two
    // spaces after the colon. -m -3 and --same show up as MinScore -3 and KeepSymmetric true.
    const std::string expected = R"(PlexaSettings:
                 InputFiles :  "in.bam" "odd\"na\\me.fa"
             WindowSizeMult : 2.5
                 WindowSize : 0
                   MinScore : -3
                MinEndScore : 0
                  MinLength : 50
                 MatchScore : 1
            MismatchPenalty : 13
            DeletionPenalty : 7
           InsertionPenalty : 7
              BranchPenalty : 4
                 NumThreads : 4
             MaxScoredReads : 0
                     Chunks : 10
                  MinPasses : 0
              GuessMinCount : 0
          MinSignalIncrease : 10
               MinScoreLead : 10
             MaxInputLength : 0
                MaxBarcodes : 0
                MaxAdapters : 0
         PreviewSampledZmws : 0
            PreviewCellZmws : 8000000000
                       Peek : 0
                      Guess : 0
              KeepSymmetric : true
                      NoBam : false
                  NoReports : false
                   SplitBam : false
              SplitBamNamed : false
                    PerRead : false
                  DumpClips : false
                   FullPass : false
                  NoTagSort : false
                NoSplitSort : false
                        CCS : false
                 SingleSide : false
        EnforceFirstBarcode : false
                DumpRemoved : false
                  GuessOnly : false
               SharedPrefix : false
                 KelpraMode : false
                  SingleEnd : false
)";
    EXPECT_EQ(settings.Dump(), expected);

    // With no input files, the line ends right after "InputFiles : ", and the double 3.0 prints as
    // "3" with no trailing zeros.
    settings.InputFiles.clear();
    settings.WindowSizeMult = 3.0;
    const auto dump = settings.Dump();
    EXPECT_NE(dump.find("\n                 InputFiles : \n             WindowSizeMult : 3\n"),
              std::string::npos)
        << dump;
}

using test::CapturedLog;

// CheckSettings logs a warning when --biosample-csv and --ignore-xml-biosamples are given
// together. It also writes the full dump to the log, but only at a level below WARN.
TEST(PlexoSettingsTest, CheckSettingsWarnsAboutIgnoredXmlBiosamplesAndLogsTheDump) {
    const TestSupport::TestDirectory directory{"plexo_settings"};
    const auto csv = directory / "plexo_settings_warning.csv";
    // A CSV with only a header is enough here, since the file just has to exist for the
    // --biosample-csv check.
    std::ofstream{csv} << "Barcodes,Bio Sample\n";
    const std::string warning =
        "Combination of --biosample-csv and --ignore-xml-biosamples detected. Option "
        "--ignore-xml-biosamples only ignores Bio Samples from XML input and has no effect on "
        "the CSV input!";
    {
        // The capture records WARN and above. It must contain the warning but not the dump header,
        // which shows the dump is logged below WARN.
        CapturedLog log{Logging::LogLevel::WARN};
        Checked({"--biosample-csv", csv.string(), "--ignore-xml-biosamples"});
        const auto text = log.Text();
        EXPECT_NE(text.find(warning), std::string::npos) << text;
        EXPECT_EQ(text.find("PlexaSettings:"), std::string::npos) << text;
    }
    {
        // At DEBUG the dump appears word for word. Without --ignore-xml-biosamples, the biosample
        // warning is absent.
        CapturedLog log{Logging::LogLevel::DEBUG};
        const auto settings = Checked({"--biosample-csv", csv.string(), "--preset", "symmetric"});
        const auto text = log.Text();
        EXPECT_EQ(text.find(warning), std::string::npos) << text;
        EXPECT_NE(text.find(settings.Dump()), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace Veltra::Plexo
