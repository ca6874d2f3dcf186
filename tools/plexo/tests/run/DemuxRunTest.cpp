// plexo end to end: the built tool on generated inputs, checked as a user would check the run:
// exit status, the files written (and not written), every record against the fixture's truth
// (support/OutputCheck.h), output headers, reports, the log and the status lines.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dorvan/index/VxiFileIO.h>
#include <dorvan/index/VxiRawData.h>
#include <support/TestSupport.h>
#include <nlohmann/json.hpp>

#include "DemuxFixtures.h"
#include "support/OutputCheck.h"
#include "support/PlexoProcess.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using fixtures::Fixture;
using fixtures::FixtureOptions;
using TestSupport::Lines;
using TestSupport::ReadFile;
using TestSupport::TestDirectory;

int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The header's text without the tool's command line.
std::string WithoutCommandLine(const std::string& header) {
    return std::regex_replace(header, std::regex{"\tCL:[^\t\n]*"}, "");
}

class DemuxRunTest : public ::testing::Test {
  protected:
    Fixture Make(FixtureOptions options, const std::string& name = "movie") {
        options.prefix = dir_ / name;
        return fixtures::WriteFixture(options);
    }
    test::Outcome Run(const std::vector<std::string>& args, const std::string& env = "") {
        return test::RunPlexo(dir_.Path(), args, env);
    }
    // The mismatches of the outputs of a run with the fixture (support/OutputCheck.h).
    std::vector<std::string> Check(const Fixture& fixture, const std::string& barcoded,
                                   const std::optional<std::string>& unbarcoded = std::nullopt,
                                   const test::OutputRules& rules = {}) const {
        return test::CheckOutputs(fixture, dir_ / barcoded,
                                  unbarcoded ? std::optional{dir_ / *unbarcoded} : std::nullopt,
                                  rules);
    }
    // Files of the directory other than the inputs and the captured output.
    std::vector<std::string> Outputs(const std::vector<std::string>& inputs) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator{dir_.Path()}) {
            const std::string name = entry.path().filename().string();
            bool input = name == "stdout.txt" || name == "stderr.txt";
            for (const std::string& prefix : inputs) {
                input = input || name.starts_with(prefix);
            }
            if (!input) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    const TestDirectory dir_{"plexo_demux_run"};
};

