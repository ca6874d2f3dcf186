/*
 * Tests the per-pair FASTA/FASTQ writers. OpenPairFastxWriter names the file from the prefix, the
 * pair and a given suffix, and writes in the format of the given type. OpenPairFastqBesideBam
 * opens the gzipped FASTQ that goes beside a pair BAM. Both claim their path with the OutputGuard
 * before opening, so a clash raises before any file is touched.
 */
#include "output/PairFastxOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/RecordBuilder.h"
#include "support/RunTestSupport.h"
#include "support/TestSupport.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;

class PairFastxOutputTest : public ::testing::Test {
  protected:
    TestSupport::TestDirectory dir_{"pair_fastx_output"};
    test::WorkingDirectory cwd_{dir_.Path()};
    PlexoSettings settings_ = test::SettingsFor({"--split"});
    // Prefix "in" with plain --split names pair files by indices, such as in.0--1.
    OutputNamingContext naming_{
        settings_, "in", "in.bam", {Barcode{"bcA", "ACGT"}, Barcode{"bcB", "GGCA"}}};
    OutputGuard guard_;
};

TEST_F(PairFastxOutputTest, WritesThePairsReadsUnderItsName) {
    // The suffix is kept as given, .FQ in upper case, while the type FASTQ chooses the record
    // format.
    auto writer = OpenPairFastxWriter(naming_, guard_, OutputFileType::FASTQ, ".FQ", 0, 1);
    writer->Write(BAM::test::RecordBuilder{}.Name("m/3/ccs").Sequence("ACGT", "IIII").Build());
    writer->Close();
    EXPECT_EQ(TestSupport::ReadFile("in.0--1.FQ"), "@m/3/ccs\nACGT\n+\nIIII\n");

    // The file beside the BAM is created even when no record is written to it.
    auto beside = OpenPairFastqBesideBam(naming_, guard_, 1, 1);
    beside->Close();
    EXPECT_TRUE(fs::exists("in.1--1.fastq.gz"));
}

TEST_F(PairFastxOutputTest, APairFileNeverReplacesAnInput) {
    test::WriteText("in.0--0.fastq", "@r\nA\n+\nI\n");
    guard_.ProtectInput("in.0--0.fastq");
    const test::RaisedAlarm alarm = test::AlarmOf(
        [&] { OpenPairFastxWriter(naming_, guard_, OutputFileType::FASTQ, ".fastq", 0, 0); });
    EXPECT_EQ(alarm.name, "CommandLineArgsError");
    EXPECT_EQ(alarm.message, "Input and output files are pointing to the same file. Aborting.");
    // The protected input keeps its content, so the refusal comes before the file is opened for
    // writing.
    EXPECT_EQ(TestSupport::ReadFile("in.0--0.fastq"), "@r\nA\n+\nI\n");

    // A path claimed earlier by another output is refused with the output message that quotes the
    // path.
    guard_.Claim("in.1--0.fastq.gz");
    EXPECT_EQ(test::AlarmOf([&] { OpenPairFastqBesideBam(naming_, guard_, 1, 0); }).message,
              R"(Output files are pointing to the same file: "in.1--0.fastq.gz". Aborting.)");
}

}  // namespace
}  // namespace Veltra::Plexo
