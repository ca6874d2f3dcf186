/*
 * Checks the status lines the tool writes to standard error. internal::StatusLine joins a
 * timestamp in nanoseconds and a JSON body into "date time | PLEXO_STATUS_REPORT body", ending in
 * a newline, and the Write*Status functions each emit one such line. The tests compare the bodies,
 * which are compact with sorted keys, and capture std::cerr by swapping its stream buffer.
 */
#include "status/StatusLines.h"

#include <iostream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace Veltra::Plexo {
namespace {

// 2026-12-12 13:55:20.007 UTC
constexpr int64_t kWhen = 1'797'083'720'007'000'000;

// DoneBody reports peak_rss_gb in units of 1024^3 bytes: 3 * 512 MiB gives 1.5, and 2 GiB prints
// as 2.0, so the value stays a floating-point number even when it is whole.
TEST(StatusLinesTest, BodiesAreCompactWithSortedKeys) {
    const struct {
        nlohmann::json body;
        std::string expected;
    } cases[] = {
        {internal::DoneBody(59, 3, int64_t{3} * 512 * 1024 * 1024),
         R"({"cpu_time":3,"peak_rss_gb":1.5,"run_time":59,"state":"done"})"},
        {internal::DoneBody(0, 0, int64_t{2} * 1024 * 1024 * 1024),
         R"({"cpu_time":0,"peak_rss_gb":2.0,"run_time":0,"state":"done"})"},
        {{{"state", "exception"}, {"message", "bad \"x\\y\""}},
         R"({"message":"bad \"x\\y\"","state":"exception"})"},
        {{{"state", "exception"}, {"message", "caf\xc3\xa9"}},
         "{\"message\":\"caf\xc3\xa9\",\"state\":\"exception\"}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(internal::StatusLine(kWhen, c.body),
                  "20261212 13:55:20.007 | PLEXO_STATUS_REPORT " + c.expected + "\n");
    }
}

TEST(StatusLinesTest, InvalidUtf8IsReplacedInsteadOfThrowing) {
    const nlohmann::json body{{"message", std::string{"bad \xff byte"}}, {"state", "exception"}};
    std::string line;
    // The byte 0xff is not valid UTF-8, so StatusLine must not throw on it and must put the
    // replacement character U+FFFD (bytes EF BF BD) in its place.
    ASSERT_NO_THROW(line = internal::StatusLine(kWhen, body));
    EXPECT_NE(line.find("bad \xef\xbf\xbd byte"), std::string::npos) << line;
}

// Every line goes to standard error whole, in the form a workflow manager parses.
TEST(StatusLinesTest, WritersPutWholeLinesOnStandardError) {
    std::ostringstream captured;
    std::streambuf* const previous = std::cerr.rdbuf(captured.rdbuf());
    WriteStartStatus(8);
    WriteRunningStatus(42);
    WriteExceptionStatus("File not found");
    WriteDoneStatus(1, 2);
    // Restored before the checks, so a failed expectation cannot leave std::cerr redirected.
    std::cerr.rdbuf(previous);

    const std::regex form{R"(^\d{8} \d{2}:\d{2}:\d{2}\.\d{3} \| PLEXO_STATUS_REPORT \{.*\}$)"};
    std::istringstream lines{captured.str()};
    std::string line;
    std::vector<std::string> bodies;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, form)) << line;
        // The body starts at the first brace, because the timestamp and the tag hold none.
        bodies.push_back(line.substr(line.find('{')));
    }
    ASSERT_EQ(bodies.size(), 4U);
    EXPECT_EQ(bodies[0],
              "{\"num_threads\":8,\"plexo_version\":\"" PLEXO_VERSION " (commit v" PLEXO_VERSION
              ")\","
              "\"state\":\"start\"}");
    EXPECT_EQ(bodies[1], R"({"reads_processed":42,"state":"running"})");
    EXPECT_EQ(bodies[2], R"({"message":"File not found","state":"exception"})");
    // peak_rss_gb depends on the process's real memory, so only the fixed keys around it are
    // checked: WriteDoneStatus(1, 2) gives run_time 1 and cpu_time 2.
    EXPECT_TRUE(bodies[3].starts_with(R"({"cpu_time":2,"peak_rss_gb":)")) << bodies[3];
    EXPECT_TRUE(bodies[3].ends_with(R"(,"run_time":1,"state":"done"})")) << bodies[3];
}

}  // namespace
}  // namespace Veltra::Plexo
