/*
 * Checks the FASTA and FASTQ sequence types. Constructors trim leading and trailing whitespace
 * from the name, the bases and the quality text but keep inner blanks. Setters store their
 * argument verbatim and return the object so calls chain. The FASTQ average quality is the mean of
 * the stored quality values and throws when there are none.
 */
#include <dorvan/fastx/FastaSequence.h>
#include <dorvan/fastx/FastqSequence.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <support/TestSupport.h>

using namespace Veltra;
using namespace Veltra::Fastx;
using Veltra::TestSupport::ThrownMessage;

TEST(Fastx_Sequence, constructors_trim_outer_whitespace_and_keep_inner) {
    const FastaSequence fasta{" \t read1\r\n", "\vAC GT \f"};
    EXPECT_EQ("read1", fasta.Name());
    EXPECT_EQ("AC GT", fasta.Bases());

    const FastqSequence fromText{" r2 ", " AC ", " I#! "};
    EXPECT_EQ("r2", fromText.Name());
    EXPECT_EQ("AC", fromText.Bases());
    EXPECT_EQ("I#!", fromText.Qualities().Fastq());

    // The values 1 and 2 print with the +33 offset as bytes 34 and 35, the characters '"' and '#'.
    // The trailing newline of "AC\n" is trimmed just as text input would be.
    const FastqSequence fromValues{" r3 ", "AC\n", Data::QualityValues{std::vector<uint8_t>{1, 2}}};
    EXPECT_EQ("r3", fromValues.Name());
    EXPECT_EQ("AC", fromValues.Bases());
    EXPECT_EQ("\"#", fromValues.Qualities().Fastq());

    const FastaSequence blank{"   ", "\n"};
    EXPECT_EQ("", blank.Name());
    EXPECT_EQ("", blank.Bases());
}

TEST(Fastx_Sequence, setters_store_their_argument_unchanged_and_chain) {
    FastqSequence seq;
    // Unlike the constructors, the setters keep the surrounding blanks, so " n " reads back as " n
    // ".
    seq.Name(" n ").Bases(" a c ");
    seq.Qualities(Data::QualityValues::FromFastq("II"));
    EXPECT_EQ(" n ", seq.Name());
    EXPECT_EQ(" a c ", seq.Bases());
    EXPECT_EQ("II", seq.Qualities().Fastq());
}

TEST(Fastx_Sequence, average_base_quality_divides_by_the_number_of_values) {
    struct Case {
        std::vector<uint8_t> values;
        float expected;
    };
    const std::vector<Case> cases{
        {{0, 0, 0}, 0.0F}, {{40}, 40.0F}, {{0, 40}, 20.0F}, {{93, 93, 0, 1}, 46.75F}};
    for (const Case& c : cases) {
        const FastqSequence seq{"n", "A", Data::QualityValues{c.values}};
        EXPECT_FLOAT_EQ(c.expected, seq.AverageBaseQuality()) << c.values.size() << " values";
    }
    EXPECT_EQ(
        "[dorvan] FASTQ sequence ERROR: cannot calculate average base quality from empty sequence",
        ThrownMessage<std::runtime_error>([] {
            // There are four bases but an empty quality string. The divisor is the number of
            // quality values, zero here, so the call throws instead of returning a value.
            FastqSequence{"n", "ACGT", ""}.AverageBaseQuality();
        }));
}
