/*
 * Checks ReadId parsing and printing of read names, SNR text, and how each Read constructor sets
 * its query range and flags. Also covers the refusal of kinetics whose length differs from the
 * bases, query clipping, the text form, and cutting pieces with ReadPiece and ReadPieces.
 * ReadFromId builds reads through the constructor that takes a parsed id, with accuracy 0.9, SNR 1
 * to 4 and model "model", so query range and full-length flag come from the id and flags.
 */
#include <marnel/data/Read.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/lexical_cast.hpp>

#include <support/TestSupport.h>

namespace Veltra {
namespace Data {
namespace {

template <typename T>
std::string Text(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// A read built from its id, as records and pieces build them.
Read ReadFromId(ReadId id, std::string seq, std::optional<Frames> pw = std::nullopt,
                std::optional<Frames> ipd = std::nullopt, uint8_t flags = 0) {
    return Read{std::move(id), std::move(seq), std::move(pw),   std::move(ipd),
                flags,         Accuracy{0.9f}, SNR{1, 2, 3, 4}, "model"};
}

// A name has three slash-separated parts: movie, hole number and a third part. Only a third part
// of the form start_end yields a query interval, and one extra part is tolerated. With fewer than
// three parts, an empty third part or five parts, the id is left empty. Numbers may carry a sign,
// and a hole number of -1 wraps to 18446744073709551615 in its unsigned type. The raw name is kept
// as given.
TEST(ReadIdTest, ParsesNames) {
    const struct {
        const char* name;
        const char* movie;
        uint64_t hole;
        std::optional<Interval> range;
    } cases[] = {
        {"m1/100/ccs", "m1", 100, std::nullopt},
        {"m1/100/10_20", "m1", 100, Interval{10, 20}},
        {"m1/100/ccs/fwd", "m1", 100, std::nullopt},
        {"m1/100/10_20/x", "m1", 100, Interval{10, 20}},
        {"m1/100/fwd", "m1", 100, std::nullopt},
        {"m1/100/1_2_3", "m1", 100, std::nullopt},
        {"m1/+7/-3_+5", "m1", 7, Interval{-3, 5}},
        {"m1/-1/ccs", "m1", 18446744073709551615u, std::nullopt},
        {"m1/100", "", 0, std::nullopt},
        {"m1/100/", "", 0, std::nullopt},
        {"m1/2/3/4/5", "", 0, std::nullopt},
        {"", "", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const ReadId id{c.name};
        EXPECT_EQ(id.MovieName, c.movie) << c.name;
        EXPECT_EQ(id.HoleNumber, c.hole) << c.name;
        EXPECT_EQ(id.QueryInterval.has_value(), c.range.has_value()) << c.name;
        if (id.QueryInterval && c.range) {
            EXPECT_EQ(id.QueryInterval->Start(), c.range->Start()) << c.name;
            EXPECT_EQ(id.QueryInterval->End(), c.range->End()) << c.name;
        }
        EXPECT_EQ(id.RawName, c.name);
        // An empty name prints as "/0", an empty movie and hole 0, so it does not round-trip.
        if (*c.name != '\0') {
            EXPECT_EQ(id.ToString(), c.name);
        }
    }
    EXPECT_EQ(ReadId{""}.ToString(), "/0");
}

// Text that is not a whole number, a hole number past 18446744073709551615 and an interval end
// past 2147483647 all throw from the conversion. This holds whether the name goes through ReadId
// or through the Read constructor that takes a name.
TEST(ReadIdTest, RefusesNumbersThatAreNot) {
    for (const char* name : {"m1/abc/ccs", "m1//ccs", "m1/100/a_20", "m1/ 1/ccs",
                             "m1/18446744073709551616/ccs", "m1/1/0_2147483648"}) {
        EXPECT_THROW(ReadId{name}, boost::bad_lexical_cast) << name;
        EXPECT_THROW(Read(name, "A", {}, SNR{}), boost::bad_lexical_cast) << name;
    }
}

// Without an interval the third part is left out.
TEST(ReadIdTest, TextFromParts) {
    EXPECT_EQ(ReadId("m1", 7, Interval{3, 9}).ToString(), "m1/7/3_9");
    EXPECT_EQ(ReadId("m1", 7).ToString(), "m1/7");
    EXPECT_EQ(Text(ReadId("m1", 7, Interval{-1, 4})), "m1/7/-1_4");
}

TEST(SnrTest, TextAndValues) {
    const SNR snr{8.5f, 10.25f, 5.0f, 7.125f};
    EXPECT_EQ(Text(snr), "SNR(A=8.5, C=10.25, G=5, T=7.125)");
    EXPECT_EQ(static_cast<std::vector<float>>(snr),
              (std::vector<float>{8.5f, 10.25f, 5.0f, 7.125f}));
    // SNR values are written with the stream's own format, so fixed notation at one decimal gives
    // 10.2 and 7.1.
    std::ostringstream fixed;
    fixed.setf(std::ios::fixed);
    fixed.precision(1);
    fixed << snr;
    EXPECT_EQ(fixed.str(), "SNR(A=8.5, C=10.2, G=5.0, T=7.1)");
}

// The constructor taking a name as text sets the query range to [0, 4) from the bases, ignoring
// the 10_20 in the name. Kinetics are absent, flags 0, accuracy 0, and the ws and we values -1.
TEST(ReadTest, ConstructorsSetQueryRangeAndDefaults) {
    const Read first{"m1/100/10_20", "ACGT", QualityValues::FromFastq("IIII"), SNR{1, 2, 3, 4}};
    EXPECT_EQ(first.QueryStart, 0);
    EXPECT_EQ(first.QueryEnd, 4);
    EXPECT_FALSE(first.PulseWidth);
    EXPECT_FALSE(first.IPD);
    EXPECT_EQ(first.Flags, 0);
    EXPECT_EQ(static_cast<float>(first.ReadAccuracy), 0.0f);
    EXPECT_EQ(first.WsValue, -1);
    EXPECT_EQ(first.WeValue, -1);
    EXPECT_EQ(first.FullName(), "m1/100/10_20");

    // Explicit query positions and kinetics are taken as given.
    const Read third{"m1/100/ccs", "AC", {}, SNR{}, 5, 7, Frames{{1, 2}}, Frames{{3, 4}}};
    EXPECT_EQ(third.QueryStart, 5);
    EXPECT_EQ(third.QueryEnd, 7);
    EXPECT_EQ(third.PulseWidth, Frames({1, 2}));
    EXPECT_EQ(third.IPD, Frames({3, 4}));

    // The constructor taking an id uses its interval, [10, 20), and -1 for both ends when the id
    // has none; it sets no qualities.
    const Read fromId = ReadFromId(ReadId{"m1/100/10_20"}, "ACGT");
    EXPECT_EQ(fromId.QueryStart, 10);
    EXPECT_EQ(fromId.QueryEnd, 20);
    EXPECT_TRUE(fromId.Qualities.empty());
    const Read noRange = ReadFromId(ReadId{"m1", 5}, "ACGT");
    EXPECT_EQ(noRange.QueryStart, -1);
    EXPECT_EQ(noRange.QueryEnd, -1);

    // FullLength holds when the two lowest flag bits are both set: 3 and 7 qualify, 1 and 2 do
    // not.
    for (const auto& [flags, fullLength] :
         std::vector<std::pair<uint8_t, bool>>{{3, true}, {7, true}, {1, false}, {2, false}}) {
        EXPECT_EQ(ReadFromId(ReadId{"m", 1}, "A", std::nullopt, std::nullopt, flags).FullLength,
                  fullLength)
            << int{flags};
    }
}

// Both kinetics are wrong here, but only the pulse widths are named, so they are checked first;
// the message names the read by its id text.
TEST(ReadTest, RefusesKineticsOfAnotherLength) {
    const std::string bases(10, 'A');
    EXPECT_EQ(Veltra::TestSupport::ThrownMessage<std::invalid_argument>([&] {
                  ReadFromId(ReadId{"m1/7/0_10"}, bases, Frames{std::vector<uint16_t>(9)},
                             Frames{std::vector<uint16_t>(8)});
              }),
              "[marnel] read (name=m1/7/0_10) ERROR: features PW/seq are of mismatched length: 9 "
              "vs 10");
    EXPECT_EQ(
        Veltra::TestSupport::ThrownMessage<std::invalid_argument>([&] {
            ReadFromId(ReadId{"m1", 7}, bases, std::nullopt, Frames{std::vector<uint16_t>(11)});
        }),
        "[marnel] read (name=m1/7) ERROR: features IPD/seq are of mismatched length: 11 vs "
        "10");
}

// Windows are in query coordinates, relative to the read's QueryStart.
TEST(ReadTest, ClipToQueryKeepsTheWindow) {
    Read read{"m1/7/0_10",
              "ACGTACGTAC",
              QualityValues::FromFastq("0123456789"),
              SNR{},
              0,
              10,
              Frames{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
              Frames{{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}}};
    read.ClipToQuery(0, 10);
    EXPECT_EQ(read.Seq, "ACGTACGTAC");
    // A window that reaches past the query range on both sides leaves the read as it is.
    read.ClipToQuery(-5, 20);
    EXPECT_EQ(read.Seq, "ACGTACGTAC");

    // With query start 0, [2, 8) keeps positions 2 to 7 of the bases, qualities and both kinetics.
    read.ClipToQuery(2, 8);
    EXPECT_EQ(read.Seq, "GTACGT");
    EXPECT_EQ(read.Qualities.Fastq(), "234567");
    EXPECT_EQ(read.PulseWidth, Frames({2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(read.IPD, Frames({7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(read.QueryStart, 2);
    EXPECT_EQ(read.QueryEnd, 8);

    // Clips compose in the query range the read then has.
    read.ClipToQuery(3, 5);
    // The read now covers [2, 8), so [3, 5) keeps offsets 1 and 2 of GTACGT, which is TA.
    EXPECT_EQ(read.Seq, "TA");
    EXPECT_EQ(read.QueryStart, 3);

    Read bare = ReadFromId(ReadId{"m1/7/100_104"}, "ACGT");
    // The query start of 100 comes from the id, so [101, 103) keeps offsets 1 and 2; the missing
    // kinetics stay missing.
    bare.ClipToQuery(101, 103);
    EXPECT_EQ(bare.Seq, "CG");
    EXPECT_FALSE(bare.PulseWidth);
}

TEST(ReadTest, ClipToQueryRefusesWindowsReachingOutOnOneSide) {
    Read read{"m1/7/0_10", std::string(10, 'A'), {}, SNR{}};
    EXPECT_EQ(
        Veltra::TestSupport::ThrownMessage<std::out_of_range>([&] { read.ClipToQuery(-2, 5); }),
        "[marnel] clipping ERROR: query window [-2, 5) is not inside the query range [0, "
        "10)");
    // The claimed range [0, 10) holds only 4 bases, so [2, 8) cannot be cut and the read is left
    // unchanged.
    Read shortData{"m1/7/0_10", "ACGT", {}, SNR{}, 0, 10};
    EXPECT_EQ(
        Veltra::TestSupport::ThrownMessage<std::out_of_range>([&] { shortData.ClipToQuery(2, 8); }),
        "[marnel] clipping ERROR: cannot keep [2, 8) of 4 bases");
    EXPECT_EQ(shortData.Seq, "ACGT");
    EXPECT_EQ(shortData.QueryStart, 0);
    EXPECT_EQ(shortData.QueryEnd, 10);
}

TEST(ReadTest, TextForm) {
    const Read read{"m1/100/ccs", "ACG", QualityValues::FromFastq("I#5"),
                    SNR{8.5f, 10.25f, 5, 7.125f}};
    std::ostringstream out;
    out << read;
    // Flags print as eight binary digits, and absent kinetics print as None.
    EXPECT_EQ(out.str(),
              "Read(Id=m1/100/ccs, Seq=ACG, PulseWidth=None, Qualities=QualityValues(Fastq=I#5), "
              "IPD=None, QueryStart=0, QueryEnd=3, Flags=00000000, ReadAccuracy=0, "
              "SignalToNoise=SNR(A=8.5, C=10.25, G=5, T=7.125), Model=, FullLength=false)");
    // The stream keeps writing booleans as words.
    out.str("");
    out << true;
    EXPECT_EQ(out.str(), "true");

    // Flags 3 set FullLength, and the id interval gives the query range [0, 2).
    const Read full =
        ReadFromId(ReadId{"m", 1, Interval{0, 2}}, "AC", Frames{{1, 2}}, Frames{{3, 4}}, 3);
    EXPECT_EQ(Text(full),
              "Read(Id=m/1/0_2, Seq=AC, PulseWidth=Frames(1, 2), Qualities=QualityValues(Fastq=), "
              "IPD=Frames(3, 4), QueryStart=0, QueryEnd=2, Flags=00000011, "
              "ReadAccuracy=0.9, SignalToNoise=SNR(A=1, C=2, G=3, T=4), Model=model, "
              "FullLength=true)");
}

TEST(ReadPieceTest, CutsPerBaseDataAndCopiesTheRest) {
    Read read = ReadFromId(ReadId{"m1/7/100_106"}, "ACGTAC", Frames{{0, 1, 2, 3, 4, 5}},
                           Frames{{5, 4, 3, 2, 1, 0}}, 3);
    read.Qualities = QualityValues::FromFastq("012345");

    // Each interval cuts bases, qualities and both kinetics; the name, query range, flags and
    // model are copied from the read unchanged.
    const std::vector<Read> pieces =
        ReadPieces(read, {Interval{1, 3}, Interval{4, 6}, Interval{2, 2}});
    ASSERT_EQ(pieces.size(), 3u);
    const Read& piece = pieces[0];
    EXPECT_EQ(piece.Seq, "CG");
    EXPECT_EQ(piece.Qualities.Fastq(), "12");
    EXPECT_EQ(piece.PulseWidth, Frames({1, 2}));
    EXPECT_EQ(piece.IPD, Frames({4, 3}));
    EXPECT_EQ(piece.FullName(), "m1/7/100_106");
    EXPECT_EQ(piece.QueryStart, 100);  // from the copied id, not the piece
    EXPECT_EQ(piece.QueryEnd, 106);
    EXPECT_EQ(piece.Flags, 3);
    EXPECT_TRUE(piece.FullLength);
    EXPECT_EQ(piece.Model, "model");
    EXPECT_EQ(pieces[1].Seq, "AC");
    // An empty interval yields an empty piece, whose present kinetics stay present as empty
    // frames.
    EXPECT_EQ(pieces[2].Seq, "");
    EXPECT_EQ(pieces[2].PulseWidth, Frames{});

    const Read bare = ReadFromId(ReadId{"m", 2}, "ACGT");
    // A piece of a read without qualities or kinetics keeps them absent or empty, and the query
    // start stays the id's -1.
    const Read barePiece = ReadPiece(bare, 1, 4);
    EXPECT_EQ(barePiece.Seq, "CGT");
    EXPECT_FALSE(barePiece.PulseWidth);
    EXPECT_TRUE(barePiece.Qualities.empty());
    EXPECT_EQ(barePiece.QueryStart, -1);
}

TEST(ReadPieceTest, RefusesPiecesBeyondTheData) {
    Read read = ReadFromId(ReadId{"m", 2}, "ACGT", Frames{{1, 2, 3, 4}}, std::nullopt);
    read.Qualities = QualityValues::FromFastq("012");
    // Each piece fails for one reason: running past the 4 bases, starting after its end, running
    // past the 3 qualities while within the bases, or starting at a negative position.
    const struct {
        Interval piece;
        const char* message;
    } cases[] = {
        {{5, 6}, "piece [5, 6) reaches beyond the 4 bases"},
        {{2, 5}, "piece [2, 5) reaches beyond the 4 bases"},
        {{3, 2}, "piece [3, 2) starts after its end"},
        {{1, 4}, "piece [1, 4) reaches beyond the 3 quality values"},
        {{-1, 2}, "piece [-1, 2) has a negative position"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Veltra::TestSupport::ThrownMessage<std::out_of_range>(
                      [&] { ReadPieces(read, {c.piece}); }),
                  std::string{"[marnel] read (name=m/2) ERROR: "} + c.message);
    }
    // With qualities emptied, the 2 remaining pulse widths now limit the piece.
    read.Qualities = QualityValues{};
    read.PulseWidth->Data().resize(2);
    EXPECT_EQ(Veltra::TestSupport::ThrownMessage<std::out_of_range>([&] { ReadPiece(read, 1, 3); }),
              "[marnel] read (name=m/2) ERROR: piece [1, 3) reaches beyond the 2 pulse widths");
}

}  // namespace
}  // namespace Data
}  // namespace Veltra
