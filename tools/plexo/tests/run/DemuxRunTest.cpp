// plexo end to end: the built tool on generated inputs, checked as a user would check the run:
// exit status, the files written (and not written), records and their tags, reports, the log
// and the status lines.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/index/VxiFileIO.h>
#include <dorvan/index/VxiRawData.h>
#include <dorvan/io/BamReader.h>
#include <support/TestSupport.h>
#include <nlohmann/json.hpp>

#include "DemuxFixtures.h"
#include "support/PlexoProcess.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using fixtures::BarcodeKind;
using fixtures::Fixture;
using fixtures::FixtureOptions;
using TestSupport::Lines;
using TestSupport::ReadFile;
using TestSupport::TestDirectory;

struct Read {
    std::string name;
    std::string readGroup;
    std::vector<uint16_t> bc;
    bool hasAllBarcodeTags = false;
};

struct BamContent {
    std::vector<Read> reads;
    std::vector<std::string> headerReadGroups;
    std::string headerText;
};

BamContent ReadBam(const fs::path& path) {
    BamContent content;
    BAM::BamReader reader{path};
    content.headerText = reader.Header().ToSamText();
    for (const auto& readGroup : reader.Header().ReadGroups()) {
        content.headerReadGroups.push_back(readGroup.Id());
    }
    BAM::BamRecord record;
    while (reader.GetNext(record)) {
        Read read;
        read.name = record.FullName();
        const auto& raw = record.Impl();
        read.readGroup = raw.HasTag("RG") ? std::get<std::string>(raw.TagValue("RG").Data()) : "";
        read.hasAllBarcodeTags = raw.HasTag("bc") && raw.HasTag("bq") && raw.HasTag("bx") &&
                                 raw.HasTag("bl") && raw.HasTag("bt");
        if (raw.HasTag("bc")) {
            read.bc = std::get<std::vector<uint16_t>>(raw.TagValue("bc").Data());
        }
        content.reads.push_back(std::move(read));
    }
    return content;
}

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

    const BamContent out = ReadBam(dir_ / "out.bam");
    BAM::VxiRawData index;
    BAM::VxiFileIO::Load(index, dir_ / "out.bam.vxi");
    EXPECT_EQ(index.NumReads(), out.reads.size());

    std::map<std::string, const fixtures::ZmwTruth*> truth;
    for (const auto& zmw : fixture.zmws) {
        truth[options.movie + "/" + std::to_string(zmw.hole) + "/ccs"] = &zmw;
    }
    std::size_t exact = 0;
    std::size_t previous = 0;
    for (const Read& read : out.reads) {
        ASSERT_EQ(truth.count(read.name), 1U) << read.name;
        const auto* zmw = truth[read.name];
        // Input order: hole numbers only grow.
        EXPECT_GT(static_cast<std::size_t>(zmw->hole), previous);
        previous = static_cast<std::size_t>(zmw->hole);
        EXPECT_TRUE(read.hasAllBarcodeTags) << read.name;
        EXPECT_THAT(out.headerReadGroups, testing::Contains(read.readGroup)) << read.name;
        if (zmw->kind == BarcodeKind::Exact) {
            ++exact;
            EXPECT_EQ(read.bc, (std::vector<uint16_t>{static_cast<uint16_t>(zmw->first),
                                                      static_cast<uint16_t>(zmw->second)}))
                << read.name;
        }
    }
    const auto exactInInput =
        std::count_if(fixture.zmws.begin(), fixture.zmws.end(),
                      [](const auto& z) { return z.kind == BarcodeKind::Exact; });
    EXPECT_EQ(exact, static_cast<std::size_t>(exactInInput));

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

