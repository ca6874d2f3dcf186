/*
 * Tests CommandLineParser against an interface named "prog" that has the verbose option, the
 * built-in options and group "G" of four options: a switch, an unsigned count, a float and a
 * string. Parse prepends the program name, so each case lists only the user's arguments. The tests
 * cover the recorded input command line, the order of options and positionals, and "--". They also
 * cover conversion to each declared type, including K/M/G suffixes and switch words, and the exact
 * error texts from the parser and from the number utilities.
 */
#include <marnel/cli2/CommandLineParser.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace CLI = Veltra::CLI_v2;
using CLI::OptionValue;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::ThrowsMessage;

namespace {

// An option declared without a "type" acts as a switch; the tests read kSwitchX as a bool.
const CLI::Option kSwitchX{R"({"names": ["x"], "description": "d"})"};
const CLI::Option kCount{R"({"names": ["c", "count"], "description": "d", "type": "uint"})"};
const CLI::Option kRatio{R"({"names": ["ratio"], "description": "d", "type": "float"})"};
const CLI::Option kName{R"({"names": ["name"], "description": "d", "type": "string"})"};

CLI::Interface MakeInterface() {
    CLI::Interface interface { "prog", "", "" };
    interface.EnableVerboseOption();
    interface.AddOptionGroup("G", {kSwitchX, kCount, kRatio, kName});
    return interface;
}

CLI::Results Parse(std::vector<std::string> arguments) {
    // arguments is taken by value, so inserting the program name leaves the caller's vector alone.
    // Each call builds a fresh interface.
    arguments.insert(arguments.begin(), "prog");
    return CLI::CommandLineParser{MakeInterface().Data()}.Parse(arguments);
}

TEST(CommandLineParser, ProgramNameAloneGivesTheInitialResults) {
    // With only the program name, the thread count keeps its default and verbose is off.
    const auto results = Parse({});
    EXPECT_EQ("prog", results.InputCommandLine());
    EXPECT_TRUE(results.PositionalArgumentValues().empty());
    EXPECT_TRUE(results[CLI::Builtin::NumThreads].IsDefault());
    EXPECT_FALSE(static_cast<bool>(results[CLI::Builtin::Verbose]));
}

TEST(CommandLineParser, RecordsOptionsAndPositionalsInOrder) {
    const auto results = Parse({"-j", "4", "a", "--log-level", "INFO", "", "-", "b"});
    // The input command line joins the arguments with single spaces, so the empty argument shows
    // as two spaces. "" and "-" are positionals, and positionals may sit between options.
    EXPECT_EQ("prog -j 4 a --log-level INFO  - b", results.InputCommandLine());
    EXPECT_EQ(4, static_cast<int64_t>(results[CLI::Builtin::NumThreads]));
    EXPECT_TRUE(results[CLI::Builtin::NumThreads].IsUserProvided());
    EXPECT_EQ("INFO", static_cast<std::string>(results[CLI::Builtin::LogLevel]));
    EXPECT_THAT(results.PositionalArgumentValues(), ElementsAre("a", "", "-", "b"));

    // After the first "--", every argument is positional, including "-j", "--help" and a second
    // "--"; "-x" before it is still an option.
    const auto ended = Parse({"-x", "--", "-j", "--help", "--"});
    EXPECT_TRUE(static_cast<bool>(ended[kSwitchX]));
    EXPECT_FALSE(static_cast<bool>(ended[CLI::Builtin::Help]));
    EXPECT_THAT(ended.PositionalArgumentValues(), ElementsAre("-j", "--help", "--"));
}

TEST(CommandLineParser, ConvertsValuesToTheDeclaredType) {
    struct Case {
        std::vector<std::string> arguments;
        const CLI::Option* option;
        OptionValue value;
        std::vector<std::string> positionals;
    };
    // A short option's value may be attached, follow '=', or be the next argument, and "-vj 4"
    // groups a switch with a valued option. The last occurrence wins (4 then 8 gives 8). Integer
    // values accept exponents and suffixes: "1e3" is 1000, "2.9e0" truncates to 2, "2K" is 2000.
    // String options accept "-" and "-1" as values, and camelCase aliases such as --logFile work.
    // After a switch, a following word that is not true/false/on/off stays positional.
    const Case cases[] = {
        {{"-j4"}, &CLI::Builtin::NumThreads, int64_t{4}, {}},
        {{"-j=4"}, &CLI::Builtin::NumThreads, int64_t{4}, {}},
        {{"-vj", "4"}, &CLI::Builtin::NumThreads, int64_t{4}, {}},
        {{"-j", "4", "--num-threads", "8"}, &CLI::Builtin::NumThreads, int64_t{8}, {}},
        {{"--num-threads", "-1"}, &CLI::Builtin::NumThreads, int64_t{-1}, {}},
        {{"-j", "1e3"}, &CLI::Builtin::NumThreads, int64_t{1000}, {}},
        {{"-j", "2.9e0"}, &CLI::Builtin::NumThreads, int64_t{2}, {}},
        {{"-j", "2K"}, &CLI::Builtin::NumThreads, int64_t{2000}, {}},
        {{"--count=3M"}, &kCount, uint64_t{3000000}, {}},
        {{"-c", "7"}, &kCount, uint64_t{7}, {}},
        {{"--ratio", "-0.5"}, &kRatio, -0.5, {}},
        {{"--ratio=2.5k"}, &kRatio, 2500.0, {}},
        {{"--log-file", "-"}, &CLI::Builtin::LogFile, std::string{"-"}, {}},
        {{"--log-file=-1"}, &CLI::Builtin::LogFile, std::string{"-1"}, {}},
        {{"--logFile", "f.log"}, &CLI::Builtin::LogFile, std::string{"f.log"}, {}},
        {{"--logLevel=DEBUG"}, &CLI::Builtin::LogLevel, std::string{"DEBUG"}, {}},
        {{"--log-level", "info"}, &CLI::Builtin::LogLevel, std::string{"info"}, {}},
        {{"--name=a=b"}, &kName, std::string{"a=b"}, {}},
        {{"--name", ""}, &kName, std::string{}, {}},
        // Switches take a following true/false word, in any case, and nothing else.
        {{"--help", "TRUE"}, &CLI::Builtin::Help, true, {}},
        {{"--help", "off"}, &CLI::Builtin::Help, false, {}},
        {{"--help=On"}, &CLI::Builtin::Help, true, {}},
        {{"--help", "yes"}, &CLI::Builtin::Help, true, {"yes"}},
        {{"--h"}, &CLI::Builtin::Help, true, {}},
        {{"-vx", "false"}, &kSwitchX, false, {}},
        {{"-vx", "1"}, &kSwitchX, true, {"1"}},
        {{"-hv", "x"}, &CLI::Builtin::Verbose, true, {"x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const auto results = Parse(c.arguments);
        // Each expected value uses the C++ type the option declares: int64_t for the thread count,
        // uint64_t for count, double for ratio, std::string, and bool for switches.
        EXPECT_EQ(c.value, results[*c.option].Value());
        EXPECT_TRUE(results[*c.option].IsUserProvided());
        EXPECT_THAT(results.PositionalArgumentValues(), ElementsAreArray(c.positionals));
    }
}

TEST(CommandLineParser, ReportsErrorsWithExactMessages) {
    const std::string prefix = "[marnel] command line parser ERROR: ";
    // Every parser error is the prefix, then the detail, then a line feed. "-help" is read as
    // grouped short options, so 'h' passes and 'e' is reported. A following argument of '-' plus a
    // non-digit ("-x", "-.5") counts as a missing value. A separate "-1" is rejected for the
    // string option log-file, although "--log-file=-1" is accepted. Count rejects a negative in
    // every form, leading space included.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--=x"}, "invalid option format: empty option name or '=' only"},
        {{"--help="}, "missing value after '=' for option 'help'"},
        {{"--nosuch="}, "missing value after '=' for option 'nosuch'"},
        {{"--nosuch"}, "unknown option 'nosuch'"},
        {{"-help"}, "unknown option 'e'"},
        {{"-vz"}, "unknown option 'z'"},
        {{"--num-threads", "-x"}, "value is missing for option 'num-threads'"},
        {{"--ratio", "-.5"}, "value is missing for option 'ratio'"},
        {{"-j"}, "value is missing for option 'j'"},
        {{"--log-file"}, "value is missing for option 'log-file'"},
        {{"--num-threads", "-"}, "single dash value '-' is not allowed for option 'num-threads'"},
        {{"--log-file", "-1"}, "negative value -1 is not allowed for option 'log-file'"},
        {{"--help=yes"}, "value 'yes' is unexpected after a switch"},
        // Unsigned values never wrap around, in any form.
        {{"--count", "-1"}, "negative value -1 is not allowed for option 'count'"},
        {{"--count=-1"}, "negative value -1 is not allowed for option 'count'"},
        {{"-c-1"}, "negative value -1 is not allowed for option 'c'"},
        {{"-c=-2e0"}, "negative value -2e0 is not allowed for option 'c'"},
        {{"--count= -3"}, "negative value  -3 is not allowed for option 'count'"},
    };
    for (const auto& [arguments, detail] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        EXPECT_THAT([&] { Parse(arguments); },
                    ThrowsMessage<std::runtime_error>(prefix + detail + "\n"));
    }
    // An empty list, without even the program name, is rejected outright.
    EXPECT_THAT([] { CLI::CommandLineParser{MakeInterface().Data()}.Parse({}); },
                ThrowsMessage<std::runtime_error>(
                    prefix + "empty argument list (should have at least the program name)\n"));
}

TEST(CommandLineParser, NumberTheConversionsRejectNamesOptionAndValue) {
    // The detail names the option as it was written ('j' or 'num-threads') and the raw value. The
    // cases include a value outside int64_t, an overflowing suffix product, a value above 64 bits,
    // and nan and inf for a float.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-j", "abc"}, "'j': abc"},
        {{"--num-threads=x1"}, "'num-threads': x1"},
        {{"-j", "1e30"}, "'j': 1e30"},
        {{"-j", "99999999999G"}, "'j': 99999999999G"},
        {{"-c", "99999999999999999999"}, "'c': 99999999999999999999"},
        {{"--ratio", "nan"}, "'ratio': nan"},
        {{"--ratio=inf"}, "'ratio': inf"},
        {{"--ratio", "x"}, "'ratio': x"},
    };
    for (const auto& [arguments, detail] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        EXPECT_THAT(
            [&] { Parse(arguments); },
            ThrowsMessage<std::runtime_error>(
                "[marnel] command line parser ERROR: invalid value for option " + detail + "\n"));
    }
}

TEST(CommandLineParser, NumberUtilityMessagesPassUnchanged) {
    // An unknown suffix, and the empty value after "-j=", raise the number utility's own errors,
    // which pass through with the "string utility" prefix and no added line feed. By contrast,
    // "--help=" above gets the parser's missing-value error.
    EXPECT_THAT(
        [] {
            Parse({"-j", "10T"});
        },
        ThrowsMessage<std::runtime_error>(
            "[marnel] string utility ERROR: cannot convert string '10T' to number, "
            "suffix 'T' is not a recognized multipler."));
    EXPECT_THAT([] { Parse({"-j="}); },
                ThrowsMessage<std::runtime_error>(
                    "[marnel] string utility ERROR: cannot convert empty string to number."));
}

TEST(CommandLineParser, FindOptionKnowsHiddenNamesAndOnlyPresentBuiltins) {
    // Disabling log-level removes it from FindOption. "v" is unknown as well, because this
    // interface never enables verbose, while the hidden alias "logFile" resolves to an option
    // whose first name is "log-file".
    CLI::Interface interface { "prog", "", "" };
    interface.DisableLogLevelOption();
    const CLI::CommandLineParser parser{interface.Data()};
    EXPECT_EQ("log-file", parser.FindOption("logFile").names.front());
    EXPECT_THROW(parser.FindOption("log-level"), std::runtime_error);
    EXPECT_THROW(parser.FindOption("v"), std::runtime_error);
}

}  // namespace
