/*
 * Tests the comparison helpers: how comparison types map to and from their operator texts, and two
 * record orderings. One ordering is by reference and position, the other by movie, hole number and
 * query range. Small builders make records either from a name alone or from a reference and
 * position. Most ordering cases call the comparator in both directions, so a strict ordering and
 * the equivalence of equal keys are both checked. Error paths are checked by the exact message
 * each one throws.
 */
#include <dorvan/bam/Compare.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dorvan/bam/BamRecord.h>

#include <support/TestSupport.h>
#include "support/RecordBuilder.h"

namespace Compare = Veltra::BAM::Compare;
using Veltra::BAM::BamRecord;
using Veltra::BAM::ReadGroupInfo;
using Veltra::BAM::test::HeaderWith;
using Veltra::BAM::test::RecordBuilder;
using Veltra::TestSupport::ThrownMessage;

namespace {

// A record without read group whose movie, hole, type and query range come from its name.
BamRecord Named(const std::string& name) {
    // The empty RG tag makes RG present but blank, so the comparator takes movie, hole and query
    // range from the name itself. A record built without the tag makes the comparison throw, as
    // the last case of the movie ordering test shows.
    return RecordBuilder{}.Name(name).Tag("RG", std::string{}).Build();
}

// Builds a one-base record. A negative referenceId leaves it unmapped; any other value maps it at
// position with a one-base match, so ReferencePosition has a real coordinate to compare.
BamRecord At(int32_t referenceId, int32_t position) {
    RecordBuilder builder;
    builder.Sequence("A");
    if (referenceId >= 0) {
        builder.Mapped(referenceId, position, "1=");
    }
    return builder.Build();
}

// Each of the eight types must give its enumerator name, a symbolic operator and an alphabetic
// one. The values 8 and -1 lie outside the enumerators, so the name and operator lookups both
// throw the same message.
TEST(CompareTest, TypeTexts) {
    struct Case {
        Compare::Type type;
        std::string name, op, alphaOp;
    };
    const Case cases[] = {
        {Compare::EQUAL, "Compare::EQUAL", "==", "eq"},
        {Compare::NOT_EQUAL, "Compare::NOT_EQUAL", "!=", "ne"},
        {Compare::LESS_THAN, "Compare::LESS_THAN", "<", "lt"},
        {Compare::LESS_THAN_EQUAL, "Compare::LESS_THAN_EQUAL", "<=", "lte"},
        {Compare::GREATER_THAN, "Compare::GREATER_THAN", ">", "gt"},
        {Compare::GREATER_THAN_EQUAL, "Compare::GREATER_THAN_EQUAL", ">=", "gte"},
        {Compare::CONTAINS, "Compare::CONTAINS", "&", "and"},
        {Compare::NOT_CONTAINS, "Compare::NOT_CONTAINS", "~", "not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Compare::TypeToName(c.type), c.name);
        EXPECT_EQ(Compare::TypeToOperator(c.type, false), c.op);
        EXPECT_EQ(Compare::TypeToOperator(c.type, true), c.alphaOp);
    }
    for (const int32_t invalid : {8, -1}) {
        const auto type = static_cast<Compare::Type>(invalid);
        const std::string message =
            "[dorvan] comparison ERROR: invalid comparison type encountered";
        EXPECT_EQ(ThrownMessage<std::exception>([&] { Compare::TypeToName(type); }), message);
        EXPECT_EQ(ThrownMessage<std::exception>([&] { Compare::TypeToOperator(type, true); }),
                  message);
    }
}

// Only the listed spellings parse, and these include the XML-escaped forms of < and >. Upper case,
// surrounding blanks, the empty text and the alphabetic "and" and "not" that TypeToOperator gives
// for CONTAINS and NOT_CONTAINS are all refused. Each error message quotes the input.
TEST(CompareTest, TypeFromOperatorAcceptsExactlyTheListedTexts) {
    const std::pair<std::string, Compare::Type> accepted[] = {
        {"==", Compare::EQUAL},
        {"=", Compare::EQUAL},
        {"eq", Compare::EQUAL},
        {"in", Compare::EQUAL},
        {"!=", Compare::NOT_EQUAL},
        {"ne", Compare::NOT_EQUAL},
        {"not_in", Compare::NOT_EQUAL},
        {"<", Compare::LESS_THAN},
        {"lt", Compare::LESS_THAN},
        {"&lt;", Compare::LESS_THAN},
        {"<=", Compare::LESS_THAN_EQUAL},
        {"lte", Compare::LESS_THAN_EQUAL},
        {"&lt;=", Compare::LESS_THAN_EQUAL},
        {">", Compare::GREATER_THAN},
        {"gt", Compare::GREATER_THAN},
        {"&gt;", Compare::GREATER_THAN},
        {">=", Compare::GREATER_THAN_EQUAL},
        {"gte", Compare::GREATER_THAN_EQUAL},
        {"&gt;=", Compare::GREATER_THAN_EQUAL},
        {"&", Compare::CONTAINS},
        {"~", Compare::NOT_CONTAINS},
    };
    for (const auto& [text, type] : accepted) {
        EXPECT_EQ(Compare::TypeFromOperator(text), type) << text;
    }
    for (const std::string& text :
         std::vector<std::string>{"EQ", " ==", "== ", "and", "not", "", "&amp;"}) {
        EXPECT_EQ(ThrownMessage<std::exception>([&] { Compare::TypeFromOperator(text); }),
                  "[dorvan] comparison ERROR: " + text + " is not a valid comparison operator.")
            << text;
    }
}

// Both argument orders are checked, so equal keys must give false both ways. At(3, 0) against
// At(-1, 0) shows that an unmapped record goes last even though -1 is numerically smaller than 3.
TEST(CompareTest, ReferencePositionSortsUnmappedRecordsLast) {
    struct Case {
        BamRecord lhs, rhs;
        bool lhsFirst, rhsFirst;
    };
    const Case cases[] = {
        {At(0, 100), At(1, 5), true, false},  {At(2, 7), At(2, 8), true, false},
        {At(2, 7), At(2, 7), false, false},   {At(3, 0), At(-1, 0), true, false},
        {At(-1, 0), At(-1, 0), false, false},
    };
    const Compare::ReferencePosition before;
    for (const Case& c : cases) {
        EXPECT_EQ(before(c.lhs, c.rhs), c.lhsFirst);
        EXPECT_EQ(before(c.rhs, c.lhs), c.rhsFirst);
    }
}

// Keys are compared in order. The movie name is compared as bytes, so "m1" comes before "m10". The
// hole number is compared as a number, so 5 comes before 12. Then query start is compared, then
// query end. Records of different kinds that share movie and hole compare equivalent.
TEST(CompareTest, MovieZmwQueryOrdersByMovieHoleAndQueryRange) {
    struct Case {
        std::string lhs, rhs;
        bool lhsFirst, rhsFirst;
    };
    const Case cases[] = {
        {"m1/12/0_100", "m2/5/0_100", true, false},
        {"m1/5/0_100", "m10/5/0_100", true, false},  // byte order of movie names
        {"m1/5/0_100", "m1/12/0_100", true, false},
        {"m1/5/0_100", "m1/5/100_250", true, false},
        {"m1/5/0_100", "m1/5/0_150", true, false},
        {"m1/5/0_100", "m1/5/0_100", false, false},
        {"m1/5/ccs/0_100", "m1/5/ccs/100_200", true, false},  // segments
        {"m1/5/0_100", "m1/5/ccs", false, false},             // different kinds: equivalent
        {"m1/5/ccs", "m1/6/ccs", true, false},
    };
    const Compare::MovieZmwQuery before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lhs + " vs " + c.rhs);
        EXPECT_EQ(before(Named(c.lhs), Named(c.rhs)), c.lhsFirst);
        EXPECT_EQ(before(Named(c.rhs), Named(c.lhs)), c.rhsFirst);
    }

