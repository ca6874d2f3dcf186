/*
 * Checks the multi-tool layer: MultiToolInterface holds named tools and a shared logging
 * configuration, MultiToolHelpText renders the suite help, and Run dispatches on the first
 * argument after the program name. Each tool's runner records its name and positional values in a
 * Calls object owned by the test, so the test can see afterwards which tools ran and with what.
 * RunSuite captures stdout and stderr around Run so help, version and error texts can be compared
 * exactly. The runners reference the caller's Calls, which must outlive the suite.
 */
#include <marnel/cli2/MultiToolCLI.h>
#include <marnel/cli2/MultiToolHelpText.h>
#include <marnel/cli2/MultiToolInterface.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/TestSupport.h>

#include "SortHelpText.h"

namespace CLI = Veltra::CLI_v2;
using ::testing::StartsWith;
using Veltra::CLI_v2::Testing::kClosing;
using Veltra::TestSupport::ThrownMessage;

namespace {

// Start of the unknown-tool error; the full message continues with the tool name and "'
// requested".
const std::string kUnknownTool = "[marnel] command line ERROR: unknown tool '";

// What the tools' runners saw, by tool name.
struct Calls {
    // Names of the tools whose runners ran, in call order.
    std::vector<std::string> tools;
    // Positional values each run received, aligned index by index with tools.
    std::vector<std::vector<std::string>> arguments;
};

// A tool whose interface is named after it and whose runner records the call and returns
// 'exitCode'.
CLI::Tool MakeTool(const std::string& name, const std::string& description, Calls& calls,
                   int exitCode = 0, CLI::ToolVisibility visibility = CLI::ToolVisibility::VISIBLE,
                   const std::string& example = "") {
    // One optional FILE positional lets each tool run with zero or one file argument; "view
    // --version" prints the version 2.0.1.
    CLI::Interface interface { name, description, "2.0.1" };
    interface.AddPositionalArgument(
        CLI::PosArg{R"({"name": "FILE", "description": "A file.", "required": false})"});
    interface.Example(example);
    // calls is captured by reference, name and exitCode by value. Each call appends to both
    // vectors, so they stay aligned.
    CLI::ResultsHandler runner = [&calls, name, exitCode](const CLI::Results& results) {
        calls.tools.push_back(name);
        calls.arguments.push_back(results.PositionalArgumentValues());
        return exitCode;
    };
    return CLI::Tool{name, std::move(interface), std::move(runner), visibility};
}

// "suite" with two visible tools (one with an example) and a hidden tool of a long name whose
// example must never show.
CLI::MultiToolInterface MakeSuite(Calls& calls) {
    CLI::MultiToolInterface suite{"suite", "Tools for records.", "1.4.0"};
    suite.AddTools({MakeTool("sort", "Sorts records by key.", calls, 0,
                             CLI::ToolVisibility::VISIBLE, "suite sort in.txt"),
                    MakeTool("view", "Shows records.", calls, 7),
                    MakeTool("debug-internals", "Dumps internal state.", calls, 3,
                             CLI::ToolVisibility::HIDDEN, "suite debug-internals x")});
    return suite;
}

const std::string kSuiteHelpHead =
    "suite - Tools for records.\n"
    "\n"
    "Usage:\n"
    "  suite <tool>\n"
    "\n"
    "  -h,--help    Show this help and exit.\n"
    "  --version    Show application version and exit.\n"
    "\n"
    "Tools:\n";

// Only visible tools are listed, with names padded to 11 characters. Only the sort example
// appears: view has none and debug-internals is hidden.
const std::string kSuiteHelp = kSuiteHelpHead +
                               "  sort       Sorts records by key.\n"
                               "  view       Shows records.\n"
                               "\n"
                               "Examples:\n"
                               "  suite sort in.txt\n"
                               "\n" +
                               kClosing;

// Under SHOW the 15-character hidden name widens every tool name to 16 characters. The option
// entries above keep the same layout as kSuiteHelp, and the hidden tool's example still stays out.
const std::string kSuiteFullHelp = kSuiteHelpHead +
                                   "  sort            Sorts records by key.\n"
                                   "  view            Shows records.\n"
                                   "  debug-internals Dumps internal state.\n"
                                   "\n"
                                   "Examples:\n"
                                   "  suite sort in.txt\n"
                                   "\n" +
                                   kClosing;

struct Outcome {
    int exitCode;
    std::string out;
    std::string err;
};

// Captures both streams around a single Run. Stderr is read into a local first, then stdout is
// read while the result is built.
Outcome RunSuite(const std::vector<std::string>& arguments, const CLI::MultiToolInterface& suite) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int exitCode = CLI::Run(arguments, suite);
    std::string err = ::testing::internal::GetCapturedStderr();
    return {exitCode, ::testing::internal::GetCapturedStdout(), std::move(err)};
}