TEST_F(DemuxRunTest, SubreadsAndFastqOutput) {
    {
        FixtureOptions options;
        options.subreads = true;
        options.zmws = 60;
        Make(options, "sub");
        const auto outcome = Run({"sub.bam", "sub.barcodes.fasta", "sub_out.bam"});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const BamContent out = ReadBam(dir_ / "sub_out.bam");
        EXPECT_FALSE(out.reads.empty());
        for (const Read& read : out.reads) {
            EXPECT_TRUE(read.hasAllBarcodeTags) << read.name;
        }
    }
    FixtureOptions options;
    options.zmws = 100;
    options.unbarcodedPercent = 0;
    options.mutatedPercent = 0;
    const Fixture fixture = Make(options);
    const auto fastq = Run({"movie.bam", "movie.barcodes.fasta", "reads.fastq.gz"});
    ASSERT_EQ(fastq.exitCode, 0) << fastq.err;
    EXPECT_EQ(Shell("gzip -t " + (dir_ / "reads.fastq.gz").string()), 0);
    EXPECT_EQ(Shell("test $(gzip -dc " + (dir_ / "reads.fastq.gz").string() + " | wc -l) -eq " +
                    std::to_string(4 * fixture.zmws.size())),
              0);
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
              (std::vector<std::string>{"out.bam", "out.bam.vxi", "out.fastq.gz", "out.plexo.clips",
                                        "out.plexo.report", "out.unbarcoded.bam",
                                        "out.unbarcoded.bam.vxi"}));
    const std::size_t barcoded = ReadBam(dir_ / "out.bam").reads.size();
    const std::size_t unbarcoded = ReadBam(dir_ / "out.unbarcoded.bam").reads.size();
    EXPECT_GT(barcoded, 0U);
    EXPECT_GT(unbarcoded, 0U);
    EXPECT_EQ(barcoded + unbarcoded, fixture.zmws.size());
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

