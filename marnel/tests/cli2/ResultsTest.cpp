/*
 * Checks the Results object that an Interface hands out, which holds one value per option and one
 * per positional argument. MakeResults builds an interface with one int option and two arguments;
 * the built-in options are also readable without being added. Each test stores values directly
 * with AddResult and AddPositionalArgument, then reads them back through lookups, typed
 * conversions, the built-in readers and the restated command line.
 */
#include <marnel/cli2/Results.h>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <marnel/cli2/Interface.h>
#include <marnel/parallel/ThreadCount.h>

namespace CLI = Veltra::CLI_v2;
using CLI::OptionValue;
using CLI::ResultSource;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;

namespace {

// Message of every range check in the narrowing conversions below.
const std::string kOutOfRange =
    "[marnel] command line option ERROR: value out of range for the requested type";

// Has a hidden name and no default, so it holds no value until a visible name is given.
const CLI::Option kCount{R"({"names": ["c", "count"], "names.hidden": ["cnt"],
                             "description": "d", "type": "int"})"};
const CLI::PosArg kInput{R"({"name": "INPUT", "description": "d"})"};
const CLI::PosArg kOutput{R"({"name": "OUTPUT", "description": "d"})"};

// Results are taken only after every option and argument is added, so lookups by kCount, kInput
// and kOutput are known to this object.
CLI::Results MakeResults() {
    CLI::Interface interface { "app", "", "" };
    interface.AddOptions({kCount}).AddPositionalArguments({kInput, kOutput});
    return interface.InitialResults();
}

// Values given under any name of an option land in one shared result. -j and --num-threads
// overwrite each other, and the later AddResult wins, 4 then 8.
TEST(Results, OneSharedResultPerOption) {
    auto results = MakeResults();
    results.AddResult("j", int64_t{4}, ResultSource::USER);
    EXPECT_EQ(4, static_cast<int>(results[CLI::Builtin::NumThreads]));
    EXPECT_TRUE(results[CLI::Builtin::NumThreads].IsUserProvided());

    // A value given under the hidden name is read through the option.
    results.AddResult("logLevel", std::string{"INFO"}, ResultSource::USER);
    EXPECT_EQ("INFO", static_cast<std::string>(results[CLI::Builtin::LogLevel]));

    results.AddResult("num-threads", int64_t{8}, ResultSource::USER);
    EXPECT_EQ(8, static_cast<int>(results[CLI::Builtin::NumThreads]));
}

TEST(Results, UnknownOptionNamesEveryVisibleName) {
    // The unknown-option message lists each visible name on its own indented line and leaves out
    // the hidden name cnt.
    const std::string message =
        "[marnel] command line results ERROR: unknown option, with name(s):\n  c\n  count\n";
    auto results = MakeResults();
    EXPECT_THAT([&] { results[kCount]; }, ThrowsMessage<std::invalid_argument>(message));
    // An option without default given only under its hidden name is still unknown.
    results.AddResult("cnt", int64_t{3}, ResultSource::USER);
    EXPECT_THAT([&] { results[kCount]; }, ThrowsMessage<std::invalid_argument>(message));
    // Once a visible name is given, the same lookup succeeds.
    results.AddResult("count", int64_t{5}, ResultSource::USER);
    EXPECT_EQ(5, static_cast<int64_t>(results[kCount]));
}

