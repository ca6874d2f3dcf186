/*
 * Tests NumZmws, which counts the ZMWs of a dataset from the VXI index of its single BAM file.
 * Each test writes BAM files of records named and tagged by hole number into a fresh working
 * directory, optionally indexes them, and opens them as a dataset, either directly or through a
 * ConsensusReadSet XML carrying zm filters. Results are checked as counts, with -1 meaning the
 * count is unknown, and through logged lines and alarms.
 */
#include "input/ZmwCount.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <dorvan/dataset/DataSet.h>
#include <dorvan/io/BamFile.h>

#include "support/BamFileWriter.h"
#include "support/RecordBuilder.h"
#include "support/RunObservers.h"
#include "support/RunTestSupport.h"
#include "support/TestSupport.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using BAM::ReadGroupInfo;

// Works in a fresh directory holding reads.bam (with its index) whose records have these hole
// numbers, in order.
class NumZmwsTest : public ::testing::Test {
  protected:
    // Each record carries its hole number both in its name (m1/<hole>/ccs) and in its zm tag;
    // index set to false leaves the file without a VXI.
    void WriteReads(const std::string& name, const std::vector<int32_t>& holes, bool index = true) {
        const ReadGroupInfo readGroup{"m1", "CCS"};
        const BAM::BamHeader header = BAM::test::HeaderWith({readGroup});
        std::vector<BAM::BamRecord> records;
        for (const int32_t hole : holes) {
            records.push_back(BAM::test::RecordBuilder{header}
                                  .ReadGroup(readGroup)
                                  .Name("m1/" + std::to_string(hole) + "/ccs")
                                  .Sequence("ACGT")
                                  .Tag("zm", hole)
                                  .Build());
        }
        BAM::test::WriteBamFile(name, header, records);
        if (index) {
            BAM::BamFile{name}.EnsureVxiExists();
        }
    }

    // A consensus dataset over reads.bam with these filters, each a list of properties
    // (name, operator, value, further attributes).
    static int32_t Count(const std::string& filters) {
        // Written relative to the current directory, which cwd_ has moved into the test directory;
        // the resource names reads.bam the same way, so it resolves to the file from WriteReads.
        test::WriteText("reads.consensusreadset.xml",
                        "<ConsensusReadSet><DataSetMetadata/><ExternalResources><ExternalResource "
                        "MetaType=\"Veltra.ConsensusReadFile.ConsensusReadBamFile\" "
                        "ResourceId=\"reads.bam\"/></ExternalResources><Filters>" +
                            filters + "</Filters></ConsensusReadSet>");
        return NumZmws(BAM::DataSet{fs::path{"reads.consensusreadset.xml"}});
    }

    static std::string Filter(const std::vector<std::string>& properties) {
        std::string text = "<Filter><Properties>";
        for (const std::string& property : properties) {
            text += "<Property " + property + "/>";
        }
        return text + "</Properties></Filter>";
    }

    // dir_ is declared before cwd_ so it is constructed first: the working directory change needs
    // the directory to exist.
    TestSupport::TestDirectory dir_{"num_zmws"};
    test::WorkingDirectory cwd_{dir_.Path()};
};

TEST_F(NumZmwsTest, CountsRunsOfHoleNumbersInTheIndex) {
    WriteReads("reads.bam", {5, 5, 7, 5});
    // Counts runs, not distinct values: 5,5 then 7 then 5 gives 3, though only two hole numbers
    // occur.
    EXPECT_EQ(NumZmws(BAM::DataSet{fs::path{"reads.bam"}}), 3);
    // Filters on other properties change nothing.
    EXPECT_EQ(Count(Filter({R"(Name="rq" Operator="&gt;=" Value="0.99")"})), 3);
}

TEST_F(NumZmwsTest, UnknownWithoutExactlyOneIndexedBamFile) {
    WriteReads("reads.bam", {1, 2});
    WriteReads("plain.bam", {1, 2}, false);
    test::CapturedLog log{Logging::LogLevel::DEBUG};
    // An unindexed file and a dataset of two files both give -1, and nothing is logged even at
    // DEBUG.
    EXPECT_EQ(NumZmws(BAM::DataSet{fs::path{"plain.bam"}}), -1);
    EXPECT_EQ(NumZmws(BAM::DataSet{std::vector<fs::path>{"reads.bam", "plain.bam"}}), -1);
    EXPECT_EQ(log.Text(), "");

    WriteReads("empty.bam", {});
    test::CapturedLog warnings;
    // An indexed file with no records counts 0 and warns once.
    EXPECT_EQ(NumZmws(BAM::DataSet{fs::path{"empty.bam"}}), 0);
    EXPECT_EQ(test::CountOf(warnings.Text(), "No input records in VXI file!"), 1U);
}

TEST_F(NumZmwsTest, HonoursZmRangesAndDownsampling) {
    std::vector<int32_t> holes;
    for (int32_t hole = 0; hole < 120; ++hole) {
        holes.push_back(hole);
    }
    WriteReads("reads.bam", holes);

    test::CapturedLog log{Logging::LogLevel::INFO};
    // The two filters intersect: 10 <= zm < 100 keeps holes 10 to 99, 90 of them, and the logged
    // range shows both bounds as exclusive, 9 and 100.
    EXPECT_EQ(Count(Filter({R"(Name="zm" Operator="&lt;" Value="100")"}) +
                    Filter({R"(Name="zm" Operator="&gt;=" Value="10")"})),
              90);
    EXPECT_EQ(test::CountOf(log.Text(), "ZMW filter range  : (9,100)"), 1U);

    test::CapturedLog downsample{Logging::LogLevel::INFO};
    // Among holes 0 to 119, those with zm % 4 == 0 are 0, 4, ..., 116, which is 30 holes, logged
    // as 25%.
    EXPECT_EQ(Count(Filter({R"(Name="zm" Operator="==" Value="0" Modulo="4" Hash="UInt32Cast")"})),
              30);
    EXPECT_EQ(test::CountOf(downsample.Text(), "ZMW downsample    : 25%"), 1U);

    // A non-numeric bound gives a count of 0 rather than an alarm.
    EXPECT_EQ(Count(Filter({R"(Name="zm" Operator="&lt;" Value="abc")"})), 0);

    const test::RaisedAlarm alarm =
        test::AlarmOf([&] { Count(Filter({R"(Name="zm" Operator="!=" Value="5")"})); });
    EXPECT_EQ(alarm.name, "CommandLineArgsError");
    EXPECT_EQ(alarm.message,
              "Unsupported operator type for ZMW range filter. Supported are: <=, <, >, >=");
}

}  // namespace
}  // namespace Veltra::Plexo
