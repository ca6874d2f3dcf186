/*
 * Tests record clipping by query window, reference window and raw field range, checking the
 * resulting SAM text or raw bytes. Each test builds a read group with chosen IPD and pulse-width
 * frame codecs, a header from it and a record with tags given as a TagMap. It then clips the
 * record and compares SamLine or RawBytes output. The shared EveryTagRecord fixture is a
 * reverse-strand mapped subread with per-base, per-pulse, frame, base-modification and pileup
 * tags, used for a full clip and for windows that change nothing. Failure cases check both the
 * thrown message and that the raw bytes are the same before and after the throw.
 */
#include <dorvan/bam/BamRecord.h>

#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <support/TestSupport.h>
#include "support/RecordBuilder.h"

namespace {

using namespace Veltra::BAM;
using namespace Veltra::BAM::test;
using Veltra::TestSupport::ThrownMessage;

using U8 = std::vector<uint8_t>;
using U16 = std::vector<uint16_t>;
using U32 = std::vector<uint32_t>;

// Builds count values first, first + step, first + 2 * step, and so on, each cast to T. So
// Series<uint8_t>(12, 1) gives 1 to 12 and Series<uint16_t>(15, 100) gives 100 to 114.
template <typename T>
std::vector<T> Series(const std::size_t count, const T first, const T step = 1) {
    std::vector<T> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = static_cast<T>(first + i * step);
    }
    return values;
}

// A reverse-strand subread m1/7/10_22 mapped at chr1:101 with 2S3=1I2=1D4=, carrying every kind
// of tag the clip cuts. Native bases CAGCTTACGCAC are stored reverse-complemented; every tag
// array is in native order; 15 pulses of which 12 are base calls.
BamRecord EveryTagRecord(const BamHeader& header, const std::string& readGroupId) {
    // Per-base tags hold 12 entries and per-pulse tags (pc, pt, pv, pq, pa, ps, pd, px, sf, pe)
    // hold 15. In pc the 12 upper-case letters are the base calls, at pulses 0, 1, 3, 4, 5, 7, 8,
    // 9, 10, 12, 13 and 14. The pairs {5, 3} and {7, 4} in sa are runs covering 5 + 7 = 12 bases.
    TagMap tags{
        {"qs", Tag{int32_t{10}}},
        {"qe", Tag{int32_t{22}}},
        {"zm", Tag{int32_t{7}}},
        {"np", Tag{int32_t{5}}},
        {"cx", Tag{uint8_t{3}}},
        {"dq", Tag{std::string{"0123456789:;"}}},
        {"iq", Tag{std::string{"abcdefghijkl"}}},
        {"sq", Tag{std::string{"#$%&'()*+,-."}}},
        {"dt", Tag{std::string{"ACGTACGTACGT"}}},
        {"st", Tag{std::string{"NNNNAAAACCCC"}}},
        {"ip", Tag{U16{1, 2, 3, 70, 5, 6, 7, 8, 9, 100, 11, 12}}},
        {"pw", Tag{U16{10, 20, 101, 30, 40, 50, 60, 70, 80, 90, 100, 110}}},
        {"fi", Tag{Series<uint8_t>(12, 1)}},
        {"fp", Tag{Series<uint16_t>(12, 5)}},
        {"ri", Tag{Series<uint16_t>(12, 21)}},
        {"rp", Tag{Series<uint16_t>(12, 41)}},
        {"MM", Tag{std::string{"C+m?,0,1,0;A+a.,1;"}}},
        {"ML", Tag{U8{10, 20, 30, 40}}},
        {"sa", Tag{U32{5, 3, 7, 4}}},
        {"sm", Tag{Series<uint8_t>(12, 1)}},
        {"sx", Tag{Series<uint8_t>(12, 101)}},
        {"pc", Tag{std::string{"CAgGCTtTACGgCAC"}}},
        {"pt", Tag{std::string{"ACGTACGTACGTACG"}}},
        {"pv", Tag{std::string{"ABCDEFGHIJKLMNO"}}},
        {"pq", Tag{std::string{"abcdefghijklmno"}}},
        {"pa", Tag{Series<uint16_t>(15, 10)}},
        {"ps", Tag{Series<uint16_t>(15, 100)}},
        {"pd", Tag{Series<uint8_t>(15, 1)}},
        {"px", Tag{Series<uint16_t>(15, 101)}},
        {"sf", Tag{Series<uint32_t>(15, 1000)}},
        {"pe", Tag{U8{0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}}},
    };
    // The stored bases GTGCGTAAGCTG are the reverse complement of the native CAGCTTACGCAC, and the
    // qualities are stored in that same reversed order.
    BamRecord record =
        MakeRecord(header, readGroupId, "m1/7/10_22", "GTGCGTAAGCTG", "LKJIHGFEDCBA", tags);
    RawBamRecord& raw = record.Impl();
    // Position 100 is 0-based, so the SAM line shows 101 on reference chr1.
    raw.SetReferenceId(0);
    raw.SetPosition(100);
    raw.SetMapQuality(60);
    raw.SetMapped(true);
    raw.SetReverseStrand(true);
    raw.SetCigar("2S3=1I2=1D4=");
    raw.AddTag("CG", Tag{U32{0x50}});  // SetCigar drops it; a stored CIGAR may come with one
    return record;
}

