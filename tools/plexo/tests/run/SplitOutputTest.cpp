// plexo end to end with one output per barcode pair (--split, --split-named), FASTA/FASTQ input,
// the counts table and the summary: every pair file against the fixture's truth and against the
// unsplit run, the names and directories of the pair files, the handle limit, runs that fail and
// a run of hundreds of pairs under a limit of open files.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/TestSupport.h>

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

// "i,j" as in "bc" to "i--j" as in file names.
std::string Dashed(const std::string& pair) {
    return pair.substr(0, pair.find(',')) + "--" + pair.substr(pair.find(',') + 1);
}

std::string Tag(const test::OutputRecord& record, const std::string& tag) {
    const auto found = record.tags.find(tag);
    return found == record.tags.end() ? std::string{} : found->second;
}

// The records of an output by their "bc" pair, and the pairs in the order first met.
struct ByPair {
    std::map<std::string, std::vector<test::OutputRecord>> records;
    std::vector<std::string> order;
};

ByPair GroupByPair(const test::OutputFile& file) {
    ByPair grouped;
    for (const test::OutputRecord& record : file.records) {
        const std::string pair = Tag(record, "bc");
        if (grouped.records.count(pair) == 0) {
            grouped.order.push_back(pair);
        }
        grouped.records[pair].push_back(record);
    }
    return grouped;
}

// What a reader sees of a record: name, bases, qualities and every tag.
std::string Shown(const test::OutputRecord& record) {
    std::string text = record.name + " " + record.bases + " " + record.qualities;
    for (const auto& [tag, value] : record.tags) {
        text += " " + tag + ":" + value;
    }
    return text;
}

std::vector<std::string> ShownAll(const std::vector<test::OutputRecord>& records) {
    std::vector<std::string> shown;
    for (const test::OutputRecord& record : records) {
        shown.push_back(Shown(record));
    }
    return shown;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in{line};
    for (std::string field; std::getline(in, field, '\t');) {
        fields.push_back(field);
    }
    return fields;
}

// The counts table's rows by "i,j" with their counts.
std::map<std::string, int64_t> CountRows(const fs::path& counts) {
    const auto lines = Lines(ReadFile(counts));
    std::map<std::string, int64_t> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = Fields(lines[i]);
        rows[fields.at(0) + "," + fields.at(1)] = std::stoll(fields.at(4));
    }
    return rows;
}

// The report rows whose PassedFilters column is 1.
int64_t PassedRows(const fs::path& report) {
    const auto lines = Lines(ReadFile(report));
    const auto header = Fields(lines.at(0));
    const auto column = static_cast<std::size_t>(
        std::find(header.begin(), header.end(), "PassedFilters") - header.begin());
    int64_t passed = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        passed += Fields(lines[i]).at(column) == "1" ? 1 : 0;
    }
    return passed;
}

class SplitOutputTest : public ::testing::Test {
  protected:
    Fixture Make(FixtureOptions options, const std::string& name = "movie") {
        options.prefix = dir_ / name;
        return fixtures::WriteFixture(options);
    }
    test::Outcome Run(const std::vector<std::string>& args, const std::string& env = "",
                      const int seconds = 300) {
        return test::RunPlexo(dir_.Path(), args, env, seconds);
    }
    // The pair files of a split run named <prefix>.<i--j><suffix>, by pair.
    std::map<std::string, fs::path> PairFiles(const ByPair& pairs, const std::string& prefix,
                                              const std::string& suffix) const {
        std::map<std::string, fs::path> files;
        for (const std::string& pair : pairs.order) {
            files[pair] = dir_ / (prefix + "." + Dashed(pair) + suffix);
        }
        return files;
    }
    // Every entry of the directory made by a run ("sub/" for a directory), inputs left out.
    std::set<std::string> Made(const std::map<std::string, std::string>& before) const {
        std::set<std::string> made;
        for (const auto& [name, bytes] : test::Snapshot(dir_.Path())) {
            if (before.count(name) == 0) {
                made.insert(name);
            }
        }
        return made;
    }
    // The fixture's reads as FASTQ (qualities 'I') or FASTA.
    void WriteReads(const Fixture& fixture, const std::string& name, const bool fastq) const {
        std::ofstream out{dir_ / name};
        for (const fixtures::ZmwTruth& zmw : fixture.zmws) {
            for (const fixtures::RecordTruth& read : zmw.reads) {
                if (fastq) {
                    out << '@' << read.name << '\n'
                        << read.bases << "\n+\n"
                        << std::string(read.bases.size(), 'I') << '\n';
                } else {
                    out << '>' << read.name << '\n' << read.bases << '\n';
                }
            }
        }
    }
    int Gzip(const std::string& name) const {
        return std::system(("gzip -f " + test::ShellQuoted((dir_ / name).string())).c_str());
    }

