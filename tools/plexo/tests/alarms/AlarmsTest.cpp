#include "alarms/Alarms.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Veltra::Plexo {
namespace {

// A wrapper as the tool's parsers have one: the alarm still names the line that raised it.
Utility::AlarmException ParserError(std::string message,
                                    const internal::AlarmSite& site = {"ParseThings"}) {
    return internal::Alarm(Utility::AlarmType::BarcodeError, std::move(message), site);
}

int raiseDirectlyLine = 0;

// The alarm helpers take their site as a defaulted argument: the place is this function's line.
void RaiseDirectly() {
    raiseDirectlyLine = __LINE__ + 1;
    throw internal::CommandLineArgsError("bad option");
}

TEST(AlarmsTest, AnAlarmCarriesTheLineAndFunctionThatRaiseIt) {
    const struct {
        std::function<Utility::AlarmException()> raise;
        int line;
        std::string function;
        std::string name;
    } cases[] = {
        {[] { return internal::Alarm("PathError", "m", "Named"); }, __LINE__, "Named", "PathError"},
        {[] { return ParserError("m"); }, __LINE__, "ParseThings", "BarcodeError"},
        // A lambda's function is its call operator, not the function it is written in.
        {[] { return internal::InternalError("m"); }, __LINE__, "operator()", "Internal error"},
    };
    for (const auto& c : cases) {
        const Utility::AlarmException alarm = c.raise();
        EXPECT_EQ(alarm.LineNumber(), c.line);
        EXPECT_EQ(std::string{alarm.FunctionName()}, c.function);
        EXPECT_EQ(std::string{alarm.Name()}, c.name);
        EXPECT_STREQ(alarm.Severity(), "FATAL");
        EXPECT_STREQ(alarm.Info(), "");
        EXPECT_STREQ(alarm.Exception(), "");
        EXPECT_EQ(std::string{alarm.SourceFilename()}, __FILE__);
    }

    try {
        RaiseDirectly();
        FAIL() << "no alarm";
    } catch (const Utility::AlarmException& alarm) {
        EXPECT_STREQ(alarm.FunctionName(), "RaiseDirectly");
        EXPECT_EQ(alarm.LineNumber(), raiseDirectlyLine);
        EXPECT_EQ(std::string{alarm.SourceFilename()}, __FILE__);
        EXPECT_STREQ(alarm.Name(), "CommandLineArgsError");
        EXPECT_STREQ(alarm.Message(), "bad option");
    }
}

}  // namespace
}  // namespace Veltra::Plexo
