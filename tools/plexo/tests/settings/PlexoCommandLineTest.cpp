// Runs the built plexo executable and checks what a user sees: exit status, standard output,
// the log on standard error and the alarms file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <htslib/hts.h>
#include <support/TestSupport.h>
#include <zlib.h>
#include <boost/version.hpp>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using Veltra::TestSupport::Lines;
using Veltra::TestSupport::ReadFile;
using Veltra::TestSupport::TestDirectory;

// Result of one run: the child's exit status and the full text it wrote to standard output and
// standard error. exitCode stays -1 when the shell did not exit normally, for example when killed
// by a signal.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Wraps text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'. The shell then passes spaces and quotes through unchanged as
// one word.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string{R"('\'')"} : std::string(1, c);
    }
    return quoted + "'";
}

// Fixture that owns the test directory every run uses as its working directory.
class PlexoCommandLineTest : public ::testing::Test {
  protected:
    // Runs plexo in the test's directory, bounded by a time limit so that a hang fails.
    // `environment` is prepended to the command, e.g. "NAME=value ".
    Outcome Run(const std::vector<std::string>& args, const std::string& environment = "") const {
        // The cd makes relative names such as in.bam and alarms.json resolve inside the test
        // directory. COLUMNS=100 is set for every run, so the child sees the same value whatever
        // the caller's environment. If timeout ends the run after 120 seconds, its exit status is
        // not one the tests expect, so the test fails.
        std::string command = "cd " + ShellQuoted(dir_.Path().string()) + " && " + environment +
                              "COLUMNS=100 timeout 120 " + ShellQuoted(PLEXO_EXE);
        for (const auto& arg : args) {
            command += " " + ShellQuoted(arg);
        }
        // Both streams go to files in the test directory, overwritten on each run, and are read
        // back below.
        command += " >stdout.txt 2>stderr.txt";
        // std::system returns a wait status, not an exit code; the macros decode it. Because of
        // the &&, a failed cd also shows up as a non-zero exit.
        const int status = std::system(command.c_str());
        Outcome outcome;
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = ReadFile(dir_ / "stdout.txt");
        outcome.err = ReadFile(dir_ / "stderr.txt");
        return outcome;
    }

    // Run is const and only reads this member.
    const TestDirectory dir_{"plexo_command_line"};
};

// A tool log line: "| yyyymmdd hh:mm:ss.mmm | LEVEL | message".
bool HasLogLine(const std::string& log, const std::string& level, const std::string& message) {
    // The tail must end the line exactly, and the length check leaves room for only "| " and the
    // 21-character timestamp before it. For a FATAL line with a 40-character message the tail is
    // 51 characters, so the line must be 74. A message that merely appears inside a longer line
    // does not match.
    const std::string tail = " | " + level + " | " + message;
    for (const auto& line : Lines(log)) {
        // Beyond the length, only a few positions are checked: eight date digits at 2 to 9, the
        // space at 10 and the dot before the milliseconds at 19.
        if (line.size() == 2 + 21 + tail.size() && line.starts_with("| ") && line.ends_with(tail) &&
            std::all_of(line.begin() + 2, line.begin() + 10,
                        [](char c) { return c >= '0' && c <= '9'; }) &&
            line[10] == ' ' && line[19] == '.') {
            return true;
        }
    }
    return false;
}

