/*
 * Checks how BamRecord turns stored SEQ, QUAL and per-base or per-pulse tags into strings and
 * vectors. Each can be read in native or genomic orientation, gapped by the CIGAR, and with soft
 * clips excised. The expected values show the layout: SEQ and QUAL are kept in genomic order and
 * per-base tags such as 'dt' in native order, and a reverse-strand read is reverse-complemented to
 * reach the other orientation. Per-pulse tags are narrowed to base calls by the upper-case letters
 * of 'pc'. Wrongly typed, missing or mismatched-length data raise exceptions whose full messages
 * are compared.
 */
#include <dorvan/bam/BamRecord.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <support/TestSupport.h>
#include "support/RecordBuilder.h"

using Veltra::BAM::BamRecord;
using Veltra::BAM::BamRecordTag;
using Veltra::BAM::EditOrAddTag;
using Veltra::BAM::PulseBehavior;
using Veltra::BAM::Tag;
using Veltra::BAM::test::RecordBuilder;
using Veltra::Data::Orientation;
using Veltra::Data::QualityValues;
using Veltra::Data::Strand;
using Veltra::TestSupport::ThrownMessage;

namespace {

// Every error checked in this file begins with this text, so each expected message is built as
// this prefix plus the specific wording.
const std::string kPrefix = "[dorvan] BAM record ERROR: ";
constexpr auto NATIVE = Orientation::NATIVE;
constexpr auto GENOMIC = Orientation::GENOMIC;
constexpr auto ALL = PulseBehavior::ALL;
constexpr auto BASECALLS_ONLY = PulseBehavior::BASECALLS_ONLY;

// Copies the qualities into a byte vector so EXPECT_EQ can compare them with a brace list. A QUAL
// character arrives as its value less 33, so 'A' (65) reads back as 32 and 'H' as 39.
std::vector<uint8_t> Values(const QualityValues& qualities) {
    return {qualities.begin(), qualities.end()};
}

// SEQ AACCGGTT and 'dt' AAAACCCC mapped with CIGAR 2S2=1D2=1P1I1S; SEQ and QUAL stored as
// given, whatever the strand.
BamRecord GappedRecord(Strand strand) {
    // The CIGAR consumes 2+2+2+1+1 = 8 query bases, matching the 8-base SEQ. D and P consume none,
    // so they appear as '-' and '*' only in the aligned layout.
    return RecordBuilder{}
        .Name("m1/1/0_8")
        .Sequence("AACCGGTT", "ABCDEFGH")
        .Tag("dt", std::string{"AAAACCCC"})
        .Mapped(0, 10, "2S2=1D2=1P1I1S", strand)
        .Build();
}

TEST(BamRecordDataTest, SequenceAndPerBaseTagsInBothOrientations) {
    struct Case {
        std::string name;
        BamRecord record;
        std::function<std::string(const BamRecord&, Orientation)> fetch;
        std::string native, genomic;
    };
    const auto sequence = [](const BamRecord& r, Orientation o) { return r.Sequence(o); };
    const auto deletionTag = [](const BamRecord& r, Orientation o) { return r.DeletionTag(o); };
    // One reverse-strand record shared by three cases; its reverse flag is set directly without a
    // mapping, so only the flag decides the orientation.
    BamRecord reverseUnmapped =
        RecordBuilder{}.Sequence("AACG").Tag("dt", std::string{"AC"}).Build();
    reverseUnmapped.Impl().SetReverseStrand(true);
    // Traces: reverse AACG gives native CGTT, while 'dt' AC gives genomic GT. A=C reversed to C=A
    // complements to G, NUL, T, so '=' becomes a zero byte. Lower-case "acn" reversed to "nca"
    // comes back complemented and upper-cased as NGT.
    const Case cases[] = {
        {"forward SEQ", RecordBuilder{}.Sequence("AACG").Build(), sequence, "AACG", "AACG"},
        {"reverse SEQ", reverseUnmapped, sequence, "CGTT", "AACG"},
        {"reverse dt", reverseUnmapped, deletionTag, "AC", "GT"},
        {"reverse SEQ with '='",
         RecordBuilder{}.Sequence("A=C").Mapped(0, 0, "3=", Strand::REVERSE).Build(), sequence,
         std::string{"G\0T", 3}, "A=C"},
        {"reverse lower case dt", reverseUnmapped,
         [](const BamRecord& r, Orientation o) {
             // Works on a copy so the shared record keeps 'dt' AC for the other cases.
             BamRecord copy{r};
             copy.SetDeletionTag("acn");
             return copy.DeletionTag(o);
         },
         "acn", "NGT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fetch(c.record, NATIVE), c.native);
        EXPECT_EQ(c.fetch(c.record, GENOMIC), c.genomic);
    }
}

TEST(BamRecordDataTest, GapsAndSoftClipsFollowTheCigar) {
    struct Case {
        Strand strand;
        Orientation orientation;
        bool aligned, excise;
        std::string sequence, deletionTag;
    };
    // Excising drops the 2S and 1S clips, so forward genomic "AACC-GG*TT" becomes "CC-GG*T". For
    // reverse native, the genomic layout AACC-GG*TT is reversed to TT*GG-CCAA and complemented to
    // AA*CC-GGTT. There the three clipped bases come off as one at the native start and two at the
    // native end, e.g. ACCGG.
    const Case cases[] = {
        {Strand::FORWARD, GENOMIC, true, false, "AACC-GG*TT", "AAAA-CC*CC"},
        {Strand::FORWARD, GENOMIC, true, true, "CC-GG*T", "AA-CC*C"},
        {Strand::FORWARD, NATIVE, false, true, "CCGGT", "AACCC"},
        {Strand::FORWARD, NATIVE, false, false, "AACCGGTT", "AAAACCCC"},
        // Reverse strand: 'dt' is turned to genomic order before the layout, the result back
        // to native order afterwards.
        {Strand::REVERSE, GENOMIC, true, false, "AACC-GG*TT", "GGGG-TT*TT"},
        {Strand::REVERSE, NATIVE, true, false, "AA*CC-GGTT", "AA*AA-CCCC"},
        {Strand::REVERSE, NATIVE, false, true, "ACCGG", "AAACC"},
        {Strand::REVERSE, NATIVE, false, false, "AACCGGTT", "AAAACCCC"},
    };
    for (const Case& c : cases) {
        // Names the failing row by its four flags, since the rows carry no name of their own.
        SCOPED_TRACE(testing::Message() << "reverse " << (c.strand == Strand::REVERSE)
                                        << " genomic " << (c.orientation == GENOMIC) << " aligned "
                                        << c.aligned << " excise " << c.excise);
        const BamRecord record = GappedRecord(c.strand);
        EXPECT_EQ(record.Sequence(c.orientation, c.aligned, c.excise), c.sequence);
        EXPECT_EQ(record.DeletionTag(c.orientation, c.aligned, c.excise), c.deletionTag);
    }
}

TEST(BamRecordDataTest, QualitiesArePaddedWithZero) {
    const BamRecord record = GappedRecord(Strand::FORWARD);
    // The deletion and the padding each get a quality of 0, at the same places as '-' and '*' in
    // the aligned SEQ.
    EXPECT_EQ(Values(record.Qualities(GENOMIC, true)),
              (std::vector<uint8_t>{32, 33, 34, 35, 0, 36, 37, 0, 38, 39}));
    // Excising removes the two leading values 32, 33 and the trailing 39.
    EXPECT_EQ(Values(record.Qualities(GENOMIC, true, true)),
              (std::vector<uint8_t>{34, 35, 0, 36, 37, 0, 38}));

    const BamRecord reverse = GappedRecord(Strand::REVERSE);
    // On the reverse strand native qualities are the genomic ones reversed, with no complement.
    EXPECT_EQ(Values(reverse.Qualities(NATIVE)),
              (std::vector<uint8_t>{39, 38, 37, 36, 35, 34, 33, 32}));

    // A mapped record without qualities has none in any layout.
    const BamRecord noQualities = RecordBuilder{}.Sequence("ACGT").Mapped(0, 0, "1S2=1D1=").Build();
    // An empty QUAL stays empty rather than being padded with zeros for the D position.
    EXPECT_TRUE(noQualities.Qualities(GENOMIC, true, true).empty());
}

TEST(BamRecordDataTest, PerPulseDataAtBaseCallsOrAllPulses) {
    // The four pulses in 'pc' hold two base calls, the upper-case A and G at pulses 0 and 2.
    // BASECALLS_ONLY keeps the entries of each per-pulse tag at those indices, so 'sf' {1,2,3,4}
    // becomes {1,3}.
    const BamRecord forward = RecordBuilder{}
                                  .Sequence("AG")
                                  .Tag("pc", std::string{"AcGt"})
                                  .Tag("pt", std::string{"ACGT"})
                                  .Tag("sf", std::vector<uint32_t>{1, 2, 3, 4})
                                  .Tag("pe", std::vector<uint8_t>{5, 6, 7, 8})
                                  .Tag("pa", std::vector<uint16_t>{10, 15, 20, 25})
                                  .Tag("pv", std::string{"!+5?"})
                                  .Build();
    EXPECT_EQ(forward.AltLabel(NATIVE, false, false, BASECALLS_ONLY), "AG");
    EXPECT_EQ(forward.AltLabel(NATIVE, false, false, ALL), "ACGT");
    EXPECT_EQ(forward.PulseCall(NATIVE, false, false, BASECALLS_ONLY), "AG");
    EXPECT_EQ(forward.StartFrame(NATIVE, false, false, BASECALLS_ONLY),
              (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(forward.PulseExclusion(NATIVE, false, false, BASECALLS_ONLY),
              (std::vector<uint8_t>{5, 7}));
    // 'pa' holds integers and PhotonsPa returns them divided by 10, e.g. 15 becomes 1.5.
    EXPECT_EQ(forward.PhotonsPa(NATIVE, false, false, ALL),
              (std::vector<float>{1.0f, 1.5f, 2.0f, 2.5f}));
    // 'pv' characters lose 33: '!' (33) becomes 0 and '5' (53) becomes 20, and these are pulses 0
    // and 2.
    EXPECT_EQ(Values(forward.AltLabelQV(NATIVE, false, false, BASECALLS_ONLY)),
              (std::vector<uint8_t>{0, 20}));

    // Asking for ALL pulses together with gapping or excising is refused, because the CIGAR lays
    // out bases, not pulses.
    const std::string allPulsesMessage =
        kPrefix +
        "cannot return data at all pulses when gapping and/or soft-clipping are requested. "
        "Use PulseBehavior::BASECALLS_ONLY instead.";
    EXPECT_EQ(ThrownMessage<std::exception>([&] { forward.AltLabel(NATIVE, true, false, ALL); }),
              allPulsesMessage);
    EXPECT_EQ(ThrownMessage<std::exception>([&] { forward.PhotonsPa(NATIVE, false, true, ALL); }),
              allPulsesMessage);
}

TEST(BamRecordDataTest, PerPulseDataOnTheReverseStrand) {
    const BamRecord reverse = RecordBuilder{}
                                  .Sequence("CT")
                                  .Tag("pc", std::string{"AcG"})
                                  .Tag("pt", std::string{"uN*"})
                                  .Tag("sf", std::vector<uint32_t>{1, 2, 3})
                                  .Mapped(0, 0, "2=", Strand::REVERSE)
                                  .Build();
    // Reverse strand: pulses are reversed and complemented with case kept, so AcG becomes CgT. In
    // 'pt', '*' and 'N' stay as they are and lower-case 'u' complements to 'a'.
    EXPECT_EQ(reverse.PulseCall(GENOMIC, false, false, ALL), "CgT");
    EXPECT_EQ(reverse.AltLabel(GENOMIC, false, false, ALL), std::string("*Na"));
    EXPECT_EQ(reverse.PulseCall(GENOMIC, false, false, BASECALLS_ONLY), "CT");
    // Base calls are pulses 0 and 2, giving {1,3} natively; genomic order reverses this to {3,1}.
    // The 2= CIGAR adds no gaps.
    EXPECT_EQ(reverse.StartFrame(GENOMIC, true, false, BASECALLS_ONLY),
              (std::vector<uint32_t>{3, 1}));
    EXPECT_EQ(reverse.StartFrame(NATIVE, true, false, BASECALLS_ONLY),
              (std::vector<uint32_t>{1, 3}));
}

TEST(BamRecordDataTest, BaseCallsAreLaidOutByTheCigar) {
    // 'pc' AcGtT has base calls at pulses 0, 2 and 4, so 'pt' yields A, G, A, one per SEQ base.
    // The CIGAR then clips the first base and puts '-' after the second.
    const BamRecord record = RecordBuilder{}
                                 .Sequence("AGT")
                                 .Tag("pc", std::string{"AcGtT"})
                                 .Tag("pt", std::string{"ACGTA"})
                                 .Mapped(0, 0, "1S1=1D1=")
                                 .Build();
    EXPECT_EQ(record.AltLabel(GENOMIC, true, true, BASECALLS_ONLY), "G-A");
    EXPECT_EQ(record.AltLabel(GENOMIC, true, false, BASECALLS_ONLY), "AG-A");
}

TEST(BamRecordDataTest, PlainReadersAndTheirErrors) {
    // Tags with the wrong element types for their readers: 'pa' wants uint16, 'sf' uint32 and 'pe'
    // uint8. A default BamRecord is used below wherever a missing 'sf' or 'pe' is needed.
    const BamRecord record = RecordBuilder{}
                                 .Tag("pa", std::vector<uint8_t>{1})
                                 .Tag("sf", std::vector<uint16_t>{1})
                                 .Tag("pe", std::vector<int8_t>{1})
                                 .Tag("pt", std::string{"AC"})
                                 .Build();
    struct Case {
        std::string name;
        std::function<void()> call;
        std::string message;
    };
    // Both the base-call selection and the explicit cache build need 'pc', so each fails the same
    // way here.
    const Case cases[] = {
        {"dq missing", [&] { record.DeletionQV(); },
         kPrefix + "tag 'dq' was requested but is missing"},
        {"dt missing", [&] { record.DeletionTag(); },
         kPrefix + "tag 'dt' was requested but is missing"},
        {"pm missing", [&] { record.PhotonsPm(); },
         kPrefix + "tag 'pm' was requested but is missing"},
        {"sf missing", [&] { BamRecord{}.StartFrame(); },
         kPrefix + "tag sf was requested but is missing"},
        {"pe missing", [&] { BamRecord{}.PulseExclusion(); },
         kPrefix + "tag pe was requested but is missing"},
        {"pa of uint8", [&] { record.PhotonsPa(); },
         kPrefix + "photons are not a std::uint16_t array, tag pa"},
        {"sf of uint16", [&] { record.StartFrame(); },
         kPrefix + "tag data are not a std::uint32_t array, tag sf"},
        {"pe of int8", [&] { record.PulseExclusion(); },
         kPrefix + "tag data are not a std::uint8_t array, tag pe"},
        {"base calls without pc", [&] { record.AltLabel(NATIVE, false, false, BASECALLS_ONLY); },
         kPrefix + "cannot calculate pulse2base mapping without 'pc' tag."},
        {"map without pc", [&] { record.CalculatePulse2BaseCache(); },
         kPrefix + "cannot calculate pulse2base mapping without 'pc' tag."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ThrownMessage<std::exception>(c.call), c.message);
    }
}

TEST(BamRecordDataTest, ShortDataAreRefusedInsteadOfOverRead) {
    // The 1S3= CIGAR covers 4 query positions. 'pc' AcGt has 4 pulses, of which 2 are base calls.
    const BamRecord record = RecordBuilder{}
                                 .Sequence("ACGT", "IIII")
                                 .Tag("dq", std::string{"II"})
                                 .Tag("pc", std::string{"AcGt"})
                                 .Tag("pa", std::vector<uint16_t>{1, 2, 3})
                                 .Tag("sf", std::vector<uint32_t>{1, 2, 3, 4, 5})
                                 .Tag("pt", std::string{"AG"})
                                 .Tag("pv", std::string{"IIII"})
                                 .Mapped(0, 0, "1S3=")
                                 .Build();
    struct Case {
        std::string name;
        std::function<void()> call;
        std::string message;
    };
    // Lengths must match exactly: 'sf' with one value too many is refused just like 'pa' with one
    // too few. 'pv' has 4 pulse values, but after selecting the 2 base calls it has only 2 for the
    // 4 CIGAR positions.
    const Case cases[] = {
        {"per-base tag", [&] { record.DeletionQV(GENOMIC, true); },
         kPrefix + "tag 'dq' holds 2 values but its CIGAR covers 4 query positions"},
        {"pulses fewer than calls", [&] { record.PhotonsPa(NATIVE, false, false, BASECALLS_ONLY); },
         kPrefix + "tag 'pa' holds 3 values but 'pc' holds 4 pulse calls"},
        {"pulses more than calls", [&] { record.StartFrame(NATIVE, false, false, BASECALLS_ONLY); },
         kPrefix + "tag 'sf' holds 5 values but 'pc' holds 4 pulse calls"},
        {"pulse calls fewer than the CIGAR",
         [&] { record.AltLabelQV(GENOMIC, true, false, BASECALLS_ONLY); },
         kPrefix + "tag 'pv' holds 2 values but its CIGAR covers 4 query positions"},
        {"SEQ shorter than the CIGAR",
         [&] {
             BamRecord copy{record};
             // A CIGAR of 10= needs 10 query bases against SEQ's 4, so the gapped read throws
             // before any byte past SEQ is read.
             copy.Impl().SetCigar("10=");
             copy.Sequence(GENOMIC, true);
         },
         kPrefix + "SEQ holds 4 values but its CIGAR covers 10 query positions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ThrownMessage<std::exception>(c.call), c.message);
    }
}

TEST(BamRecordDataTest, NewPulseCallsRefreshTheBaseCallSelection) {
    BamRecord record =
        RecordBuilder{}.Tag("pc", std::string{"AcGt"}).Tag("pt", std::string{"ACGT"}).Build();
    // Each call reselects base calls from the current 'pc', so the checks below show whether the
    // pulse-to-base map was rebuilt.
    const auto baseCalls = [&] { return record.AltLabel(NATIVE, false, false, BASECALLS_ONLY); };
    ASSERT_EQ(baseCalls(), "AG");

    // Upper-case pulses are now 1 and 3, so 'pt' ACGT yields C and T.
    record.SetPulseCall("aCgT");
    EXPECT_EQ(baseCalls(), "CT");

    // Replacing 'pc' through EditOrAddTag must refresh the map too: upper case at pulses 0 and 1
    // gives A and C.
    EditOrAddTag(BamRecordTag::PC, Tag{std::string{"ACgt"}}, record);
    EXPECT_EQ(baseCalls(), "AC");
}

}  // namespace
