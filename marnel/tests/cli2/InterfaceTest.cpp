/*
 * Checks Interface setup: the fixed builtin options and their order, disabling builtin slots and
 * enabling verbose, and the uniqueness rules for option names and group titles with their exact
 * error texts. It also covers how AddOptions and AddOption place options into groups, log level
 * defaults, the defaults held by InitialResults, required-item queries and version printing. Each
 * test builds its own Interface, so names registered in one check never affect another.
 */
#include <marnel/cli2/Interface.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace CLI = Veltra::CLI_v2;
using ::testing::ElementsAre;
using ::testing::ThrowsMessage;
using Veltra::Logging::LoggerConfig;
using Veltra::Logging::LogLevel;
using Veltra::System::ProcessLogLevel;

namespace {

// Exact text ThrowsMessage expects for any name collision: with a builtin, with a hidden name, or
// between names of the same option.
const std::string kNamesError =
    "[marnel] command line interface setup ERROR: option names must be unique";
const std::string kGroupsError =
    "[marnel] command line interface setup ERROR: option groups must be unique";

// Builds a plain switch from raw JSON arrays for its visible and hidden names. The arguments are
// spliced in verbatim, so they must be valid JSON arrays.
CLI::Option Switch(const std::string& names, const std::string& hidden = "[]") {
    return CLI::Option{R"({"names": )" + names + R"(, "names.hidden": )" + hidden +
                       R"(, "description": "d"})"};
}

// Collects each option's first name in order; the tests compare option lists through this.
std::vector<std::string> FirstNames(const std::vector<CLI::internal::OptionData>& options) {
    std::vector<std::string> names;
    for (const auto& option : options) {
        names.push_back(option.names.front());
    }
    return names;
}

// Eleven builtins exist from construction, in this order, with no groups and no verbose option.
TEST(Interface, FreshInterfaceHoldsTheBuiltinsInOrder) {
    const CLI::Interface interface { "app", "", "" };
    EXPECT_THAT(FirstNames(interface.Options()),
                ElementsAre("h", "version", "alarms", "allow-exceptions-passthrough",
                            "show-all-help", "process-log", "process-log-interval", "j",
                            "log-level", "log-file", "append-log-file"));
    EXPECT_TRUE(interface.OptionGroups().empty());
    EXPECT_FALSE(interface.VerboseOption().has_value());

    const auto& config = interface.LogConfig();
    EXPECT_EQ(LogLevel{LogLevel::WARN}, config.level);
    EXPECT_EQ(">|> ", config.prefix);
    EXPECT_EQ(" -|- ", config.delimiter);
    EXPECT_EQ(15u, config.fields);
    EXPECT_EQ(ProcessLogLevel::NONE, interface.DefaultProcessLogLevel());
}

TEST(Interface, BuiltinSlotsCanBeEmptiedAndVerboseAdded) {
    CLI::Interface interface { "app", "", "" };
    // Disabled slots drop out of Options, and the verbose switch is appended after the remaining
    // builtins.
    interface.DisableNumThreadsOption().DisableLogFileOption().DisableLogLevelOption();
    interface.EnableVerboseOption();
    EXPECT_THAT(
        FirstNames(interface.Options()),
        ElementsAre("h", "version", "alarms", "allow-exceptions-passthrough", "show-all-help",
                    "process-log", "process-log-interval", "append-log-file", "v"));
    // Emptying a slot does not free its names; verbose reserves none.
    EXPECT_THAT([&] { interface.AddOption(Switch(R"(["j"])")); },
                ThrowsMessage<std::runtime_error>(kNamesError));
    EXPECT_NO_THROW(interface.AddOption(Switch(R"(["v", "verbose"])")));
}

TEST(Interface, RefusesAnEmptyName) {
    EXPECT_THAT([] { CLI::Interface("", "d", "1"); },
                ThrowsMessage<std::runtime_error>(
                    "[marnel] command line interface setup ERROR: application name must not be "
                    "empty"));
}

TEST(Interface, OptionNamesMustBeUnique) {
    // Each case pairs an option with whether a fresh interface accepts it. Refused are: names of
    // visible and hidden builtins (including aliases such as all-help), a hidden name logFile that
    // some builtin already holds, and duplicates within one option or between its visible and
    // hidden names. v and verbose pass because verbose is not enabled.
    const std::pair<CLI::Option, bool> cases[] = {
        {Switch(R"(["help"])"), false},
        {Switch(R"(["j"])"), false},
        {Switch(R"(["x"])", R"(["logFile"])"), false},
        {Switch(R"(["process-log"])"), false},
        {Switch(R"(["all-help"])"), false},
        {Switch(R"(["same", "same"])"), false},
        {Switch(R"(["same"])", R"(["same"])"), false},
        {Switch(R"(["verbose"])"), true},
        {Switch(R"(["v"])"), true},
    };
    for (const auto& [option, accepted] : cases) {
        SCOPED_TRACE(option.definition);
        // A fresh interface per case keeps an accepted option from colliding with later cases.
        CLI::Interface interface { "app", "", "" };
        if (accepted) {
            EXPECT_NO_THROW(interface.AddOptions({option}));
        } else {
            EXPECT_THAT([&] { interface.AddOptions({option}); },
                        ThrowsMessage<std::runtime_error>(kNamesError));
        }
    }
}

TEST(Interface, GroupTitlesMustBeUniqueAndNamesStayTaken) {
    CLI::Interface interface { "app", "", "" };
    interface.AddOptionGroup("A", {Switch(R"(["a"])")});
    // The duplicate title "A" is refused, but the name b from that attempt stays registered, so
    // the next group fails on names. Neither refused group is added.
    EXPECT_THAT([&] { interface.AddOptionGroup("A", {Switch(R"(["b"])")}); },
                ThrowsMessage<std::runtime_error>(kGroupsError));
    EXPECT_THAT([&] { interface.AddOptionGroup("B", {Switch(R"(["b"])")}); },
                ThrowsMessage<std::runtime_error>(kNamesError));
    ASSERT_EQ(1u, interface.OptionGroups().size());

    // AddOptions creates an untitled group, so a later group with the empty title counts as a
    // duplicate.
    CLI::Interface untitled{"app", "", ""};
    untitled.AddOptions({Switch(R"(["a"])")});
    EXPECT_THAT([&] { untitled.AddOptionGroup("", {Switch(R"(["b"])")}); },
                ThrowsMessage<std::runtime_error>(kGroupsError));
}

// AddOptions and AddOption append to the first group, creating an untitled one when none exists.
// That is why c joins the untitled group even though G was added before it, and in the titled case
// b joins A.
TEST(Interface, AddOptionsJoinsTheFirstGroup) {
    CLI::Interface fresh{"app", "", ""};
    fresh.AddOptions({Switch(R"(["a"])")}).AddOptions({Switch(R"(["b"])")});
    fresh.AddOptionGroup("G", {Switch(R"(["g"])")}).AddOption(Switch(R"(["c"])"));
    ASSERT_EQ(2u, fresh.OptionGroups().size());
    EXPECT_EQ("", fresh.OptionGroups()[0].title);
    EXPECT_THAT(FirstNames(fresh.OptionGroups()[0].options), ElementsAre("a", "b", "c"));
    EXPECT_THAT(FirstNames(fresh.OptionGroups()[1].options), ElementsAre("g"));

    CLI::Interface titled{"app", "", ""};
    titled.AddOptionGroup("A", {Switch(R"(["a"])")}).AddOptions({Switch(R"(["b"])")});
    ASSERT_EQ(1u, titled.OptionGroups().size());
    EXPECT_EQ("A", titled.OptionGroups()[0].title);
    EXPECT_THAT(FirstNames(titled.OptionGroups()[0].options), ElementsAre("a", "b"));
}

// Adding a ready-made OptionGroup skips both checks. A duplicate title and the builtin name help
// are accepted, and x is not registered, so adding x afterwards succeeds.
TEST(Interface, UncheckedGroupRegistersNothing) {
    CLI::Interface interface { "app", "", "" };
    interface.AddOptionGroup(CLI::OptionGroup{"A", {Switch(R"(["help"])")}});
    interface.AddOptionGroup(CLI::OptionGroup{"A", {Switch(R"(["x"])")}});
    EXPECT_EQ(2u, interface.OptionGroups().size());
    EXPECT_NO_THROW(interface.AddOption(Switch(R"(["x"])")));
}

TEST(Interface, DefaultLogLevel) {
    CLI::Interface interface { "app", "", "" };
    EXPECT_EQ(LogLevel{LogLevel::WARN}, interface.DefaultLogLevel());
    // Setting the default level also rewrites the log-level option's default text to "INFO".
    interface.DefaultLogLevel(LogLevel::INFO);
    EXPECT_EQ(LogLevel{LogLevel::INFO}, interface.DefaultLogLevel());
    EXPECT_EQ(CLI::OptionValue{std::string{"INFO"}}, interface.LogLevelOption()->defaultValue);
    // The configuration does not touch the option's default text.
    interface.LogConfig(LoggerConfig{LogLevel::DEBUG});
    // While the log-level option exists, its default wins over the configuration's level.
    EXPECT_EQ(LogLevel{LogLevel::INFO}, interface.DefaultLogLevel());
    interface.DisableLogLevelOption();
    // Once the option is disabled, the default comes from the configuration set above, so it is
    // DEBUG.
    EXPECT_EQ(LogLevel{LogLevel::DEBUG}, interface.DefaultLogLevel());
}

// InitialResults fills in builtin defaults: flags are false and marked as default, and the process
// log interval is 5000.
TEST(Interface, InitialResultsHoldEveryDefault) {
    CLI::Interface interface { "app", "", "" };
    const CLI::Option count{R"({"names": ["count"], "description": "d", "type": "int"})"};
    interface.AddOptions({count});
    const auto results = interface.InitialResults();

    EXPECT_EQ("WARN", static_cast<std::string>(results[CLI::Builtin::LogLevel]));
    EXPECT_EQ(0, static_cast<int>(results[CLI::Builtin::NumThreads]));
    EXPECT_EQ("NONE", static_cast<std::string>(results[CLI::Builtin::ProcessLog]));
    EXPECT_EQ(5000, results.ProcessLogInterval());
    EXPECT_EQ("", results.LogFile());
    EXPECT_EQ(std::filesystem::path{}, results.AlarmsFile());
    EXPECT_FALSE(results.ExceptionPassthrough());
    for (const auto* option : {&CLI::Builtin::Help, &CLI::Builtin::Version,
                               &CLI::Builtin::AppendLogFile, &CLI::Builtin::ShowAllHelp}) {
        EXPECT_FALSE(static_cast<bool>(results[*option]));
        EXPECT_TRUE(results[*option].IsDefault());
    }
    // count is an int option without a default, so looking it up in the initial results throws
    // invalid_argument.
    EXPECT_THROW(results[count], std::invalid_argument);
}

// Optional A does not make positionals required, but B does; positionals keep insertion order.
TEST(Interface, RequiredItems) {
    CLI::Interface interface { "app", "", "" };
    interface.AddPositionalArguments(
        {CLI::PosArg{R"({"name": "A", "description": "d", "required": false})"},
         CLI::PosArg{R"({"name": "B", "description": "d"})"}});
    EXPECT_FALSE(interface.HasRequiredOptions());
    EXPECT_TRUE(interface.HasRequiredPositionalArguments());
    ASSERT_EQ(2u, interface.PositionalArguments().size());
    EXPECT_EQ("A", interface.PositionalArguments()[0].name);

    interface.AddOptions(
        {CLI::Option{R"({"names": ["r"], "description": "d", "required": true})"}});
    EXPECT_TRUE(interface.HasRequiredOptions());
}

// The default printer writes the name, a space, the version and a newline. A registered printer
// travels with a copy of the interface; since this one captures out by reference, the copy writes
// to the same stream.
TEST(Interface, VersionPrinterTravelsWithCopies) {
    std::ostringstream out;
    CLI::Interface interface { "prog", "", "1.2.3" };
    CLI::PrintVersion(interface, out);
    EXPECT_EQ("prog 1.2.3\n", out.str());

    interface.RegisterVersionPrinter(
        [&out](const CLI::Interface& i) { out << "custom " << i.ApplicationName() << '\n'; });
    const CLI::Interface copy = interface;
    out.str("");
    copy.PrintVersion();
    EXPECT_EQ("custom prog\n", out.str());

    // An empty function replaces the printer, and PrintVersion then throws bad_function_call.
    interface.RegisterVersionPrinter({});
    EXPECT_THROW(interface.PrintVersion(), std::bad_function_call);
}

}  // namespace
