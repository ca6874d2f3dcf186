/*
 * Tests the @SQ and @PG header records. It covers parsing from SAM text, rendering in a fixed tag
 * order with custom tags after the standard ones, the fields exposed by accessors, and the
 * validity checks. Each rendering is compared through both the member and the static ToSamText.
 */
#include <dorvan/header/ProgramInfo.h>
#include <dorvan/header/SequenceInfo.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace Veltra::BAM;

TEST(SequenceInfoTest, LinesRenderInFixedOrder) {
    struct Case {
        std::string line;
        std::string rendered;
    };
    // Custom tags come out sorted by name, so AA is written before ZZ whatever the input order.
    const std::vector<Case> cases{
        {"@SQ\tSN:chr1\tLN:1000\tZZ:x\tAA:y", "@SQ\tSN:chr1\tLN:1000\tAA:y\tZZ:x"},
        {"@SQ\tUR:u\tSP:s\tM5:m\tAS:a\tLN:5\tSN:n", "@SQ\tSN:n\tLN:5\tAS:a\tM5:m\tSP:s\tUR:u"},
        {"@SQ\tLN:7\tM5:m", "@SQ\tSN:\tLN:7\tM5:m"},                     // SN always written
        {"@SQ\tSN:a\tLN:1\tSN:b\tZZ:1\tZZ:2", "@SQ\tSN:b\tLN:1\tZZ:2"},  // last one wins
        {"@SQ\tSN=chr1\tLN:", "@SQ\tSN:chr1"},                           // third character unread
        {"@SQ\t", "@SQ\tSN:"},
        {"XXXX", "@SQ\tSN:"},
    };
    for (const auto& c : cases) {
        const ReferenceSequenceInfo sequence = ReferenceSequenceInfo::FromSamText(c.line);
        EXPECT_EQ(c.rendered, sequence.ToSamText()) << c.line;
        EXPECT_EQ(c.rendered, ReferenceSequenceInfo::ToSamText(sequence)) << c.line;
    }

    const auto parsed = ReferenceSequenceInfo::FromSamText("@SQ\tSN:chr1\tLN:1000\tZZ:x\tAA:y");
    EXPECT_EQ("chr1", parsed.Name());
    EXPECT_EQ("1000", parsed.Length());
    EXPECT_EQ((std::map<std::string, std::string>{{"AA", "y"}, {"ZZ", "x"}}), parsed.CustomTags());

    ReferenceSequenceInfo built{"chr2", "12"};
    built.SetAssemblyId("as").SetChecksum("m5").SetSpecies("sp").SetUri("ur");
    EXPECT_EQ("@SQ\tSN:chr2\tLN:12\tAS:as\tM5:m5\tSP:sp\tUR:ur", built.ToSamText());

    // A bare @SQ, a trailing or doubled tab, and a field too short to hold a tag and colon all
    // throw std::out_of_range.
    for (const std::string line : {"@SQ", "@SQ\tSN:a\t", "@SQ\tSN:a\t\tLN:1", "@SQ\tSN"}) {
        EXPECT_THROW(ReferenceSequenceInfo::FromSamText(line), std::out_of_range) << line;
    }
}

TEST(SequenceInfoTest, ValidityReadsLengthLikeStrtol) {
    struct Case {
        std::string name;
        std::string length;
        bool valid;
    };
    // The length is read as strtol would read it. Leading spaces and trailing text are skipped,
    // and text without digits reads as 0 and passes. 2147483648 is one past the int32 maximum and
    // fails, as do negatives and an empty name.
    const std::vector<Case> cases{
        {"chr", "2147483647", true}, {"chr", "2147483648", false},
        {"chr", "-1", false},        {"", "10", false},
        {"chr", "", true},           {"chr", " 12abc", true},
        {"chr", "abc", true},        {"chr", "99999999999999999999999", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.valid, (ReferenceSequenceInfo{c.name, c.length}.IsValid()))
            << c.name << " " << c.length;
    }
}

TEST(ProgramInfoTest, LinesRenderInFixedOrder) {
    struct Case {
        std::string line;
        std::string rendered;
    };
    // @PG writes ID, PN, VN, DS, PP and CL in that order, then custom tags sorted by name. ID is
    // always written, even when empty.
    const std::vector<Case> cases{
        {"@PG\tVN:1.0\tID:prog\tPN:tool", "@PG\tID:prog\tPN:tool\tVN:1.0"},
        {"@PG\tCL:a b\tPP:p0\tDS:d\tVN:v\tPN:n\tID:i\tXY:z\tAB:c",
         "@PG\tID:i\tPN:n\tVN:v\tDS:d\tPP:p0\tCL:a b\tAB:c\tXY:z"},
        {"@PG\tPN:n", "@PG\tID:\tPN:n"},
        {"@PG\t", "@PG\tID:"},
    };
    for (const auto& c : cases) {
        const ProgramRecordInfo program = ProgramRecordInfo::FromSamText(c.line);
        EXPECT_EQ(c.rendered, program.ToSamText()) << c.line;
        EXPECT_EQ(c.rendered, ProgramRecordInfo::ToSamText(program)) << c.line;
    }

    const auto parsed = ProgramRecordInfo::FromSamText("@PG\tID:p\tPN:n\tVN:v\tDS:d\tPP:q\tCL:c");
    EXPECT_EQ("p", parsed.Id());
    EXPECT_EQ("n", parsed.Name());
    EXPECT_EQ("v", parsed.Version());
    EXPECT_EQ("d", parsed.Description());
    EXPECT_EQ("q", parsed.PriorProgramId());
    EXPECT_EQ("c", parsed.CommandLine());
    EXPECT_TRUE(parsed.CustomTags().empty());

    EXPECT_TRUE(ProgramRecordInfo{"p"}.IsValid());
    EXPECT_FALSE(ProgramRecordInfo{}.IsValid());
    // A record without an ID is invalid, whether parsed or default-built.
    EXPECT_FALSE(ProgramRecordInfo::FromSamText("@PG\tPN:n").IsValid());

    // "@P" is too short for the record type, and an empty or trailing field throws as it does for
    // @SQ.
    for (const std::string line : {"@P", "@PG\tID:a\t", "@PG\t\tID:a"}) {
        EXPECT_THROW(ProgramRecordInfo::FromSamText(line), std::out_of_range) << line;
    }
}
