// plexo end to end with barcode inference (--guess): on data that uses a few barcodes of a
// large set, the inference pass picks them, writes the guess table and report, and the final
// run demultiplexes with those alone; --guess-only stops after the inference, and a run whose
// inference finds nothing fails without writing reads.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <support/TestSupport.h>

#include "DemuxFixtures.h"
#include "support/OutputCheck.h"
#include "support/PlexoProcess.h"
#include "support/ReportTables.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using fixtures::Fixture;
using fixtures::FixtureOptions;
using TestSupport::Lines;
using TestSupport::ReadFile;
using TestSupport::TestDirectory;

// The fixture's barcodes first, so that their indices stay those of the truth, then random ones
// that no read carries, up to 'total'; 'keepOwn' false leaves the fixture's out.
void WriteBarcodeSet(const fs::path& path, const Fixture& fixture, const int32_t total,
                     const bool keepOwn) {
    std::ofstream out{path};
    std::ifstream in{fixture.barcodes};
    int32_t written = 0;
    if (keepOwn) {
        for (std::string line; std::getline(in, line);) {
            out << line << '\n';
            written += line.starts_with(">") ? 1 : 0;
        }
    }
    std::mt19937 random{7};
    const char bases[] = "ACGT";
    for (int32_t i = written; i < total; ++i) {
        out << ">other" << i << '\n';
        for (int32_t j = 0; j < 16; ++j) {
            out << bases[random() % 4];
        }
        out << '\n';
    }
}

// The "i\tj" of every row of a guess table that is picked.
std::vector<std::string> PickedPairs(const std::vector<std::vector<std::string>>& table) {
    std::vector<std::string> picked;
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (table[i].size() == 7 && table[i][6] == "1") {
            picked.push_back(table[i][0] + "\t" + table[i][1]);
        }
    }
    return picked;
}

// A share of the run as the preview report writes it: percent with one decimal.
std::string ShareText(const int64_t count, const int64_t total) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(1)
         << std::round(static_cast<double>(count) * 1000.0 / static_cast<double>(total)) / 10.0
         << '%';
    return text.str();
}

class InferenceTest : public ::testing::Test {
  protected:
    Fixture Make() {
        FixtureOptions options;
        options.prefix = dir_ / "movie";
        options.zmws = 200;
        options.barcodes = 3;
        return fixtures::WriteFixture(options);
    }
    test::Outcome Run(std::vector<std::string> options, const std::string& barcodes = "set.fasta") {
        for (const std::string& arg :
             {std::string{"movie.bam"}, barcodes, std::string{"out.bam"}}) {
            options.push_back(arg);
        }
        return test::RunPlexo(dir_.Path(), options);
    }

    const TestDirectory dir_{"plexo_inference"};
};