// A fresh suite has no tools, no logging configuration and an empty footer. It has the help option
// and a hidden show-all-help option with its alias.
TEST(MultiToolInterfaceTest, FreshInterface) {
    const CLI::MultiToolInterface suite{"suite", "", "1.4.0"};
    EXPECT_EQ(suite.ApplicationName(), "suite");
    EXPECT_EQ(suite.HelpFooter(), "");
    EXPECT_TRUE(suite.Tools().empty());
    EXPECT_FALSE(suite.LogConfig());
    EXPECT_EQ(suite.HelpOption().names, (std::vector<std::string>{"h", "help"}));
    EXPECT_EQ(suite.ShowAllHelpOption().names,
              (std::vector<std::string>{"show-all-help", "all-help"}));
    EXPECT_TRUE(suite.ShowAllHelpOption().hidden);

    ::testing::internal::CaptureStdout();
    suite.PrintVersion();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "suite 1.4.0\n");

    // Unlike Interface, an empty application name is accepted here. The registered printer
    // replaces the default one, and an empty printer makes PrintVersion throw bad_function_call.
    CLI::MultiToolInterface printed{"", "", ""};
    printed.RegisterVersionPrinter([](const CLI::MultiToolInterface&) { std::cout << "custom\n"; });
    ::testing::internal::CaptureStdout();
    printed.PrintVersion();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "custom\n");
    printed.RegisterVersionPrinter({});
    EXPECT_THROW(printed.PrintVersion(), std::bad_function_call);
}

TEST(MultiToolInterfaceTest, LookupTakesTheFirstExactName) {
    Calls calls;
    CLI::MultiToolInterface suite{"suite", "", ""};
    // Both tools named sort are stored, and lookup returns the first one added.
    suite.AddTool(MakeTool("sort", "first", calls)).AddTool(MakeTool("sort", "second", calls));
    EXPECT_EQ(suite.Tools().size(), 2u);
    EXPECT_TRUE(suite.HasTool("sort"));
    EXPECT_EQ(suite.FindTool("sort").interface.ApplicationDescription(), "first");
    // Lookup is exact: a different case, a trailing space, a prefix and the empty name all count
    // as unknown and give the full unknown-tool message.
    for (const std::string name : {"Sort", "sort ", "sor", ""}) {
        EXPECT_FALSE(suite.HasTool(name)) << '"' << name << '"';
        EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { suite.FindTool(name); }),
                  kUnknownTool + name + "' requested");
    }
}

TEST(MultiToolInterfaceTest, LoggingConfigurationReachesEveryTool) {
    Calls calls;
    Veltra::Logging::LoggerConfig first;
    first.prefix = "first ";
    Veltra::Logging::LoggerConfig second;
    second.prefix = "second ";
    Veltra::Logging::LoggerConfig own;
    own.prefix = "own ";

    CLI::Tool withOwn = MakeTool("own", "", calls);
    withOwn.interface.LogConfig(own);
    CLI::MultiToolInterface unset{"suite", "", ""};
    // In a suite with no configuration of its own, a tool keeps the prefix from its own
    // configuration.
    unset.AddTool(withOwn);
    EXPECT_EQ(unset.FindTool("own").interface.LogConfig().prefix, "own ");

    CLI::MultiToolInterface suite{"suite", "", ""};
    // The configuration is set after "before" was added and still reaches it, and it also
    // overrides the own prefix of the tool added later.
    suite.AddTool(MakeTool("before", "", calls)).LogConfig(first);
    suite.AddTool(withOwn);
    ASSERT_TRUE(suite.LogConfig());
    EXPECT_EQ(suite.LogConfig()->prefix, "first ");
    for (const std::string name : {"before", "own"}) {
        EXPECT_EQ(suite.FindTool(name).interface.LogConfig().prefix, "first ") << name;
    }

    // A copy is a value of its own.
    CLI::MultiToolInterface copy = suite;
    // The copy's new configuration reaches every tool it holds, inherited or new. The original
    // keeps "first" and does not gain "after".
    copy.LogConfig(second).AddTool(MakeTool("after", "", calls));
    for (const std::string name : {"before", "own", "after"}) {
        EXPECT_EQ(copy.FindTool(name).interface.LogConfig().prefix, "second ") << name;
    }
    EXPECT_EQ(suite.FindTool("before").interface.LogConfig().prefix, "first ");
    EXPECT_FALSE(suite.HasTool("after"));
}

