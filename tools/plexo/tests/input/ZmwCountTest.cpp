/*
 * Checks the two ZMW counting helpers. CountZmwRuns counts runs of equal hole numbers whose first
 * row a predicate accepts. ZmwConditions turns groups of filter properties on "zm" into
 * hole-number range and modulo conditions, logs the range and downsampling they imply, and refuses
 * operators, hash types and numbers it cannot handle. Alarm names, alarm messages and thrown
 * messages are compared in full, so a change of wording in the code under test must be made here
 * too.
 */
#include "input/ZmwCount.h"

#include <gtest/gtest.h>

#include <support/TestSupport.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/RunObservers.h"
#include "support/RunTestSupport.h"

namespace Veltra::Plexo {
namespace {

using Filters = std::vector<std::vector<ZmwFilterProperty>>;
using BAM::Compare::Type;

TEST(ZmwCountTest, CountsRunsOfEqualHoleNumbers) {
    const auto all = [](std::size_t) { return true; };
    // The runs are 5,5 then 7 then 5. A hole number that comes back later starts a new run, so the
    // count is 3, not the 2 distinct values.
    EXPECT_EQ(CountZmwRuns({5, 5, 7, 5}, all), 3);
    // A rejected row still ends the run before it.
    const std::vector<int32_t> holes{5, 5, 7, 7, 8};
    // The runs are 5,5 and 7,7 and 8. The predicate rejects rows 2 and 3, so only the runs of 5
    // and 8 count. In the next call only row 1 is accepted, but it is the second row of the run of
    // 5, so no run counts.
    EXPECT_EQ(CountZmwRuns(holes, [&](std::size_t row) { return holes[row] != 7; }), 2);
    // The first row of a run decides.
    EXPECT_EQ(CountZmwRuns(holes, [](std::size_t row) { return row == 1; }), 0);

    // The log is captured before the empty call so that the warning about no input records can be
    // counted exactly once.
    test::CapturedLog log;
    EXPECT_EQ(CountZmwRuns({}, all), 0);
    EXPECT_EQ(test::CountOf(log.Text(), "No input records in VXI file!"), 1U);
}

TEST(ZmwCountTest, ZmRangesAndDownsamplingBecomeConditions) {
    test::CapturedLog log{Logging::LogLevel::INFO};
    // The three property groups yield three conditions: the two ranges and then the modulo of the
    // second group. The rq property and the plain == 7 of the last group add none.
    const std::vector<ZmwCondition> conditions =
        ZmwConditions({{{"rq", ">=", "0.99", {}, ""}, {"zm", "<", "100", {}, ""}},
                       {{"zm", ">=", "10", {}, ""}, {"zm", "==", "0", "4", "UInt32Cast"}},
                       {{"zm", "==", "7", {}, ""}}});
    ASSERT_EQ(conditions.size(), 3U);
    const auto& below = std::get<ZmwRangeCondition>(conditions[0]);
    EXPECT_EQ(below.holeNumber, 100);
    EXPECT_EQ(below.type, BAM::Compare::LESS_THAN);
    const auto& from = std::get<ZmwRangeCondition>(conditions[1]);
    EXPECT_EQ(from.holeNumber, 10);
    EXPECT_EQ(from.type, BAM::Compare::GREATER_THAN_EQUAL);
    const auto& sample = std::get<ZmwModuloCondition>(conditions[2]);
    EXPECT_EQ(sample.modulo, 4U);
    EXPECT_EQ(sample.value, 0U);
    // UInt32Cast selects hash kind 0; BoostHashCombine, further down, selects 1.
    EXPECT_EQ(sample.hashKind, 0);

    const std::string text = log.Text();
    // The range is logged with open bounds, so >= 10 shows as 9 and < 100 stays 100. A modulo of 4
    // keeps one value in four, which is logged as 25%.
    EXPECT_EQ(test::CountOf(text, "ZMW filter range  : (9,100)"), 1U) << text;
    EXPECT_EQ(test::CountOf(text, "ZMW downsample    : 25%"), 1U) << text;

    // A range value that is not a number comes back as hole number -1 instead of failing, unlike
    // the values checked in the last test.
    EXPECT_EQ(
        std::get<ZmwRangeCondition>(ZmwConditions({{{"zm", "<", "abc", {}, ""}}})[0]).holeNumber,
        -1);
    // A single = is accepted for a modulo condition, as == is.
    EXPECT_EQ(std::get<ZmwModuloCondition>(
                  ZmwConditions({{{"zm", "=", "1", "3", "BoostHashCombine"}}})[0])
                  .hashKind,
              1);
}

TEST(ZmwCountTest, RefusesFiltersItCannotCount) {
    const struct {
        ZmwFilterProperty property;
        std::string message;
    } cases[] = {
        {{"zm", "!=", "5", {}, ""},
         "Unsupported operator type for ZMW range filter. Supported are: <=, <, >, >="},
        {{"zm", "==", "0", "4", ""}, "Unsupported hash type: "},
        {{"zm", "==", "0", "4", "md5"}, "Unsupported hash type: md5"},
    };
    for (const auto& c : cases) {
        // Each refusal surfaces as a CommandLineArgsError alarm. The message quotes the hash type
        // as given, so an empty one leaves it ending in the colon and space.
        const test::RaisedAlarm alarm = test::AlarmOf([&] { ZmwConditions({{c.property}}); });
        EXPECT_EQ(alarm.name, "CommandLineArgsError");
        EXPECT_EQ(alarm.message, c.message);
    }
}

// A number the count cannot read fails with the dataset filter's message for that property, as
// the query that reads the input refuses it: no bare "stoi" or "stoul".
TEST(ZmwCountTest, UnreadableNumbersFailWithTheFilterMessage) {
    // Builds the dataset filter's full multi-line error text for a zm property, so each case
    // compares the whole message.
    const auto wrapped = [](const std::string& value, const std::string& op,
                            const std::string& reason) {
        return "[dorvan] VXI filter ERROR: could not create filter from XML Property element:\n"
               "  Name:     zm\n  Value:    " +
               value + "\n  Operator: " + op + "\n  reason:   " + reason + "\n";
    };
    // A range value beyond the 32-bit int range fails as stoi. For a modulo, a value or modulo
    // with stray characters fails as stoul, and the lower-case hash name is accepted far enough to
    // reach parsing.
    const struct {
        ZmwFilterProperty property;
        std::string message;
    } cases[] = {
        {{"zm", "<", "", {}, ""},
         wrapped("", "<", "[dorvan] VXI filter ERROR: empty value for ZMW filter property")},
        {{"zm", "<", "99999999999", {}, ""}, wrapped("99999999999", "<", "stoi")},
        {{"zm", "<", "1000000000000000000000000000000", {}, ""},
         wrapped("1000000000000000000000000000000", "<", "stoi")},
        {{"zm", "==", "x", "4", "uint32cast"}, wrapped("x", "==", "stoul")},
        {{"zm", "==", "1-", "4", "uint32cast"}, wrapped("1-", "==", "stoul")},
        {{"zm", "==", "1", "4x", "uint32cast"}, wrapped("1", "==", "stoul")},
    };
    for (const auto& c : cases) {
        // The trace names the value and the modulo so a failing case can be told apart; a missing
        // modulo shows as "none".
        SCOPED_TRACE(c.property.value + " modulo " + c.property.modulo.value_or("none"));
        EXPECT_EQ(
            TestSupport::ThrownMessage<std::runtime_error>([&] { ZmwConditions({{c.property}}); }),
            c.message);
    }
}

}  // namespace
}  // namespace Veltra::Plexo