TEST_F(InferenceTest, PicksTheBarcodesTheReadsCarryAndDemultiplexesWithThemAlone) {
    const Fixture fixture = Make();
    WriteBarcodeSet(dir_ / "set.fasta", fixture, 96, true);
    const auto outcome = Run({"--same", "--guess", "45", "--guess-file-json", "g.json", "--peek",
                              "50", "--store-unbarcoded", "--preview-json-file-name", "p.json"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

    // The final run read the whole input, whatever the inference pass peeked at.
    EXPECT_THAT(test::CheckOutputs(fixture, dir_ / "out.bam", dir_ / "out.unbarcoded.bam"),
                testing::IsEmpty());
    const test::OutputFile output = test::ReadOutput(dir_ / "out.bam");
    EXPECT_THAT(test::ReadGroupLines(output.headerText), testing::SizeIs(3));

    const auto table = test::TableRows(ReadFile(dir_ / "out.plexo.guess"));
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.front(),
              (std::vector<std::string>{"IdxFirst", "IdxCombined", "IdxFirstNamed",
                                        "IdxCombinedNamed", "NumZMWs", "MeanScore", "Picked"}));
    EXPECT_THAT(PickedPairs(table), testing::ElementsAre("0\t0", "1\t1", "2\t2"));

    // The inference report holds the table's rows, each pair's ZMWs as a share of the 50 the
    // pass read, and the rest of them unassigned.
    const auto report = nlohmann::json::parse(ReadFile(dir_ / "g.json"));
    EXPECT_EQ(report.at("id"), "plexo_infer");
    const auto& columns = report.at("tables").at(0).at("columns");
    ASSERT_EQ(columns.size(), 3U);
    EXPECT_EQ(columns.at(1).at("header"), "Reads, %");
    std::vector<std::string> names;
    std::vector<double> shares;
    std::vector<int32_t> means;
    int64_t listed = 0;
    for (std::size_t i = 1; i < table.size(); ++i) {
        ASSERT_EQ(table[i].size(), 7U);
        names.push_back(table[i][2] + "--" + table[i][3]);
        const int64_t zmws = std::stoll(table[i][4]);
        shares.push_back(std::round(static_cast<double>(zmws) * 1000.0 / 50.0) / 10.0);
        means.push_back(std::stoi(table[i][5]));
        listed += zmws;
    }
    names.emplace_back("unassigned");
    shares.push_back(std::round(static_cast<double>(50 - listed) * 1000.0 / 50.0) / 10.0);
    means.push_back(0);
    EXPECT_EQ(columns.at(0).at("values").get<std::vector<std::string>>(), names);
    EXPECT_EQ(columns.at(1).at("values").get<std::vector<double>>(), shares);
    EXPECT_EQ(columns.at(2).at("values").get<std::vector<int32_t>>(), means);

    // The reports come from the final run, which had every ZMW.
    EXPECT_THAT(Lines(ReadFile(dir_ / "out.plexo.report")),
                testing::SizeIs(static_cast<std::size_t>(fixture.zmws.size() + 1)));
    // The preview too: each pair's ZMWs (one record each) and their mean length, those of pairs
    // under 1% together as Other, then those of the unbarcoded output, each a share of all 200.
    std::vector<test::PreviewRow> preview;
    const auto row = [](const std::string& name, const int64_t count, const int64_t bases) {
        return test::PreviewRow{name, ShareText(count, 200), bases / count};
    };
    const auto bases = [](const std::vector<test::OutputRecord>& records) {
        int64_t sum = 0;
        for (const test::OutputRecord& record : records) {
            sum += static_cast<int64_t>(record.bases.size());
        }
        return sum;
    };
    std::map<int32_t, std::vector<test::OutputRecord>> byBarcode;
    for (const test::OutputRecord& record : output.records) {
        const std::string& pair = record.tags.at("bc");
        ASSERT_EQ(pair.substr(0, pair.find(',')), pair.substr(pair.find(',') + 1)) << pair;
        byBarcode[std::stoi(pair)].push_back(record);
    }
    int64_t otherCount = 0;
    int64_t otherBases = 0;
    for (const auto& [barcode, records] : byBarcode) {
        const auto count = static_cast<int64_t>(records.size());
        if (count * 100 < 200) {
            otherCount += count;
            otherBases += bases(records);
            continue;
        }
        const std::string& name = fixture.barcodeNames.at(static_cast<std::size_t>(barcode));
        preview.push_back(row(name + "--" + name, count, bases(records)));
    }
    if (otherCount > 0) {
        preview.push_back(row("Other", otherCount, otherBases));
    }
    const auto unbarcoded = test::ReadOutput(dir_ / "out.unbarcoded.bam").records;
    preview.push_back(
        row("Not Barcoded", static_cast<int64_t>(unbarcoded.size()), bases(unbarcoded)));
    EXPECT_EQ(test::PreviewRows(nlohmann::json::parse(ReadFile(dir_ / "p.json"))), preview);
}

// With --different the picked pairs are the ones the final run keeps, in either order.
TEST_F(InferenceTest, DifferentPairsThatArePickedAreKept) {
    FixtureOptions options;
    options.prefix = dir_ / "movie";
    options.zmws = 200;
    options.barcodes = 4;
    options.asymmetric = true;
    const Fixture fixture = fixtures::WriteFixture(options);
    WriteBarcodeSet(dir_ / "set.fasta", fixture, 48, true);
    const auto outcome = Run({"--different", "--guess", "45", "--guess-min-count", "3"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    test::OutputRules rules;
    rules.keepSame = false;
    EXPECT_THAT(test::CheckOutputs(fixture, dir_ / "out.bam", std::nullopt, rules),
                testing::IsEmpty());

    // The guess table lists each pair once, its lower index first, with the ZMWs of both orders;
    // other rows are chance calls in the random bases of ZMWs without barcodes.
    std::map<std::pair<int32_t, int32_t>, int64_t> truth;
    int64_t unbarcoded = 0;
    for (const fixtures::ZmwTruth& zmw : fixture.zmws) {
        if (zmw.kind == fixtures::BarcodeKind::None) {
            ++unbarcoded;
        } else if (zmw.first != zmw.second) {
            ++truth[std::minmax(zmw.first, zmw.second)];
        }
    }
    std::map<std::pair<int32_t, int32_t>, int64_t> listed;
    int64_t byChance = 0;
    const auto table = test::TableRows(ReadFile(dir_ / "out.plexo.guess"));
    for (std::size_t i = 1; i < table.size(); ++i) {
        ASSERT_EQ(table[i].size(), 7U);
        const std::pair<int32_t, int32_t> pair{std::stoi(table[i][0]), std::stoi(table[i][1])};
        EXPECT_LT(pair.first, pair.second) << "row " << i;
        const int64_t zmws = std::stoll(table[i][4]);
        if (truth.count(std::minmax(pair.first, pair.second)) != 0) {
            listed[pair] += zmws;
        } else {
            byChance += zmws;
        }
    }
    EXPECT_EQ(listed, truth);
    EXPECT_LE(byChance, unbarcoded);
}

TEST_F(InferenceTest, GuessOnlyWritesTheInferenceAndNoReads) {
    const Fixture fixture = Make();
    WriteBarcodeSet(dir_ / "set.fasta", fixture, 96, true);
    const auto outcome = Run({"--same", "--guess", "45", "--guess-only"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_THAT(PickedPairs(test::TableRows(ReadFile(dir_ / "out.plexo.guess"))),
                testing::ElementsAre("0\t0", "1\t1", "2\t2"));
    // The inference pass's report: a row for every ZMW, in input order.
    const std::vector<std::string> report = Lines(ReadFile(dir_ / "out.plexo.report"));
    ASSERT_EQ(report.size(), fixture.zmws.size() + 1);
    for (std::size_t i = 0; i < fixture.zmws.size(); ++i) {
        EXPECT_TRUE(report[i + 1].starts_with(FixtureOptions{}.movie + "/" +
                                              std::to_string(fixture.zmws[i].hole) + "\t"))
            << report[i + 1];
    }
    for (const char* name : {"out.bam", "out.bam.vxi", "out.consensusreadset.xml", "out.json"}) {
        EXPECT_FALSE(fs::exists(dir_ / name)) << name;
    }
}

// The inference pass writes the reports the user turned off, and only it: it peeked at 50 ZMWs,
// the final run read them all.
TEST_F(InferenceTest, NoReportsLeavesTheReportsToTheInferencePass) {
    const Fixture fixture = Make();
    WriteBarcodeSet(dir_ / "set.fasta", fixture, 12, true);
    const auto outcome = Run({"--same", "--guess", "45", "--no-reports", "--peek", "50"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_THAT(Lines(ReadFile(dir_ / "out.plexo.report")), testing::SizeIs(51));
    EXPECT_THAT(test::CheckOutputs(fixture, dir_ / "out.bam", std::nullopt), testing::IsEmpty());
}

// An inference that finds nothing under a minimum of one pass, where the user asked for none,
// tries once more with the user's minimum; a user's minimum above one gets a single pass.
TEST_F(InferenceTest, NothingFoundFailsWithoutReads) {
    const Fixture fixture = Make();
    WriteBarcodeSet(dir_ / "none.fasta", fixture, 8, false);
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{{"0", {"1", "0"}},
                                                                              {"3", {"3"}}};
    for (const auto& [minPasses, passes] : cases) {
        SCOPED_TRACE(minPasses);
        const auto outcome = Run({"--same", "--guess", "45", "--min-passes", minPasses,
                                  "--log-level", "DEBUG", "--alarms", "a.json"},
                                 "none.fasta");
        EXPECT_EQ(outcome.exitCode, 1);
        const std::string message =
            "ERROR: Could not find matching barcodes! Check that the set of barcodes contains the "
            "used sequences and the correct mode has been selected: same or different.";
        EXPECT_THAT(outcome.err, testing::HasSubstr(message));
        const auto alarms = nlohmann::json::parse(ReadFile(dir_ / "a.json"));
        ASSERT_EQ(alarms.size(), 1U);
        EXPECT_EQ(alarms.at(0).at("name"), "BarcodeError");
        EXPECT_EQ(alarms.at(0).at("message"), message);
        fs::remove(dir_ / "a.json");
        std::vector<std::string> ran;
        const std::string marker = "Running guess with minimum passes ";
        for (const std::string& line : Lines(outcome.err)) {
            if (const auto at = line.find(marker); at != std::string::npos) {
                ran.push_back(line.substr(at + marker.size()));
            }
        }
        EXPECT_EQ(ran, passes);
        for (const char* name : {"out.bam", "out.consensusreadset.xml", "out.json"}) {
            EXPECT_FALSE(fs::exists(dir_ / name)) << name;
        }
    }
}

// The inference report on three ZMWs, two with different barcodes and one with none: each pair
// has a third of the reads, and so has the unassigned row.
TEST_F(InferenceTest, TheInferenceReportGivesEachPairsShareOfTheReads) {
    std::optional<Fixture> fixture;
    for (uint32_t seed = 1; seed < 200 && !fixture; ++seed) {
        FixtureOptions options;
        options.prefix = dir_ / "movie";
        options.zmws = 3;
        options.barcodes = 3;
        options.mutatedPercent = 0;
        options.unbarcodedPercent = 34;
        options.seed = seed;
        Fixture made = fixtures::WriteFixture(options);
        std::set<int32_t> firsts;
        int32_t none = 0;
        for (const fixtures::ZmwTruth& zmw : made.zmws) {
            none += zmw.kind == fixtures::BarcodeKind::None ? 1 : 0;
            if (zmw.kind == fixtures::BarcodeKind::Exact) {
                firsts.insert(zmw.first);
            }
        }
        if (made.zmws.size() == 3 && none == 1 && firsts.size() == 2) {
            fixture = std::move(made);
        }
    }
    ASSERT_TRUE(fixture.has_value());
    const auto outcome = Run({"--same", "--guess", "45", "--guess-only", "--guess-file-json",
                              "g.json", "--guess-min-count", "1"},
                             "movie.barcodes.fasta");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

    // The table's lines in order: pair names, counts and mean scores.
    std::vector<std::string> names;
    std::vector<int32_t> means;
    const std::vector<std::string> table = Lines(ReadFile(dir_ / "out.plexo.guess"));
    ASSERT_EQ(table.size(), 3U);
    for (std::size_t i = 1; i < table.size(); ++i) {
        std::vector<std::string> fields;
        std::istringstream line{table[i]};
        for (std::string field; std::getline(line, field, '\t');) {
            fields.push_back(field);
        }
        ASSERT_EQ(fields.size(), 7U) << table[i];
        EXPECT_EQ(fields[4], "1");
        names.push_back(fields[2] + "--" + fields[3]);
        means.push_back(std::stoi(fields[5]));
    }

    const auto report = nlohmann::json::parse(ReadFile(dir_ / "g.json"));
    EXPECT_EQ(report.at("id"), "plexo_infer");
    EXPECT_EQ(report.at("title"), "Inferred Barcodes");
    ASSERT_EQ(report.at("tables").size(), 1U);
    const auto& reportTable = report.at("tables").at(0);
    EXPECT_EQ(reportTable.at("id"), "inferred_barcode_table");
    EXPECT_EQ(reportTable.at("title"), "Inferred Barcodes");
    const auto& columns = reportTable.at("columns");
    ASSERT_EQ(columns.size(), 3U);
    const std::vector<std::pair<std::string, std::string>> heads{
        {"first_bc_name", "Barcode"},
        {"num_zmws", "Reads, %"},
        {"mean_bc_score", "Barcode score, mean"}};
    for (std::size_t i = 0; i < heads.size(); ++i) {
        EXPECT_EQ(columns.at(i).at("id"), heads[i].first);
        EXPECT_EQ(columns.at(i).at("header"), heads[i].second);
    }
    names.emplace_back("unassigned");
    means.push_back(0);
    EXPECT_EQ(columns.at(0).at("values").get<std::vector<std::string>>(), names);
    EXPECT_EQ(columns.at(1).at("values").get<std::vector<double>>(), std::vector<double>(3, 33.3));
    EXPECT_EQ(columns.at(2).at("values").get<std::vector<int32_t>>(), means);
}

// Kelpra barcode names: the fixture's sequences as 5' and 3' barcodes, or random ones.
void WriteKelpraBarcodes(const fs::path& path, const Fixture& fixture, const bool own) {
    std::ifstream in{fixture.barcodes};
    std::ofstream out{path};
    std::mt19937 random{11};
    int32_t index = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(">")) {
            out << line << (index++ % 2 == 0 ? "_5p" : "_3p") << '\n';
        } else if (own) {
            out << line << '\n';
        } else {
            for (std::size_t j = 0; j < line.size(); ++j) {
                out << "ACGT"[random() % 4];
            }
            out << '\n';
        }
    }
}

// movie.bam of 200 ZMWs with asymmetric pairs of 'barcodes' barcodes, and its barcodes under
// Kelpra names in kelpra.fasta.
void WriteKelpraInput(const fs::path& dir, const int32_t barcodes) {
    FixtureOptions options;
    options.prefix = dir / "movie";
    options.zmws = 200;
    options.barcodes = barcodes;
    options.asymmetric = true;
    WriteKelpraBarcodes(dir / "kelpra.fasta", fixtures::WriteFixture(options), true);
}

TEST_F(InferenceTest, KelpraGoesOnWithAutomaticBiosamplesWhenNothingIsFound) {
    const Fixture fixture = Make();
    WriteKelpraBarcodes(dir_ / "kelpra.fasta", fixture, false);
    // The final run fails on its report: the alarms file keeps the inference's entry as well.
    for (const char* report : {"out.plexo.report", "missing/out.plexo.report"}) {
        SCOPED_TRACE(report);
        const auto outcome = Run({"--kelpra", "--guess", "45", "--alarms", "a.json", "--log-level",
                                  "INFO", "--report-file-name", report},
                                 "kelpra.fasta");
        EXPECT_THAT(outcome.err, testing::HasSubstr("WARN"));
        EXPECT_THAT(outcome.err, testing::HasSubstr("ERROR: Could not find matching barcodes!"));
        EXPECT_THAT(outcome.err,
                    testing::HasSubstr("No BioSamples defined, generating automatically"));
        const auto alarms = nlohmann::json::parse(ReadFile(dir_ / "a.json"));
        ASSERT_GE(alarms.size(), 1U);
        EXPECT_EQ(alarms.at(0).at("name"), "BarcodeError");
        EXPECT_EQ(alarms.at(0).at("severity"), "ERROR");
        if (std::string{report}.starts_with("missing")) {
            EXPECT_EQ(outcome.exitCode, 1);
            EXPECT_EQ(alarms.size(), 2U);
        } else {
            EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
            EXPECT_EQ(alarms.size(), 1U);
        }
        fs::remove(dir_ / "a.json");
    }
}

// A Kelpra run writing FASTQ opens the files of biosample pairs that got no read as FASTQ too.
TEST_F(InferenceTest, KelpraFakePairsAreFilesOfTheOutputsKind) {
    const Fixture fixture = Make();
    WriteKelpraBarcodes(dir_ / "kelpra.fasta", fixture, true);
    {
        std::ofstream csv{dir_ / "s.csv"};
        csv << "Barcode,BioSample\nbc1001_5p--bc1002_3p,Liver\n";
    }
    const auto outcome =
        test::RunPlexo(dir_.Path(), {"--kelpra", "--log-level", "INFO", "--biosample-csv", "s.csv",
                                     "movie.bam", "kelpra.fasta", "out.fastq"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_THAT(outcome.err, testing::HasSubstr("Adding fake pair 0-1"));
    bool pairFile = false;
    for (const auto& entry : fs::directory_iterator{dir_.Path()}) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".bam") && name != "movie.bam") << name;
        pairFile = pairFile || (name.find("bc1001_5p--bc1002_3p") != std::string::npos &&
                                name.ends_with(".fastq"));
    }
    EXPECT_TRUE(pairFile);
}

// Kelpra fake pairs under a handle limit of one: every biosample pair has its one file, the same
// as without a limit.
TEST_F(InferenceTest, KelpraFakePairsUnderAHandleLimitMakeTheSameFiles) {
    WriteKelpraInput(dir_.Path(), 4);
    {
        std::ofstream csv{dir_ / "s.csv"};
        csv << "Barcode,BioSample\nbc1001_5p--bc1002_3p,A\nbc1001_5p--bc1004_3p,B\n"
               "bc1003_5p--bc1002_3p,C\nbc1003_5p--bc1004_3p,D\n";
    }
    std::map<std::string, std::string> files[2];
    const char* handles[] = {"500", "1"};
    for (std::size_t run = 0; run < 2; ++run) {
        const fs::path out = dir_ / ("run" + std::to_string(run));
        fs::create_directory(out);
        const auto outcome = test::RunPlexo(
            dir_.Path(), {"--kelpra", "--output-handles", handles[run], "--biosample-csv", "s.csv",
                          "movie.bam", "kelpra.fasta", out.string() + "/out.fastq"});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        for (const auto& entry : fs::directory_iterator{out}) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".fastq") && name.find("--") != std::string::npos) {
                files[run][name] = ReadFile(entry.path());
            }
        }
    }
    EXPECT_EQ(files[0].size(), 4U);
    std::size_t withRecords = 0;
    for (const auto& [name, bytes] : files[0]) {
        withRecords += bytes.empty() ? 0U : 1U;
    }
    EXPECT_GE(withRecords, 2U);
    EXPECT_EQ(files[1], files[0]);
}

// Kelpra fake pairs of far more biosample pairs than the process may hold files: each gets its
// BAM within the limit of open files, and the files are those of a run without a limit.
TEST_F(InferenceTest, KelpraFakePairsBeyondTheLimitOfOpenFiles) {
    WriteKelpraInput(dir_.Path(), 12);
    {
        std::ofstream csv{dir_ / "s.csv"};
        csv << "Barcode,BioSample\n";
        for (int32_t five = 1001; five <= 1012; five += 2) {
            for (int32_t three = 1002; three <= 1012; three += 2) {
                csv << "bc" << five << "_5p--bc" << three << "_3p,S" << five << three << '\n';
            }
        }
    }
    std::map<std::string, std::vector<std::string>> records[2];
    for (std::size_t run = 0; run < 2; ++run) {
        const fs::path out = dir_ / ("run" + std::to_string(run));
        fs::create_directory(out);
        const auto outcome = test::RunPlexo(dir_.Path(),
                                            {"--kelpra", "--biosample-csv", "s.csv", "movie.bam",
                                             "kelpra.fasta", out.string() + "/out.bam"},
                                            run == 0 ? "" : "ulimit -n 64; ");
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        for (const auto& entry : fs::directory_iterator{out}) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".bam") && name.find("--") != std::string::npos) {
                EXPECT_TRUE(fs::exists(entry.path().string() + ".vxi")) << name;
                // Every record as a reader sees it: name, bases, qualities and tags.
                for (const test::OutputRecord& record : test::ReadOutput(entry.path()).records) {
                    std::string shown = record.name + " " + record.bases + " " + record.qualities;
                    for (const auto& [tag, value] : record.tags) {
                        shown += " " + tag + ":" + value;
                    }
                    records[run][name].push_back(std::move(shown));
                }
                records[run].try_emplace(name);
            }
        }
    }
    EXPECT_EQ(records[0].size(), 36U);
    std::size_t withRecords = 0;
    for (const auto& [name, shown] : records[0]) {
        withRecords += shown.empty() ? 0U : 1U;
    }
    EXPECT_GE(withRecords, 6U);
    EXPECT_EQ(records[1], records[0]);
}

// A run that a reader error ends (no alarm) still closes its status lines.
TEST_F(InferenceTest, AReaderErrorStillEndsTheStatusLines) {
    const Fixture fixture = Make();
    const auto size = fs::file_size(fixture.bam);
    fs::resize_file(fixture.bam, size / 2);
    fs::remove(fs::path{fixture.bam.string() + ".vxi"});
    const auto outcome = Run({"--stderr-json-log"}, "movie.barcodes.fasta");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_THAT(outcome.err, testing::HasSubstr(R"("state":"exception")"));
    EXPECT_THAT(outcome.err, testing::HasSubstr(R"("state":"done")"));
}

}  // namespace
}  // namespace Veltra::Plexo
