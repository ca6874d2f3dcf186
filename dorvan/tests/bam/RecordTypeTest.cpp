/*
 * Tests how BamRecord works out its identity (record type, hole number, query range, movie name
 * and aligned range) and how UpdateName and the identity setters rebuild the name from these. For
 * type and movie name, a read group named by 'RG' and listed in the header decides first. For hole
 * and range, the 'zm', 'qs' and 'qe' tags beat the name. The '/'-separated record name is the
 * fallback for all of them. Records come from RecordBuilder through Named, and errors are compared
 * by their full message.
 */
#include <dorvan/bam/RecordType.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <dorvan/bam/BamRecord.h>

#include <support/TestSupport.h>
#include "support/RecordBuilder.h"

using Veltra::BAM::BamRecord;
using Veltra::BAM::IsCcsOrTranscript;
using Veltra::BAM::ReadGroupInfo;
using Veltra::BAM::RecordType;
using Veltra::BAM::RecordTypeFromString;
using Veltra::BAM::RecordTypeName;
using Veltra::BAM::Tag;
using Veltra::BAM::test::RecordBuilder;
using Veltra::Data::Strand;
using Veltra::TestSupport::ThrownMessage;

namespace {

const std::string kPrefix = "[dorvan] BAM record ERROR: ";

// A record named 'name' in a read group of movie "m1" with the given read type, or without
// any 'RG' tag when readType is empty.
RecordBuilder Named(const std::string& name, const std::string& readType = {}) {
    RecordBuilder builder;
    builder.Name(name);
    if (!readType.empty()) {
        builder.ReadGroup(ReadGroupInfo{"m1", readType});
    }
    return builder;
}

TEST(RecordTypeTest, NamesAndParsing) {
    const std::pair<RecordType, std::string> names[] = {
        {RecordType::ZMW, "ZMW"},
        {RecordType::HQREGION, "HQREGION"},
        {RecordType::SUBREAD, "SUBREAD"},
        {RecordType::CCS, "CCS"},
        {RecordType::SCRAP, "SCRAP"},
        {RecordType::UNKNOWN, "UNKNOWN"},
        {RecordType::TRANSCRIPT, "TRANSCRIPT"},
        {RecordType::SEGMENT, "SEGMENT"},
    };
    // Every listed type round-trips through its name, and only CCS and TRANSCRIPT count for
    // IsCcsOrTranscript.
    for (const auto& [type, name] : names) {
        EXPECT_EQ(RecordTypeName(type), name);
        EXPECT_EQ(RecordTypeFromString(name), type);
        EXPECT_EQ(IsCcsOrTranscript(type),
                  type == RecordType::CCS || type == RecordType::TRANSCRIPT);
    }
    // Parsing matches case exactly and maps anything unlisted to UNKNOWN, while naming a value
    // outside the list throws.
    EXPECT_EQ(RecordTypeFromString("subread"), RecordType::UNKNOWN);
    EXPECT_EQ(RecordTypeFromString(""), RecordType::UNKNOWN);
    EXPECT_EQ(ThrownMessage<std::exception>([] { RecordTypeName(static_cast<RecordType>(8)); }),
              kPrefix + "unknown record type");
}

TEST(RecordTypeTest, TypeComesFromTheReadGroupElseFromTheName) {
    struct Case {
        std::string name;
        std::string readType;
        RecordType expected;
    };
    // A listed read type in the read group wins over the name. Without a read group, 'transcript/'
    // names give TRANSCRIPT, and a third field 'ccs' gives CCS with or without a '/fwd' or '/rev'
    // field after it. A range after those makes a SEGMENT, and a plain 'movie/hole/start_end' name
    // alone stays UNKNOWN.
    const Case cases[] = {
        {"m1/17/0_100", "SEGMENT", RecordType::SEGMENT},
        {"m1/17/ccs", "SUBREAD", RecordType::SUBREAD},
        {"m1/17/ccs", "FOO", RecordType::UNKNOWN},  // an unlisted read type is not overruled
        {"m1/17/0_100", "CCS", RecordType::CCS},
        {"transcript/17", "", RecordType::TRANSCRIPT},
        {"m1/17/ccs", "", RecordType::CCS},
        {"m1/17/ccs/fwd", "", RecordType::CCS},
        {"m1/17/ccs/rev", "", RecordType::CCS},
        {"m1/17/ccs/0_100", "", RecordType::SEGMENT},
        {"m1/17/ccs/fwd/0_100", "", RecordType::SEGMENT},
        {"m1/17/0_100", "", RecordType::UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.readType);
        EXPECT_EQ(Named(c.name, c.readType).Build().Type(), c.expected);
    }
    // An 'RG' the header does not list, or of the wrong kind, leaves the name to decide.
    EXPECT_EQ(Named("m1/17/ccs").Tag("RG", std::string{"beefcafe"}).Build().Type(),
              RecordType::CCS);
    EXPECT_EQ(Named("m1/17/ccs").Tag("RG", int32_t{1}).Build().Type(), RecordType::CCS);
}

TEST(RecordTypeTest, HoleNumberAndQueryRangeFromTagsOrName) {
    struct Case {
        std::string name;
        std::optional<int32_t> zm, qs, qe;
        int32_t hole, queryStart, queryEnd;
    };
    // Tags win over the name. Name parsing skips leading spaces and ignores trailing junk after a
    // number (' 42abc' gives 42, '4x' gives 4). A range that is not exactly two numbers gives 0
    // for both ends rather than throwing as QueryStartEndFromName does.
    const Case cases[] = {
        {"m1/17/0_100", {}, {}, {}, 17, 0, 100},  {"m1/17/0_100", 5, 10, 20, 5, 10, 20},
        {"m1/17", {}, {}, {}, 17, 0, 0},  // no range in the name: 0
        {"m1/ 42abc/3_4x", {}, {}, {}, 42, 3, 4}, {"m1/-3/1_2_3", {}, {}, {}, -3, 0, 0},
        {"m1/9/x_5", {}, {}, {}, 9, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordBuilder builder = Named(c.name);
        if (c.zm)
            builder.Tag("zm", *c.zm);
        if (c.qs)
            builder.Tag("qs", *c.qs);
        if (c.qe)
            builder.Tag("qe", *c.qe);
        const BamRecord record = builder.Build();
        EXPECT_EQ(record.HoleNumber(), c.hole);
        EXPECT_EQ(record.QueryStart(), c.queryStart);
        EXPECT_EQ(record.QueryEnd(), c.queryEnd);
    }
}

TEST(RecordTypeTest, IdentityErrors) {
    struct Case {
        std::string name;
        BamRecord record;
        std::function<void(const BamRecord&)> call;
        std::string message;
    };
    const auto hole = [](const BamRecord& r) { r.HoleNumber(); };
    const auto queryStart = [](const BamRecord& r) { r.QueryStart(); };
    const auto queryEnd = [](const BamRecord& r) { r.QueryEnd(); };
    const auto movie = [](const BamRecord& r) { r.MovieName(); };
    // A hole field must begin with a number and fit in 32 bits. CCS and transcript records have no
    // query range, whether the type came from the read group or from the name. An 'RG' absent from
    // the header fails with the header's own prefix.
    const Case cases[] = {
        {"one field", Named("m1").Build(), hole, kPrefix + "malformed record name: m1"},
        {"empty name", Named("").Build(), hole, kPrefix + "malformed record name: "},
        {"bad hole", Named("m1/x7/0_5").Build(), hole, kPrefix + "invalid hole number: 'x7'"},
        {"huge hole", Named("m1/99999999999/0_5").Build(), hole,
         kPrefix + "invalid hole number: '99999999999'"},
        {"ccs start", Named("m1/5/ccs", "CCS").Build(), queryStart,
         kPrefix + "no query start is available for CCS read type"},
        {"ccs end", Named("m1/5/ccs").Build(), queryEnd,
         kPrefix + "no query end is available for CCS read type"},
        {"transcript start", Named("transcript/5").Build(), queryStart,
         kPrefix + "no query start is available for transcript read type"},
        {"transcript end", Named("transcript/5", "TRANSCRIPT").Build(), queryEnd,
         kPrefix + "no query end is available for transcript read type"},
        {"movie without RG", Named("m1/5/0_1").Build(), movie,
         kPrefix + "tag RG was requested but is missing"},
        {"movie of empty name", Named("").Tag("RG", std::string{}).Build(), movie,
         kPrefix + "has malformed name: ''"},
        {"read group not in header", Named("m1/5/0_1").Tag("RG", std::string{"abc"}).Build(), movie,
         "[dorvan] BAM header ERROR: read group ID not found: abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ThrownMessage<std::exception>([&] { c.call(c.record); }), c.message);
    }
}

TEST(RecordTypeTest, QueryStartEndFromName) {
    // The range is the last '/' field split at '_', so strand fields before it are skipped. A last
    // field with no '_' or with two is malformed, while a non-numeric or too large number escapes
    // as std::invalid_argument or std::out_of_range instead of the record error.
    EXPECT_EQ(BamRecord::QueryStartEndFromName("m1/1/10_20"), std::make_pair(10, 20));
    EXPECT_EQ(BamRecord::QueryStartEndFromName("m1/1/ccs/fwd/10_20"), std::make_pair(10, 20));
    EXPECT_EQ(ThrownMessage<std::exception>([] { BamRecord::QueryStartEndFromName("m1/1"); }),
              kPrefix + "malformed record name: m1/1");
    EXPECT_EQ(ThrownMessage<std::exception>([] { BamRecord::QueryStartEndFromName("m1/1/1_2_3"); }),
              kPrefix + "malformed record name: m1/1/1_2_3");
    EXPECT_THROW(BamRecord::QueryStartEndFromName("m1/1/a_2"), std::invalid_argument);
    EXPECT_THROW(BamRecord::QueryStartEndFromName("m1/1/1_99999999999"), std::out_of_range);
}

TEST(RecordTypeTest, MovieNameFromReadGroupOrName) {
    // The read group's movie beats the name's first field 'x'. An empty 'RG' falls back to that
    // first field, which needs no further fields to be present.
    EXPECT_EQ(Named("x/5/0_1", "SUBREAD").Build().MovieName(), "m1");
    EXPECT_EQ(Named("m7/5/0_1").Tag("RG", std::string{}).Build().MovieName(), "m7");
    EXPECT_EQ(Named("m7").Tag("RG", std::string{}).Build().MovieName(), "m7");
}

TEST(RecordTypeTest, UpdateNameFollowsTheRecordType) {
    struct Case {
        std::string name;
        std::string readType;
        std::optional<int32_t> zm, qs, qe;
        std::string expected;
    };
    // Subread and scrap names are movie/zm/qs_qe, with '?' for any missing tag. CCS names take the
    // movie from the read group and the hole from 'zm', keep a '/fwd' or '/rev' field from the old
    // name, and ignore 'qs' and 'qe'. A segment keeps the old 'ccs' and strand fields and replaces
    // only the range. Transcript names are 'transcript/' plus 'zm' or '?'.
    const Case cases[] = {
        {"old", "SUBREAD", 5, 10, {}, "m1/5/10_?"},
        {"old", "SUBREAD", {}, {}, {}, "m1/?/?_?"},
        {"old", "SCRAP", -2, 0, 7, "m1/-2/0_7"},
        {"m1/5/ccs/rev", "CCS", 5, {}, {}, "m1/5/ccs/rev"},
        {"x/5/ccs/fwd", "CCS", 6, 1, 2, "m1/6/ccs/fwd"},
        {"m1/5/ccs", "CCS", 5, {}, {}, "m1/5/ccs"},
        {"m1/5/ccs/fwd/0_10", "SEGMENT", 5, 20, 30, "m1/5/ccs/fwd/20_30"},
        {"m1/5/ccs/0_10", "SEGMENT", 5, 20, 30, "m1/5/ccs/20_30"},
        {"old", "TRANSCRIPT", {}, {}, {}, "transcript/?"},
        {"old", "TRANSCRIPT", 8, 1, 2, "transcript/8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readType + " " + c.expected);
        RecordBuilder builder = Named(c.name, c.readType);
        if (c.zm)
            builder.Tag("zm", *c.zm);
        if (c.qs)
            builder.Tag("qs", *c.qs);
        if (c.qe)
            builder.Tag("qe", *c.qe);
        BamRecord record = builder.Build();
        EXPECT_EQ(record.UpdateName().FullName(), c.expected);
    }
    // A transcript needs no read group; other records do.
    BamRecord transcript = Named("transcript/1").Tag("zm", int32_t{3}).Build();
    EXPECT_EQ(transcript.UpdateName().FullName(), "transcript/3");
}

// The read group that UpdateName looks up once gives both the type and the movie name; without a
// usable one the name gives the type, and the movie name comes as MovieName() gives it (from the
// old name for an empty 'RG', else its error). A failed renaming leaves the name as it was.
TEST(RecordTypeTest, UpdateNameReadsTheReadGroupAsTypeAndMovieNameDo) {
    const ReadGroupInfo subreads{"m1", "SUBREAD"};
    struct Case {
        std::string name;
        std::optional<Tag> readGroup;  // 'RG' of the record, none for the builder's own
        std::string expected;          // the new name, or empty when renaming throws
    };
    // Named adds a SUBREAD read group of movie m1, and each case then overwrites 'RG'. An empty
    // 'RG' lets the name give both type and movie, so 'm7/5/ccs/fwd/1_2' is a segment of m7
    // renamed to 3_9. An 'RG' missing from the header, or one that is not a string, makes
    // UpdateName and MovieName throw, even though Type() still falls back to the name.
    const Case cases[] = {
        {"x/5/0_1", std::nullopt, "m1/5/3_9"},
        // A labelled identifier finds its base read group.
        {"x/5/0_1", Tag{subreads.Id() + "/0--1"}, "m1/5/3_9"},
        {"m7/5/ccs", Tag{std::string{}}, "m7/5/ccs"},
        {"m7/5/ccs/fwd/1_2", Tag{std::string{}}, "m7/5/ccs/fwd/3_9"},
        {"m7/5/ccs", Tag{std::string{"absent"}}, ""},
        {"m7/5/ccs", Tag{int32_t{4}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.expected);
        RecordBuilder builder = Named(c.name, "SUBREAD");
        builder.Tag("zm", int32_t{5}).Tag("qs", int32_t{3}).Tag("qe", int32_t{9});
        BamRecord record = builder.Build();
        if (c.readGroup) {
            record.Impl().EditTag("RG", *c.readGroup);
        }
        if (c.expected.empty()) {
            EXPECT_ANY_THROW(record.UpdateName());
            EXPECT_ANY_THROW(record.MovieName());
            EXPECT_EQ(record.FullName(), c.name);
        } else {
            EXPECT_EQ(record.UpdateName().FullName(), c.expected);
        }
    }
}

TEST(RecordTypeTest, IdentitySettersWriteTheTagThenRename) {
    BamRecord record = Named("m1/5/0_10", "SUBREAD").Tag("zm", int32_t{5}).Build();
    // Each setter returns the record, so calls chain, and each writes its tag and renames before
    // returning, so the name already holds the new range.
    record.SetQueryStart(20).SetQueryEnd(30);
    EXPECT_EQ(record.FullName(), "m1/5/20_30");
    EXPECT_EQ(record.Impl().TagValue("qs"), Tag{int32_t{20}});
    EXPECT_EQ(record.Impl().TagValue("qe"), Tag{int32_t{30}});

    const ReadGroupInfo other{"m2", "SUBREAD"};
    // The new read group is added to the header first, so the lookup made while renaming finds it;
    // the name then moves to movie m2 and keeps its hole and range.
    record.Header().AddReadGroup(other);
    record.SetReadGroup(other);
    EXPECT_EQ(record.ReadGroupId(), other.Id());
    EXPECT_EQ(record.ReadGroup().MovieName(), "m2");
    EXPECT_EQ(record.FullName(), "m2/5/20_30");

    BamRecord withoutReadGroup = Named("m1/5/0_10").Build();
    // Without a read group the setter writes 'qs' and only then fails while renaming, so the tag
    // holds 20 while the name keeps its old range.
    EXPECT_EQ(ThrownMessage<std::exception>([&] { withoutReadGroup.SetQueryStart(20); }),
              kPrefix + "tag RG was requested but is missing");
    EXPECT_EQ(withoutReadGroup.QueryStart(), 20);
    EXPECT_EQ(withoutReadGroup.FullName(), "m1/5/0_10");
}

TEST(RecordTypeTest, AlignedPositions) {
    struct Case {
        std::string name;
        std::string readType;
        std::string cigar;
        Strand strand;
        std::size_t seqLength;
        int32_t alignedStart, alignedEnd;
    };
    // With qs 1000 and qe 1100, soft clips move the ends inward: forward '5S90=5S' gives 1000 + 5
    // and 1100 - 5. On the reverse strand the clips swap ends, so '10S85=5S' gives 1000 + 5 and
    // 1100 - 10. Hard clips change nothing outside the soft clips and give -1 when they sit
    // between a soft clip and the aligned bases. CCS counts from 0 to the sequence length instead
    // of using qs and qe.
    const Case cases[] = {
        {"forward", "SUBREAD", "5S90=5S", Strand::FORWARD, 100, 1005, 1095},
        {"reverse", "SUBREAD", "10S85=5S", Strand::REVERSE, 100, 1005, 1090},
        {"hard clip first", "SUBREAD", "5H95=", Strand::FORWARD, 95, 1000, 1100},
        {"hard clips outside soft clips", "SUBREAD", "2H3S90=5S4H", Strand::FORWARD, 98, 1003,
         1095},
        {"hard clip after partial soft clip", "SUBREAD", "5S5H90=", Strand::FORWARD, 95, -1, -1},
        {"hard clip before partial soft clip at end", "SUBREAD", "90=5H5S", Strand::FORWARD, 95, -1,
         -1},
        {"ccs uses the sequence", "CCS", "5S90=5S", Strand::FORWARD, 100, 5, 95},
        {"no operations", "SUBREAD", "", Strand::FORWARD, 100, 1000, 1100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BamRecord record = Named("m1/5/0_1", c.readType)
                                     .Sequence(std::string(c.seqLength, 'A'))
                                     .Tag("qs", int32_t{1000})
                                     .Tag("qe", int32_t{1100})
                                     .Mapped(0, 0, c.cigar, c.strand)
                                     .Build();
        EXPECT_EQ(record.AlignedStart(), c.alignedStart);
        EXPECT_EQ(record.AlignedEnd(), c.alignedEnd);
    }
    // An unmapped record reports -1 for both ends, like the misplaced hard clips above.
    const BamRecord unmapped = Named("m1/5/0_100", "SUBREAD").Sequence("ACGT").Build();
    EXPECT_EQ(unmapped.AlignedStart(), -1);
    EXPECT_EQ(unmapped.AlignedEnd(), -1);
}

TEST(RecordTypeTest, QueryRangeSettersRefreshAlignedPositions) {
    BamRecord record = Named("m1/5/1000_1010", "SUBREAD")
                           .Tag("zm", int32_t{5})
                           .Sequence("ACGTACGTAC")
                           .Mapped(0, 0, "2S8=")
                           .Build();
    // The name's start 1000 plus the 2S clip gives 1002. After the setters both ends follow the
    // new tags: 2000 + 2, and 2010 with no trailing clip.
    ASSERT_EQ(record.AlignedStart(), 1002);
    record.SetQueryStart(2000).SetQueryEnd(2010);
    EXPECT_EQ(record.AlignedStart(), 2002);
    EXPECT_EQ(record.AlignedEnd(), 2010);
}

}  // namespace