TEST(BamRecordClippingTest, ReverseRecordWithEveryTagKind) {
    // IPD tags under CodecV1, pulse-width tags (and the pulse frames 'pd') under CodecV2/2/6.
    const ReadGroupInfo readGroup =
        MakeReadGroup("SUBREAD", FrameCodecKind::CodecV1, FrameCodecKind::CodecV2);
    BamRecord record = EveryTagRecord(MakeHeader(readGroup), readGroup.Id());

    // Query [11, 19) keeps native bases [1, 9) (AGCTTACG): 3 bases go at the native end, which
    // is the CIGAR's front on the reverse strand, and 1 at the native start.
    record.Clip(ClipType::CLIP_TO_QUERY, 11, 19, false);

    // The CIGAR loses 2S and one = from its front and one = from its end, so POS moves from 101 to
    // 102. Modification calls are re-counted inside the kept bases. The C call at native 7 becomes
    // the second C (skip 1), and the A call at native 6 becomes the second A (skip 1). The C calls
    // at native 0 and 9 are dropped with their ML values 10 and 30. The CG tag is gone, and qs and
    // qe are rewritten after the other tags.
    const std::string expected =
        "m1/7/10_22\t16\tchr1\t102\t60\t2=1I2=1D3=\t*\t0\t0\tCGTAAGCT\tIHGFEDCB"
        "\tML:B:C,40,20"
        "\tMM:Z:A+a.,1;C+m?,1;"
        "\tRG:Z:" +
        readGroup.Id() +
        "\tcx:i:3"
        "\tdq:Z:12345678"
        "\tdt:Z:CGTACGTA"
        "\tfi:B:C,2,3,4,5,6,7,8,9"
        "\tfp:B:C,6,7,8,9,10,11,12,13"
        "\tip:B:C,2,3,67,5,6,7,8,9"  // 70 frames take V1 code 67
        "\tiq:Z:bcdefghi"
        "\tnp:i:5"
        "\tpa:B:S,11,12,13,14,15,16,17,18,19,20"  // pulses 1 to 10
        "\tpc:Z:AgGCTtTACG"
        "\tpd:B:S,2,3,4,5,6,7,8,9,10,11"
        "\tpe:B:C,1,2,0,1,2,0,1,2,0,1"
        "\tpq:Z:bcdefghijk"
        "\tps:B:S,101,102,103,104,105,106,107,108,109,110"
        "\tpt:Z:CGTACGTACG"
        "\tpv:Z:BCDEFGHIJK"
        "\tpw:B:C,20,82,30,40,50,60,67,72"  // 101, 70, 80 take V2 codes 82, 67, 72
        "\tpx:B:S,102,103,104,105,106,107,108,109,110,111"
        "\tri:B:C,24,25,26,27,28,29,30,31"  // [3, 11): the window counted from the end
        "\trp:B:C,44,45,46,47,48,49,50,51"
        "\tsa:B:I,4,3,4,4"
        "\tsf:B:I,1001,1002,1003,1004,1005,1006,1007,1008,1009,1010"
        "\tsm:B:C,2,3,4,5,6,7,8,9"
        "\tsq:Z:$%&'()*+"
        "\tst:Z:NNNAAAAC"
        "\tsx:B:C,102,103,104,105,106,107,108,109"
        "\tzm:i:7"
        "\tqs:i:11"
        "\tqe:i:19";
    // The pulse window runs from base 1 at pulse 1 to base 8 at pulse 10, so per-pulse tags keep
    // 10 of their 15 values. The sa runs of 5 and 7 keep 4 bases each inside native [1, 9).
    EXPECT_EQ(SamLine(record), expected);
    // No soft clip is left in 2=1I2=1D3=, so the aligned query range is the whole window.
    EXPECT_EQ(record.AlignedStart(), 11);
    EXPECT_EQ(record.AlignedEnd(), 19);
}

