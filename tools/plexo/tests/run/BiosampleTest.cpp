// plexo end to end with biosamples from a CSV file (--biosample-csv): the barcodes they name are
// the ones in use, the output read groups carry their names, and files that name no usable
// barcode or a pair the options do not keep are refused before anything is written.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dorvan/dataset/BioSamples.h>
#include <dorvan/dataset/DataSet.h>
#include <dorvan/dataset/DataSetMetadata.h>
#include <dorvan/xml/XmlWriter.h>
#include <support/TestSupport.h>

#include "DemuxFixtures.h"
#include "support/OutputCheck.h"
#include "support/PlexoProcess.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using fixtures::Fixture;
using fixtures::FixtureOptions;
using TestSupport::ReadFile;
using TestSupport::TestDirectory;

class BiosampleTest : public ::testing::Test {
  protected:
    Fixture Make(const int32_t barcodes) {
        FixtureOptions options;
        options.prefix = dir_ / "movie";
        options.zmws = 200;
        options.barcodes = barcodes;
        return fixtures::WriteFixture(options);
    }
    void WriteCsv(const std::vector<std::string>& lines) const {
        std::ofstream csv{dir_ / "s.csv"};
        csv << "Barcode,BioSample\n";
        for (const std::string& line : lines) {
            csv << line << '\n';
        }
    }
    test::Outcome Run(const std::vector<std::string>& args) {
        return test::RunPlexo(dir_.Path(), args);
    }
    // The pair files a split run named "out.*" wrote.
    std::set<std::string> PairFileNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator{dir_.Path()}) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("out.") && name.find("--") != std::string::npos) {
                names.insert(name);
            }
        }
        return names;
    }
    // The files "out.<i--i><suffix>" of the first 'count' same pairs, by "i,i".
    std::map<std::string, fs::path> SamePairFiles(const int32_t count,
                                                  const std::string& suffix) const {
        std::map<std::string, fs::path> files;
        for (int32_t i = 0; i < count; ++i) {
            const std::string pair = std::to_string(i) + "--" + std::to_string(i);
            files[std::to_string(i) + "," + std::to_string(i)] = dir_ / ("out." + pair + suffix);
        }
        return files;
    }
    // The SM value of every output read group by its barcode pair ("0--0" of "<id>/0--0").
    static std::map<std::string, std::set<std::string>> SamplesByPair(
        const test::OutputFile& output) {
        std::map<std::string, std::set<std::string>> samples;
        const auto field = [](const std::string& line, const std::string& tag) {
            const auto at = line.find("\t" + tag + ":");
            if (at == std::string::npos) {
                return std::string{};
            }
            const auto start = at + tag.size() + 2;
            return line.substr(start, line.find('\t', start) - start);
        };
        for (const std::string& line : test::ReadGroupLines(output.headerText)) {
            const std::string id = field(line, "ID");
            samples[id.substr(id.find('/') + 1)].insert(field(line, "SM"));
        }
        return samples;
    }

    // samples.consensusreadset.xml: the fixture's dataset with one biosample per barcode, named
    // in order, each with its symmetric pair.
    BAM::DataSet WriteSampleDataset(const Fixture& fixture,
                                    const std::vector<std::string>& names) const {
        BAM::DataSet dataset{fixture.dataset};
        BAM::BioSamples samples;
        for (std::size_t i = 0; i < names.size(); ++i) {
            BAM::BioSample sample{names[i]};
            const std::string& barcode = fixture.barcodeNames[i];
            sample.DNABarcodes().Add(BAM::DNABarcode{barcode + "--" + barcode});
            samples.Add(sample);
        }
        dataset.Metadata().BioSamples(samples);
        dataset.Save(dir_ / "samples.consensusreadset.xml", BAM::ResourceIdMode::AS_STORED);
        return dataset;
    }

    const TestDirectory dir_{"plexo_biosample"};
};

