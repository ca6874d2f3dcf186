/*
 * Checks the alignment helpers built on Cigar: the per-operation statistics, the check of a CIGAR
 * against its reference and query texts, the expansion into two gapped strings, and the right
 * shifting of indels. Each test feeds a table of cases through one function and compares the
 * result or the thrown message. CIGARs holding 'M' come from MatchCigar, since the default parse
 * refuses that letter. The right-align case table is shared with the last test, which runs every
 * function from eight threads at once and expects the single-thread answers.
 */
#include <marnel/data/CigarAlignment.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <support/TestSupport.h>

namespace Veltra {
namespace Data {
namespace {

using TestSupport::ThrownMessage;

// A CIGAR holding 'M', which only parses while the validation switch is off.
Cigar MatchCigar(const char* text) {
    CigarOp::DisableAutoValidation();
    Cigar cigar{text};
    // Switched back on before returning, so only this one construction skips the 'M' refusal and
    // later Cigars in the same test still throw.
    CigarOp::EnableAutoValidation();
    return cigar;
}

TEST(CigarStatisticsTest, CountsEventsAndBases) {
    // Every operation appears once: 10 matched bases, 1 mismatch, 2 inserted, 3 deleted, plus a
    // soft clip, a skip and a hard clip, none of which may touch the counts below.
    const CigarStatistics stats{Cigar{"10=1X2I3D5S2N1H"}};
    EXPECT_EQ(stats.MatchBases, 10);
    EXPECT_EQ(stats.MatchEvents, 1);
    EXPECT_EQ(stats.MismatchBases, 1);
    EXPECT_EQ(stats.MismatchEvents, 1);
    EXPECT_EQ(stats.InsertionBases, 2);
    EXPECT_EQ(stats.InsertionEvents, 1);
    EXPECT_EQ(stats.DeletionBases, 3);
    EXPECT_EQ(stats.DeletionEvents, 1);
    // 13 is 10 + 1 + 2, the matched, mismatched and inserted bases; the 5 soft-clipped bases are
    // left out.
    EXPECT_EQ(stats.AlignedQueryBases, 13u);
    // The denominator 13 equals the aligned query bases and also 10 + 1 plus one per gap event,
    // one insertion and one deletion.
    EXPECT_DOUBLE_EQ(stats.GapCompressedIdentity, 100.0 * 10 / 13);
    // The denominator 16 is 10 + 1 + 2 + 3, every matched, mismatched, inserted and deleted base;
    // the skip and clips add nothing.
    EXPECT_DOUBLE_EQ(stats.Identity, 100.0 * 10 / 16);

    // 'M' counts as a match: 4 + 1 bases over two events.
    const CigarStatistics withM{MatchCigar("4M1=")};
    EXPECT_EQ(withM.MatchBases, 5);
    EXPECT_EQ(withM.MatchEvents, 2);

    const CigarStatistics empty{Cigar{}};
    EXPECT_EQ(empty.MatchBases, 0);
    EXPECT_EQ(empty.AlignedQueryBases, 0u);
    // With no bases both ratios are 0 / 0, so they come out NaN rather than zero.
    EXPECT_TRUE(std::isnan(empty.GapCompressedIdentity));
    EXPECT_TRUE(std::isnan(empty.Identity));
}

TEST(CigarStatisticsTest, CountsBeyondThirtyTwoBits) {
    Cigar cigar;
    for (int i = 0; i < 9; ++i) {
        // 268435455 is 2^28 − 1, the longest length one operation keeps; nine of them sum to
        // 2415919095, past 2^31 − 1, and the eighteen together to 4831838190, past 2^32.
        cigar.emplace_back(CigarOpType::SEQUENCE_MATCH, 268435455u);
        cigar.emplace_back(CigarOpType::INSERTION, 268435455u);
    }
    const CigarStatistics stats{cigar};
    EXPECT_EQ(stats.MatchBases, 9 * int64_t{268435455});
    EXPECT_EQ(stats.InsertionBases, 9 * int64_t{268435455});
    EXPECT_EQ(stats.AlignedQueryBases, 18 * uint64_t{268435455});
    // Identity is 9 × 268435455 matches over that plus the same number of inserted bases, exactly
    // one half.
    EXPECT_DOUBLE_EQ(stats.Identity, 50.0);
}

TEST(CigarStatisticsTest, RefusesUnknownOperations) {
    Cigar back{"3="};
    // BACK has no letter that parses, so it is appended by type.
    back.emplace_back(CigarOpType::BACK, 1u);
    // '?' parses to an unknown operation, a second way to reach the same refusal.
    for (const Cigar& cigar : {back, Cigar{"3=2?"}}) {
        EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { (void)CigarStatistics{cigar}; }),
                  "UNKNOWN CIGAR OPERATION");
    }
}

TEST(ValidateCigarTest, Cases) {
    struct Case {
        Cigar cigar;
        const char* reference;
        const char* query;
        bool valid;
    };
    // The cases cover soft clips that consume only query, hard clips allowed only at the ends, '='
    // and 'X' that must agree with the bases, two adjacent operations of one type, a zero-length
    // operation, texts that must be used up exactly, and 'M', which stays invalid even when it
    // could be built.
    const Case cases[] = {
        {Cigar{"2S3="}, "ACG", "TTACG", true},
        {Cigar{"1H2S3=1H"}, "ACG", "TTACG", true},
        {Cigar{"1=1S1H"}, "A", "AC", true},
        {Cigar{"3="}, "ACG", "ACT", false},
        {Cigar{"2=1X"}, "ACG", "ACT", true},
        {Cigar{"2=1X"}, "ACG", "ACG", false},
        {Cigar{"1=1="}, "AC", "AC", false},
        {Cigar{"1S1=1S1="}, "AA", "AAAA", false},
        {Cigar{"1=1H1="}, "AA", "AA", false},
        {Cigar{"1=2N1="}, "ACGT", "AT", true},
        {Cigar{"1=1I1D1="}, "ACT", "AGT", true},
        {Cigar{"1=1P1="}, "AC", "AC", true},
        {Cigar{"2=0X1="}, "ACG", "ACG", true},
        {Cigar{"2="}, "ACG", "AC", false},  // reference left over
        {Cigar{"3="}, "AC", "ACG", false},  // runs past the reference
        {Cigar{"2=1I"}, "AC", "ACGT", false},
        {Cigar{}, "", "", true},
        {Cigar{}, "A", "", false},
        {Cigar{"1=1B"}, "A", "A", false},
        {MatchCigar("3M"), "ACG", "ACG", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ValidateCigar(c.cigar, c.reference, c.query), c.valid)
            << c.cigar.ToStdString() << ' ' << c.reference << ' ' << c.query;
    }
}

TEST(CigarToAlignmentTest, ExpandsIntoGappedStrings) {
    struct Case {
        Cigar cigar;
        const char* reference;
        const char* query;
        bool reverseComplement;
        const char* alignedReference;
        const char* alignedQuery;
    };
    // Insertions put '-' in the reference string and deletions in the query; soft-clipped query
    // bases face '-' in the reference; a skip fills the query with '-'; with reverseComplement the
    // query CGT is expanded as its reverse complement ACG; 'M' is copied like '='.
    const Case cases[] = {
        {Cigar{"2=1I1D2="}, "ACGTA", "ACTTA", false, "AC-GTA", "ACT-TA"},
        {Cigar{"2S3="}, "ACG", "TTACG", false, "--ACG", "TTACG"},
        {Cigar{"1=2N1="}, "ACGT", "AT", false, "ACGT", "A--T"},
        {Cigar{"3="}, "ACG", "CGT", true, "ACG", "ACG"},
        {MatchCigar("2M1X"), "ACG", "ACT", false, "ACG", "ACT"},
    };
    for (const Case& c : cases) {
        // Both outputs start as "stale" to show the call overwrites them rather than appending.
        std::string reference = "stale";
        std::string query = "stale";
        EXPECT_TRUE(
            CigarToAlignment(c.reference, c.query, c.reverseComplement, c.cigar, reference, query))
            << c.cigar.ToStdString();
        EXPECT_EQ(reference, c.alignedReference);
        EXPECT_EQ(query, c.alignedQuery);
    }
}

TEST(CigarToAlignmentTest, WindowsThatDoNotFitTheCigarGiveFalse) {
    std::string reference = "stale";
    std::string query = "stale";
    // The query window is one base shorter than the CIGAR's query length.
    EXPECT_FALSE(
        CigarToAlignment("ACGTA", 0, 5, "ACTTA", 0, 4, false, Cigar{"2=1I1D2="}, reference, query));
    // A false result clears both outputs instead of leaving the old text.
    EXPECT_EQ(reference, "");
    EXPECT_EQ(query, "");
    // An empty CIGAR consumes nothing, so it cannot fill the three-base windows.
    EXPECT_FALSE(CigarToAlignment("ACG", "ACG", false, Cigar{}, reference, query));

    // Windows inside longer texts.
    EXPECT_TRUE(
        CigarToAlignment("TTACGTT", 2, 5, "GGACGGG", 2, 5, false, Cigar{"3="}, reference, query));
    // Ends are exclusive: positions 2 to 5 of TTACGTT and of GGACGGG are ACG in both.
    EXPECT_EQ(reference, "ACG");
    EXPECT_EQ(query, "ACG");
}

TEST(CigarToAlignmentTest, Failures) {
    struct Case {
        Cigar cigar;
        std::size_t refEnd;
        std::size_t queryStart;
        std::size_t queryEnd;
        bool reverseComplement;
        const char* query;
        const char* message;  // empty: std::out_of_range
    };
    // Hard clips and paddings pass ValidateCigar but are refused here; "2B" parses to an unknown
    // operation and is named '?'. The three empty-message rows each have a window past its text:
    // reference end 5 on the three-base ACG, query window 4 to 7 on ACG, and query start 2 after
    // end 1.
    const Case cases[] = {
        {Cigar{"1H3="}, 3, 0, 3, false, "ACG",
         "[marnel] CIGAR conversion ERROR: unsupported op: 'H'"},
        {Cigar{"1=1P2="}, 3, 0, 3, false, "ACG",
         "[marnel] CIGAR conversion ERROR: unsupported op: 'P'"},
        {Cigar{"3=2B"}, 3, 0, 3, false, "ACG",
         "[marnel] CIGAR conversion ERROR: unsupported op: '?'"},
        // A window reaching beyond its text: the reference ACG read as five bases.
        {Cigar{"5="}, 5, 0, 5, false, "ACGTA", ""},
        {Cigar{"3="}, 3, 4, 7, false, "ACG", ""},
        {Cigar{"3="}, 3, 2, 1, false, "ACG", ""},
    };
    for (const Case& c : cases) {
        std::string reference = "stale";
        std::string query = "stale";
        const auto expand = [&] {
            CigarToAlignment("ACG", 0, c.refEnd, c.query, c.queryStart, c.queryEnd,
                             c.reverseComplement, c.cigar, reference, query);
        };
        // An empty message selects the out_of_range check.
        if (*c.message == '\0') {
            EXPECT_THROW(expand(), std::out_of_range) << c.cigar.ToStdString();
        } else {
            EXPECT_EQ(ThrownMessage<std::runtime_error>(expand), c.message);
        }
        // Both outputs are cleared even when the call throws.
        EXPECT_EQ(reference, "");
        EXPECT_EQ(query, "");
    }

    std::string reference = "stale";
    std::string query = "stale";
    // Only with reverseComplement set is the query complemented, so 'Z' throws invalid_argument
    // here, and the outputs still end up empty.
    EXPECT_EQ(ThrownMessage<std::invalid_argument>(
                  [&] { CigarToAlignment("ACG", "AZG", true, Cigar{"3="}, reference, query); }),
              "Z is an invalid base!");
    EXPECT_EQ(reference, "");
    EXPECT_EQ(query, "");
}

struct RightAlignCase {
    Cigar cigar;
    const char* reference;
    const char* query;
    bool splitMismatches;
    const char* expected;
};

// Worked case: in ACGTC against ACGGTC the G inserted after AC may slide right past the reference
// G, so 2=1I3= becomes 3=1I2=; the deleted TT in ACTTGA is followed by G, so 2=2D2= cannot move.
const RightAlignCase kRightAlignCases[] = {
    {Cigar{"2=1I3="}, "ACGTC", "ACGGTC", false, "3=1I2="},
    {Cigar{"2=1D3="}, "ACGGTC", "ACGTC", false, "3=1D2="},
    {Cigar{"3=1I2="}, "ACGTC", "ACGGTC", false, "3=1I2="},
    {Cigar{"2=2D2="}, "ACTTGA", "ACGA", false, "2=2D2="},
    {Cigar{"1=1X1=1I1="}, "ACGT", "ATGCT", false, "1=1X1=1I1="},
    // Soft clips stand inside hard clips; both ends are found behind them.
    {Cigar{"1H2S2=1I3="}, "ACGTC", "TTACGGTC", false, "1H2S3=1I2="},
    {Cigar{"2S2=1I3=1S1H"}, "ACGTC", "TTACGGTCA", false, "2S3=1I2=1S1H"},
    // Paddings are dropped.
    {Cigar{"2=2P1I3="}, "ACGTC", "ACGGTC", false, "3=1I2="},
    // Each mismatch base becomes a deletion and an insertion.
    {Cigar{"1=1X1="}, "ACG", "ATG", true, "1=1D1I1="},
    // A skip stays a skip, and no indel moves across it.
    {Cigar{"5N"}, "AAAAA", "", false, "5N"},
    {Cigar{"2=1I5N2="}, "ACGTTTTAA", "ACGAA", false, "2=1I5N2="},
    {Cigar{"2=1D1N2="}, "ACATAA", "ACAA", false, "2=1D1N2="},
    {Cigar{"5N2=1I3="}, "TTTTTACGTC", "ACGGTC", false, "5N3=1I2="},
};

TEST(RightAlignIndelsTest, Cases) {
    for (const RightAlignCase& c : kRightAlignCases) {
        EXPECT_EQ(RightAlignIndels(c.cigar, c.reference, c.query, c.splitMismatches).ToStdString(),
                  c.expected)
            << c.cigar.ToStdString() << ' ' << c.reference << ' ' << c.query;
    }
}

TEST(RightAlignIndelsTest, Failures) {
    // The refusal names 'M' and the parsed unknown '?', while BACK built by type below is named
    // 'B'.
    const std::pair<Cigar, const char*> unsupported[] = {
        {MatchCigar("2M1I3="), "[marnel] CIGAR conversion ERROR: unsupported op: 'M'"},
        {Cigar{"2=1I3=2B"}, "[marnel] CIGAR conversion ERROR: unsupported op: '?'"},
    };
    for (const auto& [cigar, message] : unsupported) {
        EXPECT_EQ(ThrownMessage<std::runtime_error>(
                      [&] { RightAlignIndels(cigar, "ACGTCAA", "ACGGTCAA", false); }),
                  message);
    }
    Cigar back{"2="};
    back.emplace_back(CigarOpType::BACK, 1u);
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { RightAlignIndels(back, "AC", "AC", false); }),
              "[marnel] CIGAR conversion ERROR: unsupported op: 'B'");

    // Texts shorter than the CIGAR's spans.
    const std::tuple<Cigar, const char*, const char*> tooShort[] = {
        {Cigar{"5I"}, "AAAAA", ""},
        {Cigar{"3="}, "AC", "ACG"},
        {Cigar{"2S3="}, "ACG", "ACG"},
        {Cigar{"2=3D"}, "ACGT", "AC"},
    };
    // Each text falls short: 5I needs five query bases from an empty query, 3= three reference
    // bases from AC, 2S3= five query bases from ACG, 2=3D five reference bases from ACGT.
    for (const auto& [cigar, reference, query] : tooShort) {
        EXPECT_THROW(RightAlignIndels(cigar, reference, query, false), std::invalid_argument)
            << cigar.ToStdString();
    }
}