TEST_F(DemuxRunTest, CcsBamToOneIndexedBamWithReport) {
    FixtureOptions options;
    options.zmws = 200;
    const Fixture fixture = Make(options);
    const auto outcome = Run({"-j", "4", "movie.bam", "movie.barcodes.fasta", "out.bam"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(Shell("samtools quickcheck -u " + (dir_ / "out.bam").string()), 0);

    const test::OutputFile out = test::ReadOutput(dir_ / "out.bam");
    BAM::VxiRawData index;
    BAM::VxiFileIO::Load(index, dir_ / "out.bam.vxi");
    EXPECT_EQ(index.NumReads(), out.records.size());

    // Every record as its ZMW was made: pair, read group, name, clipped bases, input order.
    EXPECT_THAT(Check(fixture, "out.bam"), testing::IsEmpty());

    const auto report = Lines(ReadFile(dir_ / "out.plexo.report"));
    ASSERT_EQ(report.size(), fixture.zmws.size() + 1);
    EXPECT_EQ(std::count(report[0].begin(), report[0].end(), '\t'), 43);
    EXPECT_TRUE(report[0].starts_with("ZMW\tIdxFirst\t"));
    for (std::size_t i = 0; i < fixture.zmws.size(); ++i) {
        EXPECT_TRUE(report[i + 1].starts_with(options.movie + "/" +
                                              std::to_string(fixture.zmws[i].hole) + "\t"))
            << report[i + 1];
    }
}

TEST_F(DemuxRunTest, SubreadBamOutput) {
    FixtureOptions options;
    options.subreads = true;
    options.zmws = 60;
    const Fixture fixture = Make(options, "sub");
    const auto outcome =
        Run({"--store-unbarcoded", "sub.bam", "sub.barcodes.fasta", "sub_out.bam"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_THAT(Check(fixture, "sub_out.bam", "sub_out.unbarcoded.bam"), testing::IsEmpty());
}

// FASTQ and FASTA outputs, plain and compressed: each barcoded read clipped, its tags in the
// header line; every other read in the unbarcoded file of the same kind.
TEST_F(DemuxRunTest, FastxOutputsHoldEveryRead) {
    FixtureOptions options;
    options.zmws = 100;
    const Fixture fixture = Make(options);
    for (const std::string suffix : {"fastq", "fastq.gz", "fasta", "fasta.gz"}) {
        SCOPED_TRACE(suffix);
        const auto outcome =
            Run({"--store-unbarcoded", "movie.bam", "movie.barcodes.fasta", "reads." + suffix});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        if (outcome.exitCode != 0) {
            continue;
        }
        if (suffix.ends_with(".gz")) {
            EXPECT_EQ(Shell("gzip -t " + (dir_ / ("reads." + suffix)).string()), 0);
        }
        EXPECT_THAT(Check(fixture, "reads." + suffix, "reads.unbarcoded." + suffix),
                    testing::IsEmpty());
    }
}

// Every side output of an unsplit BAM run: the FASTQ companion holds the barcoded reads, the
// unbarcoded BAM the others, the clips file one entry per clipped barcode.
TEST_F(DemuxRunTest, SideOutputsOfABamRun) {
    FixtureOptions options;
    options.zmws = 80;
    const Fixture fixture = Make(options);
    const auto outcome = Run({"--fastq", "--store-unbarcoded", "--dump-clips", "movie.bam",
                              "movie.barcodes.fasta", "out.bam"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(Outputs({"movie."}),
              (std::vector<std::string>{
                  "out.bam", "out.bam.vxi", "out.consensusreadset.xml", "out.fastq.gz",
                  "out.plexo.clips", "out.plexo.counts", "out.plexo.report", "out.plexo.summary",
                  "out.unbarcoded.bam", "out.unbarcoded.bam.vxi",
                  "out.unbarcoded.consensusreadset.xml", "out.unbarcoded.json"}));
    EXPECT_THAT(Check(fixture, "out.bam", "out.unbarcoded.bam"), testing::IsEmpty());
    EXPECT_THAT(Check(fixture, "out.fastq.gz"), testing::IsEmpty());
    const std::size_t barcoded = test::ReadOutput(dir_ / "out.bam").records.size();
    EXPECT_GT(barcoded, 0U);
    EXPECT_GT(test::ReadOutput(dir_ / "out.unbarcoded.bam").records.size(), 0U);
    EXPECT_EQ(Shell("test $(gzip -dc " + (dir_ / "out.fastq.gz").string() + " | wc -l) -eq " +
                    std::to_string(4 * barcoded)),
              0);
    const auto clips = Lines(ReadFile(dir_ / "out.plexo.clips"));
    ASSERT_EQ(clips.size() % 2, 0U);
    EXPECT_GE(clips.size(), 2 * barcoded);
    for (std::size_t i = 0; i < clips.size(); i += 2) {
        EXPECT_TRUE(clips[i].starts_with(">")) << clips[i];
        EXPECT_EQ(clips[i + 1].find_first_not_of("ACGTN"), std::string::npos) << clips[i + 1];
    }
}

// Every output is the same at any thread count and batch size: records and their read groups,
// the index rows (their offsets aside, which follow the header's command line), the report, the
// counts and the summary. Small batches on many threads make the workers hand their results
// over, and reuse them, many times.
TEST_F(DemuxRunTest, ThreadsAndBatchSizeChangeNothing) {
    FixtureOptions options;
    options.zmws = 150;
    const Fixture fixture = Make(options);
    const auto one =
        Run({"-j", "1", "--store-unbarcoded", "movie.bam", "movie.barcodes.fasta", "one.bam"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    const auto namesOf = [](const test::OutputFile& content) {
        std::vector<std::string> names;
        for (const test::OutputRecord& record : content.records) {
            const auto rg = record.tags.find("RG");
            names.push_back(record.name + " " + (rg == record.tags.end() ? "" : rg->second));
        }
        return names;
    };
    // The index without its file offsets.
    const auto rowsOf = [](const fs::path& bam) {
        const BAM::VxiRawData index{bam.string() + ".vxi"};
        const auto& basic = index.BasicData();
        std::vector<std::string> rows;
        for (std::size_t i = 0; i < index.NumReads(); ++i) {
            std::string row =
                std::to_string(basic.rgId[i]) + " " + std::to_string(basic.qStart[i]) + " " +
                std::to_string(basic.qEnd[i]) + " " + std::to_string(basic.holeNumber[i]) + " " +
                std::to_string(basic.readQual[i]) + " " + std::to_string(basic.ctxt_flag[i]);
            if (index.HasBarcodeData()) {
                const auto& barcodes = index.BarcodeData();
                row += " " + std::to_string(barcodes.bc_forward[i]) + " " +
                       std::to_string(barcodes.bc_reverse[i]) + " " +
                       std::to_string(barcodes.bc_qual[i]);
            }
            rows.push_back(row);
        }
        return rows;
    };
    const std::vector<std::vector<std::string>> variants{
        {"-j", "8", "--chunk-size", "1"},
        {"-j", "3", "--chunk-size", "7"},
        {"-j", "8", "--chunk-size", "1000"},
    };
    for (std::size_t v = 0; v < variants.size(); ++v) {
        const std::string name = "many" + std::to_string(v);
        SCOPED_TRACE(testing::PrintToString(variants[v]));
        std::vector<std::string> args = variants[v];
        for (const std::string& arg : {std::string{"--store-unbarcoded"}, std::string{"movie.bam"},
                                       std::string{"movie.barcodes.fasta"}, name + ".bam"}) {
            args.push_back(arg);
        }
        const auto many = Run(args);
        ASSERT_EQ(many.exitCode, 0) << many.err;
        EXPECT_THAT(Check(fixture, name + ".bam", name + ".unbarcoded.bam"), testing::IsEmpty());
        const test::OutputFile a = test::ReadOutput(dir_ / "one.bam");
        const test::OutputFile b = test::ReadOutput(dir_ / (name + ".bam"));
        EXPECT_EQ(namesOf(a), namesOf(b));
        EXPECT_EQ(WithoutCommandLine(a.headerText), WithoutCommandLine(b.headerText));
        EXPECT_EQ(rowsOf(dir_ / "one.bam"), rowsOf(dir_ / (name + ".bam")));
        for (const char* suffix : {".plexo.report", ".plexo.counts", ".plexo.summary"}) {
            EXPECT_EQ(ReadFile(dir_ / (std::string{"one"} + suffix)),
                      ReadFile(dir_ / (name + suffix)))
                << suffix;
        }
        EXPECT_EQ(namesOf(test::ReadOutput(dir_ / "one.unbarcoded.bam")),
                  namesOf(test::ReadOutput(dir_ / (name + ".unbarcoded.bam"))));
        EXPECT_EQ(Shell("bash -c 'cmp -s <(samtools view " + (dir_ / "one.bam").string() +
                        ") <(samtools view " + (dir_ / (name + ".bam")).string() + ")'"),
                  0);
    }
}

TEST_F(DemuxRunTest, StatusLinesAndProgressLog) {
    FixtureOptions options;
    options.zmws = 100;
    Make(options);
    const auto outcome = Run({"-j", "2", "--stderr-json-log", "--log-level", "INFO", "movie.bam",
                              "movie.barcodes.fasta", "out.bam"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::regex form{R"(^\d{8} \d{2}:\d{2}:\d{2}\.\d{3} \| PLEXO_STATUS_REPORT (\{.*\})$)"};
    std::vector<nlohmann::json> bodies;
    for (const std::string& line : Lines(outcome.err)) {
        std::smatch match;
        if (line.find("PLEXO_STATUS_REPORT") != std::string::npos) {
            ASSERT_TRUE(std::regex_match(line, match, form)) << line;
            bodies.push_back(nlohmann::json::parse(match[1].str()));
        }
    }
    ASSERT_GE(bodies.size(), 3U) << outcome.err;
    EXPECT_EQ(bodies.front(),
              (nlohmann::json{{"num_threads", 2},
                              {"plexo_version", PLEXO_VERSION " (commit v" PLEXO_VERSION ")"},
                              {"state", "start"}}));
    EXPECT_EQ(bodies.back().at("state"), "done");
    int64_t last = 0;
    for (std::size_t i = 1; i + 1 < bodies.size(); ++i) {
        EXPECT_EQ(bodies[i].at("state"), "running");
        EXPECT_GE(bodies[i].at("reads_processed").get<int64_t>(), last);
        last = bodies[i].at("reads_processed").get<int64_t>();
    }
    // The input's index gives the number of ZMWs: progress in percent.
    EXPECT_THAT(outcome.err, testing::HasSubstr("Logging info: P% ETA\n"));
    EXPECT_THAT(outcome.err, testing::HasSubstr(" | INFO | 100.00% -\n"));
    EXPECT_THAT(outcome.err, testing::HasSubstr("Processed : 100\n"));
    EXPECT_THAT(outcome.err, testing::ContainsRegex("Throughput: [0-9]+/min"));
}

TEST_F(DemuxRunTest, MissingInputEndsWithAnAlarm) {
    const auto outcome =
        Run({"--alarms", "a.json", "--stderr-json-log", "missing.bam", "bc.fasta", "out.bam"});
    EXPECT_EQ(outcome.exitCode, 1);
    const auto lines = Lines(outcome.err);
    std::vector<std::string> order;
    for (const std::string& line : lines) {
        if (line.find("\"state\":\"exception\"") != std::string::npos) {
            order.push_back("exception");
        } else if (line.find("\"state\":\"done\"") != std::string::npos) {
            order.push_back("done");
        } else if (line.find(" | FATAL | ") != std::string::npos) {
            order.push_back("FATAL");
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"exception", "done", "FATAL"})) << outcome.err;
    const auto alarms = nlohmann::json::parse(ReadFile(dir_ / "a.json"));
    ASSERT_EQ(alarms.size(), 1U);
    EXPECT_EQ(alarms.at(0).at("name"), "FileNotFoundError");
    EXPECT_EQ(alarms.at(0).at("owner"), "barcoding");
    EXPECT_EQ(alarms.at(0).at("severity"), "FATAL");
}

// A failure anywhere ends the run with one alarm and no output under a final name; nothing hangs.
TEST_F(DemuxRunTest, FailedRunsLeaveNoOutputs) {
    FixtureOptions options;
    options.zmws = 400;
    options.insertLength = 2000;
    Make(options);
    // The input's read group removed from the header: its records name an unknown read group.
    ASSERT_EQ(Shell("cd " + dir_.Path().string() +
                    " && samtools view -h movie.bam | grep -v '^@RG' | samtools view -b -o "
                    "norg.bam - 2>/dev/null"),
              0);
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string env;
        const char* message;
    } cases[] = {
        {"read group not in the header",
         {"norg.bam", "movie.barcodes.fasta", "out.bam"},
         "",
         "read group ID not found"},
        {"unwritable report",
         {"--report-file-name", "nodir/out.report", "movie.bam", "movie.barcodes.fasta", "out.bam"},
         "",
         R"(Could not create file "nodir/out.report")"},
        {"FASTQ into a missing directory",
         {"movie.bam", "movie.barcodes.fasta", "nodir/out.fastq"},
         "",
         R"("nodir/out.fastq")"},
        // No file of the process may grow past 64 KiB: the output BAM fails mid-run, at a
        // record or, when its compression threads meet the limit after the last record, at its
        // close; either way the message names the file.
        {"write failure mid-run",
         {"movie.bam", "movie.barcodes.fasta", "out.bam"},
         "trap '' XFSZ; ulimit -f 64; ",
         "could not write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--alarms", "alarms.json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto outcome = Run(args, c.env);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        EXPECT_THAT(outcome.err, testing::HasSubstr(c.message));
        const auto alarms = nlohmann::json::parse(ReadFile(dir_ / "alarms.json"));
        EXPECT_EQ(alarms.size(), 1U) << alarms;
        EXPECT_EQ(Outputs({"movie.", "norg.bam", "alarms.json"}), std::vector<std::string>{})
            << outcome.err;
        fs::remove(dir_ / "alarms.json");
    }
}

// A failed run never replaces the outputs of an earlier run, not even for a moment: the older
// BAM, its index and the FASTQ beside it stay byte for byte, and nothing else is left.
TEST_F(DemuxRunTest, AFailedRunKeepsTheOutputsOfAnEarlierRun) {
    FixtureOptions options;
    options.zmws = 400;
    Make(options);
    ASSERT_EQ(Shell("cd " + dir_.Path().string() +
                    " && samtools view -h movie.bam | grep -v '^@RG' | samtools view -b -o "
                    "norg.bam - 2>/dev/null"),
              0);
    const std::vector<std::string> older{"out.bam", "out.bam.vxi", "out.fastq.gz",
                                         "out.unbarcoded.bam", "out.unbarcoded.bam.vxi"};
    for (const std::string& name : older) {
        std::ofstream{dir_ / name} << "from an earlier run: " << name;
    }
    const auto outcome = Run({"--fastq", "--store-unbarcoded", "--no-reports", "norg.bam",
                              "movie.barcodes.fasta", "out.bam"});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    EXPECT_THAT(outcome.err, testing::HasSubstr("read group ID not found"));
    EXPECT_EQ(Outputs({"movie.", "norg.bam"}), older);
    for (const std::string& name : older) {
        EXPECT_EQ(ReadFile(dir_ / name), "from an earlier run: " + name);
    }
}

TEST_F(DemuxRunTest, DatasetInputKeepsOnlyTheZmwsItsFilterSelects) {
    FixtureOptions options;
    options.zmws = 100;
    options.datasetMaxHole = 60;
    options.unbarcodedPercent = 0;
    options.mutatedPercent = 0;
    const Fixture fixture = Make(options);
    // The ZMWs the filter keeps: the output holds these and no other.
    Fixture selected = fixture;
    std::erase_if(selected.zmws, [](const fixtures::ZmwTruth& zmw) { return zmw.hole >= 60; });
    const std::size_t kept = selected.zmws.size();
    ASSERT_LT(kept, fixture.zmws.size());
    for (const bool withIndex : {true, false}) {
        SCOPED_TRACE(withIndex ? "with index" : "without index");
        if (!withIndex) {
            fs::remove(dir_ / "movie.bam.vxi");
        }
        const auto outcome = Run({"movie.consensusreadset.xml", "movie.barcodes.fasta", "set.bam"});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(test::ReadOutput(dir_ / "set.bam").records.size(), kept);
        EXPECT_THAT(Check(selected, "set.bam"), testing::IsEmpty());
        EXPECT_FALSE(fs::exists(dir_ / "movie.bam.vxi") && !withIndex)
            << "an index was written beside the input";
    }
}

// Runs refused before any work, and one that finds nothing to do: the working directory stays
// as it was, byte for byte (only the captured standard output and error are new), and standard
// error says why, word for word.
TEST_F(DemuxRunTest, RefusedRunsLeaveTheDirectoryAsItWas) {
    FixtureOptions options;
    options.zmws = 30;
    Make(options);
    options.subreads = true;
    Make(options, "sub");
    const std::vector<std::string> ccs{"movie.bam", "movie.barcodes.fasta", "out.bam"};
    const auto with = [](std::vector<std::string> first, const std::vector<std::string>& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        // A line of standard error: a log line from its level on ("FATAL | ..."), or whole.
        std::string line;
    } cases[] = {
        {"output is the input",
         {"movie.bam", "movie.barcodes.fasta", "movie.bam"},
         1,
         "FATAL | Input and output files are pointing to the same file. Aborting."},
        {"output is the barcode file",
         {"movie.bam", "movie.barcodes.fasta", "movie.barcodes.fasta"},
         1,
         "FATAL | Barcode and output files are pointing to the same file. Aborting."},
        {"output is the BAM file of the input dataset",
         {"movie.consensusreadset.xml", "movie.barcodes.fasta", "movie.bam"},
         1,
         "FATAL | Input and output files are pointing to the same file. Aborting."},
        {"unknown output suffix",
         {"movie.bam", "movie.barcodes.fasta", "out.txt"},
         1,
         "FATAL | Unknown file extension for output file: out.txt"},
        {"missing barcode file",
         {"movie.bam", "missing.fasta", "out.bam"},
         1,
         R"(FATAL | Input barcode file does not exist: "missing.fasta")"},
        {"missing input",
         {"missing.bam", "movie.barcodes.fasta", "out.bam"},
         1,
         R"(FATAL | Input data file does not exist: "missing.bam")"},
        {"two arguments",
         {"movie.bam", "movie.barcodes.fasta"},
         1,
         "FATAL | Please provide all three arguments: input barcodes output"},
        {"subreads to FASTQ",
         {"sub.bam", "sub.barcodes.fasta", "out.fastq"},
         1,
         "FATAL | Unsupported combination of subreads BAM input and FASTQ output."},
        {"subreads to compressed FASTA",
         {"sub.bam", "sub.barcodes.fasta", "out.fasta.gz"},
         1,
         "FATAL | Unsupported combination of subreads BAM input and FASTA output."},
        {"unknown option", with({"--bogus"}, ccs), 1,
         "plexo ERROR: [marnel] command line parser ERROR: unknown option 'bogus'"},
        {"option value of the wrong type", with({"-j", "x"}, ccs), 1,
         "plexo ERROR: [marnel] command line parser ERROR: invalid value for option 'j': x"},
        {"exclusive options", with({"--single-side", "--min-end-score", "10"}, ccs), 1,
         "FATAL | Options --single-side and --min-end-score are mutually exclusive!"},
        {"unknown preset", with({"--preset", "FOO"}, ccs), 1,
         "FATAL | Unknown --preset mode used, please use: SYMMETRIC, SYMMETRIC-ADAPTERS, "
         "ASYMMETRIC, NONE"},
        {"identified pair order of subreads",
         with({"--keep-tag-idx-order"}, {"sub.bam", "sub.barcodes.fasta", "out.bam"}), 1,
         "FATAL | ERROR: --keep-idx-order can only be used with CCS data, single record per ZMW"},
        {"no fail reads in the dataset",
         with({"--fail-reads-only"},
              {"movie.consensusreadset.xml", "movie.barcodes.fasta", "out.bam"}),
         0, "WARN | No fail BAM files available, stopping with exit code 0"},
    };
    const std::regex logLine{R"(^\| \d{8} \d{2}:\d{2}:\d{2}\.\d{3} \| (.*)$)"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = test::Snapshot(dir_.Path());
        const auto outcome = Run(c.args);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
        EXPECT_THAT(test::Changed(before, test::Snapshot(dir_.Path())), testing::IsEmpty());
        std::vector<std::string> lines;
        for (const std::string& line : Lines(outcome.err)) {
            std::smatch match;
            lines.push_back(std::regex_match(line, match, logLine) ? match[1].str() : line);
        }
        EXPECT_THAT(lines, testing::Contains(c.line)) << outcome.err;
    }
}

// The unsplit BAM output of each barcode mode: one @RG per pair the mode can write, each
// carrying the mode in its description, and every record naming the read group of its own pair.
TEST_F(DemuxRunTest, EachModeListsItsReadGroupsAndEveryRecordNamesItsOwn) {
    using test::PairOrder;
    FixtureOptions options;
    options.zmws = 150;
    options.barcodes = 8;
    const Fixture same = Make(options, "same");  // a pair of one barcode twice in every ZMW
    options.asymmetric = true;
    const Fixture mixed = Make(options, "mixed");  // pairs of two barcodes, a few of one twice
    const struct {
        const char* name;
        std::vector<std::string> options;
        const Fixture& fixture;
        std::size_t readGroups;  // 8 barcodes: 36 pairs (i <= j), 28 of two barcodes, 64 ordered
        const char* mode;
        test::OutputRules rules;
    } cases[] = {
        {"default", {}, mixed, 36, "Asymmetric", {}},
        {"--same", {"--same"}, same, 8, "Symmetric", {PairOrder::Sorted, true, false}},
        {"--different", {"--different"}, mixed, 28, "Asymmetric", {PairOrder::Sorted, false, true}},
        {"--same --different", {"--same", "--different"}, mixed, 36, "Symmetric", {}},
        {"--keep-tag-idx-order",
         {"--keep-tag-idx-order"},
         mixed,
         64,
         "Asymmetric",
         {PairOrder::AsIdentified, true, true}},
        {"--single-side", {"--single-side"}, same, 8, "Asymmetric", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefix = c.fixture.bam.stem().string();
        std::vector<std::string> args = c.options;
        args.insert(args.end(),
                    {"--store-unbarcoded", prefix + ".bam", prefix + ".barcodes.fasta", "out.bam"});
        const auto outcome = Run(args);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        if (outcome.exitCode != 0) {
            continue;
        }
        const test::OutputFile out = test::ReadOutput(dir_ / "out.bam");
        // The number of @RG lines by the barcode mode in their description.
        std::map<std::string, std::size_t> modes;
        for (const std::string& line : test::ReadGroupLines(out.headerText)) {
            ++modes[test::DescriptionValue(line, "BarcodeMode")];
        }
        EXPECT_EQ(modes, (std::map<std::string, std::size_t>{{c.mode, c.readGroups}}));
        EXPECT_THAT(Check(c.fixture, "out.bam", "out.unbarcoded.bam", c.rules), testing::IsEmpty());
    }
}

// Input whose read group has an identifier of another tool's making ("deadbeef", not the one
// movie name and read type give): the run goes through, and every output record names a read
// group of its output's header.
TEST_F(DemuxRunTest, InputReadGroupIdOfAnotherTool) {
    FixtureOptions options;
    options.zmws = 100;
    options.readGroupId = "deadbeef";
    const Fixture fixture = Make(options);
    ASSERT_EQ(fixture.readGroupId, "deadbeef");
    for (const std::string output : {"out.bam", "out.fastq"}) {
        SCOPED_TRACE(output);
        const auto outcome =
            Run({"--store-unbarcoded", "movie.bam", "movie.barcodes.fasta", output});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        if (outcome.exitCode != 0) {
            continue;
        }
        const std::string unbarcoded =
            output == "out.bam" ? "out.unbarcoded.bam" : "out.unbarcoded.fastq";
        EXPECT_THAT(Check(fixture, output, unbarcoded), testing::IsEmpty());
    }
}

// Input that plexo wrote before, demultiplexed again: its header holds one read group per
// barcode pair, all of one movie, here each with a sample of its own. Unsplit and split, a pair
// gets one output read group of that movie, with the sample of the first input read group in
// header order, and every record names its own pair's read group.
TEST_F(DemuxRunTest, InputOfOneReadGroupPerPairOfOneMovie) {
    FixtureOptions options;
    options.zmws = 60;
    options.barcodes = 4;
    options.asymmetric = true;
    const Fixture fixture = Make(options);
    ASSERT_EQ(Run({"--no-clip", "movie.bam", "movie.barcodes.fasta", "first.bam"}).exitCode, 0);
    ASSERT_EQ(Shell("cd " + test::ShellQuoted(dir_.Path().string()) +
                    " && samtools view -H first.bam"
                    " | awk '/^@RG/ {print $0 \"\\tSM:S\" ++k; next} {print}' > again.sam"
                    " && samtools reheader again.sam first.bam > again.bam"),
              0);
    const std::vector<std::string> inputs =
        test::ReadGroupLines(test::ReadOutput(dir_ / "again.bam").headerText);
    ASSERT_EQ(inputs.size(), 10U);  // every pair of 4 barcodes
    ASSERT_THAT(inputs.front(), testing::HasSubstr("\tSM:S1"));
    const std::string base = inputs.front().substr(7, 8);

    // The read groups an output must hold: "<base>/<pair>" with the first input's sample.
    const auto expectReadGroups = [&](const test::OutputFile& out,
                                      const std::set<std::string>& pairs) {
        std::set<std::string> ids;
        for (const std::string& line : test::ReadGroupLines(out.headerText)) {
            EXPECT_THAT(line, testing::ContainsRegex("\tSM:S1(\t|$)")) << line;
            ids.insert(line.substr(7, line.find('\t', 7) - 7));
        }
        std::set<std::string> expected;
        for (const std::string& pair : pairs) {
            expected.insert(base + "/" + pair);
        }
        EXPECT_EQ(ids, expected);
        EXPECT_THAT(out.records, testing::Not(testing::IsEmpty()));
        for (const test::OutputRecord& record : out.records) {
            const std::string bc = record.tags.at("bc");
            const std::string pair =
                bc.substr(0, bc.find(',')) + "--" + bc.substr(bc.find(',') + 1);
            EXPECT_EQ(record.tags.at("RG"), base + "/" + pair) << record.name;
        }
    };

    ASSERT_EQ(Run({"again.bam", "movie.barcodes.fasta", "out.bam"}).exitCode, 0);
    std::set<std::string> all;
    for (const std::string& line : inputs) {
        all.insert(line.substr(16, line.find('\t', 16) - 16));
    }
    expectReadGroups(test::ReadOutput(dir_ / "out.bam"), all);
    // The reads themselves are the fixture's, clipped as a run on the fixture clips them.
    EXPECT_THAT(Check(fixture, "out.bam"), testing::IsEmpty());

    ASSERT_EQ(Run({"--split", "again.bam", "movie.barcodes.fasta", "split.bam"}).exitCode, 0);
    std::map<std::string, fs::path> files;
    for (const std::string& pair : all) {
        const fs::path file = dir_ / ("split." + pair + ".bam");
        if (fs::exists(file)) {
            SCOPED_TRACE(pair);
            expectReadGroups(test::ReadOutput(file), {pair});
            files[pair.substr(0, pair.find('-')) + "," + pair.substr(pair.rfind('-') + 1)] = file;
        }
    }
    EXPECT_GT(files.size(), 3U);
    EXPECT_THAT(test::CheckSplitOutputs(fixture, files, std::nullopt), testing::IsEmpty());
}

// The tool's @PG line in both output headers, byte for byte: identifier, version with its tag,
// the command line as given; no program name field.
TEST_F(DemuxRunTest, ProgramLineOfTheOutputHeaders) {
    FixtureOptions options;
    options.zmws = 40;
    Make(options);
    const auto version = Run({"--version"});
    ASSERT_EQ(version.exitCode, 0) << version.err;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(version.out, match, std::regex{R"(^plexo (\S+)\n)"}))
        << version.out;
    const std::string number = match[1].str();

    const std::vector<std::string> args{
        "-j", "2", "--store-unbarcoded", "movie.bam", "movie.barcodes.fasta", "out.bam"};
    const auto outcome = Run(args);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    std::string commandLine = PLEXO_EXE;
    for (const std::string& arg : args) {
        commandLine += " " + arg;
    }
    const std::string expected =
        "@PG\tID:plexo\tVN:" + number + " (commit v" + number + ")\tCL:" + commandLine;
    for (const char* output : {"out.bam", "out.unbarcoded.bam"}) {
        SCOPED_TRACE(output);
        std::vector<std::string> programs;
        for (const std::string& line : Lines(test::ReadOutput(dir_ / output).headerText)) {
            if (line.starts_with("@PG")) {
                programs.push_back(line);
            }
        }
        EXPECT_EQ(programs, std::vector<std::string>{expected});
    }
}

// A pass too short to keep (its insert under the minimum length of 50) of a barcoded ZMW is
// never dropped: with --store-unbarcoded it is in the unbarcoded output, beside the ZMW's other
// passes in the barcoded one.
TEST_F(DemuxRunTest, ShortPassesOfBarcodedZmwsGoToTheUnbarcodedOutput) {
    FixtureOptions options;
    options.subreads = true;
    options.zmws = 60;
    options.shortPassInsert = 20;
    const Fixture fixture = Make(options, "sub");
    const auto outcome = Run({"--store-unbarcoded", "sub.bam", "sub.barcodes.fasta", "out.bam"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_THAT(Check(fixture, "out.bam", "out.unbarcoded.bam"), testing::IsEmpty());

    std::set<std::string> unbarcoded;
    for (const auto& record : test::ReadOutput(dir_ / "out.unbarcoded.bam").records) {
        unbarcoded.insert(record.name);
    }
    std::size_t shortPasses = 0;
    std::vector<std::string> missing;
    for (const auto& zmw : fixture.zmws) {
        for (const auto& read : zmw.reads) {
            if (read.shortPass) {
                ++shortPasses;
                if (unbarcoded.count(read.name) == 0) {
                    missing.push_back(read.name);
                }
            }
        }
    }
    EXPECT_THAT(missing, testing::IsEmpty());
    EXPECT_GT(shortPasses, fixture.zmws.size() / 2);
}

}  // namespace
}  // namespace Veltra::Plexo
