#include "score/MovieNameCache.h"

#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>

#include "support/DemuxFixtures.h"

namespace Veltra::Plexo {
namespace {

BAM::BamRecord InMovie(const BAM::BamHeader& header, const BAM::ReadGroupInfo& readGroup) {
    BAM::BamRecord record{header};
    record.Impl().SetSequenceAndQualities("ACGT", "");
    record.SetReadGroup(readGroup).SetHoleNumber(3);
    record.UpdateName();
    return record;
}

// Records of changing read groups and headers, each name as the record itself gives it: a name
// remembered from an earlier record never stands in for another read group's, and read groups of
// the same identifier in different headers are told apart.
TEST(MovieNameCacheTest, GivesEveryRecordItsOwnMovieName) {
    const BAM::ReadGroupInfo longName{"m84011_220902_175841_s1", "CCS"};
    const BAM::ReadGroupInfo otherName{"m84011_220902_175841_s2", "CCS"};
    BAM::BamHeader shared;
    shared.AddReadGroup(longName).AddReadGroup(otherName);
    // Same identifier, another movie name: only a different header can hold it.
    BAM::ReadGroupInfo sameId{longName.Id()};
    sameId.SetMovieName("elsewhere_m1").SetReadType("CCS");
    BAM::BamHeader other;
    other.AddReadGroup(sameId);

    std::vector<BAM::BamRecord> records{
        InMovie(shared, longName), InMovie(shared, longName), InMovie(shared, otherName),
        InMovie(other, sameId),    InMovie(shared, longName),
    };
    MovieNameCache cache;
    for (const BAM::BamRecord& record : records) {
        EXPECT_EQ(cache.MovieName(record), record.MovieName()) << record.FullName();
    }
    EXPECT_EQ(cache.MovieName(records[3]), "elsewhere_m1");

    // A record without a read group fails as the record's own lookup does, and the next record
    // is named anew.
    EXPECT_THROW(cache.MovieName(test::MakeRecord("m9/4/ccs", "ACGT")), std::exception);
    EXPECT_EQ(cache.MovieName(records[2]), "m84011_220902_175841_s2");
}

}  // namespace
}  // namespace Veltra::Plexo