TEST_F(DemuxRunTest, ThreadsAndBatchSizeChangeNothing) {
    FixtureOptions options;
    options.zmws = 150;
    Make(options);
    const auto one =
        Run({"-j", "1", "--store-unbarcoded", "movie.bam", "movie.barcodes.fasta", "one.bam"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    const auto many = Run({"-j", "8", "--chunk-size", "1", "--store-unbarcoded", "movie.bam",
                           "movie.barcodes.fasta", "many.bam"});
    ASSERT_EQ(many.exitCode, 0) << many.err;
    const auto names = [](const BamContent& content) {
        std::vector<std::string> names;
        for (const Read& read : content.reads) {
            names.push_back(read.name + " " + read.readGroup);
        }
        return names;
    };
    const BamContent a = ReadBam(dir_ / "one.bam");
    const BamContent b = ReadBam(dir_ / "many.bam");
    EXPECT_EQ(names(a), names(b));
    EXPECT_EQ(WithoutCommandLine(a.headerText), WithoutCommandLine(b.headerText));
    EXPECT_EQ(ReadFile(dir_ / "one.plexo.report"), ReadFile(dir_ / "many.plexo.report"));
    EXPECT_EQ(names(ReadBam(dir_ / "one.unbarcoded.bam")),
              names(ReadBam(dir_ / "many.unbarcoded.bam")));
    EXPECT_EQ(Shell("bash -c 'cmp -s <(samtools view " + (dir_ / "one.bam").string() +
                    ") <(samtools view " + (dir_ / "many.bam").string() + ")'"),
              0);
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
    EXPECT_EQ(bodies.front(), (nlohmann::json{{"num_threads", 2},
                                              {"plexo_version", "2.13.0 (commit v2.13.0)"},
                                              {"state", "start"}}));
    EXPECT_EQ(bodies.back()["state"], "done");
    int64_t last = 0;
    for (std::size_t i = 1; i + 1 < bodies.size(); ++i) {
        EXPECT_EQ(bodies[i]["state"], "running");
        EXPECT_GE(bodies[i]["reads_processed"].get<int64_t>(), last);
        last = bodies[i]["reads_processed"].get<int64_t>();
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
    EXPECT_EQ(alarms[0]["name"], "FileNotFoundError");
    EXPECT_EQ(alarms[0]["owner"], "barcoding");
    EXPECT_EQ(alarms[0]["severity"], "FATAL");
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
        // No file of the process may grow past 64 KiB: the output BAM fails mid-run.
        {"write failure mid-run",
         {"movie.bam", "movie.barcodes.fasta", "out.bam"},
         "trap '' XFSZ; ulimit -f 64; ",
         "could not write record"},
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

TEST_F(DemuxRunTest, RefusedRunsWriteNothing) {
    FixtureOptions options;
    options.zmws = 30;
    options.subreads = true;
    Make(options, "sub");
    for (const char* output : {"out.fastq", "out.fasta.gz"}) {
        const auto outcome = Run({"sub.bam", "sub.barcodes.fasta", output});
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_THAT(outcome.err, testing::HasSubstr("Unsupported combination of subreads BAM "
                                                    "input and FAST"));
        EXPECT_EQ(Outputs({"sub."}), std::vector<std::string>{});
    }
}

TEST_F(DemuxRunTest, DatasetInputKeepsOnlyTheZmwsItsFilterSelects) {
    FixtureOptions options;
    options.zmws = 100;
    options.datasetMaxHole = 60;
    options.unbarcodedPercent = 0;
    options.mutatedPercent = 0;
    const Fixture fixture = Make(options);
    std::size_t kept = 0;
    for (const auto& zmw : fixture.zmws) {
        kept += zmw.hole < 60 ? 1 : 0;
    }
    ASSERT_LT(kept, fixture.zmws.size());
    for (const bool withIndex : {true, false}) {
        SCOPED_TRACE(withIndex ? "with index" : "without index");
        if (!withIndex) {
            fs::remove(dir_ / "movie.bam.vxi");
        }
        const auto outcome = Run({"movie.consensusreadset.xml", "movie.barcodes.fasta", "set.bam"});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const BamContent out = ReadBam(dir_ / "set.bam");
        EXPECT_EQ(out.reads.size(), kept);
        for (const Read& read : out.reads) {
            const auto hole = read.name.substr(read.name.find('/') + 1);
            EXPECT_LT(std::stoi(hole), 60) << read.name;
        }
        EXPECT_FALSE(fs::exists(dir_ / "movie.bam.vxi") && !withIndex)
            << "an index was written beside the input";
    }
}

TEST_F(DemuxRunTest, DatasetRunsThatMustNotWrite) {
    FixtureOptions options;
    options.zmws = 30;
    Make(options);
    const std::string inputBefore = ReadFile(dir_ / "movie.bam");
    const auto overwrite = Run({"movie.consensusreadset.xml", "movie.barcodes.fasta", "movie.bam"});
    EXPECT_EQ(overwrite.exitCode, 1) << overwrite.err;
    EXPECT_EQ(ReadFile(dir_ / "movie.bam"), inputBefore);
    EXPECT_EQ(Outputs({"movie."}), std::vector<std::string>{});

    const auto failReads =
        Run({"--fail-reads-only", "movie.consensusreadset.xml", "movie.barcodes.fasta", "out.bam"});
    EXPECT_EQ(failReads.exitCode, 0) << failReads.err;
    EXPECT_THAT(
        failReads.err,
        testing::HasSubstr("WARN | No fail BAM files available, stopping with exit code 0"));
    EXPECT_EQ(Outputs({"movie."}), std::vector<std::string>{});
}

TEST_F(DemuxRunTest, SameAndDifferentTogetherKeepEveryReadGroupInTheHeader) {
    FixtureOptions options;
    options.zmws = 120;
    options.asymmetric = true;
    options.barcodes = 4;
    Make(options);
    const auto outcome =
        Run({"--same", "--different", "movie.bam", "movie.barcodes.fasta", "out.bam"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const BamContent out = ReadBam(dir_ / "out.bam");
    EXPECT_FALSE(out.reads.empty());
    for (const Read& read : out.reads) {
        EXPECT_THAT(out.headerReadGroups, testing::Contains(read.readGroup)) << read.name;
    }
}

}  // namespace
}  // namespace Veltra::Plexo