    // Records that share movie and hole but whose names carry no query range make the comparator
    // throw instead of calling them equal. Examples are ccs/fwd against ccs/rev, or two
    // transcript/5 records.
    const std::string message =
        "[dorvan] comparison ERROR: cannot sort CCS/transcripts that share both movie name & ZMW "
        "hole number";
    EXPECT_EQ(ThrownMessage<std::exception>(
                  [&] { before(Named("m1/5/ccs/fwd"), Named("m1/5/ccs/rev")); }),
              message);
    EXPECT_EQ(ThrownMessage<std::exception>(
                  [&] { before(Named("transcript/5"), Named("transcript/5")); }),
              message);
    // The left record is built without an RG tag, so the comparison fails inside the record's own
    // tag lookup and that record error comes out unchanged.
    EXPECT_EQ(ThrownMessage<std::exception>(
                  [&] { before(RecordBuilder{}.Name("m1/5/0_1").Build(), Named("m1/5/0_1")); }),
              "[dorvan] BAM record ERROR: tag RG was requested but is missing");
}

// These records take their movie from read groups registered in the header. std::sort must give m1
// hole 3, then m1 hole 7 with query starts 0 and 20, then m2, whatever the insertion order.
TEST(CompareTest, MovieZmwQuerySortsSubreadsOfReadGroups) {
    const ReadGroupInfo m1{"m1", "SUBREAD"};
    const ReadGroupInfo m2{"m2", "SUBREAD"};
    const auto header = HeaderWith({m1, m2});
    const auto subread = [&](const ReadGroupInfo& readGroup, int32_t hole, int32_t start) {
        BamRecord record{header};
        record.SetReadGroup(readGroup).SetHoleNumber(hole);
        // Query end is start plus 10, so FullName shows ranges such as 20_30.
        record.SetQueryStart(start).SetQueryEnd(start + 10);
        return record;
    };
    std::vector<BamRecord> records;
    records.push_back(subread(m2, 1, 0));
    records.push_back(subread(m1, 7, 20));
    records.push_back(subread(m1, 7, 0));
    records.push_back(subread(m1, 3, 50));
    std::sort(records.begin(), records.end(), Compare::MovieZmwQuery{});

    std::vector<std::string> names;
    for (const BamRecord& record : records) {
        names.push_back(record.FullName());
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"m1/3/50_60", "m1/7/0_10", "m1/7/20_30", "m2/1/0_10"}));
}

}  // namespace
