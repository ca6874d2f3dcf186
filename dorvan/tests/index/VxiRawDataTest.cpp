/*
 * Checks how VxiRawBasicData, VxiRawBarcodeData and VxiRawMappedData each turn one BamRecord,
 * built with RecordBuilder, into one new row across their parallel column vectors. It also checks
 * the defaults and section flags of VxiRawData. Most tests are table driven: a fresh container per
 * case, one AddRecord call, then every column compared, with SCOPED_TRACE naming the case. A
 * failing AddRecord is expected to throw before any column grows, so no half-written row is left
 * behind.
 */
#include <dorvan/index/VxiRawData.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/numeric/conversion/converter_policies.hpp>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/header/ReadGroupInfo.h>

#include "support/RecordBuilder.h"

namespace Veltra {
namespace BAM {
namespace {

using test::RecordBuilder;

// Expected contents of one basic row, in the order the loop compares them with the rgId, qStart,
// qEnd, holeNumber, readQual and ctxt_flag columns.
struct BasicRow {
    int32_t rgId;
    int32_t qStart;
    int32_t qEnd;
    int32_t holeNumber;
    float readQual;
    uint8_t ctxtFlag;
};

struct BasicRowCase {
    std::string name;
    // A factory rather than a record, so each case builds its record inside the loop. The lambdas
    // that capture subreads by reference stay valid because the vector of cases lives in the same
    // test.
    std::function<BamRecord()> record;
    BasicRow expected;
};

// Builds a read group for movie m1 and then overwrites its ID, so a case can pin an exact ID
// string (hex, suffixed, empty or non-hex) no matter which ID the movie and read type would give.
ReadGroupInfo ReadGroupWithId(const std::string& id, const std::string& readType) {
    ReadGroupInfo readGroup{"m1", readType};
    readGroup.SetId(id);
    return readGroup;
}

TEST(VxiRawBasicData, AddRecordFollowsTheRowRules) {
    const ReadGroupInfo subreads{"m1", "SUBREAD"};
    // The expected rgId for SUBREAD rows is the header's own ID run through IdToInt and narrowed
    // to int32, the same conversion the stored column is compared against.
    const auto subreadsId = static_cast<int32_t>(ReadGroupInfo::IdToInt(subreads.Id()));
    const std::vector<BasicRowCase> cases{
        {"subread with every tag",
         [&] {
             // Every tag present: qs 10 and qe 20 give the query range, zm 7 the hole number, rq
             // 0.75 the quality and cx 3 the context flag.
             return RecordBuilder{}
                 .ReadGroup(subreads)
                 .Name("m1/7/10_20")
                 .Sequence("ACGTACGTAC")
                 .Tag("zm", int32_t{7})
                 .Tag("qs", int32_t{10})
                 .Tag("qe", int32_t{20})
                 .Tag("rq", 0.75F)
                 .Tag("cx", uint8_t{3})
                 .Build();
         },
         {subreadsId, 10, 20, 7, 0.75F, 3}},
        {"subread without the optional tags takes the range from its name",
         [&] {
             // Without qs/qe the range 4 to 9 comes from the "4_9" end of the name. Without zm the
             // hole number stays 0, even though the name carries 7.
             return RecordBuilder{}.ReadGroup(subreads).Name("m1/7/4_9").Sequence("ACGTA").Build();
         },
         {subreadsId, 4, 9, 0, 0.0F, 0}},
        {"CCS record ignores qs and qe",
         [] {
             // For a CCS read group qs 100 and qe 200 are ignored. The range is 0 to 7, the length
             // of the seven-base sequence, while zm 8 is still taken.
             return RecordBuilder{}
                 .ReadGroup(ReadGroupInfo{"m1", "CCS"})
                 .Name("m1/8/ccs")
                 .Sequence("ACGTACG")
                 .Tag("zm", int32_t{8})
                 .Tag("qs", int32_t{100})
                 .Tag("qe", int32_t{200})
                 .Build();
         },
         {static_cast<int32_t>(ReadGroupInfo::IdToInt(ReadGroupInfo{"m1", "CCS"}.Id())), 0, 7, 8,
          0.0F, 0}},
        {"read group ffffffff is stored as -1",
         [] {
             // The hex value ffffffff read as a uint32 is 4294967295, whose int32 bit pattern is
             // -1.
             return RecordBuilder{}
                 .ReadGroup(ReadGroupWithId("ffffffff", "SUBREAD"))
                 .Name("m1/1/0_4")
                 .Sequence("ACGT")
                 .Build();
         },
         {-1, 0, 4, 0, 0.0F, 0}},
        {"read group 00000001 is stored as 1",
         [] {
             // An ID with a "/..." suffix yields the value of its hex part before the slash, here
             // 1.
             return RecordBuilder{}
                 .ReadGroup(ReadGroupWithId("00000001/0--1", "SUBREAD"))
                 .Name("m1/1/0_4")
                 .Sequence("ACGT")
                 .Build();
         },
         {1, 0, 4, 0, 0.0F, 0}},
        {"empty read-group ID takes the ID of the movie and read type",
         [] {
             // The expected ID is built from m2, the movie in the record name, not from the m1 the
             // read group was made with.
             return RecordBuilder{}
                 .ReadGroup(ReadGroupWithId("", "SUBREAD"))
                 .Name("m2/1/0_4")
                 .Sequence("ACGT")
                 .Build();
         },
         {static_cast<int32_t>(ReadGroupInfo::IdToInt(MakeReadGroupId("m2", "SUBREAD"))), 0, 4, 0,
          0.0F, 0}},
    };
    for (const BasicRowCase& c : cases) {
        SCOPED_TRACE(c.name);
        VxiRawBasicData basic{4};
        // The offset is stored exactly as passed, and the file number column gets 0 since none is
        // given.
        basic.AddRecord(c.record(), int64_t{0x12340005});
        // ASSERT rather than EXPECT, so a case that appended nothing stops before the [0] reads
        // below.
        ASSERT_EQ(basic.rgId.size(), 1U);
        EXPECT_EQ(basic.rgId[0], c.expected.rgId);
        EXPECT_EQ(basic.qStart[0], c.expected.qStart);
        EXPECT_EQ(basic.qEnd[0], c.expected.qEnd);
        EXPECT_EQ(basic.holeNumber[0], c.expected.holeNumber);
        // Exact float comparison works here because 0.75 and 0.0 are exactly representable.
        EXPECT_EQ(basic.readQual[0], c.expected.readQual);
        EXPECT_EQ(basic.ctxt_flag[0], c.expected.ctxtFlag);
        EXPECT_EQ(basic.fileOffset, std::vector<int64_t>{0x12340005});
        EXPECT_EQ(basic.fileNumber, std::vector<uint16_t>{0});
    }
}

// "zz" has no hex digits, so AddRecord throws invalid_argument. Both the first column (rgId) and
// the last (fileOffset) must still be empty, meaning no partial row was written.
TEST(VxiRawBasicData, ReadGroupIdWithoutHexDigitsThrowsAndAppendsNothing) {
    const BamRecord record = RecordBuilder{}
                                 .ReadGroup(ReadGroupWithId("zz", "SUBREAD"))
                                 .Name("m1/1/0_4")
                                 .Sequence("ACGT")
                                 .Build();
    VxiRawBasicData basic;
    EXPECT_THROW(basic.AddRecord(record, 0), std::invalid_argument);
    EXPECT_TRUE(basic.rgId.empty());
    EXPECT_TRUE(basic.fileOffset.empty());
}

// Tags are added in the listed order. -1 in every expected column marks a row that holds no
// barcode.
struct BarcodeCase {
    std::string name;
    std::vector<std::pair<std::string, Tag>> tags;
    int16_t forward;
    int16_t reverse;
    int8_t quality;
};

TEST(VxiRawBarcodeData, AddRecordKeepsOnlyCompleteBarcodes) {
    // A two-element bc tag: the first value becomes bc_forward (3), the second bc_reverse (5).
    const Tag pair{std::vector<uint16_t>{3, 5}};
    const std::vector<BarcodeCase> cases{
        {"bc and bq", {{"bc", pair}, {"bq", uint8_t{42}}}, 3, 5, 42},
        {"bq 127 is the largest quality", {{"bc", pair}, {"bq", uint8_t{127}}}, 3, 5, 127},
        {"barcodes 0 and quality 0",
         {{"bc", Tag{std::vector<uint16_t>{0, 0}}}, {"bq", uint8_t{0}}},
         0,
         0,
         0},
        {"bc without bq", {{"bc", pair}}, -1, -1, -1},
        {"bq without bc", {{"bq", uint8_t{42}}}, -1, -1, -1},
        {"neither", {}, -1, -1, -1},
    };
    // Every case, complete or not, must append exactly one entry to each of the three columns.
    for (const BarcodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordBuilder builder;
        builder.ReadGroup(ReadGroupInfo{"m1", "SUBREAD"}).Name("m1/1/0_4").Sequence("ACGT");
        for (const auto& [label, value] : c.tags) {
            builder.Tag(label, value);
        }
        VxiRawBarcodeData barcodes{1};
        barcodes.AddRecord(builder.Build());
        EXPECT_EQ(barcodes.bc_forward, std::vector<int16_t>{c.forward});
        EXPECT_EQ(barcodes.bc_reverse, std::vector<int16_t>{c.reverse});
        EXPECT_EQ(barcodes.bc_qual, std::vector<int8_t>{c.quality});
    }
}

// bq 128 does not fit the int8_t bc_qual column, whose maximum is 127. The narrowing throws boost
// positive_overflow, and none of the three columns may have grown.
TEST(VxiRawBarcodeData, QualityAbove127ThrowsAndAppendsNothing) {
    const BamRecord record = RecordBuilder{}
                                 .Name("m1/1/0_4")
                                 .Sequence("ACGT")
                                 .Tag("bc", std::vector<uint16_t>{1, 2})
                                 .Tag("bq", uint8_t{128})
                                 .Build();
    VxiRawBarcodeData barcodes;
    EXPECT_THROW(barcodes.AddRecord(record), boost::numeric::positive_overflow);
    EXPECT_TRUE(barcodes.bc_forward.empty());
    EXPECT_TRUE(barcodes.bc_reverse.empty());
    EXPECT_TRUE(barcodes.bc_qual.empty());
}

TEST(VxiRawMappedData, AddRecordStoresAlignmentAndCigarCounts) {
    const BamRecord mapped = RecordBuilder{}
                                 .Name("m1/1/0_12")
                                 .Sequence("ACGTACGTACGT")
                                 .Mapped(2, 100, "2S3=1X2I1D4=", Data::Strand::REVERSE)
                                 .Build();
    // The unmapped row gets tId -1, 0xffffffff in tStart and tEnd, and zero in every count.
    const BamRecord unmapped = RecordBuilder{}.Name("m1/2/0_4").Sequence("ACGT").Build();

    VxiRawMappedData data{2};
    data.AddRecord(mapped);
    data.AddRecord(unmapped);

    EXPECT_EQ(data.tId, (std::vector<int32_t>{2, -1}));
    EXPECT_EQ(data.tStart, (std::vector<uint32_t>{100, 0xffffffff}));
    EXPECT_EQ(data.tEnd, (std::vector<uint32_t>{109, 0xffffffff}));
    // aStart and aEnd are checked against the record's own AlignedStart/AlignedEnd rather than
    // literal numbers.
    EXPECT_EQ(data.aStart[0], static_cast<uint32_t>(mapped.AlignedStart()));
    EXPECT_EQ(data.aEnd[0], static_cast<uint32_t>(mapped.AlignedEnd()));
    EXPECT_EQ(data.revStrand, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(data.nM, (std::vector<uint32_t>{7, 0}));
    EXPECT_EQ(data.nMM, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(data.mapQV[0], 60);
    EXPECT_EQ(data.nInsOps, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(data.nDelOps, (std::vector<uint32_t>{1, 0}));
    // A default-constructed VxiRawMappedData has the indel columns switched on, which is why
    // nInsOps and nDelOps grew above.
    EXPECT_TRUE(data.hasIndelOps);

    // 9 reference bases of which 8 are = or X: one deleted; 2 query bases beyond them inserted.
    EXPECT_EQ(data.NumDeletedAndInsertedBasesAt(0), (std::pair<uint32_t, uint32_t>{1, 2}));
    // The single accessors agree with the pair: (109−100)−(7+1) = 1 deleted, and 10 aligned query
    // bases minus 8 = 2 inserted.
    EXPECT_EQ(data.NumDeletedBasesAt(0), 1U);
    EXPECT_EQ(data.NumInsertedBasesAt(0), 2U);
}

// With hasIndelOps off, AddRecord still appends the alignment row (tId grows) but leaves nInsOps
// and nDelOps untouched.
TEST(VxiRawMappedData, WithoutIndelOpsAddRecordLeavesTheirColumnsEmpty) {
    VxiRawMappedData data;
    data.hasIndelOps = false;
    data.AddRecord(RecordBuilder{}.Name("m1/1/0_4").Sequence("ACGT").Mapped(0, 5, "4=").Build());
    EXPECT_EQ(data.tId.size(), 1U);
    EXPECT_TRUE(data.nInsOps.empty());
    EXPECT_TRUE(data.nDelOps.empty());
}

// The expected values fit deleted = (tEnd−tStart)−(nM+nMM) and inserted = (aEnd−aStart)−(nM+nMM)
// in uint32. Here 2−4 wraps to 0xfffffffe, and 5−4 gives 1.
TEST(VxiRawMappedData, DeletedAndInsertedBasesWrapAndCheckTheRow) {
    VxiRawMappedData data;
    data.tStart = {10};
    data.tEnd = {12};
    data.aStart = {0};
    data.aEnd = {5};
    data.nM = {4};
    data.nMM = {0};
    EXPECT_EQ(data.NumDeletedBasesAt(0), 0xfffffffeU);
    EXPECT_EQ(data.NumInsertedBasesAt(0), 1U);
    // Row 1 does not exist in these one-row columns, so the lookup throws out_of_range.
    EXPECT_THROW(data.NumDeletedAndInsertedBasesAt(1), std::out_of_range);
    data.nMM.clear();
    // Emptying nMM alone is enough to make row 0 throw, so that column is checked too and not only
    // tStart/tEnd.
    EXPECT_THROW(data.NumInsertedBasesAt(0), std::out_of_range);
}

TEST(VxiRawData, DefaultsAndSectionFlags) {
    VxiRawData index;
    // The default version and sections are fixed constants; a default index has no reads and no
    // filename.
    EXPECT_EQ(index.Version(), 0x40000U);
    EXPECT_EQ(index.FileSections(), 5);
    EXPECT_EQ(index.NumReads(), 0U);
    EXPECT_TRUE(index.Filename().empty());
    EXPECT_TRUE(index.HasMappedData());
    EXPECT_FALSE(index.HasReferenceData());
    EXPECT_TRUE(index.HasBarcodeData());

    // SetFileSections replaces the flags rather than adding to them, so mapped and barcode data
    // read false afterwards. The unnamed bit 0x0100 is kept as given.
    index.SetFileSections(VxiFileSections::REFERENCE | 0x0100);
    EXPECT_FALSE(index.HasMappedData());
    EXPECT_TRUE(index.HasReferenceData());
    EXPECT_FALSE(index.HasBarcodeData());
    // HasSection is true when any bit of its argument is set: MAPPED is off but REFERENCE is on.
    // An argument of 0 has no bits, so it yields false.
    EXPECT_TRUE(index.HasSection(VxiFileSections::MAPPED | VxiFileSections::REFERENCE));
    EXPECT_TRUE(index.HasSection(0x0100));
    EXPECT_FALSE(index.HasSection(0));

    // An unset reference entry holds -1 and two 0xffffffff values. Constructing with one argument
    // sets only the first field and keeps the other two unset.
    const VxiReferenceEntry unset;
    EXPECT_EQ(unset, (VxiReferenceEntry{-1, 0xffffffff, 0xffffffff}));
    EXPECT_EQ(VxiReferenceEntry{3}, (VxiReferenceEntry{3, 0xffffffff, 0xffffffff}));
}

}  // namespace
}  // namespace BAM
}  // namespace Veltra
