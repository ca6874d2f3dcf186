// The run's control as a workflow manager sees it: status lines, exit status, alarms file and
// the log, on runs that stop before reading anything.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/TestSupport.h>
#include <nlohmann/json.hpp>

#include "support/PlexoProcess.h"

namespace Veltra::Plexo {
namespace {

using TestSupport::Lines;
using TestSupport::ReadFile;
using TestSupport::TestDirectory;

const std::regex kStatusLine{R"(^\d{8} \d{2}:\d{2}:\d{2}\.\d{3} \| PLEXO_STATUS_REPORT (\{.*\})$)"};

// The bodies of the status lines in `err`, and the index of the first FATAL log line among all
// lines (-1 when none).
struct StatusLines {
    std::vector<nlohmann::json> bodies;
    std::vector<int> bodyLines;
    int fatalLine = -1;
};

StatusLines ParseStatus(const std::string& err) {
    StatusLines seen;
    const auto lines = Lines(err);
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        std::smatch match;
        const std::string& line = lines[static_cast<std::size_t>(i)];
        if (std::regex_match(line, match, kStatusLine)) {
            seen.bodies.push_back(nlohmann::json::parse(match[1].str()));
            seen.bodyLines.push_back(i);
        } else if (seen.fatalLine < 0 && line.find(" | FATAL | ") != std::string::npos) {
            seen.fatalLine = i;
        }
    }
    return seen;
}

// Parts that are not in this build stop the run before anything is read or written (the
// directory holds the same files, byte for byte, and the alarms file asked for), naming what
// was asked for; with --stderr-json-log the manager sees start, exception and done, then
// the FATAL line.
// An alarm raised after the inputs are read (biosamples that leave no barcode in use) ends the
// run with its status lines, its FATAL line and the alarms file, and writes nothing else.
TEST(RunControlTest, AnAlarmOfTheRunEndsItWithStatusLinesAndTheAlarmsFile) {
    const struct {
        std::vector<std::string> options;
        const char* input;
        const char* message;
        const char* name;
    } cases[] = {
        {{"--biosample-csv", "samples.csv"},
         "reads.fq.gz",
         "ERROR: No barcode used by the biosamples is in use!",
         "BarcodeError"},
        {{"--kelpra", "--biosample-csv", "samples.csv"},
         "reads.fq.gz",
         "ERROR: Barcode names must contain either '3p' or '5p' suffix!",
         "BarcodeError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const TestDirectory dir{"plexo_run_control"};
        std::ofstream{dir / "samples.csv"} << "Barcodes,Bio Sample\n";
        std::ofstream{dir / "bc.fasta"} << ">bc1\nACGTACGTAAAACCCC\n>bc2\nTTTTGGGGACACACAC\n";
        std::ofstream{dir / "reads.fasta"} << ">m/1/ccs\nACGT\n";
        ASSERT_EQ(std::system(("cd " + test::ShellQuoted(dir.Path().string()) +
                               " && printf '@m/1/ccs\\nACGT\\n+\\nIIII\\n' | gzip > reads.fq.gz")
                                  .c_str()),
                  0);
        std::vector<std::string> args{"--stderr-json-log", "--alarms", "a.json", "-j", "3"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {c.input, "bc.fasta", "out.fastq"});

        const auto before = test::Snapshot(dir.Path());
        const test::Outcome outcome = test::RunPlexo(dir.Path(), args);
        auto after = test::Snapshot(dir.Path());
        after.erase("a.json");  // the alarms file asked for

        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        const std::string message = c.message;
        const StatusLines seen = ParseStatus(outcome.err);
        ASSERT_EQ(seen.bodies.size(), 3U) << outcome.err;
        EXPECT_EQ(seen.bodies[0],
                  (nlohmann::json{{"num_threads", 3},
                                  {"plexo_version", PLEXO_VERSION " (commit v" PLEXO_VERSION ")"},
                                  {"state", "start"}}));
        EXPECT_EQ(seen.bodies[1], (nlohmann::json{{"message", message}, {"state", "exception"}}));
        EXPECT_EQ(seen.bodies[2].at("state"), "done");
        EXPECT_GT(seen.fatalLine, seen.bodyLines[2]) << outcome.err;
        EXPECT_THAT(outcome.err, testing::HasSubstr(" | FATAL | " + message + "\n"));

        const auto alarms = nlohmann::json::parse(ReadFile(dir / "a.json"));
        ASSERT_EQ(alarms.size(), 1U) << alarms;
        EXPECT_EQ(alarms.at(0).at("name"), c.name);
        EXPECT_EQ(alarms.at(0).at("owner"), "barcoding");
        EXPECT_EQ(alarms.at(0).at("severity"), "FATAL");
        EXPECT_EQ(alarms.at(0).at("message"), message);
        EXPECT_THAT(test::Changed(before, after), testing::IsEmpty());
    }
}

}  // namespace
}  // namespace Veltra::Plexo
