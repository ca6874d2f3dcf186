/*
 * Checks how MappedRead derives template and aligned positions from its CIGAR, strand and query
 * range, lays out oriented bases, qualities and kinetics, clips itself to query or reference
 * windows, and prints itself. MakeRead and Mapped build fixtures whose qualities rise with
 * position and whose template starts at 100, so every cut can be traced back to the positions it
 * kept. Text renders a whole record through its stream operator. Comparing that text before and
 * after a call shows whether any field changed, which the tests use for no-op and failed clips.
 * Reason builds the exact error text each exception carries.
 */
#include <marnel/data/MappedRead.h>

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <support/TestSupport.h>

namespace Veltra {
namespace Data {
namespace {

using TestSupport::ThrownMessage;

// Renders any value through its stream operator, so a whole record can be compared as one string.
template <typename T>
std::string Text(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// A read of these bases over the query range [queryStart, queryStart + length); qualities
// "0123..." unless 'withQualities' is false.
Read MakeRead(const std::string& seq, int32_t queryStart = 0, bool withQualities = true) {
    std::string fastq;
    // The loop runs only when qualities are requested; otherwise the FASTQ text stays empty and
    // the read carries no qualities, which the empty-data test relies on.
    for (std::size_t i = 0; withQualities && i < seq.size(); ++i) {
        // Position i gets '0' + i, wrapping every 40, so a window cut from positions 3 to 20 shows
        // up as "3456789:;<=>?@ABC" and reveals exactly which bases survived.
        fastq += static_cast<char>('0' + i % 40);
    }
    // The query end is the start plus the sequence length, so the read claims exactly the
    // positions its bases cover.
    return Read{"m1/7/ccs",      seq,        QualityValues::FromFastq(fastq),
                SNR{1, 2, 3, 4}, queryStart, queryStart + static_cast<int32_t>(seq.size())};
}

// Map quality is fixed at 60; the strand, CIGAR, template start and query start are the values
// each case varies.
MappedRead Mapped(const std::string& seq, Strand strand, const char* cigar,
                  int32_t templateStart = 100, int32_t queryStart = 0) {
    return MappedRead{MakeRead(seq, queryStart), strand, templateStart, Cigar{cigar}, 60};
}

// Every message an InvalidMappedReadException carries starts with this prefix, so tests compare
// whole messages.
std::string Reason(const std::string& reason) {
    return "[marnel] mapped read ERROR: " + reason;
}

// Only reference-consuming operations move the end. "2S10=1I3D5X" from 100 adds 10 + 3 + 5 = 18,
// giving 118, because soft clips and insertions consume no reference; "3=5N2H1S" adds 3 + 5 = 8.
// An empty CIGAR or an unknown start leaves -1. The last case ends exactly at 2147483647, the
// largest 32-bit value, which still fits.
TEST(MappedReadTest, TemplateEndFromTheCigar) {
    const struct {
        int32_t start;
        const char* cigar;
        int32_t end;
    } cases[] = {
        {100, "2S10=1I3D5X", 118},
        {100, "3=5N2H1S", 108},
        {100, "3=2P3=", 106},  // a padding spans no reference
        {100, "", -1},
        {-1, "10=", -1},  // an unknown start stays unknown
        {2147483547, "100=", 2147483647},
    };
    for (const auto& c : cases) {
        // The one-base sequence never meets the CIGAR here: the end comes from the start and the
        // CIGAR alone, with no check against the read length.
        const MappedRead read{MakeRead("A"), Strand::FORWARD, c.start, Cigar{c.cigar}, 0};
        EXPECT_EQ(read.TemplateEnd, c.end) << c.start << ' ' << c.cigar;
    }

    // Operations outside the recognized set are refused while the record is built, with the same
    // message whichever character names them.
    for (const char* cigar : {"3=1?", "2=3B"}) {
        EXPECT_EQ(ThrownMessage<InvalidMappedReadException>([&] {
                      MappedRead{MakeRead("A"), Strand::FORWARD, 100, Cigar{cigar}, 0};
                  }),
                  Reason("encountered unrecognized CIGAR operation"))
            << cigar;
    }
    // A BACK operation can only be added to the list directly; the constructor refuses it as well.
    Cigar back{"2="};
    back.emplace_back(CigarOpType::BACK, 1u);
    EXPECT_THROW((MappedRead{MakeRead("A"), Strand::FORWARD, 100, back, 0}),
                 InvalidMappedReadException);
    // 2147483600 + 100 = 2147483700 exceeds the 32-bit range, so construction throws instead of
    // wrapping.
    EXPECT_EQ(ThrownMessage<InvalidMappedReadException>([] {
                  MappedRead{MakeRead("A"), Strand::FORWARD, 2147483600, Cigar{"100="}, 0};
              }),
              Reason("template end 2147483700 does not fit in 32 bits"));
}

// A record built from a read alone is unmapped with -1 positions; the checked accessors turn those
// -1 values into exceptions.
TEST(MappedReadTest, ConstructorsAndCheckedPositions) {
    const MappedRead unmapped{MakeRead("ACGT")};
    EXPECT_EQ(unmapped.Strand, Strand::UNMAPPED);
    EXPECT_EQ(unmapped.TemplateStart, -1);
    EXPECT_EQ(unmapped.TemplateEnd, -1);
    EXPECT_TRUE(unmapped.Cigar.empty());
    EXPECT_EQ(unmapped.MapQuality, 0);
    EXPECT_EQ(ThrownMessage<InvalidMappedReadException>([&] { unmapped.CheckedTemplateStart(); }),
              Reason("contains unmapped template start position"));
    EXPECT_EQ(ThrownMessage<InvalidMappedReadException>([&] { unmapped.CheckedTemplateEnd(); }),
              Reason("contains unmapped template end position"));

    // This constructor takes the template end directly, along with the pin flags and no CIGAR; the
    // reference id defaults to 0.
    const MappedRead pinned{MakeRead("ACGT"), Strand::REVERSE, 10, 14, true, false};
    EXPECT_EQ(pinned.CheckedTemplateStart(), 10);
    EXPECT_EQ(pinned.CheckedTemplateEnd(), 14);
    EXPECT_TRUE(pinned.PinStart);
    EXPECT_FALSE(pinned.PinEnd);
    EXPECT_EQ(pinned.RefId, 0);

    // Only mismatches count: 3 from 3X and 2 from 2X give 5, while the insertion and the matches
    // add nothing.
    EXPECT_EQ(Mapped("AAAAAAAA", Strand::FORWARD, "2=3X1I2X").NumMismatches(), 5u);
}

// "5S20=3S" on 28 forward bases starts after the 5 leading clipped bases and ends 3 before the
// query end of 28, giving 5 and 25. On the reverse strand the clips swap sides, giving 3 and 23.
// With a query start of 10 and no clips the range is [10, 38). A leading hard clip leaves 5 and 25
// when the query starts at 0, but with a query start of 10 the start becomes -1 while the end
// stays 35.
TEST(MappedReadTest, AlignedStartAndEnd) {
    const std::string bases25(25, 'A');
    const std::string bases28(28, 'A');
    const struct {
        const std::string& seq;
        Strand strand;
        const char* cigar;
        int32_t queryStart;
        int32_t alignedStart;
        int32_t alignedEnd;
    } cases[] = {
        {bases28, Strand::FORWARD, "5S20=3S", 0, 5, 25},
        {bases28, Strand::REVERSE, "5S20=3S", 0, 3, 23},
        {bases28, Strand::FORWARD, "20=", 10, 10, 38},
        {bases25, Strand::FORWARD, "2H5S20=", 0, 5, 25},
        {bases25, Strand::FORWARD, "2H5S20=", 10, -1, 35},  // a hard clip inside the read
        {bases25, Strand::FORWARD, "5S20=2H", 0, 5, 25},
    };
    for (const auto& c : cases) {
        // The template start of 100 plays no part here; aligned positions are in query
        // coordinates.
        const MappedRead read = Mapped(c.seq, c.strand, c.cigar, 100, c.queryStart);
        EXPECT_EQ(read.AlignedStart(), c.alignedStart) << c.cigar;
        EXPECT_EQ(read.AlignedEnd(), c.alignedEnd) << c.cigar;
    }

    // With the query range known, the unmapped strand is what gets refused.
    MappedRead unknown = Mapped(bases28, Strand::UNMAPPED, "28=");
    EXPECT_EQ(ThrownMessage<InvalidMappedReadException>([&] { unknown.AlignedStart(); }),
              Reason("contains unmapped strand"));
    // With both query positions unknown, the query check fires even though the strand is still
    // unmapped, so the query positions are checked before the strand.
    unknown.QueryStart = -1;
    unknown.QueryEnd = -1;
    EXPECT_EQ(ThrownMessage<InvalidMappedReadException>([&] { unknown.AlignedStart(); }),
              Reason("contains unmapped query start position"));
    EXPECT_EQ(ThrownMessage<InvalidMappedReadException>([&] { unknown.AlignedEnd(); }),
              Reason("contains unmapped query end position"));

    // The query start 2147483640 plus 10 soft-clipped bases is 2147483650, beyond 32 bits, so the
    // aligned start is refused rather than wrapped.
    const MappedRead far{Read{"m1/7/ccs", std::string(15, 'A'), {}, SNR{}, 2147483640, 2147483647},
                         Strand::FORWARD, 100, Cigar{"10S5="}, 60};
    EXPECT_EQ(ThrownMessage<InvalidMappedReadException>([&] { far.AlignedStart(); }),
              Reason("aligned start 2147483650 does not fit in 32 bits"));
}

// Each case fixes the orientation, whether gaps are laid out ('-' for a deletion, '*' for a
// padding) and whether soft-clipped bases are cut; a reference skip (N) or a hard clip adds no
// characters. On the reverse strand GENOMIC gives the reverse complement, AACGTC to GACGTT, and
// the CIGAR is read in that orientation. "2S1=1D3=" therefore cuts GA, keeps C, adds a gap, then
// keeps GTT for "C-GTT", and NATIVE turns that back into "AAC-G". An empty CIGAR or an unmapped
// strand returns the bases as stored.
TEST(MappedReadTest, OrientedViews) {
    const struct {
        const char* seq;
        Strand strand;
        const char* cigar;
        Orientation orientation;
        bool aligned;
        bool exciseSoftClips;
        const char* expected;
    } cases[] = {
        {"ACGTA", Strand::FORWARD, "2=1D3=", Orientation::NATIVE, true, false, "AC-GTA"},
        {"ACGTA", Strand::FORWARD, "2=1D3=", Orientation::NATIVE, false, true, "ACGTA"},
        {"ACGT", Strand::FORWARD, "2=1P2=", Orientation::GENOMIC, true, false, "AC*GT"},
        {"ACGT", Strand::FORWARD, "2=1P2=", Orientation::GENOMIC, false, true, "ACGT"},
        {"TTACGT", Strand::FORWARD, "2S4=", Orientation::NATIVE, false, true, "ACGT"},
        {"TTACGT", Strand::FORWARD, "2S4=", Orientation::NATIVE, true, false, "TTACGT"},
        {"ACGTT", Strand::FORWARD, "1H3=2N2=", Orientation::NATIVE, true, false, "ACGTT"},
        {"AACGTC", Strand::REVERSE, "", Orientation::GENOMIC, true, true, "AACGTC"},
        {"AACGTC", Strand::REVERSE, "6=", Orientation::GENOMIC, false, false, "GACGTT"},
        {"AACGTC", Strand::REVERSE, "6=", Orientation::NATIVE, false, false, "AACGTC"},
        {"AACGTC", Strand::REVERSE, "2S1=1D3=", Orientation::GENOMIC, true, true, "C-GTT"},
        {"AACGTC", Strand::REVERSE, "2S1=1D3=", Orientation::NATIVE, true, true, "AAC-G"},
        {"AACGTC", Strand::UNMAPPED, "2S1=1D3=", Orientation::GENOMIC, true, true, "AACGTC"},
    };
    for (const auto& c : cases) {
        const MappedRead read = Mapped(c.seq, c.strand, c.cigar);
        EXPECT_EQ(read.OrientedSequence(c.orientation, c.aligned, c.exciseSoftClips), c.expected)
            << c.seq << ' ' << c.cigar << ' ' << c.aligned << c.exciseSoftClips;
    }

    // Qualities and kinetics follow the bases; gaps and paddings hold 0.
    MappedRead read = Mapped("ACGT", Strand::REVERSE, "1S1=1D1P2=");
    read.PulseWidth = Frames{{1, 2, 3, 4}};
    // Qualities 0123 reverse to 3210 in GENOMIC order. Under "1S1=1D1P2=" the deletion and the
    // padding insert two zero values ('!'), giving "32!!10", and the NATIVE view with the clip cut
    // reads "01!!2".
    EXPECT_EQ(read.OrientedQualities(Orientation::GENOMIC, true, false).Fastq(), "32!!10");
    EXPECT_EQ(read.OrientedQualities(Orientation::NATIVE, true, true).Fastq(), "01!!2");
    // Pulse widths follow the same layout: 4, 3, then 0 for the gap and the padding, then 2, 1.
    EXPECT_EQ(read.OrientedPulseWidth(Orientation::GENOMIC, true, false),
              Frames({4, 3, 0, 0, 2, 1}));
    EXPECT_EQ(read.OrientedPulseWidth(Orientation::GENOMIC, false, false), Frames({4, 3, 2, 1}));
    // Without IPD values there is nothing to lay out, so the result is an empty optional rather
    // than empty frames.
    EXPECT_EQ(read.OrientedIPD(Orientation::GENOMIC, true, false), std::nullopt);
}

TEST(MappedReadTest, OrientedViewsRefuseDataTheCigarOverreads) {
    // Empty data stay empty: a record without qualities has none to lay out.
    MappedRead noQualities{MakeRead(std::string(10, 'A'), 0, false), Strand::FORWARD, 100,
                           Cigar{"10="}, 60};
    EXPECT_TRUE(noQualities.OrientedQualities(Orientation::GENOMIC, true, true).empty());
    // A present but empty frame list also stays empty, instead of being checked against the ten
    // query bases.
    noQualities.PulseWidth = Frames{};
    EXPECT_EQ(noQualities.OrientedPulseWidth(Orientation::NATIVE, true, false), Frames{});

    // Nine values against a CIGAR that consumes ten query bases are refused, with both counts
    // named in the message.
    noQualities.PulseWidth = Frames{std::vector<uint16_t>(9, 1)};
    EXPECT_EQ(ThrownMessage<InvalidMappedReadException>(
                  [&] { noQualities.OrientedPulseWidth(Orientation::NATIVE, true, false); }),
              Reason("pulse widths hold 9 values, fewer than the 10 query bases of the CIGAR"));

    // "2S4=" consumes six query bases but the read has three, so the view throws even when it cuts
    // the clips.
    const MappedRead shortSeq = Mapped("ACG", Strand::REVERSE, "2S4=");
    EXPECT_THROW(shortSeq.OrientedSequence(Orientation::GENOMIC, false, true),
                 InvalidMappedReadException);

    // Operations that consume no query bases are not copied from them either.
    Cigar back{"2="};
    back.emplace_back(CigarOpType::BACK, 2u);
    back.emplace_back(CigarOpType::SEQUENCE_MATCH, 2u);
    for (const Cigar& cigar : {Cigar{"2=2?2="}, back}) {
        // This constructor takes the template end 104 directly, so the CIGAR is not checked while
        // building. The unknown operation surfaces only when a view walks the CIGAR.
        const MappedRead unknownOp{MakeRead("ACGT"), Strand::FORWARD, 100, 104, cigar, 60};
        EXPECT_EQ(ThrownMessage<InvalidMappedReadException>(
                      [&] { unknownOp.OrientedSequence(Orientation::NATIVE, true, false); }),
                  Reason("encountered unrecognized CIGAR operation"))
            << cigar.ToStdString();
        // Quality views walk the same CIGAR and refuse it in the same way.
        EXPECT_THROW(unknownOp.OrientedQualities(Orientation::NATIVE, false, true),
                     InvalidMappedReadException);
    }

    // Z has no complement, so the GENOMIC view of a reverse read throws from the base conversion;
    // the layout flags keep their default arguments.
    const MappedRead badBase = Mapped("ACZT", Strand::REVERSE, "4=");
    EXPECT_EQ(ThrownMessage<std::invalid_argument>(
                  [&] { badBase.OrientedSequence(Orientation::GENOMIC); }),
              "Z is an invalid base!");
}

// "10=5I10=" from 100 over 25 bases is clipped to query [3, 20). Three matches go from the front,
// leaving 7=; the 5I stays; and 20 - 15 = 5 matches remain, giving "7=5I5=". The template then
// runs from 103 over 7 + 5 = 12 positions to 115, and bases, qualities and pulse widths keep
// positions 3 to 19.
TEST(MappedReadTest, ClipToQuery) {
    MappedRead read = Mapped("ACGTACGTACGTACGTACGTACGTA", Strand::FORWARD, "10=5I10=");
    read.PulseWidth = Frames{std::vector<uint16_t>(25, 7)};
    read.ClipToQuery(3, 20);
    EXPECT_EQ(read.Cigar.ToStdString(), "7=5I5=");
    EXPECT_EQ(read.TemplateStart, 103);
    EXPECT_EQ(read.TemplateEnd, 115);
    EXPECT_EQ(read.Seq, "TACGTACGTACGTACGT");
    EXPECT_EQ(read.Qualities.Fastq(), "3456789:;<=>?@ABC");
    EXPECT_EQ(read.PulseWidth, Frames(std::vector<uint16_t>(17, 7)));
    EXPECT_EQ(read.QueryStart, 3);
    EXPECT_EQ(read.QueryEnd, 20);

    // A window covering the read changes nothing.
    const std::string before = Text(read);
    // The window [0, 30) reaches past the query range [3, 20) on both sides, which is accepted and
    // changes nothing.
    read.ClipToQuery(0, 30);
    EXPECT_EQ(Text(read), before);

    // On the reverse strand the query start lies at the CIGAR's end. Clipping 35 bases to [3, 30)
    // removes 5 from the CIGAR front, leaving 5=, and 3 from its back, leaving 17=, so the
    // template runs from 105 to 105 + 22 = 127.
    MappedRead reverse = Mapped(std::string(35, 'A'), Strand::REVERSE, "10=5I20=");
    reverse.ClipToQuery(3, 30);
    EXPECT_EQ(reverse.Cigar.ToStdString(), "5=5I17=");
    EXPECT_EQ(reverse.TemplateStart, 105);
    EXPECT_EQ(reverse.TemplateEnd, 127);
}

// Reference windows are given in template coordinates.
TEST(MappedReadTest, ClipToReference) {
    const auto make = [] {
        MappedRead read = Mapped("ACGTACGTACGTACGTACGTACGTA", Strand::FORWARD, "10=5I10=");
        read.IPD = Frames{std::vector<uint16_t>(25, 3)};
        return read;
    };

    MappedRead kept = make();
    // When not excised, the insertion right after the last kept reference position stays, so 15
    // query bases remain and the query end becomes 15.
    kept.ClipToReference(100, 110, false);
    EXPECT_EQ(kept.Cigar.ToStdString(), "10=5I");
    EXPECT_EQ(kept.QueryEnd, 15);
    EXPECT_EQ(kept.TemplateEnd, 110);
    EXPECT_EQ(kept.Seq.size(), 15u);

    MappedRead excised = make();
    // Excising drops that flanking insertion, so only the 10 matched bases remain.
    excised.ClipToReference(100, 110, true);
    EXPECT_EQ(excised.Cigar.ToStdString(), "10=");
    EXPECT_EQ(excised.QueryEnd, 10);

    // A window missing the alignment empties the read; kinetics stay present.
    MappedRead missed = make();
    // Nothing overlaps [200, 300), so the alignment is emptied: positions become -1, map quality
    // 255 and the CIGAR empty. The strand is kept, and IPD stays present as empty frames.
    missed.ClipToReference(200, 300, false);
    EXPECT_EQ(missed.Seq, "");
    EXPECT_TRUE(missed.Qualities.empty());
    EXPECT_EQ(missed.IPD, Frames{});
    EXPECT_EQ(missed.QueryStart, -1);
    EXPECT_EQ(missed.QueryEnd, -1);
    EXPECT_EQ(missed.TemplateStart, -1);
    EXPECT_EQ(missed.TemplateEnd, -1);
    EXPECT_TRUE(missed.Cigar.empty());
    EXPECT_EQ(missed.MapQuality, 255);
    EXPECT_EQ(missed.Strand, Strand::FORWARD);

    // A covering window keeps even a flanking insertion.
    MappedRead covered = Mapped("ACGTACGT", Strand::FORWARD, "5=3I");
    const std::string before = Text(covered);
    // Even with excision, the trailing 3I survives when the window covers the whole alignment.
    covered.ClipToReference(0, 1000, true);
    EXPECT_EQ(Text(covered), before);
}

TEST(MappedReadTest, ClipsWithoutAnAlignmentLeaveTheReadAlone) {
    // Bases, qualities and kinetics of a read without alignment survive any reference window.
    MappedRead unmapped{MakeRead("ACGT")};
    // Three ways to lack an alignment follow: an unmapped strand, an explicit template range with
    // no CIGAR, and a CIGAR with an unknown start.
    unmapped.PulseWidth = Frames{{1, 2, 3, 4}};
    MappedRead noCigar{MakeRead("ACGT"), Strand::FORWARD, 10, 14, false, false};
    MappedRead unknownStart{MakeRead("ACGT"), Strand::FORWARD, -1, -1, Cigar{"4="}, 60};
    for (MappedRead* read : {&unmapped, &noCigar, &unknownStart}) {
        const std::string before = Text(*read);
        read->ClipToReference(0, 100, false);
        read->ClipToReference(200, 300, true);
        EXPECT_EQ(Text(*read), before);
    }

    // A query clip of a read without alignment keeps its template range unknown.
    unmapped.ClipToQuery(1, 3);
    // Per-base data are cut by query position as for any read: [1, 3) keeps C and G along with
    // their pulse widths 2 and 3.
    EXPECT_EQ(unmapped.Seq, "CG");
    EXPECT_EQ(unmapped.PulseWidth, Frames({2, 3}));
    EXPECT_EQ(unmapped.TemplateStart, -1);
    EXPECT_EQ(unmapped.TemplateEnd, -1);
    // The CIGAR is still trimmed to the two kept bases, but with no start no template range can be
    // derived.
    unknownStart.ClipToQuery(1, 3);
    EXPECT_EQ(unknownStart.Cigar.ToStdString(), "2=");
    EXPECT_EQ(unknownStart.TemplateStart, -1);
    EXPECT_EQ(unknownStart.TemplateEnd, -1);
}

// Each failed clip is compared against the text taken before it, so no field may change before the
// error is raised.
TEST(MappedReadTest, FailedClipsLeaveTheReadEqual) {
    MappedRead read = Mapped(std::string(28, 'A'), Strand::FORWARD, "5S20=3S");
    read.PulseWidth = Frames{std::vector<uint16_t>(28, 1)};
    const std::string before = Text(read);

    // The query range is [0, 28); a window reaching out on only one side is refused, unlike one
    // that reaches out on both.
    EXPECT_THROW(read.ClipToQuery(-5, 10), std::out_of_range);
    EXPECT_EQ(Text(read), before);
    // A window whose start lies after its end is refused.
    EXPECT_THROW(read.ClipToReference(110, 105, false), std::out_of_range);
    EXPECT_EQ(Text(read), before);

    // Kinetics too short for the window: nothing is cut, the CIGAR stays.
    read.PulseWidth = Frames{std::vector<uint16_t>(4, 1)};
    const std::string shortKinetics = Text(read);
    EXPECT_THROW(read.ClipToQuery(2, 20), std::out_of_range);
    EXPECT_EQ(Text(read), shortKinetics);
    EXPECT_THROW(read.ClipToReference(103, 110, false), std::out_of_range);
    EXPECT_EQ(Text(read), shortKinetics);
}

TEST(MappedReadTest, TextForm) {
    const Read plain = MakeRead("ACG");
    const MappedRead read{plain};
    EXPECT_EQ(Text(read), "MappedRead(" + Text(plain) +
                              ", RefId=0, Strand=UNMAPPED, TemplateStart=-1, TemplateEnd=-1, "
                              "PinStart=false, PinEnd=false, Cigar=Cigar(), MapQuality=0)");

    MappedRead mapped = Mapped("ACG", Strand::REVERSE, "3=");
    mapped.RefId = 4;
    mapped.PinEnd = true;
    // The read part prints through the base class, so the mapped text embeds exactly the Read
    // text.
    EXPECT_EQ(Text(mapped), "MappedRead(" + Text(static_cast<const Read&>(mapped)) +
                                ", RefId=4, Strand=REVERSE, TemplateStart=100, TemplateEnd=103, "
                                "PinStart=false, PinEnd=true, Cigar=Cigar(3=), MapQuality=60)");

    // 7 names no strand, so printing throws instead of writing a value.
    mapped.Strand = static_cast<Strand>(7);
    EXPECT_EQ(ThrownMessage<InvalidMappedReadException>([&] { Text(mapped); }),
              Reason("encountered unrecognized strand"));
}

}  // namespace
}  // namespace Data
}  // namespace Veltra
