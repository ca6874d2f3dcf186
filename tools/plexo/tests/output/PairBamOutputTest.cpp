/*
 * Tests the per-pair BAM output. PreparePairBamOutput takes a PairWriterContext and a pair, claims
 * the pair file and its .vxi index with the OutputGuard, and builds a header whose read groups are
 * the input's rewritten for the pair, recording each new identifier in the ReadGroupTable.
 * OpenPairBamWriter then writes records under those identifiers into the pair file and its index.
 * The fixture has two input read groups, one with a sample of its own, and a biosample for pair
 * 0--1 only.
 */
#include "output/PairBamOutput.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <dorvan/io/BamFile.h>

#include "support/RecordBuilder.h"
#include "support/RunTestSupport.h"
#include "support/TestSupport.h"

namespace Veltra::Plexo {
namespace {

using BAM::ReadGroupInfo;

class PairBamOutputTest : public ::testing::Test {
  protected:
    // Only the first read group gets its own sample; SplitBamNamed makes pair files take barcode
    // names rather than indices.
    PairBamOutputTest() {
        ReadGroupInfo first{"m1", "CCS"};
        first.SetSample("own");
        inputHeader_ = BAM::test::HeaderWith({first, ReadGroupInfo{"m2", "CCS"}});
        settings_.SplitBamNamed = true;
    }

    // The header source is built from inputHeader_ on the first call and reused by every later
    // context.
    PairWriterContext Context() {
        if (!source_) {
            source_.emplace(inputHeader_);
        }
        return {settings_,    naming_,     *source_,    barcodes_, barcodeFile_,
                barcodeHash_, biosamples_, readGroups_, guard_};
    }

    TestSupport::TestDirectory dir_{"pair_bam_output"};
    test::WorkingDirectory cwd_{dir_.Path()};
    PlexoSettings settings_ = test::SettingsFor({"--split"});
    std::vector<Barcode> barcodes_{Barcode{"bcA", "ACGT"}, Barcode{"bcB", "GGCA"}};
    OutputNamingContext naming_{settings_, "out", "out.bam", barcodes_};
    BAM::BamHeader inputHeader_;
    std::optional<PairHeaderSource> source_;
    std::filesystem::path barcodeFile_{"bc.fasta"};
    std::string barcodeHash_{"hash"};
    BioSampleMap biosamples_ = MakeBioSampleInfo({{0, 1}});
    ReadGroupTable readGroups_;
    OutputGuard guard_;
};

TEST_F(PairBamOutputTest, HeaderHoldsThePairsReadGroupsOnly) {
    // The prefix "out" and the names bcA and bcB give the path; each of the two input read groups
    // becomes one output read group.
    const PairBamOutput output = PreparePairBamOutput(Context(), 0, 1);
    EXPECT_EQ(output.path, "out.bcA--bcB.bam");
    const std::vector<ReadGroupInfo> readGroups = output.header.ReadGroups();
    ASSERT_EQ(readGroups.size(), 2U);
    for (const ReadGroupInfo& readGroup : readGroups) {
        EXPECT_EQ(readGroup.BarcodeIds(), (std::pair<uint16_t, uint16_t>{0, 1}));
        EXPECT_EQ(readGroup.Sample(), "BioSample_1");
        EXPECT_EQ(readGroup.BarcodeSequenceTag(), "ACGT-GGCA");
        // The table, keyed by pair and input base identifier, returns the same identifier that the
        // header carries.
        EXPECT_EQ(readGroups_.Id({0, 1}, readGroup.BaseId()), readGroup.Id());
    }
    // The input header is not touched.
    EXPECT_FALSE(inputHeader_.ReadGroups()[0].BarcodeIds().has_value());

    // For the equal pair 1--1 the sequence tag holds one sequence, not two joined by a dash.
    const PairBamOutput same = PreparePairBamOutput(Context(), 1, 1);
    EXPECT_EQ(same.header.ReadGroups()[0].BarcodeSequenceTag(), "GGCA");
    // Without a biosample each read group keeps its own sample.
    const auto sample = [&](const char* movie) {
        return same.header.ReadGroup(readGroups_.Id({1, 1}, ReadGroupInfo{movie, "CCS"}.BaseId()))
            .Sample();
    };
    EXPECT_EQ(sample("m1"), "own");
    EXPECT_EQ(sample("m2"), "");
}

TEST_F(PairBamOutputTest, APairFileIsClaimedOnce) {
    // Protecting the path that pair 0--0 would take makes preparing that pair fail with the input
    // message.
    guard_.ProtectInput("out.bcA--bcA.bam");
    const test::RaisedAlarm input = test::AlarmOf([&] { PreparePairBamOutput(Context(), 0, 0); });
    EXPECT_EQ(input.message, "Input and output files are pointing to the same file. Aborting.");

    // Claiming only the index name beforehand makes pair 1--1 fail on its .vxi, so the index is
    // claimed along with the BAM.
    guard_.Claim("out.bcB--bcB.bam.vxi");
    const test::RaisedAlarm output = test::AlarmOf([&] { PreparePairBamOutput(Context(), 1, 1); });
    EXPECT_EQ(output.message,
              R"(Output files are pointing to the same file: "out.bcB--bcB.bam.vxi". Aborting.)");
}

TEST_F(PairBamOutputTest, PairWriterWritesTheBamAndItsIndexUnderThePairName) {
    // The pair 1--0 keeps its order and is named bcB--bcA.
    const PairBamOutput output = PreparePairBamOutput(Context(), 1, 0);
    std::unique_ptr<BAM::IRecordWriter> writer = OpenPairBamWriter(settings_, output);
    const ReadGroupInfo input{"m2", "CCS"};
    BAM::BamRecord record = BAM::test::RecordBuilder{output.header}
                                .Name("m2/7/ccs")
                                .Sequence("ACGT", "IIII")
                                .Tag("zm", int32_t{7})
                                .Build();
    // A record must carry the identifier the table holds for its pair and input read group, or it
    // matches no read group in the pair header.
    record.SetReadGroupId(readGroups_.Id({1, 0}, input.BaseId()));
    writer->Write(record);
    // The pair file does not exist under its name until the writer is closed.
    EXPECT_FALSE(std::filesystem::exists("out.bcB--bcA.bam"));
    writer->Close();

    const BAM::BamFile file{"out.bcB--bcA.bam"};
    EXPECT_TRUE(file.VxiExists());
    std::vector<std::string> ids;
    for (const ReadGroupInfo& readGroup : file.Header().ReadGroups()) {
        // Dropping the first eight characters leaves the pair suffix, the same for both read
        // groups.
        ids.push_back(readGroup.Id().substr(8));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"/1--0", "/1--0"}));
}

}  // namespace
}  // namespace Veltra::Plexo