TEST(BamRecordClippingTest, WindowHoldingTheWholeQueryChangesNothing) {
    const ReadGroupInfo readGroup =
        MakeReadGroup("SUBREAD", FrameCodecKind::CodecV1, FrameCodecKind::CodecV2);
    const BamRecord original = EveryTagRecord(MakeHeader(readGroup), readGroup.Id());
    // {10, 22} is exactly the query range and {0, 100} runs past both ends. Neither throws nor
    // changes a byte, and the CG tag is kept too.
    for (const auto& [start, end] : {std::pair{10, 22}, std::pair{0, 100}}) {
        // Each window starts from a fresh copy, so each check sees only that pass's clips.
        BamRecord record{original};
        record.Clip(ClipType::CLIP_TO_QUERY, start, end, false);
        EXPECT_EQ(RawBytes(record), RawBytes(original)) << start << ", " << end;
        // The aligned span is 3 + 2 + 1 + 4 = 10 reference bases from 100. So [100, 110) covers
        // all of it, and excising flanking inserts finds none at the edges.
        record.ClipToReference(100, 110, true);
        record.Clip(ClipType::CLIP_NONE, 13, 15, false);
        EXPECT_EQ(RawBytes(record), RawBytes(original)) << start << ", " << end;
    }
}

TEST(BamRecordClippingTest, ConsensusReadIsClippedInSequenceCoordinates) {
    const ReadGroupInfo readGroup =
        MakeReadGroup("CCS", FrameCodecKind::CodecV1, FrameCodecKind::CodecV1);
    std::string bases;
    for (int i = 0; i < 25; ++i) {
        bases += "ACGT";
    }
    BamRecord record = MakeRecord(MakeHeader(readGroup), readGroup.Id(), "m1/9/ccs", bases, "",
                                  {{"qs", Tag{int32_t{10}}},
                                   {"qe", Tag{int32_t{110}}},
                                   {"np", Tag{int32_t{12}}},
                                   {"zm", Tag{int32_t{9}}}});
    // For a CCS read group the window counts positions in the stored sequence, not in the qs..qe
    // range. [20, 50) keeps bases 20 to 49 even though qs is 10, and qs and qe become 20 and 50.
    const BamRecord clipped = record.Clipped(ClipType::CLIP_TO_QUERY, 20, 50, false);

    // The record was never mapped, so the line shows flag 4, no reference and MAPQ 255. The empty
    // quality string prints as '*'.
    EXPECT_EQ(SamLine(clipped), "m1/9/ccs\t4\t*\t0\t255\t*\t*\t0\t0\t" + bases.substr(20, 30) +
                                    "\t*\tRG:Z:" + readGroup.Id() +
                                    "\tnp:i:12\tzm:i:9\tqs:i:20\tqe:i:50");
    EXPECT_EQ(record.Impl().Sequence(), bases);  // the source stays as it was
}