TEST(MultiToolHelpTextTest, HelpAndFullHelp) {
    Calls calls;
    const CLI::MultiToolInterface suite = MakeSuite(calls);
    EXPECT_EQ(CLI::MultiToolHelpText(suite, 79, CLI::HiddenMode::HIDE).Text(), kSuiteHelp);
    // The full help lists the hidden tool but not its example, and its option columns are those
    // of the help that does not show hidden entries.
    EXPECT_EQ(CLI::MultiToolHelpText(suite, 79, CLI::HiddenMode::SHOW).Text(), kSuiteFullHelp);

    // Streaming the help text gives the same string as Text().
    std::ostringstream out;
    out << CLI::MultiToolHelpText(suite, 79, CLI::HiddenMode::HIDE);
    EXPECT_EQ(out.str(), kSuiteHelp);
}

TEST(MultiToolHelpTextTest, ToolDescriptionsWrapUnderTheirColumn) {
    Calls calls;
    CLI::MultiToolInterface suite{"s", "", "1"};
    suite.AddTool(MakeTool("convert", "Converts records from one format into another one.", calls));
    // At width 50 descriptions start at column 13. "Converts records from one format into" is 37
    // characters and fills exactly 13 + 37 = 50, so "another one." wraps onto a line indented 13
    // spaces.
    EXPECT_EQ(CLI::MultiToolHelpText(suite, 50, CLI::HiddenMode::HIDE).Text(),
              "s\n"
              "\n"
              "Usage:\n"
              "  s <tool>\n"
              "\n"
              "  -h,--help    Show this help and exit.\n"
              "  --version    Show application version and exit.\n"
              "\n"
              "Tools:\n"
              "  convert    Converts records from one format into\n"
              "             another one.\n"
              "\n" +
                  kClosing);
    // Too narrow for the column: the description stands unwrapped after it.
    EXPECT_THAT(CLI::MultiToolHelpText(suite, 12, CLI::HiddenMode::HIDE).Text(),
                ::testing::HasSubstr(
                    "\n  convert    Converts records from one format into another one.\n"));
}

TEST(MultiToolHelpTextTest, Sections) {
    Calls calls;
    // Cuts from "Tools:\n" to just before kClosing, keeping the tool list, any examples and any
    // footer.
    const auto tools = [](const std::string& text) {
        const auto start = text.find("Tools:\n");
        return text.substr(start, text.size() - kClosing.size() - start);
    };

    CLI::MultiToolInterface none{"s", "", "1"};
    // With no tools, the section is the heading and one empty line.
    EXPECT_EQ(tools(CLI::MultiToolHelpText(none, 79, CLI::HiddenMode::SHOW).Text()), "Tools:\n\n");

    // All tools hidden: the heading and its empty line only, no examples.
    CLI::MultiToolInterface hidden{"s", "", "1"};
    // x carries an example, yet neither mode prints an Examples section.
    hidden.AddTool(MakeTool("x", "Hidden.", calls, 0, CLI::ToolVisibility::HIDDEN, "s x example"));
    EXPECT_EQ(tools(CLI::MultiToolHelpText(hidden, 79, CLI::HiddenMode::HIDE).Text()),
              "Tools:\n\n");
    // Listed under SHOW, but the examples section stays out: it would have no line.
    EXPECT_EQ(tools(CLI::MultiToolHelpText(hidden, 79, CLI::HiddenMode::SHOW).Text()),
              "Tools:\n  x          Hidden.\n\n");

    // A footer with and without its own line break gives the same text.
    for (const std::string footer : {"See the manual.", "See the manual.\n"}) {
        // Both footer forms give the footer followed by a single blank line.
        CLI::MultiToolInterface withFooter{"s", "", "1"};
        withFooter.HelpFooter(footer);
        EXPECT_EQ(tools(CLI::MultiToolHelpText(withFooter, 79, CLI::HiddenMode::HIDE).Text()),
                  "Tools:\n\nSee the manual.\n\n");
    }
}

