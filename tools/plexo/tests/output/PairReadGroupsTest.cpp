/*
 * Tests how output read groups are made for barcode pairs. MakeBarcodedReadGroup copies an input
 * read group, appends the pair to its identifier and adds barcode data, and ResolveSampleName
 * chooses its sample. ReadGroupTable maps a pair and an input base identifier to the output
 * identifier. AddPairReadGroups makes one pair's read groups from condensed InputReadGroups, and
 * PrepareAllPairReadGroups does this for every pair a PairPolicy keeps; both fill the table and a
 * list of read groups through a PairReadGroupContext.
 */
#include "output/PairReadGroups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <dorvan/header/BamHeader.h>

#include "output/PairPolicy.h"
#include "support/RunTestSupport.h"

namespace Veltra::Plexo {
namespace {

using BAM::ReadGroupInfo;

// Eight barcodes, bc0 to bc7, each with its own sequence, so every pair has a distinct sequence
// tag.
std::vector<Barcode> EightBarcodes() {
    std::vector<Barcode> barcodes;
    const char* bases[] = {"AAAC", "AACC", "ACCC", "CCCA", "GGGA", "GGAA", "GAAA", "TTTG"};
    for (int k = 0; k < 8; ++k) {
        barcodes.emplace_back("bc" + std::to_string(k), bases[k]);
    }
    return barcodes;
}

// The input carries a sample, binding kit and library, to show which fields the output copies.
ReadGroupInfo InputReadGroup() {
    ReadGroupInfo readGroup{"m", "CCS"};
    readGroup.SetSample("own").SetBindingKit("101-894-200").SetLibrary("lib1");
    return readGroup;
}

TEST(PairReadGroupsTest, ReidentifiesTheInputReadGroupForAPair) {
    PlexoSettings settings = test::SettingsFor();
    settings.KeepSymmetric = true;
    const ReadGroupInfo input = InputReadGroup();
    const ReadGroupInfo output = MakeBarcodedReadGroup(input, EightBarcodes(), {2, 5}, "sampleX",
                                                       settings, "bc.fasta", "abc123");
    // The identifier is the input's base identifier followed by /2--5, and the base identifier
    // itself is left unchanged.
    EXPECT_EQ(output.Id(), "25477bae/2--5");
    EXPECT_EQ(output.BaseId(), input.BaseId());
    EXPECT_EQ(output.BarcodeIds(), (std::pair<uint16_t, uint16_t>{2, 5}));
    EXPECT_EQ(output.Sample(), "sampleX");
    EXPECT_EQ(output.BarcodeSequenceTag(), "ACCC-GGAA");
    EXPECT_EQ(output.MovieName(), "m");
    EXPECT_EQ(output.BindingKit(), "101-894-200");
    EXPECT_EQ(output.Library(), "lib1");
    EXPECT_EQ(output.BarcodeFile(), "bc.fasta");
    EXPECT_EQ(output.BarcodeHash(), "abc123");
    // The barcode count is the size of the barcode list, eight here, whatever the pair.
    EXPECT_EQ(output.BarcodeCount(), 8U);
    EXPECT_EQ(output.BarcodeMode(), BAM::BarcodeMode::Symmetric);
    EXPECT_EQ(output.BarcodeQuality(), BAM::BarcodeQualityKind::Score);

    // An empty sample name keeps the input's own sample, and an equal pair gets a one-sequence
    // tag.
    const ReadGroupInfo same =
        MakeBarcodedReadGroup(input, EightBarcodes(), {4, 4}, "", settings, "bc.fasta", "h");
    EXPECT_EQ(same.Sample(), "own");
    EXPECT_EQ(same.BarcodeSequenceTag(), "GGGA");

    EXPECT_EQ(MakeBarcodedReadGroup(input, EightBarcodes(), {4, 7}, "", settings, "b", "h")
                  .BarcodeSequenceTag(),
              "GGGA-TTTG");
    // Index 8 is past the eight barcodes and throws.
    EXPECT_THROW(MakeBarcodedReadGroup(input, EightBarcodes(), {4, 8}, "", settings, "b", "h"),
                 std::out_of_range);
}

TEST(PairReadGroupsTest, ByStrandReadGroupsKeepTheirStrandInTheIdentifier) {
    ReadGroupInfo input{"m", "CCS"};
    input.SetStrand(BAM::ReadGroupStrand::REVERSE);
    const ReadGroupInfo output =
        MakeBarcodedReadGroup(input, EightBarcodes(), {0, 1}, "", test::SettingsFor(), "b", "h");
    // The reverse strand gives a different base identifier from the forward read group above, so
    // strands of one movie do not share identifiers.
    EXPECT_EQ(output.Id(), "70b33250/0--1");
}

// Only one of --same and --different sets a mode; neither or both give None here.
// PrepareAllPairReadGroups records Asymmetric instead when --same is absent.
TEST(PairReadGroupsTest, ModeFollowsSameAndDifferent) {
    const struct {
        bool same;
        bool different;
        BAM::BarcodeMode mode;
    } cases[] = {{false, false, BAM::BarcodeMode::None},
                 {true, false, BAM::BarcodeMode::Symmetric},
                 {false, true, BAM::BarcodeMode::Asymmetric},
                 {true, true, BAM::BarcodeMode::None}};
    for (const auto& c : cases) {
        PlexoSettings settings = test::SettingsFor();
        settings.KeepSymmetric = c.same;
        settings.KeepDifferent = c.different;
        EXPECT_EQ(
            MakeBarcodedReadGroup(InputReadGroup(), EightBarcodes(), {0, 1}, "", settings, "b", "h")
                .BarcodeMode(),
            c.mode);
    }
}

// Without --kelpra, a biosample wins, and otherwise the read group's own sample is used, if any.
// With --kelpra, the own sample wins unless overwrite is set; the biosample fills in when there is
// no own sample; with overwrite but no biosample, even the own sample is dropped.
TEST(PairReadGroupsTest, ResolvesSampleNames) {
    const auto biosample = std::make_shared<BioSampleInfo>();
    biosample->Name = "bio";
    ReadGroupInfo withSample{"m", "CCS"};
    withSample.SetSample("own");
    const ReadGroupInfo withoutSample{"m", "CCS"};
    const struct {
        bool kelpra;
        bool overwrite;
        bool hasBiosample;
        const ReadGroupInfo& readGroup;
        std::string name;
    } cases[] = {
        {false, false, true, withSample, "bio"},  {false, false, false, withSample, "own"},
        {false, false, false, withoutSample, ""}, {true, false, true, withSample, "own"},
        {true, true, true, withSample, "bio"},    {true, false, true, withoutSample, "bio"},
        {true, true, false, withSample, ""},
    };
    for (const auto& c : cases) {
        PlexoSettings settings = test::SettingsFor();
        settings.KelpraMode = c.kelpra;
        settings.OverwriteBiosampleNames = c.overwrite;
        EXPECT_EQ(ResolveSampleName(settings, c.hasBiosample ? biosample : nullptr, c.readGroup),
                  c.name);
    }
}

// The table keeps an identifier per pair and input read group; a second one replaces the first.
// A record is never written under a read group the table lacks.
TEST(PairReadGroupsTest, TableKeepsOneIdentifierPerPairAndInputReadGroup) {
    ReadGroupTable table;
    // Setting the key for 0--1 and aaaa again replaces the earlier identifier; other keys are left
    // alone.
    table.Set({0, 1}, "aaaa", "aaaa/0--1");
    table.Set({0, 1}, "bbbb", "bbbb/0--1");
    table.Set({1, 0}, "aaaa", "aaaa/1--0");
    table.Set({0, 1}, "aaaa", "cccc/0--1");
    EXPECT_EQ(table.Id({0, 1}, "aaaa"), "cccc/0--1");
    EXPECT_EQ(table.Id({0, 1}, "bbbb"), "bbbb/0--1");
    EXPECT_EQ(table.Id({1, 0}, "aaaa"), "aaaa/1--0");
    // A key that was never set raises an internal error naming both the pair and the base
    // identifier.
    const test::RaisedAlarm missing = test::AlarmOf([&] { table.Id({1, 0}, "bbbb"); });
    EXPECT_EQ(missing.message,
              "Internal error: no output read group for barcode pair 1--0 and read group bbbb");
}

// The input read groups of a BAM plexo wrote: one per barcode pair, all of one movie, here with
// samples of their own, beside one of another movie and one whose identifier's base does not
// match its movie. A pair's read groups are made once per movie, read type and strand, yet the
// header and the table come out as when one is made for each input read group in header order:
// the header keeps the first of an identifier, the table the last made for a base identifier.
TEST(PairReadGroupsTest, ReadGroupsOfOneIdentityAreMadeOnceWithTheSameResult) {
    // The twelve read groups of movie m all share this base, with suffixes k%4--k; every third one
    // has no sample.
    const std::string base = ReadGroupInfo{"m", "CCS"}.Id();
    const auto line = [](const std::string& id, const std::string& movie,
                         const std::string& sample) {
        return ReadGroupInfo::FromSamText("@RG\tID:" + id + "\tPL:VELTRA\tDS:READTYPE=CCS\tPU:" +
                                          movie + (sample.empty() ? "" : "\tSM:" + sample));
    };
    BAM::BamHeader inputHeader;
    for (int k = 0; k < 12; ++k) {
        inputHeader.AddReadGroup(line(base + "/" + std::to_string(k % 4) + "--" + std::to_string(k),
                                      "m", k % 3 == 0 ? "" : "S" + std::to_string(k)));
    }
    inputHeader.AddReadGroup(line(ReadGroupInfo{"n", "CCS"}.Id(), "n", "N"));
    // This one's identifier base is that of movie m, but its movie is other, so it is condensed on
    // its own.
    inputHeader.AddReadGroup(line(base + "/99--99", "other", "late"));
    const std::vector<ReadGroupInfo> inputs = inputHeader.ReadGroups();
    const std::vector<Barcode> barcodes = EightBarcodes();
    // Only pair 1--2 has a biosample, so only those cases take its name.
    const BioSampleMap biosamples = MakeBioSampleInfo({{1, 2}});

    const struct {
        std::vector<std::string> options;
        BarcodeIndexPair pair;
        std::optional<BAM::BarcodeMode> mode;
    } cases[] = {
        {{}, {0, 3}, std::nullopt},
        {{"--same"}, {2, 2}, BAM::BarcodeMode::Symmetric},
        {{}, {1, 2}, BAM::BarcodeMode::Asymmetric},
        {{"--kelpra"}, {1, 2}, std::nullopt},
    };
    // A mode of nullopt leaves the mode MakeBarcodedReadGroup gave; --kelpra on 1--2 keeps the own
    // samples over the biosample.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options) + " " + std::to_string(c.pair.first));
        const PlexoSettings settings = test::SettingsFor(c.options);
        const std::shared_ptr<BioSampleInfo> biosample = FindBioSample(biosamples, c.pair);

        // One output read group per input read group, in header order.
        ReadGroupTable expectedTable;
        std::vector<ReadGroupInfo> each;
        for (const ReadGroupInfo& input : inputs) {
            ReadGroupInfo output = MakeBarcodedReadGroup(
                input, barcodes, c.pair, ResolveSampleName(settings, biosample, input), settings,
                "bc.fasta", "hash");
            // The expected read groups apply the mode the way AddPairReadGroups is given it.
            if (c.mode) {
                output.SetBarcodeData("bc.fasta", "hash", barcodes.size(), *c.mode,
                                      BAM::BarcodeQualityKind::Score);
            }
            // Every later input with the same base replaces the entry, so the expected table keeps
            // the last output made for that base.
            expectedTable.Set(c.pair, input.BaseId(), output.Id());
            each.push_back(std::move(output));
        }
        BAM::BamHeader expected;
        expected.SetReadGroups(each);

        // Condensing groups the fourteen inputs by movie, read type and strand, so each pair needs
        // only three made read groups.
        const InputReadGroups condensed{inputs};
        ReadGroupTable table;
        std::vector<ReadGroupInfo> made;
        AddPairReadGroups(PairReadGroupContext{settings, biosamples, condensed, barcodes,
                                               "bc.fasta", "hash", table, made},
                          c.pair, c.mode);
        EXPECT_EQ(made.size(), 3U);  // movies m, n and other
        BAM::BamHeader header;
        header.SetReadGroups(made);
        // Comparing the SAM text checks every field and the order of the read groups, not only
        // their identifiers.
        EXPECT_EQ(header.ToSamText(), expected.ToSamText());
        for (const ReadGroupInfo& input : inputs) {
            EXPECT_EQ(table.Id(c.pair, input.BaseId()), expectedTable.Id(c.pair, input.BaseId()));
        }
    }
}

TEST(PairReadGroupsTest, PreparesEveryPairOfUsedBarcodes) {
    const std::vector<Barcode> barcodes = EightBarcodes();
    // Barcode 1 is not in use, and the mask covers only the first three of the eight barcodes.
    const std::vector<bool> mask{true, false, true};
    const InputReadGroups inputs{{InputReadGroup(), ReadGroupInfo{"n", "SUBREAD"}}};
    const BioSampleMap biosamples = MakeBioSampleInfo({{0, 2}});

    const auto prepare = [&](const std::vector<std::string>& options) {
        const PlexoSettings settings = test::SettingsFor(options);
        const PairPolicy policy{settings, mask, {}};
        ReadGroupTable readGroups;
        std::vector<ReadGroupInfo> outputs;
        PrepareAllPairReadGroups(PairReadGroupContext{settings, biosamples, inputs, barcodes,
                                                      "bc.fasta", "hash", readGroups, outputs},
                                 policy);
        std::vector<std::string> ids;
        for (const ReadGroupInfo& output : outputs) {
            // Dropping nine characters, the base identifier and its slash, leaves the pair, which
            // is joined to the sample.
            ids.push_back(output.Id().substr(9) + ":" + output.Sample());
            EXPECT_EQ(readGroups.Id(*output.BarcodeIds(), output.BaseId()), output.Id());
            // Here the mode depends only on --same, so the default gives Asymmetric.
            EXPECT_EQ(output.BarcodeMode(), settings.KeepSymmetric ? BAM::BarcodeMode::Symmetric
                                                                   : BAM::BarcodeMode::Asymmetric);
        }
        return ids;
    };
    using Ids = std::vector<std::string>;
    // The default keeps 0--0, 0--2 and 2--2, each with one read group per input in input order;
    // 0--2 takes the biosample, and the others take movie m's own sample or none for n.
    EXPECT_EQ(prepare({}), (Ids{"0--0:own", "0--0:", "0--2:BioSample_1", "0--2:BioSample_1",
                                "2--2:own", "2--2:"}));
    EXPECT_EQ(prepare({"--different"}), (Ids{"0--2:BioSample_1", "0--2:BioSample_1"}));
    EXPECT_EQ(prepare({"--same"}), (Ids{"0--0:own", "0--0:", "2--2:own", "2--2:"}));
    // In tag order, 2--0 is prepared as well and also takes the biosample listed for 0--2.
    EXPECT_EQ(
        prepare({"--different", "--keep-tag-idx-order"}),
        (Ids{"0--2:BioSample_1", "0--2:BioSample_1", "2--0:BioSample_1", "2--0:BioSample_1"}));
}

}  // namespace
}  // namespace Veltra::Plexo