TEST(Results, ConversionsAcceptTheirKindAndRefuseOutOfRange) {
    // Narrowing conversions check the target range: 300 fits uint16_t but not uint8_t, and
    // implicit conversion to uint8_t works for 255.
    const CLI::Result uint300{uint64_t{300}, ResultSource::USER};
    EXPECT_EQ(300, static_cast<uint16_t>(uint300));
    EXPECT_THAT([&] { static_cast<void>(static_cast<uint8_t>(uint300)); },
                ThrowsMessage<std::runtime_error>(kOutOfRange));
    const uint8_t score = CLI::Result{uint64_t{255}, ResultSource::USER};
    EXPECT_EQ(255, score);

    // 4294967297 is 2^32 + 1, so it fits int64_t but not int. Likewise -128 fits int8_t while -129
    // does not, and the largest uint64_t does not fit uint32_t.
    const CLI::Result big{int64_t{4294967297}, ResultSource::USER};
    EXPECT_EQ(4294967297, static_cast<int64_t>(big));
    EXPECT_THAT([&] { static_cast<void>(static_cast<int>(big)); },
                ThrowsMessage<std::runtime_error>(kOutOfRange));
    EXPECT_EQ(-128, static_cast<int8_t>(CLI::Result{int64_t{-128}, ResultSource::USER}));
    EXPECT_THAT(
        [] {
            // {} gives a value-initialized ResultSource; only the value is converted here.
            static_cast<void>(static_cast<int8_t>(CLI::Result{int64_t{-129}, {}}));
        },
        ThrowsMessage<std::runtime_error>(kOutOfRange));
    EXPECT_THAT(
        [] {
            static_cast<void>(static_cast<uint32_t>(
                CLI::Result{std::numeric_limits<uint64_t>::max(), ResultSource::USER}));
        },
        ThrowsMessage<std::runtime_error>(kOutOfRange));

    // float is read from the double alternative. double is refused for an int64_t value and int
    // for a uint64_t value, with the accessors' own messages.
    const float half = CLI::Result{0.5, ResultSource::USER};
    EXPECT_EQ(0.5f, half);
    EXPECT_THAT(
        [] {
            static_cast<void>(static_cast<double>(CLI::Result{int64_t{1}, {}}));
        },
        ThrowsMessage<std::runtime_error>(
            "[marnel] command line option ERROR: cannot convert value to double"));
    EXPECT_THAT(
        [] {
            static_cast<void>(static_cast<int>(CLI::Result{uint64_t{1}, {}}));
        },
        ThrowsMessage<std::runtime_error>(
            "[marnel] command line option ERROR: cannot convert value to integer"));

    std::ostringstream out;
    // Streaming a Result writes its value: true as a word, and int8_t 65 as 65, not as a
    // character.
    out << CLI::Result{true, ResultSource::DEFAULT} << ' ' << CLI::Result{int8_t{65}, {}};
    EXPECT_EQ("true 65", out.str());
}

TEST(Results, LogFilesSplitAtEveryComma) {
    // Empty text gives an empty list, empty pieces before, between and after commas are kept, and
    // spaces are not trimmed.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"a.log,b.log", {"a.log", "b.log"}}, {"", {}},         {"a.log,", {"a.log", ""}},
        {",a,,b", {"", "a", "", "b"}},       {" a ", {" a "}},
    };
    for (const auto& [text, files] : cases) {
        auto results = MakeResults();
        results.AddResult("log-file", text, ResultSource::USER);
        EXPECT_EQ(files, results.LogFiles());
        // LogFile is the first entry of the list, or an empty string when the list is empty.
        EXPECT_EQ(files.empty() ? "" : files.front(), results.LogFile());
    }
}