TEST_F(BiosampleTest, BarcodesOfTheBiosamplesAreTheOnesUsedAndNameTheReadGroups) {
    const Fixture fixture = Make(4);
    WriteCsv({"bc1001--bc1001,Liver", "bc1002--bc1002,  Brain\x01 ", "bc1003--bc1003,Heart",
              "bc1004--bc1004,Lung"});
    const auto outcome = Run({"--same", "--biosample-csv", "s.csv", "--store-unbarcoded",
                              "movie.bam", "movie.barcodes.fasta", "out.bam"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_THAT(test::CheckOutputs(fixture, dir_ / "out.bam", dir_ / "out.unbarcoded.bam"),
                testing::IsEmpty());

    const test::OutputFile output = test::ReadOutput(dir_ / "out.bam");
    const std::map<std::string, std::set<std::string>> expected{
        {"0--0", {"Liver"}}, {"1--1", {"Brain_"}}, {"2--2", {"Heart"}}, {"3--3", {"Lung"}}};
    EXPECT_EQ(SamplesByPair(output), expected);
}

TEST_F(BiosampleTest, BarcodesNoBiosampleNamesAreNotUsed) {
    const Fixture fixture = Make(4);
    WriteCsv({"bc1002--bc1002,Brain", "bc1004--bc1004,Lung"});
    const auto outcome =
        Run({"--same", "--biosample-csv", "s.csv", "movie.bam", "movie.barcodes.fasta", "out.bam"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

    // Every ZMW barcoded with a named barcode is written with its pair, and nothing else is.
    std::multiset<std::string> want;
    for (const fixtures::ZmwTruth& zmw : fixture.zmws) {
        if (zmw.kind == fixtures::BarcodeKind::Exact && (zmw.first == 1 || zmw.first == 3)) {
            for (const fixtures::RecordTruth& read : zmw.reads) {
                want.insert(read.clippedName + " " + std::to_string(zmw.first));
            }
        }
    }
    std::multiset<std::string> got;
    const test::OutputFile output = test::ReadOutput(dir_ / "out.bam");
    std::set<std::string> pairs;
    for (const test::OutputRecord& record : output.records) {
        pairs.insert(record.tags.at("bc"));
        got.insert(record.name + " " + record.tags.at("bc").substr(0, 1));
    }
    EXPECT_THAT(pairs, testing::IsSubsetOf(std::set<std::string>{"1,1", "3,3"}));
    EXPECT_THAT(want, testing::IsSubsetOf(got));
    EXPECT_THAT(test::ReadGroupLines(output.headerText), testing::SizeIs(2));
}

// Biosamples in the input dataset are read without any option: an unsplit run's read groups
// carry their names, a split run names each pair's document after its biosample.
TEST_F(BiosampleTest, DatasetBiosamplesNameReadGroupsAndPairDocuments) {
    const Fixture fixture = Make(4);
    const std::vector<std::string> names{"Liver", "Brain", "Heart", "Lung"};
    const BAM::DataSet dataset = WriteSampleDataset(fixture, names);

    const auto unsplit =
        Run({"--same", "samples.consensusreadset.xml", "movie.barcodes.fasta", "out.bam"});
    ASSERT_EQ(unsplit.exitCode, 0) << unsplit.err;
    EXPECT_THAT(test::CheckOutputs(fixture, dir_ / "out.bam", std::nullopt), testing::IsEmpty());
    const std::map<std::string, std::set<std::string>> expected{
        {"0--0", {"Liver"}}, {"1--1", {"Brain"}}, {"2--2", {"Heart"}}, {"3--3", {"Lung"}}};
    EXPECT_EQ(SamplesByPair(test::ReadOutput(dir_ / "out.bam")), expected);

    const auto split = Run(
        {"--same", "--split", "samples.consensusreadset.xml", "movie.barcodes.fasta", "split.bam"});
    ASSERT_EQ(split.exitCode, 0) << split.err;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string pair = std::to_string(i) + "--" + std::to_string(i);
        const BAM::DataSet child{dir_ / ("split." + pair + ".consensusreadset.xml")};
        EXPECT_EQ(child.Name(), dataset.Name() + " (" + names[i] + ")");
        EXPECT_EQ(SamplesByPair(test::ReadOutput(dir_ / ("split." + pair + ".bam"))).at(pair),
                  std::set<std::string>{names[i]});
    }
}

// Biosample pairs that receive no read get one empty file set each, named after the pair with its
// lower index first: a biosample of two barcodes is one pair, whichever order names it.
TEST_F(BiosampleTest, MissingPairsGetEmptyFilesAndBufferedPairsKeepEveryRecord) {
    const Fixture fixture = Make(4);
    // Two barcodes more than the reads carry; the biosamples of the sixth receive nothing.
    {
        std::ofstream barcodes{dir_ / "movie.barcodes.fasta", std::ios::app};
        barcodes << ">bc1005\nACGTTGCAACGTTGCA\n>bc1006\nTTGGCCAATTGGCCAA\n";
    }
    WriteCsv({"bc1001--bc1001,Liver", "bc1002--bc1002,Brain", "bc1003--bc1003,Heart",
              "bc1004--bc1004,Lung", "bc1006--bc1001,Bone", "bc1006--bc1006,Skin"});
    std::set<std::string> expected;
    for (const char* pair : {"0--0", "1--1", "2--2", "3--3", "0--5", "5--5"}) {
        for (const char* suffix : {".bam", ".bam.vxi", ".consensusreadset.xml"}) {
            expected.insert(std::string{"out."} + pair + suffix);
        }
    }
    for (const char* handles : {"500", "1"}) {
        SCOPED_TRACE(handles);
        const auto outcome =
            Run({"--same", "--different", "--split", "--output-missing-pairs", "--output-handles",
                 handles, "--log-level", "INFO", "--biosample-csv", "s.csv", "movie.bam",
                 "movie.barcodes.fasta", "out.bam"});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        // The pairs of the sixth barcode, in pair order (whether a pair held until the end is
        // logged as well is no matter here).
        std::vector<std::string> added;
        const std::string marker = "Adding fake pair ";
        for (const std::string& line : TestSupport::Lines(outcome.err)) {
            const auto at = line.find(marker);
            if (at != std::string::npos && line.find('5', at) != std::string::npos) {
                added.push_back(line.substr(at + marker.size()));
            }
        }
        EXPECT_EQ(added, (std::vector<std::string>{"0-5", "5-5"}));
        EXPECT_EQ(PairFileNames(), expected);
        EXPECT_THAT(test::CheckSplitOutputs(fixture, SamePairFiles(4, ".bam"), std::nullopt),
                    testing::IsEmpty());

        for (const char* pair : {"0--5", "5--5"}) {
            SCOPED_TRACE(pair);
            const std::string prefix = std::string{"out."} + pair;
            EXPECT_THAT(test::ReadOutput(dir_ / (prefix + ".bam")).records, testing::IsEmpty());
            const BAM::DataSet document{dir_ / (prefix + ".consensusreadset.xml")};
            EXPECT_EQ(document.Metadata().NumRecords(), "0");
            EXPECT_THAT(ReadFile(dir_ / "out.json"),
                        testing::HasSubstr(prefix + ".consensusreadset.xml"));
        }
    }
}

// A sheet of far more pairs than the process may hold files: the empty file sets of the missing
// pairs are written within the same limit of open files as the pairs the reads carry.
TEST_F(BiosampleTest, MissingPairsBeyondTheLimitOfOpenFiles) {
    const Fixture fixture = Make(15);
    std::vector<std::string> lines;
    std::vector<std::string> pairs;
    for (int32_t i = 0; i < 15; ++i) {
        for (int32_t j = i; j < 15; ++j) {
            lines.push_back("bc" + std::to_string(1001 + i) + "--bc" + std::to_string(1001 + j) +
                            ",S" + std::to_string(lines.size()));
            pairs.push_back(std::to_string(i) + "--" + std::to_string(j));
        }
    }
    WriteCsv(lines);
    const struct {
        std::string output;
        std::vector<std::string> suffixes;
        std::string handles;
    } cases[] = {
        {"out.bam", {".bam", ".bam.vxi", ".consensusreadset.xml"}, "500"},
        {"out.fastq", {".fastq"}, "10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const auto outcome = test::RunPlexo(
            dir_.Path(),
            {"--same", "--different", "--split", "--output-missing-pairs", "--output-handles",
             c.handles, "--biosample-csv", "s.csv", "movie.bam", "movie.barcodes.fasta", c.output},
            "ulimit -n 64; ");
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        std::set<std::string> expected;
        for (const std::string& pair : pairs) {
            for (const std::string& suffix : c.suffixes) {
                expected.insert("out." + pair + suffix);
            }
        }
        const std::set<std::string> pairFiles = PairFileNames();
        EXPECT_EQ(pairFiles, expected);
        EXPECT_THAT(
            test::CheckSplitOutputs(fixture, SamePairFiles(15, c.suffixes.front()), std::nullopt),
            testing::IsEmpty());
        EXPECT_THAT(test::ReadOutput(dir_ / ("out.3--9" + c.suffixes.front())).records,
                    testing::IsEmpty());
        for (const std::string& name : pairFiles) {
            fs::remove(dir_ / name);
        }
    }
}

TEST_F(BiosampleTest, FilesThatCannotBeUsedAreRefusedBeforeAnyOutput) {
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> options;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"bc1001--bc1002,Liver"},
         {},
         "You have to specify --different, because the XML BioSample Liver has following "
         "different barcodes in a pair: bc1001--bc1002"},
        {{}, {"--same"}, "ERROR: No barcode used by the biosamples is in use!"},
        {{"BC1001--bc1001,Liver"}, {"--same"}, "bc1001"},
    };
    Make(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        WriteCsv(c.lines);
        std::vector<std::string> args = c.options;
        for (const char* arg :
             {"--biosample-csv", "s.csv", "movie.bam", "movie.barcodes.fasta", "out.bam"}) {
            args.emplace_back(arg);
        }
        const auto outcome = Run(args);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_THAT(outcome.err, testing::HasSubstr(c.message));
        EXPECT_FALSE(fs::exists(dir_ / "out.bam"));
        EXPECT_FALSE(fs::exists(dir_ / "out.consensusreadset.xml"));
    }
}

