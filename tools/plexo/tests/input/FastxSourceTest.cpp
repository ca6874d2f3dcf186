#include "input/FastxSource.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <dorvan/bam/Tag.h>
#include <support/TestSupport.h>

#include "support/RunObservers.h"
#include "support/RunTestSupport.h"

namespace Veltra::Plexo {
namespace {

constexpr char kNonCcsWarning[] =
    "Attention! You are trying to demultiplex non CCS data. CLR demultiplexing is only supported "
    "with BAM/XML input! Will proceed to demultiplex each sequence individually, not grouped by "
    "ZMW!";

TEST(FastxSourceTest, AnEntryBecomesARecordOfTheDefaultReadGroup) {
    const BAM::BamHeader header = FastxInputHeader();
    const auto readGroups = header.ReadGroups();
    ASSERT_EQ(readGroups.size(), 1U);
    EXPECT_EQ(readGroups[0].Id(), "default");
    EXPECT_EQ(readGroups[0].ReadType(), "CCS");
    EXPECT_EQ(readGroups[0].MovieName(), "default");

    test::CapturedLog log{Logging::LogLevel::WARN};
    FastxRecordMaker maker{header};
    const BAM::BamRecord record = maker.Make("ACGTA", "movieA/4194/ccs", "IIIII");
    EXPECT_EQ(record.HoleNumber(), 4194);
    EXPECT_EQ(record.Impl().Name(), "movieA/4194/ccs");
    EXPECT_EQ(record.Impl().TagValue("za").ToString(), "movieA/4194/ccs");
    EXPECT_EQ(record.Impl().TagValue("qs").ToInt32(), 0);
    EXPECT_EQ(record.Impl().TagValue("qe").ToInt32(), 5);
    EXPECT_EQ(record.ReadGroupId(), "default");
    EXPECT_EQ(record.Impl().Sequence(), "ACGTA");
    EXPECT_EQ(record.Impl().Qualities().Fastq(), "IIIII");
    EXPECT_EQ(maker.Make("AC", "m/007abc/ccs", "").HoleNumber(), 7);
    EXPECT_EQ(maker.Make("AC", "M1/12/CCS/FWD", "").HoleNumber(), 12);
    EXPECT_EQ(test::CountOf(log.Text(), kNonCcsWarning), 0U);
}

TEST(FastxSourceTest, NamesThatAreNoConsensusReadNamesWarnOnceOrFail) {
    test::CapturedLog log{Logging::LogLevel::WARN};
    FastxRecordMaker maker{FastxInputHeader()};
    const test::RaisedAlarm alarm = test::AlarmOf([&] { maker.Make("AC", "read_7", ""); });
    EXPECT_EQ(alarm.name, "InputDataError");
    EXPECT_EQ(alarm.message, "BAM record ERROR: malformed record name read_7");
    EXPECT_EQ(maker.Make("AC", "read/8", "").HoleNumber(), 8);
    EXPECT_EQ(test::CountOf(log.Text(), kNonCcsWarning), 1U);

    EXPECT_THROW(maker.Make("AC", "m/abc/ccs", ""), std::invalid_argument);
    EXPECT_THROW(maker.Make("AC", "m//ccs", ""), std::invalid_argument);
    EXPECT_THROW(maker.Make("AC", "m/99999999999/ccs", ""), std::out_of_range);
    EXPECT_THROW(maker.Make("ACGT", "m/1/ccs", "II"), std::runtime_error);
}

TEST(FastxSourceTest, FilesAreReadAsOneRecordGroupsInOrder) {
    const TestSupport::TestDirectory dir{"fastx_source"};
    test::WriteText(dir / "in.fastq", "@m/1/ccs\nACGT\n+\nIIII\n@m/2/ccs\nGG\n+\n##\n");
    test::WriteText(dir / "in.fasta", ">m/3/ccs\nTTT\n");
    const BAM::BamHeader header = FastxInputHeader();
    const struct {
        const char* file;
        InputFileType type;
        std::vector<std::string> expected;
    } cases[] = {
        {"in.fastq", InputFileType::FASTQ, {"m/1/ccs ACGT IIII", "m/2/ccs GG ##"}},
        {"in.fasta", InputFileType::FASTA, {"m/3/ccs TTT "}},
    };
    for (const auto& c : cases) {
        const auto source = OpenFastxGroups(dir / c.file, c.type, header);
        std::vector<std::string> seen;
        for (ZmwGroup group; source->NextGroup(group);) {
            ASSERT_EQ(group.size(), 1U);
            const BAM::RawBamRecord& raw = group[0].Impl();
            seen.push_back(raw.Name() + " " + raw.Sequence() + " " + raw.Qualities().Fastq());
        }
        EXPECT_EQ(seen, c.expected) << c.file;
    }
}

}  // namespace
}  // namespace Veltra::Plexo
