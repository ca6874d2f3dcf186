/*
 * Runs the example application as a child process, on pipes or on a pseudo-terminal, and checks
 * its exact output, error text and exit code for help, version, parser errors, handler failures,
 * alarms, log files and set-up errors. RunApp and RunAppOnTerminal fork and exec the program,
 * Drain collects every output descriptor until all close or a deadline passes, and Wait turns the
 * child's status into a code. Each fixture test gets its own TestDirectory as the working
 * directory of its runs, so relative alarm and log files land there. Two in-process tests call
 * CLI::Run directly.
 */
#include <marnel/cli2/CLI.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <marnel/logging/Logging.h>
#include <support/TestSupport.h>
#include <nlohmann/json.hpp>

#include "SortHelpText.h"

namespace CLI = Veltra::CLI_v2;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Veltra::CLI_v2::Testing::kClosing;
using Veltra::CLI_v2::Testing::kSortHelp79;
using Veltra::CLI_v2::Testing::kSortHelpHead;
using Veltra::TestSupport::Lines;
using Veltra::TestSupport::ReadFile;
using Veltra::TestSupport::TestDirectory;

namespace {

struct Outcome {
    // Stays -1 until Wait fills it.
    int exitCode = -1;  // the negated signal number when the process was killed by one
    std::string out;
    std::string err;
};

// The pointers refer into the given strings, so arguments must outlive the result and stay
// unchanged. The trailing nullptr ends the list as execv requires.
std::vector<char*> Argv(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// Reads every given descriptor to its end; a process that outlives the watchdog is killed.
void Drain(const pid_t pid, const std::vector<std::pair<int, std::string*>>& sources) {
    // One 120-second deadline bounds the whole drain. The one-second poll timeout makes sure the
    // deadline is checked even while no output arrives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{120};
    std::vector<pollfd> fds;
    for (const auto& [fd, sink] : sources) {
        fds.push_back({fd, POLLIN, 0});
    }
    // Counts descriptors not yet at end of file or error; the loop ends when none remain.
    size_t open = fds.size();
    char buffer[4096];
    while (open > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "example application did not finish";
            break;
        }
        // A poll interrupted by a signal is simply retried; any other poll failure stops draining.
        if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) {
            break;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            // Finished entries are set to -1, which poll also ignores. Hang-up or error sets
            // revents too, so read then returns 0 or fails and the entry is closed.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sources[i].second->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {  // end of file, or EIO once a pty closes
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// Retries while waitpid is interrupted. A normal exit gives its status, and a death by signal
// gives the negated signal number, for example -SIGABRT.
int Wait(const pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Runs the example application in `directory` with its output on pipes.
Outcome RunApp(std::vector<std::string> arguments, const std::filesystem::path& directory) {
    // The application path goes first, as argv[0] and as the path passed to execv.
    arguments.insert(arguments.begin(), CLI2_EXAMPLE_APP);
    auto argv = Argv(arguments);
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        throw std::runtime_error{"pipe failed"};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // The child writes stdout and stderr into the pipes and drops its other copies of the pipe
        // ends.
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        // Exec runs only after chdir succeeds. Any failure ends the child with 127, which shows up
        // as the exit code.
        if (chdir(directory.c_str()) == 0) {
            execv(argv[0], argv.data());
        }
        _exit(127);
    }
    // The parent must close its write ends, or Drain would never see end of file once the child
    // exits.
    close(out[1]);
    close(err[1]);
    Outcome outcome;
    Drain(pid, {{out[0], &outcome.out}, {err[0], &outcome.err}});
    outcome.exitCode = Wait(pid);
    return outcome;
}

// Runs the example application on a pseudo-terminal of the given width; the terminal's line
// discipline turns "\n" into "\r\n", which is undone here.
Outcome RunAppOnTerminal(std::vector<std::string> arguments, const unsigned short columns) {
    arguments.insert(arguments.begin(), CLI2_EXAMPLE_APP);
    auto argv = Argv(arguments);
    // Sets the terminal to 40 rows and the given width, which the application reads when laying
    // out help.
    winsize size{};
    size.ws_row = 40;
    size.ws_col = columns;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        throw std::runtime_error{"forkpty failed"};
    }
    // forkpty makes the terminal the child's stdin, stdout and stderr, so everything lands in out
    // and err stays empty.
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    Outcome outcome;
    std::string raw;
    Drain(pid, {{master, &raw}});
    outcome.exitCode = Wait(pid);
    // Drops every '\r', including any the program wrote itself.
    for (const char c : raw) {
        if (c != '\r') {
            outcome.out += c;
        }
    }
    return outcome;
}

class RunApplication : public ::testing::Test {
  protected:
    Outcome Run(const std::vector<std::string>& arguments) const {
        return RunApp(arguments, directory_.Path());
    }

    const TestDirectory directory_{"marnel_cli2"};
};

TEST_F(RunApplication, HelpIsPrintedByteForByte) {
    // No arguments at all: the interface requires INPUT, so help is shown.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {}, {"--help", "--version"}, {"in", "-h", "on"}}) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto outcome = Run(arguments);
        EXPECT_EQ(0, outcome.exitCode);
        // Output on a pipe matches the text laid out for 79 columns, the same as on an 80-column
        // terminal below.
        EXPECT_EQ(kSortHelp79, outcome.out);
        EXPECT_EQ("", outcome.err);
    }
}

TEST_F(RunApplication, ShowAllHelpListsHiddenOptions) {
    const auto outcome = Run({"--all-help"});
    EXPECT_EQ(0, outcome.exitCode);
    // The spaces are column padding; hidden options such as --alarms appear only in this listing.
    EXPECT_THAT(outcome.out, HasSubstr("\n  --alarms" + std::string(24, ' ') +
                                       "FILE  Alarms JSON file for ZN\n"));
    EXPECT_THAT(outcome.out,
                HasSubstr("\n  --show-all-help,--all-help" + std::string(12, ' ') + "Show full"));
    EXPECT_THAT(outcome.out, EndsWith(kClosing));
}

TEST_F(RunApplication, HelpFollowsTheTerminalWidth) {
    const auto wide = RunAppOnTerminal({"--help"}, 120);
    EXPECT_EQ(0, wide.exitCode);
    // At 120 columns the log-level description fits on one line, where the 79-column layout wraps
    // it.
    EXPECT_EQ(kSortHelpHead +
                  "  --log-level       STR   Set log level. Valid choices: (TRACE, DEBUG, INFO, "
                  "WARN, FATAL). [WARN]\n"
                  "  --log-file        FILE  Log to a file, instead of stderr.\n"
                  "\n" +
                  kClosing,
              wide.out);

    const auto standard = RunAppOnTerminal({"--help"}, 80);
    EXPECT_EQ(0, standard.exitCode);
    EXPECT_EQ(kSortHelp79, standard.out);

    // Too narrow for the columns: descriptions stand unwrapped after them.
    const auto narrow = RunAppOnTerminal({"--help"}, 20);
    EXPECT_THAT(narrow.out, StartsWith("app - Sorts records\n      by key.\n"));
    EXPECT_THAT(narrow.out, HasSubstr("\n  --log-level       STR   Set log level. Valid choices: "
                                      "(TRACE, DEBUG, INFO, WARN, FATAL). [WARN]\n"));
}

TEST_F(RunApplication, VersionAndHandler) {
    const auto version = Run({"--version"});
    EXPECT_EQ(0, version.exitCode);
    EXPECT_EQ("app 0.4.2\n", version.out);

    // The options come in three forms: a separate value, --name=value, and a value attached to the
    // short name as -j3.
    const auto sorted = Run({"records.txt", "-n", "5", "--mode=slow", "-j3"});
    EXPECT_EQ(0, sorted.exitCode);
    EXPECT_EQ("sorted records.txt max-count=5 mode=slow threads=3\n", sorted.out);
    EXPECT_EQ("", sorted.err);
}

TEST_F(RunApplication, ParserErrorsAreOneLineAndExitOne) {
    // -v is not an option of this application, so it is reported as unknown like any other name.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"in", "--nosuch"}, "unknown option 'nosuch'"},
        {{"in", "-n"}, "value is missing for option 'n'"},
        {{"in", "--max-count", "-x"}, "value is missing for option 'max-count'"},
        {{"in", "-j", "-"}, "single dash value '-' is not allowed for option 'j'"},
        {{"in", "-n", "abc"}, "invalid value for option 'n': abc"},
        {{"in", "--log-file", "-2"}, "negative value -2 is not allowed for option 'log-file'"},
        {{"in", "--help=maybe"}, "value 'maybe' is unexpected after a switch"},
        {{"in", "--mode="}, "missing value after '=' for option 'mode'"},
        {{"in", "--=x"}, "invalid option format: empty option name or '=' only"},
        {{"in", "-v"}, "unknown option 'v'"},
    };
    for (const auto& [arguments, detail] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto outcome = Run(arguments);
        EXPECT_EQ(1, outcome.exitCode);
        // Parser errors get the program name in front and end with a blank line, on stderr only,
        // with exit code 1.
        EXPECT_EQ("app ERROR: [marnel] command line parser ERROR: " + detail + "\n\n", outcome.err);
        EXPECT_EQ("", outcome.out);
    }
    // The number conversions' errors carry no line break of their own.
    const auto bad = Run({"in", "-n", "10T"});
    EXPECT_EQ(1, bad.exitCode);
    EXPECT_EQ(
        "app ERROR: [marnel] string utility ERROR: cannot convert string '10T' to number, "
        "suffix 'T' is not a recognized multipler.\n",
        bad.err);
}