    const TestDirectory dir_{"plexo_split_output"};
};

// Split BAM: one indexed file per pair met, together exactly the unsplit run's records, each in
// input order with only its pair's read groups; counts and summary agree with the report.
TEST_F(SplitOutputTest, PairFilesHoldTheUnsplitRecordsPairByPair) {
    FixtureOptions options;
    options.zmws = 120;
    options.barcodes = 4;
    options.asymmetric = true;
    const Fixture fixture = Make(options);
    const auto unsplit = Run({"-j", "4", "movie.bam", "movie.barcodes.fasta", "out.bam"});
    ASSERT_EQ(unsplit.exitCode, 0) << unsplit.err;
    const auto split =
        Run({"-j", "4", "--split", "movie.bam", "movie.barcodes.fasta", "split.bam"});
    ASSERT_EQ(split.exitCode, 0) << split.err;

    const ByPair pairs = GroupByPair(test::ReadOutput(dir_ / "out.bam"));
    ASSERT_GE(pairs.order.size(), 5U);
    const auto files = PairFiles(pairs, "split", ".bam");
    EXPECT_THAT(test::CheckSplitOutputs(fixture, files, std::nullopt), testing::IsEmpty());
    std::size_t written = 0;
    for (const auto& [pair, path] : files) {
        SCOPED_TRACE(pair);
        EXPECT_TRUE(fs::exists(path.string() + ".vxi"));
        const test::OutputFile file = test::ReadOutput(path);
        EXPECT_EQ(ShownAll(file.records), ShownAll(pairs.records.at(pair)));
        written += file.records.size();
    }
    std::size_t splitFiles = 0;
    for (const auto& entry : fs::directory_iterator{dir_.Path()}) {
        const std::string name = entry.path().filename().string();
        splitFiles += name.starts_with("split.") && name.ends_with(".bam") ? 1U : 0U;
    }
    EXPECT_EQ(splitFiles, files.size());
    EXPECT_FALSE(fs::exists(dir_ / "split.bam"));

    // Counts: the header, one row per pair in ascending order, the barcoded rows summing to the
    // report's passing rows, each the size of its pair's file (one record per ZMW).
    const auto countLines = Lines(ReadFile(dir_ / "split.plexo.counts"));
    ASSERT_FALSE(countLines.empty());
    EXPECT_EQ(countLines[0],
              "IdxFirst\tIdxCombined\tIdxFirstNamed\tIdxCombinedNamed\tCounts\tMeanScore");
    const auto rows = CountRows(dir_ / "split.plexo.counts");
    int64_t barcoded = 0;
    std::vector<double> counts;
    for (const auto& [pair, count] : rows) {
        barcoded += count;
        counts.push_back(static_cast<double>(count));
        EXPECT_EQ(static_cast<std::size_t>(count), pairs.records.at(pair).size()) << pair;
    }
    EXPECT_EQ(barcoded, PassedRows(dir_ / "split.plexo.report"));
    EXPECT_EQ(static_cast<std::size_t>(barcoded), written);
    EXPECT_EQ(ReadFile(dir_ / "split.plexo.counts"), ReadFile(dir_ / "out.plexo.counts"));

    // Summary: the input and the coefficient of variation of the barcoded counts.
    double mean = 0.0;
    for (const double count : counts) {
        mean += count / static_cast<double>(counts.size());
    }
    double variance = 0.0;
    for (const double count : counts) {
        variance += (count - mean) * (count - mean) / static_cast<double>(counts.size());
    }
    std::ostringstream coefficient;
    coefficient << std::fixed << std::setprecision(2) << std::sqrt(variance) / mean * 100.0;
    const std::string summary = ReadFile(dir_ / "split.plexo.summary");
    EXPECT_THAT(summary, testing::HasSubstr("ZMWs input                (A) : 120\n"));
    EXPECT_THAT(summary,
                testing::HasSubstr("Coefficient of correlation    : " + coefficient.str() + "%\n"));
    EXPECT_EQ(summary, ReadFile(dir_ / "out.plexo.summary"));
}

