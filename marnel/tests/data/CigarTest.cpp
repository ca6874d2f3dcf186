/*
 * Checks the single CIGAR operation and the Cigar list parsed from text, plus the base complement
 * table and reverse complement. Operations are tested through their letter and consume tables,
 * their packed 28-bit length, and the refusal of 'M' that is on by default; MatchAllowed turns
 * that refusal off for one scope. The text cases show how digits, unknown letters and overflowing
 * numbers are parsed and printed back.
 */
#include <marnel/data/Cigar.h>
#include <marnel/data/Sequence.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <support/TestSupport.h>

namespace Veltra {
namespace Data {
namespace {

// The text every 'M' refusal below must carry, whichever way the operation is made.
constexpr const char* kMatchRefused =
    "[marnel] CIGAR operation ERROR: 'M' is not allowed in Veltra BAM files. Use 'X/=' instead.";

// Turns the 'M' refusal off for one test and back on whatever happens.
class MatchAllowed {
  public:
    MatchAllowed() { CigarOp::DisableAutoValidation(); }
    // Re-enabling in the destructor keeps the refusal on for later tests even when an ASSERT
    // leaves the test early.
    ~MatchAllowed() { CigarOp::EnableAutoValidation(); }
};

TEST(CigarOpTest, TypeTablesAndConsumedBases) {
    // Index t is the type's numeric value: 9 is BACK, printed 'B', and 10 to 15 all print '?'. M,
    // I, S, = and X consume query; M, D, N, = and X consume reference.
    const std::string chars{"MIDNSHP=XB??????"};
    const std::string consumesQuery{"1100100110000000"};
    const std::string consumesReference{"1011000110000000"};
    for (std::size_t t = 0; t < 16; ++t) {
        const auto type = static_cast<CigarOpType>(t);
        EXPECT_EQ(CigarOp::TypeToChar(type), chars[t]) << t;
        EXPECT_EQ(ConsumesQuery(type), consumesQuery[t] == '1') << t;
        EXPECT_EQ(ConsumesReference(type), consumesReference[t] == '1') << t;
    }
    const std::string parsed{"MIDNSHP=X"};
    // Every byte value is tried; only the nine letters MIDNSHP=X map to a type, so 'B', lower case
    // and everything else give UNKNOWN_OP.
    for (int c = 0; c < 256; ++c) {
        const auto pos = parsed.find(static_cast<char>(c));
        const auto expected = c != 0 && pos != std::string::npos ? static_cast<CigarOpType>(pos)
                                                                 : CigarOpType::UNKNOWN_OP;
        EXPECT_EQ(CigarOp::CharToType(static_cast<char>(c)), expected) << c;
    }
}

TEST(CigarOpTest, PacksLikeBamAndKeepsTwentyEightBitLengths) {
    const CigarOp op{CigarOpType::SEQUENCE_MISMATCH, 12};
    EXPECT_EQ(op.Type(), CigarOpType::SEQUENCE_MISMATCH);
    EXPECT_EQ(op.Length(), 12u);
    EXPECT_EQ(op.Char(), 'X');
    // (1 << 28) + 3 keeps only its low 28 bits, leaving 3.
    EXPECT_EQ(CigarOp('D', (1u << 28) + 3).Length(), 3u);
    EXPECT_EQ(CigarOp(CigarOpType::BACK, 4).Char(), 'B');
}

TEST(CigarTest, ParsesAndPrintsText) {
    // Reference length counts =, X, D, N and M: 2S3=1N4D1H1P gives 3 + 1 + 4 = 8. In the overflow
    // rows 4294967301 − 2^32 = 5 and 268435457 − 2^28 = 1.
    const struct {
        const char* text;
        const char* printed;
        std::size_t ops;
        uint64_t referenceLength;
    } cases[] = {
        {"10=2X5I3D", "10=2X5I3D", 4, 15},
        {"2S3=1N4D1H1P", "2S3=1N4D1H1P", 6, 8},
        {"=5X", "0=5X", 2, 5},  // digits belong to the character after them
        {"5=7", "5=", 1, 5},    // trailing digits are dropped
        {"3B", "3?", 1, 0},     // 'B' is printed, never parsed
        {"4m", "4?", 1, 0},     // lower case is unknown, not an error
        {" 3=", "0?3=", 2, 3},  // so is a blank
        {"", "", 0, 0},
        {"4294967301=", "5=", 1, 5},  // the accumulator wraps at 2^32
        {"268435457X", "1X", 1, 1},   // then keeps 28 bits
    };
    for (const auto& c : cases) {
        const Cigar cigar{c.text};
        EXPECT_EQ(cigar.ToStdString(), c.printed) << c.text;
        EXPECT_EQ(cigar.size(), c.ops) << c.text;
        EXPECT_EQ(cigar.ReferenceLength(), c.referenceLength) << c.text;
    }
    // A parsed 'B' becomes an unknown operation, not BACK.
    EXPECT_EQ(Cigar{"3B"}.front().Type(), CigarOpType::UNKNOWN_OP);

    std::ostringstream out;
    out << Cigar{"10=2X"} << ' ' << Cigar{};
    EXPECT_EQ(out.str(), "Cigar(10=2X) Cigar()");
}

TEST(CigarTest, RefusesMatchOperationsWhileValidating) {
    // The refusal comes alike from parsing, from both constructors and from emplace_back.
    EXPECT_EQ(Veltra::TestSupport::ThrownMessage<std::exception>([] { Cigar{"5=4M"}; }),
              kMatchRefused);
    EXPECT_EQ(Veltra::TestSupport::ThrownMessage<std::exception>([] { CigarOp('M', 1); }),
              kMatchRefused);
    EXPECT_EQ(Veltra::TestSupport::ThrownMessage<std::exception>(
                  [] { CigarOp(CigarOpType::ALIGNMENT_MATCH, 1); }),
              kMatchRefused);
    EXPECT_EQ(Veltra::TestSupport::ThrownMessage<std::exception>([] {
                  Cigar cigar;
                  cigar.emplace_back('M', 2);
              }),
              kMatchRefused);
    // The thrown type is runtime_error.
    EXPECT_THROW(Cigar{"4M"}, std::runtime_error);
    {
        const MatchAllowed allowed;
        const Cigar cigar{"4M"};
        ASSERT_EQ(cigar.size(), 1u);
        EXPECT_EQ(cigar.front().Type(), CigarOpType::ALIGNMENT_MATCH);
        EXPECT_EQ(cigar.ToStdString(), "4M");
        EXPECT_EQ(cigar.ReferenceLength(), 4u);
    }
    // Once the guard is destroyed the same text is refused again.
    EXPECT_EQ(Veltra::TestSupport::ThrownMessage<std::exception>([] { Cigar{"4M"}; }),
              kMatchRefused);
}

TEST(SequenceTest, ComplementTableHoldsExactlyTheValidBases) {
    const std::string bases{"ACGTUNRYKMBVDHSW*-"};
    const std::string complements{"TGCAANYRMKVBHDSW*-"};
    int valid = 0;
    for (std::size_t c = 0; c < ComplementTable.size(); ++c) {
        if (ComplementTable[c] != '\0')
            ++valid;
    }
    // 34 is 16 letters in both cases plus '*' and '-', which have no lower case.
    EXPECT_EQ(valid, 34);
    for (std::size_t i = 0; i < bases.size(); ++i) {
        const auto upper = static_cast<unsigned char>(bases[i]);
        EXPECT_EQ(ComplementTable[upper], complements[i]) << bases[i];
        const auto lower = static_cast<unsigned char>(std::tolower(upper));
        EXPECT_EQ(ComplementTable[lower], complements[i]) << bases[i];
    }
}

TEST(SequenceTest, ReverseComplement) {
    // Lower case input comes back upper case, and the order is reversed.
    EXPECT_EQ(ReverseComplement("acgN"), "NCGT");
    EXPECT_EQ(ReverseComplement("AACGT-*"), "*-ACGTT");
    EXPECT_EQ(ReverseComplement(""), "");
    EXPECT_EQ(Veltra::TestSupport::ThrownMessage<std::exception>([] { ReverseComplement("ACZT"); }),
              "Z is an invalid base!");
    // A blank counts as an invalid base too.
    EXPECT_THROW(ReverseComplement("AC T"), std::invalid_argument);
}

}  // namespace
}  // namespace Data
}  // namespace Veltra