TEST(Results, BuiltinReaders) {
    auto results = MakeResults();
    // Without a user value, the thread count equals what ResolveThreadCount gives for 0. A count
    // of 2^40 does not fit and throws the range error.
    EXPECT_EQ(Veltra::Utility::ResolveThreadCount(0), results.NumThreads());
    results.AddResult("num-threads", int64_t{1} << 40, ResultSource::USER);
    EXPECT_THAT([&] { results.NumThreads(); }, ThrowsMessage<std::runtime_error>(kOutOfRange));

    results.AddResult("alarms", std::string{"out/alarms.json"}, ResultSource::USER);
    EXPECT_EQ(std::filesystem::path{"out/alarms.json"}, results.AlarmsFile());

    // The process log level accepts the exact enum name and refuses other text with
    // invalid_argument. The log level likewise refuses lowercase "info" but takes "DEBUG".
    results.AddResult("process-log", std::string{"EXIT_ONLY"}, ResultSource::USER);
    EXPECT_EQ(Veltra::System::ProcessLogLevel::EXIT_ONLY, results.ProcessLogLevel());
    results.AddResult("process-log", std::string{"full"}, ResultSource::USER);
    EXPECT_THROW(results.ProcessLogLevel(), std::invalid_argument);

    results.AddResult("log-level", std::string{"info"}, ResultSource::USER);
    EXPECT_THROW(results.LogLevel(), std::invalid_argument);
    results.AddResult("log-level", std::string{"DEBUG"}, ResultSource::USER);
    EXPECT_EQ(Veltra::Logging::LogLevel{Veltra::Logging::LogLevel::DEBUG}, results.LogLevel());

    // Both zero and a negative interval are refused by the reader, not when the value is stored.
    for (const int64_t interval : {int64_t{0}, int64_t{-5}}) {
        results.AddResult("process-log-interval", interval, ResultSource::USER);
        EXPECT_THAT([&] { results.ProcessLogInterval(); },
                    ThrowsMessage<std::runtime_error>("[marnel] command line results ERROR: "
                                                      "process-log-interval option must be > 0"));
    }

    // Readers with a fallback on results that lack the built-ins.
    const CLI::Results empty;
    EXPECT_FALSE(empty.ExceptionPassthrough());
    EXPECT_FALSE(empty.Verbose());
    EXPECT_FALSE(empty.ShowAllHelp());
    EXPECT_EQ(Veltra::System::ProcessLogLevel::NONE, empty.ProcessLogLevel());
    EXPECT_EQ(-1, empty.ProcessLogInterval());
    // LogFiles has no fallback on empty results and throws. StopProcessLogger returns normally on
    // them.
    EXPECT_THROW(empty.LogFiles(), std::invalid_argument);
    empty.StopProcessLogger();
}

TEST(Results, PositionalArguments) {
    auto results = MakeResults();
    // A known argument without a value throws runtime_error, while an argument unknown to the
    // interface throws invalid_argument. Values bind in the order the definitions were added: the
    // first to INPUT, the second to OUTPUT.
    EXPECT_THAT([&] { results[kInput]; },
                ThrowsMessage<std::runtime_error>("[marnel] command line results ERROR: missing "
                                                  "value for positional argument: INPUT"));
    results.AddPositionalArgument("in.bam");
    results.AddPositionalArgument("out dir/x.bam");
    EXPECT_EQ("in.bam", results[kInput]);
    EXPECT_EQ("out dir/x.bam", results[kOutput]);
    // Values come back verbatim, spaces included, both as strings and as paths.
    EXPECT_THAT(results.PositionalArgumentValues(), ElementsAre("in.bam", "out dir/x.bam"));
    EXPECT_THAT(results.PositionalArguments(), ElementsAre(std::filesystem::path{"in.bam"},
                                                           std::filesystem::path{"out dir/x.bam"}));
    EXPECT_THAT([&] { results[CLI::PosArg{R"({"name": "OTHER", "description": "d"})"}]; },
                ThrowsMessage<std::invalid_argument>("[marnel] command line results ERROR: "
                                                     "unknown positional argument, with name: "
                                                     "OTHER\n"));
}

TEST(Results, EffectiveCommandLineRestatesValues) {
    auto results = MakeResults();
    // The restated line starts with the program name from the input line, writes options in long
    // form with '=' including defaults such as log-level and process-log-interval, and writes the
    // switch v as -v. Help and the unset log-file are left out, and the positional values end the
    // line.
    results.InputCommandLine("prog -j 4 in.bam out.bam");
    results.AddResult("j", int64_t{4}, ResultSource::USER);
    results.AddResult("v", ResultSource::USER);
    results.AddPositionalArgument("in.bam");
    results.AddPositionalArgument("out.bam");
    const auto line = results.EffectiveCommandLine();
    EXPECT_THAT(line, StartsWith("prog "));
    EXPECT_THAT(line, HasSubstr(" --num-threads=4"));
    EXPECT_THAT(line, HasSubstr(" --log-level=WARN"));
    EXPECT_THAT(line, HasSubstr(" --process-log-interval=5000"));
    EXPECT_THAT(line, HasSubstr(" -v"));
    EXPECT_THAT(line, Not(HasSubstr("help")));
    EXPECT_THAT(line, Not(HasSubstr("log-file")));
    EXPECT_THAT(line, EndsWith(" in.bam out.bam"));
}

}  // namespace