// The pair files' names and directories as the naming options make them.
TEST_F(SplitOutputTest, NamingOptionsGiveTheFileSetsOfTheirNames) {
    FixtureOptions options;
    options.zmws = 40;
    options.barcodes = 3;
    options.unbarcodedPercent = 0;
    options.mutatedPercent = 0;
    const Fixture fixture = Make(options);
    ASSERT_EQ(Run({"movie.bam", "movie.barcodes.fasta", "ref.bam"}).exitCode, 0);
    const ByPair pairs = GroupByPair(test::ReadOutput(dir_ / "ref.bam"));
    ASSERT_EQ(pairs.order.size(), 3U);
    const auto before = test::Snapshot(dir_.Path());

    const auto name = [&fixture](const std::string& pair) {
        const auto index = [&fixture](const std::string& i) {
            return fixture.barcodeNames.at(std::stoul(i));
        };
        return index(pair.substr(0, pair.find(','))) + "--" +
               index(pair.substr(pair.find(',') + 1));
    };
    const struct {
        std::vector<std::string> options;
        // The directory (empty for none) and file name of the n-th pair met.
        std::function<std::pair<std::string, std::string>(std::size_t, const std::string&)> file;
    } cases[] = {
        {{"--split-named"},
         [&](std::size_t, const std::string& pair) {
             return std::pair{std::string{}, "out." + name(pair) + ".bam"};
         }},
        {{"--split", "--files-per-directory", "2"},
         [](std::size_t n, const std::string& pair) {
             return std::pair{"out-group-" + std::to_string(n / 2), "out." + Dashed(pair) + ".bam"};
         }},
        {{"--split", "--split-subdirs"},
         [](std::size_t, const std::string& pair) {
             return std::pair{Dashed(pair), "out." + Dashed(pair) + ".bam"};
         }},
        {{"--split", "--split-subdirs", "--omit-barcode-infix"},
         [](std::size_t, const std::string& pair) {
             return std::pair{Dashed(pair), std::string{"out.bam"}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"movie.bam", "movie.barcodes.fasta", "out.bam"});
        const auto outcome = Run(args);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

        // The run's datastore and parent document, and beside each pair BAM its document.
        std::set<std::string> expected{"out.consensusreadset.xml", "out.json", "out.plexo.counts",
                                       "out.plexo.report", "out.plexo.summary"};
        std::map<std::string, fs::path> files;
        for (std::size_t n = 0; n < pairs.order.size(); ++n) {
            const auto [directory, file] = c.file(n, pairs.order[n]);
            const std::string path = directory.empty() ? file : directory + "/" + file;
            if (!directory.empty()) {
                expected.insert(directory + "/");
            }
            expected.insert(
                {path, path + ".vxi", path.substr(0, path.size() - 4) + ".consensusreadset.xml"});
            files[pairs.order[n]] = dir_ / path;
        }
        EXPECT_EQ(Made(before), expected);
        EXPECT_THAT(test::CheckSplitOutputs(fixture, files, std::nullopt), testing::IsEmpty());
        for (const std::string& made : Made(before)) {
            fs::remove_all(dir_ / made);
        }
    }
}

// --output-handles 2 with three pairs: two files open while the run goes on, the third pair
// buffered and written at the end; --output-handles 0 buffers everything; the files are the same.
TEST_F(SplitOutputTest, PairsBeyondTheHandleLimitAreWrittenAtTheEnd) {
    FixtureOptions options;
    options.zmws = 40;
    options.barcodes = 3;
    options.unbarcodedPercent = 0;
    options.mutatedPercent = 0;
    const Fixture fixture = Make(options);
    const auto count = [](const std::string& err, const std::string& text) {
        std::size_t n = 0;
        for (const std::string& line : Lines(err)) {
            n += line.find(" | DEBUG | " + text) != std::string::npos ? 1U : 0U;
        }
        return n;
    };
    std::map<std::string, std::vector<std::string>> reference;
    for (const char* handles : {"500", "2", "0"}) {
        SCOPED_TRACE(handles);
        const std::string prefix = std::string{"h"} + handles;
        const auto outcome = Run({"--log-level", "DEBUG", "--split", "--output-handles", handles,
                                  "movie.bam", "movie.barcodes.fasta", prefix + ".bam"});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        std::vector<std::string> order;
        std::map<std::string, std::vector<std::string>> records;
        // Which pairs were met first, from the run's report.
        for (const std::string& line : Lines(ReadFile(dir_ / (prefix + ".plexo.report")))) {
            const auto fields = Fields(line);
            if (fields.size() > 2 && fields[1] != "IdxFirst") {
                const std::string pair = fields[1] + "," + fields[2];
                if (std::find(order.begin(), order.end(), pair) == order.end()) {
                    order.push_back(pair);
                }
            }
        }
        ASSERT_EQ(order.size(), 3U);
        std::map<std::string, fs::path> files;
        for (const std::string& pair : order) {
            files[pair] = dir_ / (prefix + "." + Dashed(pair) + ".bam");
            records[pair] = ShownAll(test::ReadOutput(files[pair]).records);
        }
        EXPECT_THAT(test::CheckSplitOutputs(fixture, files, std::nullopt), testing::IsEmpty());
        const std::string third = Dashed(order[2]);
        if (std::string{handles} == "2") {
            EXPECT_EQ(count(outcome.err, "Open stream "), 2U) << outcome.err;
            EXPECT_EQ(count(outcome.err, "Open buffer " + third), 1U) << outcome.err;
            EXPECT_EQ(count(outcome.err, "Open buffer "), 1U) << outcome.err;
            EXPECT_EQ(count(outcome.err, "Buffered stream " + third), 1U) << outcome.err;
        } else if (std::string{handles} == "0") {
            EXPECT_EQ(count(outcome.err, "Open stream "), 0U) << outcome.err;
            EXPECT_EQ(count(outcome.err, "Buffered stream "), 3U) << outcome.err;
        }
        if (reference.empty()) {
            reference = records;
        } else {
            EXPECT_EQ(records, reference);
        }
    }
}

// FASTA/FASTQ input: every entry a record of its own, to FASTA/FASTQ output, unsplit or split.
TEST_F(SplitOutputTest, FastaAndFastqInputToFastaAndFastqOutputs) {
    FixtureOptions options;
    options.zmws = 60;
    options.barcodes = 4;
    options.asymmetric = true;
    const Fixture fixture = Make(options);
    WriteReads(fixture, "reads.fastq", true);
    ASSERT_EQ(Gzip("reads.fastq"), 0);
    WriteReads(fixture, "reads.fasta", false);

    auto outcome = Run({"reads.fastq.gz", "movie.barcodes.fasta", "out.fastq.gz"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_THAT(test::CheckOutputs(fixture, dir_ / "out.fastq.gz", std::nullopt),
                testing::IsEmpty());
    const auto report = Lines(ReadFile(dir_ / "out.plexo.report"));
    ASSERT_EQ(report.size(), fixture.zmws.size() + 1);
    EXPECT_TRUE(report[1].starts_with("default/" + std::to_string(fixture.zmws[0].hole) + "\t"))
        << report[1];
    EXPECT_THAT(outcome.err, testing::Not(testing::HasSubstr("non CCS data")));
    const ByPair pairs = GroupByPair(test::ReadOutput(dir_ / "out.fastq.gz"));

    outcome = Run({"--split", "reads.fastq.gz", "movie.barcodes.fasta", "P.fastq.gz"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_THAT(test::CheckSplitOutputs(fixture, PairFiles(pairs, "P", ".fastq.gz"), std::nullopt),
                testing::IsEmpty());
    EXPECT_FALSE(fs::exists(dir_ / "P.fastq.gz"));

    outcome = Run({"reads.fasta", "movie.barcodes.fasta", "out.fasta"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_THAT(test::CheckOutputs(fixture, dir_ / "out.fasta", std::nullopt), testing::IsEmpty());

    // --peek counts entries: 25 of them, in batches of 10.
    outcome = Run({"--chunk-size", "10", "--peek", "25", "reads.fastq.gz", "movie.barcodes.fasta",
                   "peek.fastq"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(Lines(ReadFile(dir_ / "peek.plexo.report")).size(), 26U);
    EXPECT_THAT(ReadFile(dir_ / "peek.plexo.summary"),
                testing::HasSubstr("ZMWs input                (A) : 25\n"));
}

// Entry names: the ZMW number from the second field; names that are no consensus reads warn once;
// names without a number, and FASTQ input to a BAM output, stop the run.
TEST_F(SplitOutputTest, FastxEntryNamesAndRefusals) {
    std::ofstream{dir_ / "bc.fasta"} << ">bc1\nACGTACGTAAAACCCC\n>bc2\nTTTTGGGGACACACAC\n";
    const std::string bases(200, 'A');
    const struct {
        std::vector<std::string> names;
        const char* output;
        int exitCode;
        std::vector<std::string> err;
    } cases[] = {
        {{"movieA/4194/ccs", "m/007abc/ccs", "M1/12/CCS/FWD"}, "out.fastq", 0, {}},
        {{"a/1", "a/2", "read_7"},
         "out.fastq",
         1,
         {"Attention! You are trying to demultiplex non CCS data. CLR demultiplexing is only "
          "supported with BAM/XML input! Will proceed to demultiplex each sequence individually, "
          "not grouped by ZMW!",
          "BAM record ERROR: malformed record name read_7"}},
        {{"m/abc/ccs"}, "out.fastq", 1, {"stoi"}},
        {{"m/1/ccs"}, "out.bam", 1, {"Unsupported combination of FASTQ input and BAM output."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.back());
        {
            std::ofstream out{dir_ / "in.fastq"};
            for (const std::string& name : c.names) {
                out << '@' << name << '\n' << bases << "\n+\n" << std::string(200, 'I') << '\n';
            }
        }
        const auto outcome = Run({"in.fastq", "bc.fasta", c.output});
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
        for (const std::string& text : c.err) {
            EXPECT_THAT(outcome.err, testing::HasSubstr(text));
        }
        const auto lines = Lines(outcome.err);
        EXPECT_LE(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) {
                                    return line.find("non CCS data") != std::string::npos;
                                }),
                  1);
        if (c.exitCode == 0) {
            const auto report = Lines(ReadFile(dir_ / "out.plexo.report"));
            ASSERT_EQ(report.size(), 4U);
            EXPECT_TRUE(report[1].starts_with("default/4194\t")) << report[1];
            EXPECT_TRUE(report[2].starts_with("default/7\t")) << report[2];
        }
    }
}

// The order of the barcodes kept in split file names needs one record per group: subreads stop
// the run before any pair file appears.
TEST_F(SplitOutputTest, KeepSplitIdxOrderOnSubreadsStopsTheRun) {
    FixtureOptions options;
    options.subreads = true;
    options.zmws = 30;
    Make(options, "sub");
    const auto before = test::Snapshot(dir_.Path());
    const auto outcome = Run(
        {"--split", "--keep-split-idx-order", "sub.bam", "sub.barcodes.fasta", "out.bam"}, "", 20);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    EXPECT_THAT(outcome.err,
                testing::HasSubstr("Option --keep-idx-order can only be used with CCS data, "
                                   "single record per ZMW"));
    EXPECT_THAT(Made(before), testing::IsEmpty());
}

// One worker or eight with one ZMW per batch: the same pair files, counts and summary.
TEST_F(SplitOutputTest, ThreadsAndBatchSizesGiveTheSameFiles) {
    FixtureOptions options;
    options.zmws = 150;
    options.barcodes = 4;
    options.asymmetric = true;
    const Fixture fixture = Make(options);
    ASSERT_EQ(Run({"-j", "1", "--split", "movie.bam", "movie.barcodes.fasta", "a.bam"}).exitCode,
              0);
    ASSERT_EQ(Run({"-j", "8", "--chunk-size", "1", "--split", "movie.bam", "movie.barcodes.fasta",
                   "b.bam"})
                  .exitCode,
              0);
    EXPECT_EQ(ReadFile(dir_ / "a.plexo.counts"), ReadFile(dir_ / "b.plexo.counts"));
    EXPECT_EQ(ReadFile(dir_ / "a.plexo.summary"), ReadFile(dir_ / "b.plexo.summary"));
    const auto rows = CountRows(dir_ / "a.plexo.counts");
    ASSERT_GE(rows.size(), 5U);
    for (const auto& [pair, count] : rows) {
        SCOPED_TRACE(pair);
        const std::string name = "." + Dashed(pair) + ".bam";
        EXPECT_EQ(ShownAll(test::ReadOutput(dir_ / ("a" + name)).records),
                  ShownAll(test::ReadOutput(dir_ / ("b" + name)).records));
    }
}

// Runs that fail end with exit 1 and leave the directory as it was: no output, no directory of
// their own, an older output untouched.
TEST_F(SplitOutputTest, FailedRunsLeaveNothingBehind) {
    FixtureOptions options;
    options.zmws = 40;
    options.barcodes = 3;
    options.unbarcodedPercent = 0;
    options.mutatedPercent = 0;
    options.seed = 2;  // the first ZMW carries barcode 1
    const Fixture fixture = Make(options);
    // The same barcodes, the first named as the unbarcoded reads are under the on-instrument
    // layout.
    std::string renamed = ReadFile(dir_ / "movie.barcodes.fasta");
    renamed.replace(1, renamed.find('\n') - 1, "unassigned");
    std::ofstream{dir_ / "renamed.fasta"} << renamed;
    std::ofstream{dir_ / "bad.fasta"} << ">m/1/ccs\n"
                                      << std::string(200, 'A') << "\n>read_7\nACGT\n";
    std::ofstream{dir_ / "out.fasta"} << ">older\nACGT\n";
    fs::create_directory(dir_ / "out-group-1");
    // Under a limit of one open file the pair met first is written while the run goes on and the
    // others are held until the end. A directory stands at the BAM name of the open pair and at
    // that of a held pair with a higher index: the held pairs' files are handed over first, so
    // the held pair's name is the one that fails.
    const int32_t open = fixture.zmws.front().first;
    const int32_t held = options.barcodes - 1;
    ASSERT_LT(open, held);
    const auto pairBam = [](const int32_t barcode) {
        return "held." + std::to_string(barcode) + "--" + std::to_string(barcode) + ".bam";
    };
    fs::create_directory(dir_ / pairBam(open));
    fs::create_directory(dir_ / pairBam(held));

    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--counts-file-name", "missing/counts.txt", "movie.bam", "movie.barcodes.fasta",
          "out.bam"},
         "Could not create file \"missing/counts.txt\""},
        {{"--instrument-files-layout", "--movie-name", "m", "--quality", "q", "--split-named",
          "--store-unbarcoded", "movie.bam", "renamed.fasta", "out.bam"},
         "Output files are pointing to the same file: \"q_reads/m.q_reads.unassigned.bam\". "
         "Aborting."},
        {{"--split", "--files-per-directory", "1", "movie.bam", "movie.barcodes.fasta", "out.bam"},
         "| FATAL | File exists: could not create output directory \"out-group-1\"\n"},
        {{"bad.fasta", "movie.barcodes.fasta", "out.fasta"},
         "BAM record ERROR: malformed record name read_7"},
        {{"--split", "--output-handles", "1", "movie.bam", "movie.barcodes.fasta", "held.bam"},
         "Could not write file \"" + pairBam(held) + "\": Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const auto before = test::Snapshot(dir_.Path());
        const auto outcome = Run(c.args, "", 20);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        EXPECT_THAT(outcome.err, testing::HasSubstr(c.err));
        EXPECT_THAT(test::Changed(before, test::Snapshot(dir_.Path())), testing::IsEmpty());
    }
}

// Hundreds of pairs with a FASTQ beside each BAM, on eight threads, where the process may hold
// only 1024 files: the handle limit is lowered, the rest written at the end, every file whole and
// each FASTQ holding its BAM's records.
TEST_F(SplitOutputTest, HundredsOfPairsUnderALimitOfOpenFiles) {
    FixtureOptions options;
    options.zmws = 2000;
    options.barcodes = 30;
    options.asymmetric = true;
    options.insertLength = 200;
    options.unbarcodedPercent = 0;
    options.mutatedPercent = 0;
    options.threads = 4;
    const Fixture fixture = Make(options);
    const auto outcome =
        Run({"-j", "8", "--split", "--fastq", "movie.bam", "movie.barcodes.fasta", "out.bam"},
            "ulimit -n 1024; ");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_THAT(outcome.err, testing::HasSubstr("--output-handles lowered from 500 to "));

    const auto rows = CountRows(dir_ / "out.plexo.counts");
    std::map<std::string, fs::path> files;
    for (const auto& [pair, count] : rows) {
        if (pair.find("-1") == std::string::npos) {
            files[pair] = dir_ / ("out." + Dashed(pair) + ".bam");
        }
    }
    ASSERT_GE(files.size(), 384U);
    EXPECT_THAT(test::CheckSplitOutputs(fixture, files, std::nullopt), testing::IsEmpty());
    for (const auto& [pair, path] : files) {
        SCOPED_TRACE(pair);
        EXPECT_TRUE(fs::exists(path.string() + ".vxi"));
        const fs::path fastq = dir_ / ("out." + Dashed(pair) + ".fastq.gz");
        EXPECT_EQ(test::ReadOutput(fastq).records.size(), static_cast<std::size_t>(rows.at(pair)));
        EXPECT_THAT(test::CheckFastqBesideBam(path, fastq), testing::IsEmpty());
    }
}

}  // namespace
}  // namespace Veltra::Plexo