TEST_F(RunApplication, HandlerFailuresAreLoggedAndWrittenAsAlarms) {
    struct Case {
        std::string input;
        std::string fatalLine;  // the end of the FATAL line
        std::string name;
        std::string message;
        std::string exception;
    };
    // Each input makes the handler fail differently: a named alarm, a std::exception and a throw
    // of another type. The FATAL line names SortRecords for the first and Run for the others.
    const Case cases[] = {
        {"alarm", "SortRecords -|- 0x", "FileFormatError", "record 7 is truncated", ""},
        {"error", "Run -|- 0x", "app", "key column missing", "std::exception"},
        {"unknown", "Run -|- 0x", "app", "", "unknown exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Stale content is written first, so the parse below proves the file is replaced by a
        // one-element JSON array.
        const auto alarms = directory_ / "out" / "alarms.json";
        std::filesystem::create_directories(alarms.parent_path());
        std::ofstream{alarms} << "stale content";

        const auto outcome = Run({c.input, "--alarms", "out/alarms.json"});
        EXPECT_EQ(1, outcome.exitCode);
        EXPECT_EQ("", outcome.out);
        const auto lines = Lines(outcome.err);
        ASSERT_EQ(1u, lines.size()) << outcome.err;
        EXPECT_THAT(lines[0], StartsWith(">|> "));
        EXPECT_THAT(lines[0], HasSubstr(" -|- FATAL -|- " + c.fatalLine));
        // An unknown exception has an empty message, so its line ends with fixed text instead.
        EXPECT_THAT(lines[0], EndsWith(c.message.empty() ? "|| -|- caught unknown exception type"
                                                         : "|| -|- app ERROR: " + c.message));

        const auto document = nlohmann::json::parse(ReadFile(alarms));
        ASSERT_EQ(1u, document.size());
        const auto& alarm = document.at(0);
        EXPECT_EQ(c.name, alarm.at("name"));
        EXPECT_EQ(c.message, alarm.at("message"));
        EXPECT_EQ(c.exception, alarm.at("exception"));
        EXPECT_EQ("FATAL", alarm.at("severity"));
        EXPECT_EQ("app", alarm.at("owner"));
        // Only the id's length, 36 characters, is checked.
        EXPECT_EQ(36u, alarm.at("id").get<std::string>().size());
    }

    // Without --alarms only the FATAL line.
    const auto quiet = Run({"error"});
    EXPECT_EQ(1, quiet.exitCode);
    EXPECT_EQ(1u, Lines(quiet.err).size());
    EXPECT_FALSE(std::filesystem::exists(directory_ / "alarms.json"));
}

TEST_F(RunApplication, UnwritableAlarmsFileIsReported) {
    // The parent directory is missing, so after the handler's error a second FATAL line from
    // operator() reports that writing failed.
    const auto outcome = Run({"error", "--alarms", "missing/dir/alarms.json"});
    EXPECT_EQ(1, outcome.exitCode);
    const auto lines = Lines(outcome.err);
    ASSERT_EQ(2u, lines.size()) << outcome.err;
    EXPECT_THAT(lines[0], EndsWith("app ERROR: key column missing"));
    EXPECT_THAT(lines[1], HasSubstr(" -|- FATAL -|- operator() -|- "));
    EXPECT_THAT(lines[1], EndsWith("|| -|- Could not rewrite alarms JSON to "
                                   "\"missing/dir/alarms.json\""));
}

TEST_F(RunApplication, HandlerExitCodeWithProcessSummary) {
    // The handler's return value 3 becomes the exit code. The EXIT_ONLY process log at INFO writes
    // four shutdown lines, in the order of labels.
    const auto outcome =
        Run({"exit", "-n", "3", "--process-log", "EXIT_ONLY", "--log-level", "INFO"});
    EXPECT_EQ(3, outcome.exitCode);
    const auto lines = Lines(outcome.err);
    ASSERT_EQ(4u, lines.size()) << outcome.err;
    const char* labels[] = {"Run Time : ", "CPU Time : ", "Peak RSS : ", "Exit code : 3"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_THAT(lines[i], HasSubstr(" -|- INFO -|- Shutdown -|- "));
        EXPECT_THAT(lines[i], HasSubstr(std::string{"|| -|- "} + labels[i]));
    }
    EXPECT_THAT(lines[2], EndsWith(" GB"));
}

TEST_F(RunApplication, LogFilesReceiveEveryLine) {
    // b.log is filled beforehand and --append-log-file is given, so b keeps "kept" and then gets
    // the same five lines as a. stderr stays empty because logging goes only to the files. The
    // hidden name --logLevel sets the level.
    std::ofstream{directory_ / "b.log"} << "kept\n";
    const auto outcome = Run({"error", "--log-file", "a.log,b.log", "--append-log-file",
                              "--process-log", "EXIT_ONLY", "--logLevel", "INFO"});
    EXPECT_EQ(1, outcome.exitCode);
    EXPECT_EQ("", outcome.err);
    const auto a = Lines(ReadFile(directory_ / "a.log"));
    const auto b = Lines(ReadFile(directory_ / "b.log"));
    ASSERT_EQ(5u, a.size());
    ASSERT_EQ(6u, b.size());
    EXPECT_EQ("kept", b[0]);
    EXPECT_THAT(a[0], EndsWith("app ERROR: key column missing"));
    EXPECT_THAT(a[4], EndsWith("Exit code : 1"));
    EXPECT_EQ(std::vector<std::string>(b.begin() + 1, b.end()), a);
}

TEST_F(RunApplication, SetUpErrorsBeforeTheHandlerExitOneWithoutAbort) {
    // Each error raised before the handler gets the program name in front and a single newline,
    // with exit code 1. 4294967296 is 2^32, too large for the type the interval is read as.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"in", "--log-level", "info"}, "[marnel] logging ERROR: invalid log level 'info'"},
        {{"in", "--log-file", "a.log,"}, "[marnel] logging ERROR: empty filename provided"},
        {{"in", "--process-log", "full"},
         "[marnel] logging ERROR: invalid process log level 'full'"},
        {{"in", "--process-log-interval", "0"},
         "[marnel] command line results ERROR: process-log-interval option must be > 0"},
        {{"in", "--process-log-interval", "4294967296"},
         "[marnel] command line option ERROR: value out of range for the requested type"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto outcome = Run(arguments);
        EXPECT_EQ(1, outcome.exitCode);
        EXPECT_EQ("app ERROR: " + message + "\n", outcome.err);
        EXPECT_EQ("", outcome.out);
    }

    // Under passthrough the error reaches the caller of main.
    const auto passthrough = Run({"in", "--log-level", "info", "--allow-exceptions-passthrough"});
    // With passthrough the process dies by SIGABRT, which Wait reports negated.
    EXPECT_EQ(-SIGABRT, passthrough.exitCode);
}

// In-process runs: Run never leaves its own, destroyed logger as the current one.
TEST(Run, RestoresThePreviousCurrentLogger) {
    // Saved to restore at the end, so later tests see the logger they had before.
    Veltra::Logging::Logger* const previous = Veltra::Logging::CurrentLogger();
    std::ostringstream sink;
    Veltra::Logging::Logger mine{sink, Veltra::Logging::LoggerConfig{}};
    Veltra::Logging::CurrentLogger(&mine);

    CLI::Interface interface { "app", "", "" };
    interface.AddPositionalArgument(CLI::PosArg{R"({"name": "IN", "description": "d"})"});
    // While the handler runs, Run has its own logger installed, not mine.
    const CLI::ResultsHandler handler = [&mine](const CLI::Results& results) {
        EXPECT_NE(&mine, Veltra::Logging::CurrentLogger());
        if (results.PositionalArgumentValues().front() == "throw") {
            throw std::runtime_error{"failed"};
        }
        return 0;
    };

    // Run catches the handler's exception and returns, both for success and for failure; stderr is
    // captured to keep the test output quiet.
    const std::vector<std::vector<std::string>> returning{{"app", "ok"}, {"app", "throw"}};
    for (const auto& arguments : returning) {
        ::testing::internal::CaptureStderr();
        CLI::Run(arguments, interface, handler);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(&mine, Veltra::Logging::CurrentLogger());
    }
    // An invalid interval throws before the handler runs, and passthrough lets the handler's error
    // out. Run still restores mine in both cases.
    const std::vector<std::vector<std::string>> throwing{
        {"app", "ok", "--process-log-interval", "0"},
        {"app", "throw", "--allow-exceptions-passthrough"}};
    for (const auto& arguments : throwing) {
        EXPECT_THROW(CLI::Run(arguments, interface, handler), std::runtime_error);
        EXPECT_EQ(&mine, Veltra::Logging::CurrentLogger());
    }
    Veltra::Logging::CurrentLogger(previous);
}

TEST(Run, EmptyArgumentListIsACommandLineError) {
    const CLI::Interface interface { "app", "", "" };
    ::testing::internal::CaptureStderr();
    const char* const* none = nullptr;
    // A count of zero with no argv is a parser error with exit code 1, and its message ends with a
    // blank line like the other parser errors.
    EXPECT_EQ(1, CLI::Run(0, none, interface, {}));
    EXPECT_EQ(
        "app ERROR: [marnel] command line parser ERROR: empty argument list (should have "
        "at least the program name)\n\n",
        ::testing::internal::GetCapturedStderr());
}

}  // namespace