// The functions share nothing but the read-only tables: eight threads running every case give
// the single-thread answers (and a clean ThreadSanitizer run).
TEST(CigarAlignmentThreadsTest, EightThreadsGiveTheSameAnswers) {
    // One string per thread, so no two threads write the same string; the main thread reads them
    // only after the joins.
    std::vector<std::string> failures(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t) {
        threads.emplace_back([&failures, t] {
            for (int round = 0; round < 50; ++round) {
                for (const RightAlignCase& c : kRightAlignCases) {
                    // Fifty rounds over every right-align case; the last wrong CIGAR seen is kept.
                    if (RightAlignIndels(c.cigar, c.reference, c.query, c.splitMismatches)
                            .ToStdString() != c.expected) {
                        failures[t] = c.cigar.ToStdString();
                    }
                }
                std::string reference;
                std::string query;
                if (!CigarToAlignment("ACGTA", "ACTTA", false, Cigar{"2=1I1D2="}, reference,
                                      query) ||
                    reference != "AC-GTA" || query != "ACT-TA" ||
                    !ValidateCigar(Cigar{"2S3="}, "ACG", "TTACG") ||
                    CigarStatistics{Cigar{"10=1X2I3D5S"}}.AlignedQueryBases != 13u) {
                    failures[t] = "expansion, validation or statistics";
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t t = 0; t < 8; ++t) {
        EXPECT_EQ(failures[t], "") << "thread " << t;
    }
}

}  // namespace
}  // namespace Data
}  // namespace Veltra
