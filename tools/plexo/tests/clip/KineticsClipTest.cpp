// Reads with the per-base kinetics and base modifications of the fixture generator, clipped by the
// tool: what the kept record and its clip record hold of every kinetics tag and of the CpG calls,
// for 8-bit codes and 16-bit frames; and the generator's files, whose reads do not depend on the
// kinetics option.
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dorvan/bam/BaseModifications.h>
#include <dorvan/io/BamReader.h>
#include <support/TestSupport.h>

#include "DemuxFixtures.h"
#include "clip/ClipBarcodes.h"
#include "clip/ClipRecordTag.h"
#include "score/BarcodeHitPair.h"
#include "score/Summary.h"
#include "score/TaskResult.h"
#include "support/DemuxFixtures.h"

namespace Veltra::Plexo {
namespace {

using fixtures::Kinetics;
using nlohmann::json;

constexpr int32_t kBarcodeLength = 16;

std::string RandomBases(std::mt19937& random, const std::size_t n) {
    std::string bases(n, 'A');
    for (char& base : bases) {
        base = "ACGT"[random() % 4];
    }
    return bases;
}

// A read of 'n' bases with the generator's kinetics, its read group declaring raw frames for
// Kinetics::Frames.
BAM::BamRecord KineticsRead(const std::string& bases, const bool subread, const Kinetics kinetics,
                            std::mt19937& random) {
    BAM::ReadGroupInfo readGroup{"m54", subread ? "SUBREAD" : "CCS"};
    if (kinetics == Kinetics::Frames) {
        readGroup.SetIpdCodec(BAM::FrameCodecKind::Frames)
            .SetPulseWidthCodec(BAM::FrameCodecKind::Frames);
    }
    BAM::BamRecord record = test::RecordBuilder{}
                                .ReadGroup(readGroup)
                                .Sequence(bases, std::string(bases.size(), '5'))
                                .Build();
    record.SetHoleNumber(7);
    if (subread) {
        record.SetQueryStart(1000).SetQueryEnd(1000 + static_cast<int32_t>(bases.size()));
    } else {
        record.SetNumPasses(9);
    }
    record.UpdateName();
    fixtures::SetKinetics(record, bases, subread, 9, kinetics, random);
    return record;
}

// The tool's Clip of one passing record cut to [left, right).
BAM::BamRecord Clipped(const BAM::BamRecord& record, const int32_t left, const int32_t right) {
    const DemuxContext context = test::MakeContext({});
    BarcodeHit hit;
    hit.Index = 0;
    hit.Clips = {left, right};
    hit.Scores = {100, 100};
    hit.Idxs = {0, 0};
    hit.Counted = {true, true};
    hit.NormFactors = {64, 64};
    TaskResult result{BarcodeHitPair{hit, {record.Impl().SequenceLength()}}};
    result.HitPair.ScoreCombined = 100;
    result.PassedFilters = true;
    Summary summary;
    Clip(context, {record}, result, summary);
    EXPECT_EQ(result.Records.size(), 1U);
    return result.Records.at(0);
}

// The values [from, to) of an array tag, in the array's own type.
BAM::Tag Part(const BAM::Tag& tag, const std::size_t from, const std::size_t to) {
    return std::visit(
        [&](const auto& values) -> BAM::Tag {
            using Values = std::decay_t<decltype(values)>;
            if constexpr (std::is_same_v<Values, std::vector<uint8_t>> ||
                          std::is_same_v<Values, std::vector<uint16_t>>) {
                return BAM::Tag{Values(values.begin() + static_cast<std::ptrdiff_t>(from),
                                       values.begin() + static_cast<std::ptrdiff_t>(to))};
            } else {
                ADD_FAILURE() << "not a kinetics array";
                return BAM::Tag{};
            }
        },
        tag.Data());
}

json IntegersOf(const BAM::Tag& part) {
    json values = json::array();
    std::visit(
        [&](const auto& array) {
            using Values = std::decay_t<decltype(array)>;
            if constexpr (std::is_same_v<Values, std::vector<uint8_t>> ||
                          std::is_same_v<Values, std::vector<uint16_t>>) {
                for (const auto value : array) {
                    values.push_back(static_cast<int32_t>(value));
                }
            }
        },
        part.Data());
    return values;
}

// The positions of the read that carry a call of the only MM entry, with their probabilities.
std::vector<std::pair<std::size_t, uint8_t>> Calls(const BAM::BamRecord& record) {
    const std::string bases = record.Sequence();
    const std::string mm = record.Impl().TagValue("MM").ToString();
    const std::vector<uint8_t> ml = record.Impl().TagValue("ML").ToUInt8Array();
    const auto counts = BAM::ParseBaseModificationSkipCounts(mm);
    EXPECT_EQ(counts.size(), 1U) << mm;
    std::vector<std::pair<std::size_t, uint8_t>> calls;
    std::size_t at = 0;
    for (const int32_t skip : counts.begin()->second) {
        for (int32_t c = -1; c < skip; at += 1) {
            c += bases.at(at) == 'C' ? 1 : 0;
        }
        calls.emplace_back(at - 1, ml.at(calls.size()));
    }
    EXPECT_EQ(calls.size(), ml.size());
    return calls;
}

TEST(KineticsClipTest, ConsensusReadKeepsTheKineticsAndCallsOfItsInsert) {
    for (const Kinetics kinetics : {Kinetics::Codes, Kinetics::Frames}) {
        std::mt19937 random{3};
        const std::string bases = RandomBases(random, 1200);
        const BAM::BamRecord read = KineticsRead(bases, false, kinetics, random);
        const auto n = static_cast<int32_t>(bases.size());
        const int32_t left = kBarcodeLength;
        const int32_t right = n - kBarcodeLength - 3;
        const BAM::BamRecord kept = Clipped(read, left, right);
        const auto l = static_cast<std::size_t>(left);
        const auto r = static_cast<std::size_t>(right);
        const std::string form = kinetics == Kinetics::Codes ? "codes" : "frames";

        ASSERT_EQ(kept.Sequence(), bases.substr(l, r - l)) << form;
        // Forward kinetics keep the insert's values; reverse ones count from the other end.
        for (const char* name : {"fi", "fp"}) {
            EXPECT_EQ(kept.Impl().TagValue(name), Part(read.Impl().TagValue(name), l, r))
                << name << " " << form;
        }
        for (const char* name : {"ri", "rp"}) {
            EXPECT_EQ(kept.Impl().TagValue(name),
                      Part(read.Impl().TagValue(name), bases.size() - r, bases.size() - l))
                << name << " " << form;
        }
        EXPECT_EQ(kept.Impl().TagValue("fn"), read.Impl().TagValue("fn"));
        EXPECT_EQ(kept.Impl().TagValue("rn"), read.Impl().TagValue("rn"));

        // Every CpG of the read is called; the kept calls are those inside the insert, moved to
        // the kept read's positions, with their probabilities.
        const auto calls = Calls(read);
        std::set<std::size_t> cpg;
        for (std::size_t i = 0; i + 1 < bases.size(); ++i) {
            if (bases[i] == 'C' && bases[i + 1] == 'G') {
                cpg.insert(i);
            }
        }
        ASSERT_EQ(calls.size(), cpg.size()) << form;
        std::vector<std::pair<std::size_t, uint8_t>> inside;
        for (const auto& [at, probability] : calls) {
            EXPECT_TRUE(cpg.contains(at)) << at << " " << form;
            if (at >= l && at < r) {
                inside.emplace_back(at - l, probability);
            }
        }
        EXPECT_EQ(Calls(kept), inside) << form;

        // The clip record holds what was cut off, reverse kinetics again from the other end.
        const json clip = json::from_msgpack(kept.Impl().TagValue("ls").ToUInt8Array());
        EXPECT_EQ(clip.at("lead").at("fi"), IntegersOf(Part(read.Impl().TagValue("fi"), 0, l)));
        EXPECT_EQ(clip.at("trail").at("fp"),
                  IntegersOf(Part(read.Impl().TagValue("fp"), r, bases.size())));
        EXPECT_EQ(clip.at("lead").at("ri"),
                  IntegersOf(Part(read.Impl().TagValue("ri"), bases.size() - l, bases.size())));
        EXPECT_EQ(clip.at("trail").at("rp"),
                  IntegersOf(Part(read.Impl().TagValue("rp"), 0, bases.size() - r)));
    }
}

TEST(KineticsClipTest, SubreadKeepsTheKineticsOfItsInsert) {
    for (const Kinetics kinetics : {Kinetics::Codes, Kinetics::Frames}) {
        std::mt19937 random{4};
        const std::string bases = RandomBases(random, 500);
        const BAM::BamRecord read = KineticsRead(bases, true, kinetics, random);
        const BAM::BamRecord kept = Clipped(read, 20, 480);
        EXPECT_EQ(kept.Impl().TagValue("qs"), BAM::Tag{int32_t{1020}});
        for (const char* name : {"ip", "pw"}) {
            EXPECT_EQ(kept.Impl().TagValue(name), Part(read.Impl().TagValue(name), 20, 480))
                << name;
        }
        EXPECT_FALSE(kept.Impl().HasTag("MM") || kept.Impl().HasTag("fi"));
    }
}

// The generator's files: kinetics of the read's length on every record, a read group whose codec
// fits the stored form, and the same reads as without kinetics.
TEST(KineticsClipTest, FixtureKineticsLeaveTheReadsAsTheyWere) {
    const TestSupport::TestDirectory directory{"kinetics_fixture"};
    fixtures::FixtureOptions options;
    options.zmws = 12;
    options.insertLength = 300;
    options.prefix = directory / "plain";
    const fixtures::Fixture plain = fixtures::WriteFixture(options);
    for (const Kinetics kinetics : {Kinetics::Codes, Kinetics::Frames}) {
        options.kinetics = kinetics;
        options.prefix = directory / (kinetics == Kinetics::Codes ? "codes" : "frames");
        const fixtures::Fixture withKinetics = fixtures::WriteFixture(options);
        ASSERT_EQ(withKinetics.zmws.size(), plain.zmws.size());
        for (std::size_t z = 0; z < plain.zmws.size(); ++z) {
            ASSERT_EQ(withKinetics.zmws[z].reads.size(), plain.zmws[z].reads.size());
            for (std::size_t i = 0; i < plain.zmws[z].reads.size(); ++i) {
                EXPECT_EQ(withKinetics.zmws[z].reads[i].name, plain.zmws[z].reads[i].name);
                EXPECT_EQ(withKinetics.zmws[z].reads[i].bases, plain.zmws[z].reads[i].bases);
            }
        }

        BAM::BamReader reader{withKinetics.bam.string()};
        const BAM::ReadGroupInfo readGroup = reader.Header().ReadGroups().at(0);
        EXPECT_EQ(readGroup.IpdCodec(), kinetics == Kinetics::Codes ? BAM::FrameCodecKind::CodecV1
                                                                    : BAM::FrameCodecKind::Frames);
        BAM::BamRecord record;
        int records = 0;
        while (reader.GetNext(record)) {
            ++records;
            const auto n = static_cast<std::size_t>(record.Impl().SequenceLength());
            for (const char* name : {"fi", "fp", "ri", "rp"}) {
                EXPECT_EQ(record.Impl().TagLength(name), n) << name;
            }
            EXPECT_EQ(record.IpdFi().Data().size(), n);  // decoded as the read group says
            const BAM::Tag fi = record.Impl().TagValue("fi");
            EXPECT_EQ(kinetics == Kinetics::Codes ? fi.IsUInt8Array() : fi.IsUInt16Array(), true);
            EXPECT_EQ(
                record.Impl().TagValue("fn").ToInt32() + record.Impl().TagValue("rn").ToInt32(),
                record.NumPasses());
            EXPECT_TRUE(record.Impl().HasTag("MM") && record.Impl().HasTag("ML"));
        }
        EXPECT_GT(records, 0);
    }
}

}  // namespace
}  // namespace Veltra::Plexo
