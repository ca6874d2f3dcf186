/*
 * Checks how BamRecord reads and writes the frame tags 'ip', 'pw', 'pd', 'fi', 'ri', 'fp' and 'rp'
 * through the frame codec named by the record's read group. KineticsFixture supplies one SUBREAD
 * read group and header per lossy codec. Each test builds records with MakeRecord from a header, a
 * read-group ID, a name, SEQ, QUAL and a tag map. 8-bit codes are decoded by the read group's
 * codec, while 16-bit arrays pass through unchanged. Setters and encoders fall back to CodecV1
 * when the record names no read group.
 */
#include <dorvan/bam/BamRecord.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <support/TestSupport.h>
#include "support/RecordBuilder.h"

namespace {

using namespace Veltra::BAM;
using namespace Veltra::BAM::test;
using Veltra::Data::Frames;
using Veltra::Data::Orientation;
using Veltra::TestSupport::ThrownMessage;

using U8 = std::vector<uint8_t>;
using U16 = std::vector<uint16_t>;

const std::string kPrefix = "[dorvan] BAM record ERROR: ";

// MakeReadGroup takes the read type, then the codec for IPD and the codec for pulse width. Each
// header is built from a read group declared above it, which matters because members are
// initialized in declaration order.
struct KineticsFixture : ::testing::Test {
    ReadGroupInfo v1 = MakeReadGroup("SUBREAD", FrameCodecKind::CodecV1, FrameCodecKind::CodecV1);
    ReadGroupInfo v2 = MakeReadGroup("SUBREAD", FrameCodecKind::CodecV2, FrameCodecKind::CodecV2);
    BamHeader v1Header = MakeHeader(v1);
    BamHeader v2Header = MakeHeader(v2);
};

TEST_F(KineticsFixture, CodesAreDecodedByTheReadGroupCodec) {
    struct Case {
        std::string name;
        const BamHeader* header;
        std::string readGroupId;
        Tag ip;
        U16 frames;
        U16 codes;
    };
    // Traces: under CodecV1, codes 67 and 130 decode to 70 and 200 frames, and under CodecV2, code
    // 82 decodes to 100. A 16-bit tag is not decoded, so its codes equal its frames.
    const std::vector<Case> cases{
        {"CodecV1", &v1Header, v1.Id(), Tag{U8{1, 67, 130}}, {1, 70, 200}, {1, 67, 130}},
        {"CodecV1 without a read group",
         &v1Header,
         "",
         Tag{U8{1, 67, 130}},
         {1, 70, 200},
         {1, 67, 130}},
        {"read group not in the header", &v1Header, "0badbeef", Tag{U8{67}}, {70}, {67}},
        {"CodecV2", &v2Header, v2.Id(), Tag{U8{1, 82}}, {1, 100}, {1, 82}},
        {"16-bit frames", &v2Header, v2.Id(), Tag{U16{1, 300}}, {1, 300}, {1, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BamRecord record =
            MakeRecord(*c.header, c.readGroupId, "m1/1/0_3", "ACG", "", {{"ip", c.ip}});
        EXPECT_EQ(record.Ipd().Data(), c.frames);
        // FetchFrames with the 'ip' label returns the same decoded frames as Ipd.
        EXPECT_EQ(record.FetchFrames(BamRecordTag::IP).Data(), c.frames);
        EXPECT_EQ(record.IpdCodes().Data(), c.codes);
    }
}

TEST_F(KineticsFixture, OrientationAndPulses) {
    BamRecord record = MakeRecord(v1Header, v1.Id(), "m1/1/0_3", "ACG", "",
                                  {{"ip", Tag{U16{1, 2, 3}}},
                                   {"pw", Tag{U8{4, 5, 6}}},
                                   {"pc", Tag{std::string{"AcCG"}}},
                                   {"pd", Tag{U16{7, 8, 9, 10}}}});
    // With the reverse flag set, genomic order reverses both decoded frames and raw codes, while
    // native order keeps the stored order.
    record.Impl().SetReverseStrand(true);
    EXPECT_EQ(record.Ipd(Orientation::GENOMIC).Data(), (U16{3, 2, 1}));
    EXPECT_EQ(record.Ipd(Orientation::NATIVE).Data(), (U16{1, 2, 3}));
    EXPECT_EQ(record.IpdCodes(Orientation::GENOMIC).Data(), (U16{3, 2, 1}));
    EXPECT_EQ(record.PulseWidthCodes(Orientation::GENOMIC).Data(), (U16{6, 5, 4}));
    // 'pc' AcCG has base calls at pulses 0, 2 and 3, so 'pd' {7,8,9,10} narrows to {7,9,10}.
    EXPECT_EQ(
        record.PrePulseFrames(Orientation::NATIVE, false, false, PulseBehavior::BASECALLS_ONLY)
            .Data(),
        (U16{7, 9, 10}));
    // Passing only the aligned flag throws the all-pulses error, which shows that PrePulseFrames
    // defaults to ALL pulses.
    EXPECT_EQ(
        ThrownMessage<std::exception>([&] { record.PrePulseFrames(Orientation::NATIVE, true); }),
        kPrefix +
            "cannot return data at all pulses when gapping and/or soft-clipping are "
            "requested. Use PulseBehavior::BASECALLS_ONLY instead.");
}

TEST_F(KineticsFixture, MissingAndMalformedFrameTags) {
    const BamRecord record =
        MakeRecord(v1Header, v1.Id(), "m1/1/0_3", "ACG", "", {{"fi", Tag{int32_t{4}}}});
    // The frame readers quote the label and the code readers do not, so each family's wording is
    // checked separately.
    EXPECT_EQ(ThrownMessage<std::exception>([&] { record.Ipd(); }),
              kPrefix + "tag 'ip' was requested but is missing");
    EXPECT_EQ(ThrownMessage<std::exception>([&] { record.PulseWidthRp(); }),
              kPrefix + "tag 'rp' was requested but is missing");
    EXPECT_EQ(ThrownMessage<std::exception>([&] { record.IpdCodes(); }),
              kPrefix + "tag ip was requested but is missing");
    EXPECT_EQ(ThrownMessage<std::exception>([&] { record.PulseWidthCodes(); }),
              kPrefix + "tag pw was requested but is missing");
    // 'fi' exists but as an int32 scalar rather than an array; only the fact that an error is
    // thrown is checked.
    EXPECT_NE(ThrownMessage<std::exception>([&] { record.IpdFi(); }), "");
}

TEST_F(KineticsFixture, SettersStoreFramesOrCodes) {
    // 101 lies half-way between two CodecV1 frames and takes the higher code; CodecV2/2/6
    // truncates it to the code of 100.
    const Frames frames{U16{1, 70, 101}};
    struct Case {
        std::string name;
        const BamHeader* header;
        std::string readGroupId;
        FrameCodecKind kind;
        Tag expected;
    };
    // With the Frames kind the values are stored as 16-bit frames. With a lossy kind the codec
    // depends on the read group, and an empty read-group ID yields the CodecV1 codes whatever kind
    // is asked for.
    const std::vector<Case> cases{
        {"Frames", &v1Header, v1.Id(), FrameCodecKind::Frames, Tag{U16{1, 70, 101}}},
        {"CodecV1", &v1Header, v1.Id(), FrameCodecKind::CodecV1, Tag{U8{1, 67, 83}}},
        {"CodecV1 without a read group", &v1Header, "", FrameCodecKind::CodecV1,
         Tag{U8{1, 67, 83}}},
        // The read group's encoder decides between the lossy codecs, not the kind asked for.
        {"CodecV1 asked, read group on CodecV2", &v2Header, v2.Id(), FrameCodecKind::CodecV1,
         Tag{U8{1, 67, 82}}},
        {"CodecV2 asked, no read group", &v2Header, "", FrameCodecKind::CodecV2,
         Tag{U8{1, 67, 83}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BamRecord record = MakeRecord(*c.header, c.readGroupId, "m1/1/0_3", "ACG", "", {});
        // Each setter returns the record, so all six tags are written in one chain with the same
        // frames and kind.
        record.SetIpd(frames, c.kind)
            .SetIpdFi(frames, c.kind)
            .SetIpdRi(frames, c.kind)
            .SetPulseWidth(frames, c.kind)
            .SetPulseWidthFp(frames, c.kind)
            .SetPulseWidthRp(frames, c.kind);
        // All six labels must hold the same encoded tag, so no setter may pick a different codec
        // from its siblings.
        for (const char* label : {"ip", "fi", "ri", "pw", "fp", "rp"}) {
            EXPECT_EQ(record.Impl().TagValue(label), c.expected) << label;
        }
    }
}

TEST_F(KineticsFixture, LosslessSettersFollowTheReadGroup) {
    const Frames frames{U16{1, 70}};
    // The mixed read group stores IPD as raw frames and pulse width with CodecV1.
    ReadGroupInfo mixed = MakeReadGroup("SUBREAD", FrameCodecKind::Frames, FrameCodecKind::CodecV1);
    BamRecord record = MakeRecord(MakeHeader(mixed), mixed.Id(), "m1/1/0_2", "AC", "", {});
    // With false the setter follows the read group: 'ip' keeps 16-bit frames while 'pw' becomes
    // 8-bit CodecV1 codes. With true, below, 16-bit frames are stored regardless.
    record.SetIpd(frames, false).SetPulseWidth(frames, false);
    EXPECT_EQ(record.Impl().TagValue("ip"), (Tag{U16{1, 70}}));
    EXPECT_EQ(record.Impl().TagValue("pw"), (Tag{U8{1, 67}}));
    record.SetPulseWidth(frames, true);
    EXPECT_EQ(record.Impl().TagValue("pw"), (Tag{U16{1, 70}}));

    BamRecord orphan =
        MakeRecord(MakeHeader(mixed), "", "m1/1/0_2", "AC", "", {{"ip", Tag{U16{9}}}});
    // Following the read group needs an RG tag, so the call throws and leaves the existing 'ip'
    // untouched.
    EXPECT_EQ(ThrownMessage<std::exception>([&] { orphan.SetIpd(frames, false); }),
              kPrefix + "tag RG was requested but is missing");
    EXPECT_EQ(orphan.Impl().TagValue("ip"), (Tag{U16{9}}));
    // The true form never consults the read group, so it succeeds even without RG.
    orphan.SetIpd(frames, true);
    EXPECT_EQ(orphan.Impl().TagValue("ip"), (Tag{U16{1, 70}}));
}

TEST_F(KineticsFixture, EncodersFallBackToCodecV1) {
    const BamRecord withGroup = MakeRecord(v2Header, v2.Id(), "m1/1/0_1", "A", "", {});
    const BamRecord orphan = MakeRecord(v2Header, "", "m1/1/0_1", "A", "", {});
    // The read group on CodecV2 yields its encoder, and a record without a read group gets CodecV1
    // for both IPD and pulse width.
    EXPECT_EQ(withGroup.IpdEncoder().Name(), "CodecV2/2/6");
    EXPECT_EQ(withGroup.PulseWidthEncoder().Name(), "CodecV2/2/6");
    EXPECT_EQ(orphan.IpdEncoder().Name(), "CodecV1");
    EXPECT_EQ(orphan.PulseWidthEncoder().Name(), "CodecV1");
}

}  // namespace