TEST(MultiToolRunTest, AnswersHelpVersionAndUnknownTools) {
    Calls calls;
    const CLI::MultiToolInterface suite = MakeSuite(calls);
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
        std::string err;
    };
    // Expected stderr for an unknown tool: the suite name, "ERROR: ", the lookup message and one
    // newline.
    const auto unknown = [](const std::string& word) {
        return "suite ERROR: " + kUnknownTool + word + "' requested\n";
    };
    // Help flags anywhere in the arguments win over an unknown first word. Between help and
    // version, the earlier flag decides. Words that only resemble help (--help=yes, -hv, --HELP)
    // and single-tool options such as --log-level are taken as tool names, and the first argument
    // is the one reported. Errors give exit code 1; help and version give 0.
    const Case cases[] = {
        {{"prog"}, 0, kSuiteHelp, ""},
        {{"prog", "nosuch", "--help"}, 0, kSuiteHelp, ""},
        {{"prog", "-h"}, 0, kSuiteHelp, ""},
        {{"prog", "--all-help"}, 0, kSuiteFullHelp, ""},
        {{"prog", "x", "--show-all-help", "--version"}, 0, kSuiteFullHelp, ""},
        {{"prog", "--version", "--help"}, 0, "suite 1.4.0\n", ""},
        {{"prog", "x"}, 1, "", unknown("x")},
        {{"prog", "--log-level", "INFO"}, 1, "", unknown("--log-level")},
        {{"prog", "--help=yes", "-hv", "--HELP"}, 1, "", unknown("--help=yes")},
        {{"prog", "SORT"}, 1, "", unknown("SORT")},
        // The program name is not an argument, whatever it reads.
        {{"--help", "x"}, 1, "", unknown("x")},
        {{},
         1,
         "",
         "suite ERROR: [marnel] command line parser ERROR: empty argument list (should have at "
         "least the program name)\n\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunSuite(c.arguments, suite);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.out, c.out) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(outcome.err, c.err) << ::testing::PrintToString(c.arguments);
    }
    // No case reaches a runner, since each ends in help, version or an error.
    EXPECT_TRUE(calls.tools.empty());
}

TEST(MultiToolRunTest, DispatchesToTheNamedTool) {
    Calls calls;
    const CLI::MultiToolInterface suite = MakeSuite(calls);

    // The runner's return value becomes Run's exit code. The words after the tool name reach the
    // tool as its arguments: "a.txt" for view, none for sort.
    const Outcome view = RunSuite({"prog", "view", "a.txt"}, suite);
    EXPECT_EQ(view.exitCode, 7);
    const Outcome alone = RunSuite({"prog", "sort"}, suite);
    EXPECT_EQ(alone.exitCode, 0);
    // A hidden tool still runs by name. Within a tool, --help wins even though --version comes
    // first, and the runner is not called.
    const Outcome hidden = RunSuite({"prog", "debug-internals", "--version", "--help"}, suite);
    EXPECT_EQ(hidden.exitCode, 0);
    EXPECT_THAT(hidden.out, StartsWith("debug-internals - Dumps internal state.\n"));
    const Outcome hiddenRun = RunSuite({"prog", "debug-internals", "b.txt"}, suite);
    EXPECT_EQ(hiddenRun.exitCode, 3);
    EXPECT_EQ(calls.tools, (std::vector<std::string>{"view", "sort", "debug-internals"}));
    EXPECT_EQ(calls.arguments, (std::vector<std::vector<std::string>>{{"a.txt"}, {}, {"b.txt"}}));

    // The tool's own help and errors, under the tool's name.
    const Outcome help = RunSuite({"prog", "sort", "--help"}, suite);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, StartsWith("sort - Sorts records by key.\n\nUsage:\n  sort [options]"));
    const Outcome version = RunSuite({"prog", "view", "--version"}, suite);
    EXPECT_EQ(version.out, "view 2.0.1\n");
    // A tool's parse error is reported under the tool's name, with exit code 1 and a trailing
    // blank line. The help, version and error runs call no runner, so the count stays at three.
    const Outcome error = RunSuite({"prog", "sort", "--nosuch"}, suite);
    EXPECT_EQ(error.exitCode, 1);
    EXPECT_EQ(error.err,
              "sort ERROR: [marnel] command line parser ERROR: unknown option 'nosuch'\n\n");
    EXPECT_EQ(calls.tools.size(), 3u);
}

TEST(MultiToolRunTest, CountAndVectorForm) {
    Calls calls;
    const CLI::MultiToolInterface suite = MakeSuite(calls);
    // The vector ends with a null entry, as a C argument vector does; the count 3 covers exactly
    // the three words.
    const char* const argv[] = {"prog", "view", "c.txt", nullptr};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CLI::Run(3, argv, suite), 7);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls.arguments, (std::vector<std::vector<std::string>>{{"c.txt"}}));

    // Count 4 reaches the null entry and throws logic_error, and a negative count throws
    // length_error. Neither reaches a runner.
    EXPECT_THROW(CLI::Run(4, argv, suite), std::logic_error);
    EXPECT_THROW(CLI::Run(-1, argv, suite), std::length_error);
    EXPECT_EQ(calls.tools.size(), 1u);

    ::testing::internal::CaptureStderr();
    // A null vector with count 0 is an empty argument list: exit code 1 with the parser's error
    // under the suite name.
    const char* const* none = nullptr;
    EXPECT_EQ(CLI::Run(0, none, suite), 1);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                StartsWith("suite ERROR: [marnel] command line parser ERROR: empty argument"));
}

}  // namespace
