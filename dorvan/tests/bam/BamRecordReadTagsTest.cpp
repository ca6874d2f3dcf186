/*
 * Checks BamRecord accessors for read-level tags and read-group facts. The tags are effective
 * coverage 'ec', the region and ZMW type codes 'sc' and 'sz', context flags 'cx' and
 * signal-to-noise 'sn'. RecordOfType places each record under a header holding one read group of
 * the given read type, so rules that depend on the type are driven by that string alone. Missing
 * or ill-typed tags are expected to throw with prefixed messages.
 */
#include <dorvan/bam/BamRecord.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/numeric/conversion/cast.hpp>

#include <support/TestSupport.h>
#include "support/RecordBuilder.h"

namespace {

using namespace Veltra::BAM;
using namespace Veltra::BAM::test;
using Veltra::TestSupport::ThrownMessage;

const std::string kPrefix = "[dorvan] BAM record ERROR: ";

// Both codecs are CodecV1 because only the read type matters to these accessors.
BamRecord RecordOfType(const std::string& readType, TagMap tags) {
    const ReadGroupInfo readGroup =
        MakeReadGroup(readType, FrameCodecKind::CodecV1, FrameCodecKind::CodecV1);
    return MakeRecord(MakeHeader(readGroup), readGroup.Id(), "m1/4/0_2", "AC", "", tags);
}

TEST(BamRecordReadTagsTest, EffectiveCoverageOnlyForConsensusAndSegments) {
    const TagMap coverage{{"ec", Tag{12.5f}}};
    // 'ec' is served for CCS and SEGMENT groups; SUBREAD is refused even though the tag is
    // present.
    EXPECT_EQ(RecordOfType("CCS", coverage).EffectiveCoverage(), 12.5f);
    EXPECT_EQ(RecordOfType("SEGMENT", coverage).EffectiveCoverage(), 12.5f);
    EXPECT_EQ(ThrownMessage<std::exception>(
                  [&] { RecordOfType("SUBREAD", coverage).EffectiveCoverage(); }),
              kPrefix +
                  "effective coverage tag (ec) was requested but is not available for read "
                  "type: SUBREAD");
    EXPECT_EQ(
        ThrownMessage<std::exception>([] { RecordOfType("SEGMENT", {}).EffectiveCoverage(); }),
        kPrefix + "effective coverage tag (ec) was requested but is missing");
    // An int32 'ec' is not accepted where a float is stored; only the fact that an error is raised
    // is checked.
    EXPECT_NE(ThrownMessage<std::exception>([] {
                  RecordOfType("CCS", {{"ec", Tag{int32_t{12}}}}).EffectiveCoverage();
              }),
              "");
}

TEST(BamRecordReadTagsTest, TypeCodesContextFlagsAndSnr) {
    BamRecord record = RecordOfType("SUBREAD", {});
    // The getters return character codes, 'H' as 72 and 'N' as 78.
    record.SetRegionTypeCode('H').SetZmwTypeCode('N');
    EXPECT_EQ(record.RegionTypeCode(), 72);
    EXPECT_EQ(record.ZmwTypeCode(), 78);
    // 'Z' as a region type and 'H' as a ZMW type read back as 0.
    record.SetRegionTypeCode('Z').SetZmwTypeCode(uint8_t{'H'});
    EXPECT_EQ(record.RegionTypeCode(), 0);
    EXPECT_EQ(record.ZmwTypeCode(), 0);
    record.SetRegionTypeCode(uint8_t{'L'});
    EXPECT_EQ(record.RegionTypeCode(), 76);

    EXPECT_EQ(RecordOfType("SUBREAD", {{"cx", Tag{uint16_t{12}}}}).ContextFlags(), 12);
    // 'cx' is narrowed with a boost numeric cast into a type too small for 300, so the cast itself
    // throws positive_overflow.
    EXPECT_THROW(RecordOfType("SUBREAD", {{"cx", Tag{int32_t{300}}}}).ContextFlags(),
                 boost::numeric::positive_overflow);

    const auto snr =
        RecordOfType("SUBREAD", {{"sn", Tag{std::vector<float>{5.1f, 6.2f, 7.3f, 8.4f, 9.5f}}}})
            .Snr();
    // Only the first four values are kept as the A, C, G, T ratios; the fifth is dropped.
    EXPECT_EQ(std::vector<float>(snr), (std::vector<float>{5.1f, 6.2f, 7.3f, 8.4f}));
    EXPECT_EQ(
        ThrownMessage<std::exception>([] {
            RecordOfType("SUBREAD", {{"sn", Tag{std::vector<float>{1, 2, 3}}}}).Snr();
        }),
        kPrefix + "tag sn holds 3 values, fewer than the 4 signal-to-noise ratios A, C, G, T");

    const BamRecord bare = RecordOfType("SUBREAD", {});
    // Each reader names its own missing tag, and all four use the unquoted form of the message.
    for (const auto& [label, call] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"cx", [&] { bare.ContextFlags(); }},
             {"sn", [&] { bare.Snr(); }},
             {"sc", [&] { bare.RegionTypeCode(); }},
             {"sz", [&] { bare.ZmwTypeCode(); }}}) {
        EXPECT_EQ(ThrownMessage<std::exception>(call),
                  kPrefix + "tag " + label + " was requested but is missing");
    }
}

TEST(BamRecordReadTagsTest, ReadGroupFacts) {
    // The ID carries a suffix after '/'. The base ID is the part before it, and the numeric ID is
    // that part read as hexadecimal, 0x3a5b7c9d.
    const ReadGroupInfo barcoded{"3a5b7c9d/0--1"};
    BamHeader header{kSequenceHeader};
    header.AddReadGroup(barcoded);
    ReadGroupInfo segment{"m2", "SEGMENT"};
    header.AddReadGroup(segment);

    const BamRecord record = MakeRecord(header, barcoded.Id(), "m1/4/0_2", "AC", "", {});
    EXPECT_EQ(record.ReadGroupBaseId(), "3a5b7c9d");
    EXPECT_EQ(record.ReadGroupNumericId(), 0x3a5b7c9du);
    EXPECT_FALSE(record.HasSegmentReadGroup());
    EXPECT_TRUE(MakeRecord(header, segment.Id(), "m2/4/0_2", "AC", "", {}).HasSegmentReadGroup());

    const BamRecord orphan = MakeRecord(header, "", "m1/4/0_2", "AC", "", {});
    // Without an RG tag the read-group facts cannot be looked up.
    EXPECT_EQ(ThrownMessage<std::exception>([&] { orphan.ReadGroupBaseId(); }),
              kPrefix + "tag RG was requested but is missing");
    // An RG that the header lacks fails in the header lookup, so the message has the header prefix
    // rather than the record prefix.
    const BamRecord stranger = MakeRecord(header, "feedf00d", "m1/4/0_2", "AC", "", {});
    EXPECT_EQ(ThrownMessage<std::exception>([&] { stranger.ReadGroupNumericId(); }),
              "[dorvan] BAM header ERROR: read group ID not found: feedf00d");
}

}  // namespace