// The expected banner is built from compile-time macros and htslib's hts_version(), so it follows
// the libraries the test was built against. The dorvan and marnel lines are fixed literals.
TEST_F(PlexoCommandLineTest, VersionPrintsTheBanner) {
    std::string boost = BOOST_LIB_VERSION;
    // BOOST_LIB_VERSION separates its parts with underscores, but the banner prints dots.
    std::replace(boost.begin(), boost.end(), '_', '.');
    const auto outcome = Run({"--version"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, "plexo " PLEXO_VERSION
                           "\n"
                           "\n"
                           "Using:\n"
                           "  plexo     : " PLEXO_VERSION " (commit v" PLEXO_VERSION
                           ")\n"
                           "  dorvan    : 2.8.0 (commit v2.8.0)\n"
                           "  marnel    : 2.7.0 (commit v2.7.0)\n"
                           "  boost     : " +
                               boost +
                               "\n"
                               "  htslib    : " +
                               hts_version() +
                               "\n"
                               "  zlib      : " ZLIB_VERSION "\n");
    EXPECT_EQ(outcome.err, "");
}

// Tool options help shows, by long name, and the hidden ones.
const std::vector<std::string> kHiddenNames{"guess-only",
                                            "output-handles-verbose",
                                            "enforce-first-barcode",
                                            "chunk-size",
                                            "summary-file-name",
                                            "guess-file-txt",
                                            "guess-file-json",
                                            "report-file-name",
                                            "counts-file-name",
                                            "preview-json-file-name",
                                            "unbarcoded-file-json",
                                            "unbarcoded-file-bam",
                                            "unbarcoded-file-xml",
                                            "bam",
                                            "stderr-json-log",
                                            "dataset-name",
                                            "min-qv",
                                            "fastq",
                                            "instrument-files-layout",
                                            "movie-name",
                                            "quality",
                                            "single-end",
                                            "alarms",
                                            "allow-exceptions-passthrough",
                                            "show-all-help"};

// The name counts only when it stands alone, as "  --name" or after a short alias as ",--name",
// and is followed by a space, a comma or a newline. That way "peek" does not match "
// --peek-guess".
bool ListsOption(const std::string& help, const std::string& name) {
    for (const auto& before : {"  --", ",--"}) {
        for (const auto& after : {" ", ",", "\n"}) {
            if (help.find(before + name + after) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

// Both the plain and the full help must end with the same footer and list the same group titles in
// order. Hidden options may appear only in the full help.
TEST_F(PlexoCommandLineTest, HelpListsTheGroupsInOrderAndEndsWithTheFooter) {
    const std::string footer =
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
        "--different --min-scoring-regions 2\n"
        "\n"
        "Copyright (C) 2026 The Veltra developers.\n"
        "This is free software: you are free to change and redistribute it.\n"
        "There is NO WARRANTY, to the extent permitted by law.\n";
    // Each of these must appear in every help spelling.
    const std::vector<std::string> visible{"same",
                                           "different",
                                           "neighbors",
                                           "brinto-preset",
                                           "per-read",
                                           "max-scored-adapters",
                                           "fail-reads-only",
                                           "window-size-multi",
                                           "min-ref-span",
                                           "min-score",
                                           "min-score-lead",
                                           "keep-split-idx-order",
                                           "ccs",
                                           "branch-penalty",
                                           "split",
                                           "split-named",
                                           "no-clip",
                                           "output-handles",
                                           "no-output",
                                           "output-missing-pairs",
                                           "single-side",
                                           "ignore-missing-adapters",
                                           "kelpra",
                                           "peek",
                                           "guess",
                                           "peek-guess",
                                           "biosample-csv",
                                           "overwrite-biosample-names",
                                           "omit-barcode-infix",
                                           "num-threads",
                                           "log-level",
                                           "help",
                                           "version"};

    // Only the two spellings that contain "all" ask for the full help; `all` is derived from that.
    for (const auto& flag : {"--help", "-h", "--show-all-help", "--all-help"}) {
        SCOPED_TRACE(flag);
        const bool all = std::string{flag}.find("all") != std::string::npos;
        const auto outcome = Run({flag});
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.err, "");
        const auto& help = outcome.out;
        // This is an assertion because the option list below is cut by footer.size(), which is
        // only right when the footer ends the text.
        ASSERT_TRUE(help.ends_with(footer)) << help;
        EXPECT_TRUE(
            help.starts_with("plexo - Plexo, Demultiplex Barcoded Veltra Data and Clip Barcodes\n"))
            << help;
        EXPECT_NE(help.find("<INPUT.bam|xml|fa|fq|gz> <BARCODES.fa> <OUTPUT.bam|xml|fa|fq|gz>"),
                  std::string::npos);

        // Each search starts at the previous title, so the titles must appear in the listed order.
        // The surrounding newlines require every title to fill a line of its own.
        size_t position = 0;
        for (const auto& title :
             {"Library Design:", "Input Limitations:", "Barcode Region:", "Score Filters:",
              "Index Sorting:", "Aligner Configuration:", "Output Splitting:",
              "Output Restrictions:", "Single Side:", "Kelpra:", "Advanced:"}) {
            const auto found = help.find(std::string{"\n"} + title + "\n", position);
            ASSERT_NE(found, std::string::npos) << title;
            position = found + 1;
        }

        // The footer names hidden options; look at the option list only.
        const auto options = help.substr(0, help.size() - footer.size());
        for (const auto& name : visible) {
            EXPECT_TRUE(ListsOption(options, name)) << name;
        }
        // Hidden options must be listed exactly when the full help was asked for.
        for (const auto& name : kHiddenNames) {
            EXPECT_EQ(ListsOption(options, name), all) << name;
        }
    }
}

// The arguments of one refusal and the exact text expected both in the FATAL log line and in the
// alarm.
struct RefusalCase {
    std::vector<std::string> args;
    std::string message;
};

// Each message is compared as printed, even where it names an option by another spelling than the
// one passed, as with -a and -b.
TEST_F(PlexoCommandLineTest, EveryRefusalEndsWithExitOneAFatalLineAndAnAlarm) {
    const std::vector<RefusalCase> cases{
        {{"--split", "--no-output"}, "Please provide BAM and Barcode input, see --help"},
        {{"--split-named", "--no-bam"}, "Options --split-bam and --no-bam are mutually exclusive!"},
        {{"--reuse-biosample-uuids"},
         "Option --use-uuids must be combined with --split-bam or --split-bam-named!"},
        {{"--no-output", "--dump-removed"},
         "Options --no-bam and --dump-removed are mutually exclusive!"},
        {{"-a", "2", "-b", "3"},
         "Options --max-scored-adapters and --max-scored-barcodes are mutually exclusive!"},
        {{"--max-scored-adapters", "2", "--max-scored-barcode-pairs", "3"},
         "Options --max-scored-adapters and --max-scored-barcode-pairs are mutually exclusive!"},
        {{"--scored-adapter-ratio", "0"},
         "Option --scored-adapter-ratio must be a floating point number in (0,1]!"},
        {{"--min-ref-span", "1.5"},
         "Option --min-ref-span must be a floating point number in [0,1]!"},
        {{"-S", "-i", "30"}, "Options --single-side and --min-end-score are mutually exclusive!"},
        {{"--bad-adapter-ratio", "-0.5"},
         "Option --bad-adapter-ratio must be a floating point number in [0,1]!"},
        {{"-F", "-1"}, "Option --files-per-directory must be positive!"},
        {{"--split", "--split-subdirs", "-F", "10"},
         "Option --files-per-directory and --split-subdirs are mutually exclusive!"},
        {{"--split-subdirs"},
         "Option --split-subdirs must be combined with --split or --split-named!"},
        {{"--split", "-U", "--ignore-biosamples"},
         "Options --reuse-uuids and --ignore-xml-biosamples are mutually exclusive!"},
        {{"--brinto-preset", "fancy"},
         "Unknown --preset mode used, please use: SYMMETRIC, SYMMETRIC-ADAPTERS, ASYMMETRIC, "
         "NONE"},
        {{"--kelpra", "--preset", "symmetric"},
         "Options --kelpra and --ccs are not compatible! Try overriding individual options."},
        {{"--biosample-csv", "missing.csv"},
         R"(Input file for --biosample-csv does not exist. File: "missing.csv")"},
        {{"--min-qv", "-5"}, "Provided --min-qv must be either positive, or exactly -1."},
        {{"--quality", "q"},
         "Must combine --instrument-files-layout with --movie-name and --quality!"},
        {{"-A", "0"}, "Option --match-score must be greater than 0!"},
        {{"--match-score", "260"}, "Option --match-score must be in [0,255]!"},
        {{"--min-length", "3000000000"},
         "Option --min-length must be in [-2147483648,2147483647]!"},
    };
    // Every case asks for alarms.json. All but the first also get three positional file names; the
    // first case checks the refusal for absent inputs, so it runs without them.
    for (const auto& c : cases) {
        auto args = c.args;
        args.insert(args.end(), {"--alarms", "alarms.json"});
        if (c.message != cases.front().message) {
            args.insert(args.end(), {"in.bam", "barcodes.fa", "out.bam"});
        }
        SCOPED_TRACE(c.message);
        // Removes the file left by the previous case, so that the parse below reads what this run
        // wrote.
        fs::remove(dir_ / "alarms.json");

        const auto outcome = Run(args);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_TRUE(HasLogLine(outcome.err, "FATAL", c.message)) << outcome.err;
        EXPECT_EQ(outcome.out, "");

        // Exactly one alarm is expected, with a fixed name, severity and owner, and the same
        // message as the log line.
        const auto alarms = nlohmann::json::parse(ReadFile(dir_ / "alarms.json"));
        ASSERT_EQ(alarms.size(), 1U) << alarms;
        EXPECT_EQ(alarms.at(0).at("name"), "CommandLineArgsError");
        EXPECT_EQ(alarms.at(0).at("severity"), "FATAL");
        EXPECT_EQ(alarms.at(0).at("owner"), "barcoding");
        EXPECT_EQ(alarms.at(0).at("message"), c.message);
    }
}

// Settings that pass the checks are dumped at DEBUG level. The run still ends with exit 1 because
// in.bam does not exist in the test directory.
TEST_F(PlexoCommandLineTest, AcceptedSettingsAreLoggedButTheRunDoesNotClaimSuccess) {
    const auto outcome = Run({"--log-level", "DEBUG", "--preset", "symmetric", "-j", "1", "in.bam",
                              "barcodes.fa", "out.bam"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(HasLogLine(outcome.err, "DEBUG", "PlexaSettings:")) << outcome.err;
    // Each setting is printed as a right-aligned name, " : " and its value. These are the values
    // after --preset symmetric and -j 1.
    for (const auto& line :
         {"                   MinScore : 80\n", "                 MatchScore : 1\n",
          "                 NumThreads : 1\n", "                  SingleEnd : true\n",
          R"(                 InputFiles :  "in.bam" "barcodes.fa" "out.bam")"}) {
        EXPECT_NE(outcome.err.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(HasLogLine(outcome.err, "FATAL", R"(Input data file does not exist: "in.bam")"));

    // Without --alarms no alarms file appears; at the default level the dump stays quiet.
    const auto quiet = Run({"in.bam", "barcodes.fa", "out.bam"});
    // The same inputs at the default level and without --alarms still fail, but they produce no
    // settings dump and no alarms file.
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.err.find("PlexaSettings:"), std::string::npos) << quiet.err;
    EXPECT_FALSE(fs::exists(dir_ / "alarms.json"));
}

// Only when the build defines PLEXO_EXPECT_MIMALLOC: MIMALLOC_VERBOSE=1 makes mimalloc report its
// start-up on standard error, which proves the executable runs on it.
TEST_F(PlexoCommandLineTest, ReleaseBuildsRunOnTheFastAllocator) {
#ifdef PLEXO_EXPECT_MIMALLOC
    const auto outcome = Run({"--version"}, "MIMALLOC_VERBOSE=1 ");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.err.find("mimalloc: process init"), std::string::npos) << outcome.err;
#else
    GTEST_SKIP() << "this build leaves the allocator to the sanitizers";
#endif
}

// An unknown option is reported with a "plexo ERROR: " prefix instead of the timestamped log
// format, and the exit is still 1.
TEST_F(PlexoCommandLineTest, ParseErrorsNameTheTool) {
    const auto outcome = Run({"--no-such-option", "in.bam", "barcodes.fa", "out.bam"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.err.starts_with("plexo ERROR: ")) << outcome.err;
}

}  // namespace

// An alarms file that cannot be written must not hide the alarm: the FATAL line comes first,
// then one ERROR line naming the file.
TEST_F(PlexoCommandLineTest, UnwritableAlarmsFileAddsAnErrorAfterTheFatalLine) {
    // The alarms path points into a directory that does not exist, so the alarm cannot be written.
    // The option refusal is still logged first.
    const auto outcome = Run({"in.bam", "bc.fasta", "out.bam", "--split-bam", "--no-bam",
                              "--alarms", "nonexistent/a.json"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "");
    const auto lines = Lines(outcome.err);
    // Exactly two lines are expected: the FATAL refusal, then the ERROR about the file.
    ASSERT_EQ(lines.size(), 2U) << outcome.err;
    EXPECT_TRUE(
        HasLogLine(lines[0], "FATAL", "Options --split-bam and --no-bam are mutually exclusive!"))
        << outcome.err;
    EXPECT_TRUE(HasLogLine(lines[1], "ERROR",
                           "[marnel] alarm ERROR: could not write alarms file: nonexistent/a.json"))
        << outcome.err;
    // The tool must not create the missing directory in order to write the file.
    EXPECT_FALSE(fs::exists(dir_ / "nonexistent"));
}