// The CSV file is an input like the reads and barcodes: neither an output nor the alarms file,
// written because the run fails, may overwrite one of them.
TEST_F(BiosampleTest, NoOutputAndNoAlarmsFileOverwritesAnInput) {
    Make(4);
    WriteCsv({"bc1001--bc1001,Liver"});
    const std::vector<std::vector<std::string>> cases{
        {"--counts-file-name", "s.csv"}, {"--alarms", "s.csv"}, {"--alarms", "movie.bam"}};
    for (const std::vector<std::string>& options : cases) {
        SCOPED_TRACE(options.front() + " " + options.back());
        const std::string csv = ReadFile(dir_ / "s.csv");
        const std::string bam = ReadFile(dir_ / "movie.bam");
        std::vector<std::string> args = options;
        for (const char* arg : {"--same", "--biosample-csv", "s.csv", "movie.bam",
                                "movie.barcodes.fasta", "out.bam"}) {
            args.emplace_back(arg);
        }
        const auto outcome = Run(args);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(ReadFile(dir_ / "s.csv"), csv);
        EXPECT_EQ(ReadFile(dir_ / "movie.bam"), bam);
        EXPECT_FALSE(fs::exists(dir_ / "out.bam"));
    }
}

// Biosamples of the input dataset win over a CSV file, and --ignore-xml-biosamples drops them;
// either is said at WARN. A CSV file given with --ignore-xml-biosamples is used, with the settings'
// warning alone.
TEST_F(BiosampleTest, DatasetBiosamplesWinOverTheCsvOrAreIgnoredWithAWarning) {
    const Fixture fixture = Make(4);
    WriteSampleDataset(fixture, {"Liver", "Brain", "Heart", "Lung"});
    WriteCsv({"bc1001--bc1001,Skin", "bc1002--bc1002,Bone"});
    struct Case {
        std::vector<std::string> options;
        std::string warning;
        std::map<std::string, std::set<std::string>> samples;
    };
    const std::vector<Case> cases{
        {{"--biosample-csv", "s.csv"},
         "Ignoring --biosample-csv, as dataset XML input with BioSamples has higher priority. "
         "Please use --ignore-xml-biosamples to use BioSamples from CSV input!",
         {{"0--0", {"Liver"}}, {"1--1", {"Brain"}}, {"2--2", {"Heart"}}, {"3--3", {"Lung"}}}},
        {{"--ignore-xml-biosamples"},
         "Attention, input BioSamples and DNABarcodes will be ignored, because "
         "--ignore-xml-biosamples has been used!",
         {}},
        {{"--ignore-xml-biosamples", "--biosample-csv", "s.csv"},
         "Combination of --biosample-csv and --ignore-xml-biosamples detected. Option "
         "--ignore-xml-biosamples only ignores Bio Samples from XML input and has no effect on the "
         "CSV input!",
         {{"0--0", {"Skin"}}, {"1--1", {"Bone"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        // A fresh output for each case: overwriting one is warned about too.
        const std::string out = "out" + std::to_string(&c - cases.data()) + ".bam";
        std::vector<std::string> args = c.options;
        for (const std::string& arg :
             {std::string{"--same"}, std::string{"samples.consensusreadset.xml"},
              std::string{"movie.barcodes.fasta"}, out}) {
            args.push_back(arg);
        }
        const auto outcome = Run(args);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        std::vector<std::string> warnings;
        for (const std::string& line : TestSupport::Lines(outcome.err)) {
            if (line.find("WARN") != std::string::npos) {
                warnings.push_back(line);
            }
        }
        ASSERT_EQ(warnings.size(), 1U) << outcome.err;
        EXPECT_TRUE(warnings.front().ends_with(c.warning)) << warnings.front();
        if (c.samples.size() != 2) {  // the CSV file's two biosamples narrow the barcodes
            EXPECT_THAT(test::CheckOutputs(fixture, dir_ / out, std::nullopt), testing::IsEmpty());
        }
        const auto samples = SamplesByPair(test::ReadOutput(dir_ / out));
        if (c.samples.empty()) {
            for (const auto& [pair, names] : samples) {
                EXPECT_THAT(names, testing::Not(testing::Contains(testing::AnyOf(
                                       "Liver", "Brain", "Heart", "Lung", "Skin", "Bone"))))
                    << pair;
            }
        } else {
            EXPECT_EQ(samples, c.samples);
        }
    }
}

// Reusing the biosamples' identifiers needs a biosample for every pair written: a run whose
// same pairs have none fails and leaves no datastore or parent document.
TEST_F(BiosampleTest, ReusedIdentifiersNeedABiosampleForEveryPair) {
    Make(4);
    WriteCsv({"bc1001--bc1002,Liver"});
    const auto outcome =
        Run({"--same", "--different", "--split", "--reuse-biosample-uuids", "--biosample-csv",
             "s.csv", "movie.bam", "movie.barcodes.fasta", "out.bam"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_THAT(outcome.err,
                testing::HasSubstr("Internal error. Cannot reuse barcode UUID, barcode pair is "
                                   "not available in XML"));
    for (const char* name : {"out.json", "out.consensusreadset.xml"}) {
        EXPECT_FALSE(fs::exists(dir_ / name)) << name;
    }
}

}  // namespace
}  // namespace Veltra::Plexo