TEST(BamRecordClippingTest, ReferenceWindows) {
    struct Case {
        int32_t start;
        int32_t end;
        bool exciseFlankingInserts;
        Veltra::Data::Strand strand;
        std::string expected;  // CIGAR, POS, SEQ, qs, qe of the SAM line
    };
    // m1/8/0_10: ACGTACGTAC stored as 2S3=1I4= at chr1:101 (reference 100 to 107). On the reverse
    // strand stored position g is native position 9 - g, so the query range is mirrored.
    constexpr auto kForward = Veltra::Data::Strand::FORWARD;
    constexpr auto kReverse = Veltra::Data::Strand::REVERSE;
    // Query offsets 0-1 are soft-clipped, 2-4 match reference 100-102, offset 5 is the insert, and
    // 6-9 match 103-106. [101, 105) keeps offsets [3, 8), which is TACGT. [100, 103) keeps [0, 6),
    // including the leading 2S and the insert that ends the window, or [0, 5) once flanking
    // inserts are excised.
    const std::vector<Case> cases{
        {101, 105, false, kForward, "2=1I2=\t102\tTACGT\tqs:i:3\tqe:i:8"},
        {100, 103, false, kForward, "2S3=1I\t101\tACGTAC\tqs:i:0\tqe:i:6"},
        {100, 103, true, kForward, "2S3=\t101\tACGTA\tqs:i:0\tqe:i:5"},
        {101, 105, false, kReverse, "2=1I2=\t102\tTACGT\tqs:i:2\tqe:i:7"},
        {100, 103, true, kReverse, "2S3=\t101\tACGTA\tqs:i:5\tqe:i:10"},
    };
    const ReadGroupInfo readGroup =
        MakeReadGroup("SUBREAD", FrameCodecKind::CodecV1, FrameCodecKind::CodecV1);
    const BamHeader header = MakeHeader(readGroup);
    for (const Case& c : cases) {
        BamRecord record = MakeRecord(header, readGroup.Id(), "m1/8/0_10", "ACGTACGTAC", "",
                                      {{"qs", Tag{int32_t{0}}}, {"qe", Tag{int32_t{10}}}});
        // Stored ranges map to native ones by g -> 9 - g. So stored [3, 8) gives native qs, qe of
        // [2, 7), and stored [0, 5) gives [5, 10), as the reverse cases expect.
        record.Map(0, 100, Veltra::Data::Strand::FORWARD, Veltra::Data::Cigar{"2S3=1I4="}, 30);
        record.Impl().SetReverseStrand(c.strand == kReverse);  // keep the stored bases as they are
        record.ClipToReference(c.start, c.end, c.exciseFlankingInserts);

        const std::string line = SamLine(record);
        // Splits the line on tabs. Fields 3, 5 and 9 are POS, CIGAR and SEQ, 11 is RG, and 12 and
        // 13 are qs and qe.
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t to; (to = line.find('\t', from)) != std::string::npos; from = to + 1) {
            fields.push_back(line.substr(from, to - from));
        }
        // The last field has no tab after it, so the loop leaves it for this push.
        fields.push_back(line.substr(from));
        // ASSERT stops this case before fields[13] is read from a line that is too short.
        ASSERT_GE(fields.size(), 14u) << line;
        EXPECT_EQ(
            fields[5] + '\t' + fields[3] + '\t' + fields[9] + '\t' + fields[12] + '\t' + fields[13],
            c.expected)
            << c.start << ", " << c.end << ", " << c.exciseFlankingInserts << ", "
            << (c.strand == kReverse ? "reverse" : "forward");
    }
}

