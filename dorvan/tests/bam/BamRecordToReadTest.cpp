/*
 * Tests BamRecordToRead and BamRecordToMappedRead, which turn records into Data::Read and
 * Data::MappedRead. Record builds an unmapped record of a given read type through the read group,
 * header and record helpers. SubreadTags adds the cx, qs and qe tags a subread needs on top of the
 * sn and rq that BaseTags gives every read. MappedSubread builds the mapped case. The tests cover
 * which fields are copied, how cx sets FullLength, and defaults for missing kinetics and window
 * tags. They also cover reference offsets and pinning, agreement with the record's own orientation
 * and clipping accessors on the reverse strand, and the messages for refused conversions.
 */
#include <dorvan/bam/BamRecordToRead.h>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <support/TestSupport.h>
#include "support/RecordBuilder.h"

namespace {

using namespace Veltra;
using namespace Veltra::BAM;
using namespace Veltra::BAM::test;
using Data::Orientation;
using Data::Strand;
using Veltra::TestSupport::ThrownMessage;

const std::string kPrefix = "[dorvan] BAM record ERROR: ";

// The tags every conversion reads: signal-to-noise and accuracy.
TagMap BaseTags() {
    // The four sn values map in order to the per-base SNR, A first and T last.
    return {{"sn", Tag{std::vector<float>{8.5f, 9.0f, 7.0f, 6.5f}}}, {"rq", Tag{0.75f}}};
}

BamRecord Record(const std::string& readType, const std::string& name, TagMap tags,
                 const std::string& bases = "ACGTAC", const std::string& qualities = "012345") {
    const ReadGroupInfo readGroup =
        MakeReadGroup(readType, FrameCodecKind::Frames, FrameCodecKind::Frames);
    return MakeRecord(MakeHeader(readGroup), readGroup.Id(), name, bases, qualities, tags);
}

TagMap SubreadTags() {
    TagMap tags = BaseTags();
    tags["cx"] = Tag{uint8_t{3}};
    tags["qs"] = Tag{int32_t{10}};
    tags["qe"] = Tag{int32_t{16}};
    return tags;
}

// A subread "m1/7/10_16" mapped as stored: SEQ and QUAL in GENOMIC order.
BamRecord MappedSubread(Strand strand, int32_t referenceId, int32_t position,
                        const std::string& cigar, TagMap tags = SubreadTags()) {
    const ReadGroupInfo readGroup =
        MakeReadGroup("SUBREAD", FrameCodecKind::Frames, FrameCodecKind::Frames);
    // RG names the read group whose header MakeHeader builds, so the record is tied to that read
    // group's type.
    tags["RG"] = Tag{readGroup.Id()};
    return RecordBuilder{MakeHeader(readGroup)}
        .Name("m1/7/10_16")
        .Sequence("AACGTC", "012345")
        .Tags(tags)
        .Mapped(referenceId, position, cigar, strand)
        .Build();
}

TEST(BamRecordToReadTest, GathersTheRecordsFields) {
    TagMap tags = SubreadTags();
    tags["pw"] = Tag{std::vector<uint16_t>{1, 2, 3, 4, 5, 6}};
    tags["ws"] = Tag{int32_t{4}};
    tags["we"] = Tag{uint16_t{9}};
    // The second argument becomes the read's Model.
    const Data::Read read = BamRecordToRead(Record("SUBREAD", "m1/7/10_16", tags), "model-1");

    EXPECT_EQ(read.FullName(), "m1/7/10_16");
    EXPECT_EQ(read.Id.HoleNumber, 7u);
    EXPECT_EQ(read.Seq, "ACGTAC");
    EXPECT_EQ(read.Qualities.Fastq(), "012345");
    // QueryStart and QueryEnd come from the qs and qe tags.
    EXPECT_EQ(read.QueryStart, 10);
    EXPECT_EQ(read.QueryEnd, 16);
    EXPECT_EQ(read.Model, "model-1");
    EXPECT_EQ(static_cast<float>(read.ReadAccuracy), 0.75f);
    EXPECT_EQ(read.SignalToNoise.A, 8.5f);
    EXPECT_EQ(read.SignalToNoise.T, 6.5f);
    EXPECT_EQ(read.Flags, 3);
    EXPECT_TRUE(read.FullLength);
    // pw becomes PulseWidth; with no ip tag, IPD stays empty, and a uint16_t we still reads as 9.
    EXPECT_EQ(read.PulseWidth, Data::Frames({1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(read.IPD);
    EXPECT_EQ(read.WsValue, 4);
    EXPECT_EQ(read.WeValue, 9);
}

TEST(BamRecordToReadTest, ContextFlagsAndOptionalTags) {
    for (const auto& [flags, fullLength] : std::vector<std::pair<uint8_t, bool>>{
             {3, true}, {7, true}, {1, false}, {2, false}, {0, false}}) {
        TagMap tags = SubreadTags();
        tags["cx"] = Tag{flags};
        const Data::Read read = BamRecordToRead(Record("SUBREAD", "m1/7/10_16", tags), "");
        EXPECT_EQ(read.Flags, flags);
        EXPECT_EQ(read.FullLength, fullLength) << int{flags};
        // With no pw, ip, ws or we tags, the kinetics are empty and both window values are -1.
        EXPECT_FALSE(read.PulseWidth);
        EXPECT_FALSE(read.IPD);
        EXPECT_EQ(read.WsValue, -1);
        EXPECT_EQ(read.WeValue, -1);
    }

    // A consensus read needs neither 'cx' nor a query range; no qualities give none.
    const Data::Read ccs = BamRecordToRead(Record("CCS", "m1/7/ccs", BaseTags(), "ACGT", ""), "");
    // The missing query range reads as -1 and the missing cx as flags 0.
    EXPECT_EQ(ccs.QueryStart, -1);
    EXPECT_EQ(ccs.QueryEnd, -1);
    EXPECT_EQ(ccs.Flags, 0);
    EXPECT_FALSE(ccs.FullLength);
    EXPECT_TRUE(ccs.Qualities.empty());

    EXPECT_EQ(ThrownMessage<std::runtime_error>(
                  [] { BamRecordToRead(Record("SUBREAD", "m1/7/10_16", BaseTags()), ""); }),
              kPrefix + "'m1/7/10_16' is missing local context flags (SAM tag 'cx')");
    TagMap noSnr = SubreadTags();
    noSnr.erase("sn");
    // A missing sn must also throw; only the presence of a message is checked, not its wording.
    EXPECT_NE(ThrownMessage<std::runtime_error>(
                  [&] { BamRecordToRead(Record("SUBREAD", "m1/7/10_16", noSnr), ""); }),
              "");
}

TEST(BamRecordToMappedReadTest, AlignmentFields) {
    const BamRecord record = MappedSubread(Strand::FORWARD, 5, 100, "2=1D4=");
    // The last two arguments set PinStart and PinEnd.
    const Data::MappedRead read = BamRecordToMappedRead(record, "m", 0, true, false);
    EXPECT_EQ(read.RefId, 5);
    EXPECT_EQ(read.Strand, Strand::FORWARD);
    EXPECT_EQ(read.TemplateStart, 100);
    // 100 + 2 + 1 + 4 reference bases gives 107.
    EXPECT_EQ(read.TemplateEnd, 107);
    EXPECT_EQ(read.Cigar.ToStdString(), "2=1D4=");
    EXPECT_EQ(read.MapQuality, 60);
    EXPECT_TRUE(read.PinStart);
    EXPECT_FALSE(read.PinEnd);
    EXPECT_EQ(read.Model, "m");
    // The genomic aligned sequence shows the deletion as a gap.
    EXPECT_EQ(read.OrientedSequence(Orientation::GENOMIC, true, false), "AA-CGTC");

    const BamRecord span = MappedSubread(Strand::FORWARD, 0, 100, "3=44D3=");
    // The offset of 100 is subtracted from both ends: 100 becomes 0, and 100 + 3 + 44 + 3 = 150
    // becomes 50.
    const Data::MappedRead shifted = BamRecordToMappedRead(span, "", 100, false, true);
    EXPECT_EQ(shifted.TemplateStart, 0);
    EXPECT_EQ(shifted.TemplateEnd, 50);
    EXPECT_EQ(shifted.RefId, 0);
    EXPECT_TRUE(shifted.PinEnd);
    EXPECT_EQ(BamRecordToMappedRead(span, "", 0, false, false).TemplateEnd, 150);
}

TEST(BamRecordToMappedReadTest, ReverseStrandDataStayNative) {
    TagMap tags = SubreadTags();
    tags["ip"] = Tag{std::vector<uint16_t>{1, 2, 3, 4, 5, 6}};
    const BamRecord record = MappedSubread(Strand::REVERSE, 0, 100, "1S2=1D3=", tags);
    Data::MappedRead read = BamRecordToMappedRead(record, "", 0, false, false);

    // The read's stored bases and qualities are in native order, not the genomic order held in
    // SEQ.
    EXPECT_EQ(read.Seq, record.Sequence(Orientation::NATIVE));
    EXPECT_EQ(read.Qualities.Fastq(), record.Qualities(Orientation::NATIVE).Fastq());
    // Every orientation and aligned or excised view the read derives must equal the record's own
    // view.
    for (const Orientation orientation : {Orientation::NATIVE, Orientation::GENOMIC}) {
        for (const auto& [aligned, excise] :
             std::vector<std::pair<bool, bool>>{{false, false}, {true, false}, {true, true}}) {
            EXPECT_EQ(read.OrientedSequence(orientation, aligned, excise),
                      record.Sequence(orientation, aligned, excise));
            EXPECT_EQ(read.OrientedQualities(orientation, aligned, excise).Fastq(),
                      record.Qualities(orientation, aligned, excise).Fastq());
            EXPECT_EQ(read.OrientedIPD(orientation, aligned, excise),
                      record.Ipd(orientation, aligned, excise));
        }
    }

    // Clipping cuts bases and kinetics at the same native end as the record's own clip.
    const BamRecord clipped = record.Clipped(ClipType::CLIP_TO_QUERY, 12, 16, false);
    read.ClipToQuery(12, 16);
    EXPECT_EQ(read.Seq, clipped.Sequence(Orientation::NATIVE));
    EXPECT_EQ(read.Qualities.Fastq(), clipped.Qualities(Orientation::NATIVE).Fastq());
    EXPECT_EQ(read.IPD, clipped.Ipd(Orientation::NATIVE));
    EXPECT_EQ(read.Cigar.ToStdString(), clipped.CigarData().ToStdString());
    // After clipping, the template start follows the clipped record's reference start.
    EXPECT_EQ(read.TemplateStart, clipped.ReferenceStart());
}

TEST(BamRecordToMappedReadTest, Refusals) {
    // Unmapped: refused before any tag is read (this one has none).
    const BamRecord unmapped = Record("SUBREAD", "m1/7/10_16", {});
    EXPECT_EQ(ThrownMessage<std::runtime_error>(
                  [&] { BamRecordToMappedRead(unmapped, "", 0, false, false); }),
              kPrefix + "'m1/7/10_16' cannot be converted to MappedRead because it is not mapped");

    const BamRecord record = MappedSubread(Strand::FORWARD, 0, 100, "3=44D3=");
    // The offset must lie in [0, 100], the record's reference start: 101 and -1 fall just outside,
    // and the int32 extremes are refused the same way, with the offset printed in the message.
    for (const int32_t offset : {101, -1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(
            ThrownMessage<std::runtime_error>(
                [&] { BamRecordToMappedRead(record, "", offset, false, false); }),
            kPrefix + "'m1/7/10_16' cannot be converted to MappedRead with reference offset " +
                std::to_string(offset) + ": it lies outside [0, 100], the record's reference start")
            << offset;
    }
}

}  // namespace
