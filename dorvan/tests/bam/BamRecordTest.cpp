/*
 * Tests BamRecord's core behaviour. This covers the state of a default record and what copies,
 * assignments and moves share: copies share the header but not the record data. It also covers the
 * two caches a copy must handle correctly, the pulse-to-base map and the aligned positions derived
 * from the name and CIGAR. Map edits a record in place and Mapped returns a new one. Further
 * checks cover CIGAR statistics, the reference end, excising clips and looking up reference names
 * in the header. PulseRecord and BaseCalls supply a record whose base calls depend on that cache.
 */
#include <dorvan/bam/BamRecord.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <support/TestSupport.h>
#include "support/RecordBuilder.h"

using Veltra::BAM::BamRecord;
using Veltra::BAM::BamRecordTag;
using Veltra::BAM::PulseBehavior;
using Veltra::BAM::ReadGroupInfo;
using Veltra::BAM::Tag;
using Veltra::BAM::test::HeaderWith;
using Veltra::BAM::test::RecordBuilder;
using Veltra::Data::Cigar;
using Veltra::Data::Orientation;
using Veltra::Data::QualityValues;
using Veltra::Data::Strand;
using Veltra::TestSupport::ThrownMessage;

namespace {

using SizePair = std::pair<std::size_t, std::size_t>;

// A subread with four pulses of which 0 and 2 became bases.
BamRecord PulseRecord() {
    // Upper-case letters in pc mark the pulses that became bases, so positions 0 and 2 are
    // selected and the sequence is AG.
    return RecordBuilder{}
        .Name("m1/1/0_2")
        .Sequence("AG")
        .Tag("pc", std::string{"AcGt"})
        .Tag("pt", std::string{"ACGT"})
        .Build();
}

std::string BaseCalls(const BamRecord& record) {
    // BASECALLS_ONLY keeps the pt labels only at pulses pc marks upper case; with pt "ACGT" and pc
    // "AcGt", that gives "AG".
    return record.AltLabel(Orientation::NATIVE, false, false, PulseBehavior::BASECALLS_ONLY);
}

TEST(BamRecordTest, DefaultRecordIsEmptyUnmappedWithAHeaderOfItsOwn) {
    const BamRecord record;
    EXPECT_FALSE(record.IsMapped());
    EXPECT_EQ(record.ReferenceId(), -1);
    EXPECT_EQ(record.ReferenceStart(), -1);
    EXPECT_EQ(record.ReferenceEnd(), -1);
    EXPECT_EQ(record.MapQuality(), 255);
    EXPECT_EQ(record.FullName(), "");
    EXPECT_EQ(record.AlignedStrand(), Strand::FORWARD);
    EXPECT_EQ(record.NumInsertedAndDeletedBases(), SizePair(0, 0));
    EXPECT_EQ(record.NumInsertionAndDeletionOperations(), SizePair(0, 0));
    EXPECT_EQ(record.NumMatchesAndMismatches(), SizePair(0, 0));

    const BamRecord other;
    // Header() can be changed even through a const record. Each default record gets a header of
    // its own, so other stays empty.
    record.Header().AddReadGroup(ReadGroupInfo{"m1", "SUBREAD"});
    EXPECT_EQ(record.Header().ReadGroups().size(), 1u);
    EXPECT_TRUE(other.Header().ReadGroups().empty());
}

TEST(BamRecordTest, CopiesShareTheHeaderButNotTheRecordData) {
    const BamRecord source = RecordBuilder{}.Name("m1/1/0_2").Tag("zm", int32_t{1}).Build();
    BamRecord copy{source};
    // The header is shared, so the read group added through the copy shows up in source; the tag
    // and name edits stay in the copy.
    copy.Header().AddReadGroup(ReadGroupInfo{"m1", "SUBREAD"});
    copy.SetHoleNumber(9);
    copy.Impl().SetName("other");

    EXPECT_EQ(source.Header().ReadGroups().size(), 1u);
    EXPECT_EQ(source.HoleNumber(), 1);
    EXPECT_EQ(source.FullName(), "m1/1/0_2");

    BamRecord assigned;
    // Assignment shares the header just as copying does.
    assigned = source;
    EXPECT_EQ(assigned.Header().ReadGroups().size(), 1u);
    EXPECT_EQ(assigned.FullName(), "m1/1/0_2");
}

TEST(BamRecordTest, CopiesBuildTheirOwnPulseToBaseMap) {
    BamRecord source = PulseRecord();
    // The copy must not inherit this map, or it would keep answering AG after pc changes.
    ASSERT_EQ(BaseCalls(source), "AG");  // builds the source's map

    // Changed behind the record's back: only a record without a map sees the new calls.
    BamRecord copy{source};
    // EditTag on the raw record does not rebuild any map. The copy builds its own from the new pc,
    // whose upper-case positions 1 and 3 give C and T.
    copy.Impl().EditTag("pc", Tag{std::string{"aCgT"}});
    EXPECT_EQ(BaseCalls(copy), "CT");

    BamRecord assigned = PulseRecord();
    ASSERT_EQ(BaseCalls(assigned), "AG");
    // Assignment drops the target's existing map, so assigned reports the copy's calls rather than
    // its old AG.
    assigned = copy;
    EXPECT_EQ(BaseCalls(assigned), "CT");
}

TEST(BamRecordTest, SelfAssignmentAndMovesKeepThePulseToBaseMap) {
    BamRecord record = PulseRecord();
    const int32_t withoutMap = record.EstimatedBytesUsed();
    record.CalculatePulse2BaseCache();
    // The 8 is one 64-bit word, enough to hold a bit for each of the four pulses.
    const int32_t withMap = record.EstimatedBytesUsed();
    EXPECT_EQ(withMap, withoutMap + 32 + 8);  // one 64-bit word of bits

    const BamRecord& alias = record;
    // Self-assignment must keep the map rather than drop it before copying from itself.
    record = alias;
    EXPECT_EQ(record.EstimatedBytesUsed(), withMap);

    // Moves carry the built map along, so the size is unchanged and BaseCalls still works.
    BamRecord moved{std::move(record)};
    EXPECT_EQ(moved.EstimatedBytesUsed(), withMap);
    BamRecord target;
    target = std::move(moved);
    EXPECT_EQ(target.EstimatedBytesUsed(), withMap);
    EXPECT_EQ(BaseCalls(target), "AG");
}

TEST(BamRecordTest, CopiesCarryTheCachedAlignedPositions) {
    BamRecord source =
        RecordBuilder{}.Name("m1/1/1000_1010").Sequence("ACGTACGTAC").Mapped(0, 50, "2S8=").Build();
    // The name's start 1000 plus 2 soft-clipped bases gives an aligned start of 1002.
    ASSERT_EQ(source.AlignedStart(), 1002);
    // A change through the raw record is seen only after a reset.
    source.Impl().SetName("m1/1/2000_2010");
    // The copy carries the cached 1002. ResetCachedPositions works even on a const copy and
    // recomputes 2000 + 2 from the new name.
    const BamRecord copy{source};
    EXPECT_EQ(copy.AlignedStart(), 1002);
    copy.ResetCachedPositions();
    EXPECT_EQ(copy.AlignedStart(), 2002);
}

TEST(BamRecordTest, MapStoresReverseStrandDataReverseComplemented) {
    struct Case {
        std::string name;
        Strand strand;
        bool reverseBefore;
        std::string expectedBases;
        std::string expectedQualities;
        bool expectedReverse;
    };
    // On the reverse strand, Map reverse-complements the bases (ACGTN becomes NACGT) and reverses
    // the qualities. On the forward strand it stores the data unchanged and clears a reverse flag
    // set earlier.
    const Case cases[] = {
        {"reverse", Strand::REVERSE, false, "NACGT", "SI?5+", true},
        {"forward", Strand::FORWARD, false, "ACGTN", "+5?IS", false},
        {"forward on reverse flag", Strand::FORWARD, true, "ACGTN", "+5?IS", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BamRecord record =
            RecordBuilder{}.Name("r").Sequence("ACGTN", "+5?IS").Tag("CG", int32_t{1}).Build();
        record.Impl().SetReverseStrand(c.reverseBefore);

        // Map edits the record in place, returns it, and removes any CG tag.
        BamRecord& result = record.Map(2, 100, c.strand, Cigar{"5="}, 30);

        EXPECT_EQ(&result, &record);
        EXPECT_TRUE(record.IsMapped());
        EXPECT_EQ(record.Impl().IsReverseStrand(), c.expectedReverse);
        EXPECT_EQ(record.Impl().Sequence(), c.expectedBases);
        EXPECT_EQ(record.Impl().Qualities().Fastq(), c.expectedQualities);
        EXPECT_EQ(record.ReferenceId(), 2);
        EXPECT_EQ(record.ReferenceStart(), 100);
        EXPECT_EQ(record.MapQuality(), 30);
        EXPECT_EQ(record.CigarData().ToStdString(), "5=");
        EXPECT_FALSE(record.Impl().HasTag("CG"));
    }
}

TEST(BamRecordTest, MappedCopiesLeaveTheSourceAndResetAlignedPositions) {
    const BamRecord source =
        RecordBuilder{}.Name("m1/1/100_104").Sequence("ACGT").Mapped(0, 10, "1S3=").Build();
    ASSERT_EQ(source.AlignedStart(), 101);

    // Mapped leaves its source untouched. The reverse complement of ACGT is ACGT again, and with
    // no clip in "4=" the aligned start is the name's 100.
    const BamRecord mapped = source.Mapped(0, 20, Strand::REVERSE, Cigar{"4="}, 5);
    EXPECT_EQ(mapped.AlignedStart(), 100);
    EXPECT_EQ(mapped.Impl().Sequence(), "ACGT");  // its own reverse complement
    EXPECT_EQ(BamRecord::Mapped(source, 1, 7, Strand::FORWARD, Cigar{"4="}, 5).ReferenceId(), 1);
    EXPECT_EQ(source.ReferenceStart(), 10);
    EXPECT_EQ(source.AlignedStart(), 101);
}

TEST(BamRecordTest, CigarStatisticsAndReferenceEnd) {
    struct Case {
        std::string cigar;
        SizePair matchesAndMismatches;
        SizePair indelBases;
        SizePair indelOperations;
        int32_t referenceEnd;
    };
    // First case: reference end = 100 + 10 + 1 + 3 + 1 + 4 = 119. Second case: N adds 5 to the
    // reference end (100 + 2 + 1 + 5 + 1 + 1 = 110) but counts as neither a deletion nor an
    // operation, so 2D and 1D give 3 deleted bases.
    const Case cases[] = {
        {"5S10=1X2I3=1D4=", {17, 1}, {2, 1}, {1, 1}, 119},
        {"3I2D1=4I5N1X1D", {1, 1}, {7, 3}, {2, 2}, 110},
        {"3I2S", {0, 0}, {3, 0}, {1, 0}, 101},  // no reference bases: start + 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cigar);
        const BamRecord record =
            RecordBuilder{}.Sequence(std::string(30, 'A')).Mapped(0, 100, c.cigar).Build();
        EXPECT_EQ(record.NumMatchesAndMismatches(), c.matchesAndMismatches);
        EXPECT_EQ(record.NumMatches(), c.matchesAndMismatches.first);
        EXPECT_EQ(record.NumMismatches(), c.matchesAndMismatches.second);
        EXPECT_EQ(record.NumInsertedAndDeletedBases(), c.indelBases);
        EXPECT_EQ(record.NumInsertedBases(), c.indelBases.first);
        EXPECT_EQ(record.NumDeletedBases(), c.indelBases.second);
        EXPECT_EQ(record.NumInsertionAndDeletionOperations(), c.indelOperations);
        EXPECT_EQ(record.NumInsertionOperations(), c.indelOperations.first);
        EXPECT_EQ(record.NumDeletionOperations(), c.indelOperations.second);
        EXPECT_EQ(record.ReferenceEnd(), c.referenceEnd);
    }
}

TEST(BamRecordTest, CigarDataCanExciseEveryClip) {
    const BamRecord record =
        RecordBuilder{}.Sequence(std::string(17, 'A')).Mapped(0, 0, "3H5S10=2S").Build();
    // Excising removes hard clips as well as both soft clips.
    EXPECT_EQ(record.CigarData(true).ToStdString(), "10=");
    EXPECT_EQ(record.CigarData(false).ToStdString(), "3H5S10=2S");
}

TEST(BamRecordTest, ReferenceNameComesFromTheHeaderOfMappedRecords) {
    // The second list gives reference names with their lengths, indexed from 0 by the reference
    // id.
    const auto header = HeaderWith({}, {{"chr1", "1000"}, {"chr2", "500"}});
    const BamRecord mapped = RecordBuilder{header}.Sequence("A").Mapped(1, 0, "1=").Build();
    EXPECT_EQ(mapped.ReferenceName(), "chr2");

    const BamRecord unmapped = RecordBuilder{header}.Build();
    EXPECT_EQ(ThrownMessage<std::exception>([&] { unmapped.ReferenceName(); }),
              "[dorvan] BAM record ERROR: unmapped record has no associated reference name");

    const BamRecord unknownId = RecordBuilder{header}.Sequence("A").Mapped(5, 0, "1=").Build();
    // An id past the header's two references throws std::out_of_range from the lookup.
    EXPECT_THROW(unknownId.ReferenceName(), std::out_of_range);
}

}  // namespace