TEST(BamRecordClippingTest, UnmappedRecordKeepsItsCigarAndPosition) {
    const ReadGroupInfo readGroup =
        MakeReadGroup("SUBREAD", FrameCodecKind::CodecV1, FrameCodecKind::CodecV1);
    BamRecord record = MakeRecord(MakeHeader(readGroup), readGroup.Id(), "m1/3/100_108", "ACGTTGCA",
                                  "ABCDEFGH", {{"ws", Tag{int32_t{4}}}});
    // A reference window on an unmapped record changes no base.
    record.ClipToReference(0, 1, false);
    EXPECT_EQ(record.Impl().Sequence(), "ACGTTGCA");

    // No qs or qe tag is set. The kept GTT and CDE are offsets [2, 5), which is 100 below the
    // window and matches the 100 in the name. qs and qe are then written as 102 and 105.
    record.ClipToQuery(102, 105);
    EXPECT_EQ(SamLine(record), "m1/3/100_108\t4\t*\t0\t255\t*\t*\t0\t0\tGTT\tCDE\tRG:Z:" +
                                   readGroup.Id() + "\tws:i:4\tqs:i:102\tqe:i:105");
}

// Frame tags end in the form the read group's codec names, whatever form they had.
TEST(BamRecordClippingTest, FrameTagsFollowTheReadGroupCodec) {
    struct Case {
        std::string name;
        FrameCodecKind ipd;
        FrameCodecKind pulseWidth;
        TagMap tags;
        std::string expected;
    };
    // Every array has five entries and ClipFields(1, 3) keeps entries 1 to 3. For ri and rp,
    // counted from the end, [5 - 4, 5 - 1) is the same [1, 4). Frames under CodecV1 store 70 as
    // code 67, and code 67 reads back as frame 70 under Frames. CodecV2 stores frames 101 and 70
    // as 82 and 67. Coded arrays print as C (uint8), frame arrays as S (uint16), and empty arrays
    // keep their element type.
    const std::vector<Case> cases{
        {"frames under CodecV1 become codes",
         FrameCodecKind::CodecV1,
         FrameCodecKind::CodecV1,
         {{"ip", Tag{U16{1, 2, 70, 4, 5}}}},
         "ip:B:C,2,67,4"},
        {"codes under Frames become their frames",
         FrameCodecKind::Frames,
         FrameCodecKind::Frames,
         {{"ip", Tag{U8{1, 2, 67, 4, 5}}}, {"fp", Tag{U8{1, 2, 67, 4, 5}}}},
         "fp:B:S,2,70,4\tip:B:S,2,70,4"},
        {"CodecV2 codes decode and encode with the read group's encoder",
         FrameCodecKind::CodecV1,
         FrameCodecKind::CodecV2,
         {{"pw", Tag{U8{1, 82, 3, 4, 5}}}, {"rp", Tag{U16{7, 101, 70, 9, 10}}}},
         "pw:B:C,82,3,4\trp:B:C,82,67,9"},
        {"frames under CodecV2 for IPD",
         FrameCodecKind::CodecV2,
         FrameCodecKind::Frames,
         {{"fi", Tag{U16{1, 101, 3, 4, 5}}}, {"ri", Tag{U8{1, 2, 3, 4, 5}}}},
         "fi:B:C,82,3,4\tri:B:C,2,3,4"},
        {"tags without values stay as they are",
         FrameCodecKind::CodecV1,
         FrameCodecKind::Frames,
         {{"ip", Tag{U16{}}}, {"pw", Tag{U8{}}}},
         "ip:B:S\tpw:B:C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own read group, so the clip encodes with the codecs that case names.
        const ReadGroupInfo readGroup = MakeReadGroup("SUBREAD", c.ipd, c.pulseWidth);
        BamRecord record =
            MakeRecord(MakeHeader(readGroup), readGroup.Id(), "m1/1/0_5", "ACGTA", "", c.tags);
        record.ClipFields(1, 3);
        const std::string line = SamLine(record);
        // Skips the tab and "RG:Z:" (6 characters), the id and the tab after it, leaving only the
        // tags that follow RG.
        const std::string tags = line.substr(line.find("\tRG:Z:") + 7 + readGroup.Id().size());
        EXPECT_EQ(tags, c.expected);
    }
}

TEST(BamRecordClippingTest, PulseTagsKeepThePulsesOfTheKeptBases) {
    const ReadGroupInfo readGroup =
        MakeReadGroup("SUBREAD", FrameCodecKind::CodecV1, FrameCodecKind::CodecV1);
    const BamHeader header = MakeHeader(readGroup);
    // pc aCgGtT has base calls C, G and T at pulses 1, 3 and 5. pa and pe number the six pulses 1
    // to 6.
    const TagMap pulses{{"pc", Tag{std::string{"aCgGtT"}}},
                        {"pa", Tag{U16{1, 2, 3, 4, 5, 6}}},
                        {"pe", Tag{U8{1, 2, 3, 4, 5, 6}}}};
    struct Case {
        std::size_t clipFrom;
        std::size_t clipLength;
        std::string expected;
    };
    // Kept pulses run from the first kept base's pulse to the last kept base's pulse, inclusive.
    // Bases [0, 3) keep pulses 1 to 5 and drop the leading a. Base 1 alone keeps pulse 3 (G, pa
    // 4). A zero-length window keeps none, whether it starts mid-read or at the end.
    const std::vector<Case> cases{
        {0, 3, "pa:B:S,2,3,4,5,6\tpc:Z:CgGtT\tpe:B:C,2,3,4,5,6"},
        {1, 1, "pa:B:S,4\tpc:Z:G\tpe:B:C,4"},
        {1, 0, "pa:B:S\tpc:Z:\tpe:B:C"},  // an empty window keeps no pulse
        {3, 0, "pa:B:S\tpc:Z:\tpe:B:C"},
    };
    for (const Case& c : cases) {
        BamRecord record = MakeRecord(header, readGroup.Id(), "m1/1/0_3", "CGT", "", pulses);
        record.ClipFields(c.clipFrom, c.clipLength);
        const std::string line = SamLine(record);
        // Compares from the pa tag onward, skipping the fields before it.
        EXPECT_EQ(line.substr(line.find("\tpa:") + 1), c.expected)
            << c.clipFrom << "+" << c.clipLength << ": " << line;
    }

    // Without pulse calls the per-pulse tags stay whole.
    BamRecord record = MakeRecord(header, readGroup.Id(), "m1/1/0_3", "CGT", "",
                                  {{"pa", Tag{U16{1, 2, 3, 4, 5, 6}}}});
    record.ClipFields(1, 1);
    EXPECT_NE(SamLine(record).find("\tpa:B:S,1,2,3,4,5,6"), std::string::npos);
}

// A clip that fails throws before it writes anything.
TEST(BamRecordClippingTest, FailingClipLeavesTheRecordUnchanged) {
    // Every failure except the out-of-range window carries this record prefix.
    const std::string prefix = "[dorvan] BAM record ERROR: ";
    struct Case {
        std::string name;
        TagMap tags;
        bool withReadGroup;
        int32_t start;
        int32_t end;
        std::string message;
    };
    // Worked needs in native [1, 9) of the 12 bases. ri is counted from the end, so it must reach
    // index 10, and 8 values fail. sa {11, 1} covers 11 of 12 bases. C+m?,0,0; makes two calls for
    // one ML value. pc ACGTacgt has 4 base calls, but base 8 is needed. With 12 upper-case calls
    // each pulse is a base, so sf needs 9 values and has 5.
    const std::vector<Case> cases{
        {"MM without ML",
         {{"MM", Tag{std::string{"C+m?,0;"}}}},
         true,
         11,
         19,
         prefix + "cannot clip 'Mm' tag without a corresponding 'Ml' tag."},
        {"pileup without sa",
         {{"sm", Tag{U8(12)}}, {"sx", Tag{U8(12)}}},
         true,
         11,
         19,
         prefix + "cannot clip subread pileup tags without 'sa' tag. "},
        {"pileup without sm",
         {{"sa", Tag{U32{12, 1}}}, {"sx", Tag{U8(12)}}},
         true,
         11,
         19,
         prefix + "cannot clip subread pileup tags without 'sm' tag. "},
        {"pileup without sx",
         {{"sa", Tag{U32{12, 1}}}, {"sm", Tag{U8(12)}}},
         true,
         11,
         19,
         prefix + "cannot clip subread pileup tags without 'sx' tag. "},
        {"pileup runs not covering the read",
         {{"sa", Tag{U32{11, 1}}}, {"sm", Tag{U8(12)}}, {"sx", Tag{U8(12)}}},
         true,
         11,
         19,
         prefix + "subread pileup runs of 'sa' cover 11 bases but the read has 12"},
        {"ML shorter than the calls",
         {{"MM", Tag{std::string{"C+m?,0,0;"}}}, {"ML", Tag{U8{1}}}},
         true,
         11,
         19,
         prefix + "ML tag holds 1 values but the calls of its MM tag need 2"},
        {"per-base tag shorter than the window",
         {{"dq", Tag{std::string{"!!!!"}}}},
         true,
         11,
         19,
         prefix + "tag 'dq' holds 4 values, too few to keep [1, 9)"},
        {"frames shorter than the window counted from the end",
         {{"ri", Tag{U16(8)}}},
         true,
         11,
         19,
         prefix + "tag 'ri' holds 8 values, too few to keep [1, 9)"},
        {"too few base calls",
         {{"pc", Tag{std::string{"ACGTacgt"}}}},
         true,
         11,
         19,
         prefix + "tag 'pc' holds 4 base calls, too few to keep bases [1, 9)"},
        {"pulse tag shorter than the kept pulses",
         {{"pc", Tag{std::string{"ACGTACGTACGT"}}}, {"sf", Tag{U32(5)}}},
         true,
         11,
         19,
         prefix + "tag 'sf' holds 5 values, too few to keep [1, 9)"},
        {"photons of another kind",
         {{"pc", Tag{std::string{"ACGTACGTACGT"}}}, {"pa", Tag{U8(12)}}},
         true,
         11,
         19,
         prefix + "photons are not a std::uint16_t array, tag pa"},
        {"no read group", {}, false, 11, 19, prefix + "tag RG was requested but is missing"},
        {"window beyond the query end",
         {},
         true,
         11,
         30,
         "[marnel] clipping ERROR: query window [11, 30) is not inside the query range [10, 22)"},
    };
    const ReadGroupInfo readGroup =
        MakeReadGroup("SUBREAD", FrameCodecKind::CodecV1, FrameCodecKind::CodecV1);
    const BamHeader header = MakeHeader(readGroup);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Adding qs 10 and qe 22 to each case's tags gives the 12 bases the query range [10, 22).
        TagMap tags = c.tags;
        tags["qs"] = Tag{int32_t{10}};
        tags["qe"] = Tag{int32_t{22}};
        BamRecord record = MakeRecord(header, c.withReadGroup ? readGroup.Id() : "", "m1/5/10_22",
                                      "ACGTACGTACGT", "ABCDEFGHIJKL", tags);
        // On the reverse strand the window [11, 19) becomes native [1, 9): 22 - 19 = 3 bases come
        // off the native end and 1 off the start.
        record.Impl().SetReverseStrand(true);
        const std::string before = RawBytes(record);
        EXPECT_EQ(ThrownMessage<std::exception>(
                      [&] { record.Clip(ClipType::CLIP_TO_QUERY, c.start, c.end, false); }),
                  c.message);
        EXPECT_EQ(RawBytes(record), before);
    }

    // A ClipType made by casting 3 is rejected with the unsupported-clip message.
    BamRecord record = MakeRecord(header, readGroup.Id(), "m1/5/10_22", "ACGT", "", {});
    EXPECT_EQ(ThrownMessage<std::exception>(
                  [&] { record.Clip(static_cast<ClipType>(3), 11, 12, false); }),
              prefix + "unsupported clip type requested");
}

}  // namespace
