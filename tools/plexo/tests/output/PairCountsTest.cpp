/*
 * Tests the per-pair tallies and how they are reported. PairCounts keys counts and score, length
 * and accuracy sums by first and combined barcode index, and AddGroup adds one group of records at
 * a time. WriteCounts prints one tab-separated row per pair with names and mean score, where index
 * -1 stands for not barcoded and -2 for other. ComputeCountsMeanCv gives the mean count and the
 * coefficient of variation over the rows that hold a barcode pair.
 */
#include "output/PairCounts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <dorvan/bam/Tag.h>

#include "support/DemuxFixtures.h"

namespace Veltra::Plexo {
namespace {

std::vector<Barcode> TwoBarcodes() {
    return {Barcode{"bcA", "ACGT"}, Barcode{"bcB", "GGCA"}};
}

TEST(PairCountsTest, TableRowsComeInAscendingOrderWithNamesAndMeanScores) {
    PairCounts counts;
    for (const int64_t score : {100, 100, 50}) {  // three groups scoring 250: mean 83
        counts.AddGroup(0, 1, score, {});
    }
    // Index -1 prints as "Not Barcoded" and -2 as "Other", as the expected rows show.
    counts.AddGroup(-1, -1, 0, {});
    counts.AddGroup(-2, 0, 40, {});
    counts.AddGroup(1, 1, 90, {});
    counts.AddGroup(0, 0, 70, {});
    std::ostringstream out;
    // Rows come sorted by first and then by combined index, negatives first; the mean score is
    // truncated, so 250 / 3 gives 83.
    WriteCounts(counts, out, TwoBarcodes());
    EXPECT_EQ(out.str(),
              "IdxFirst\tIdxCombined\tIdxFirstNamed\tIdxCombinedNamed\tCounts\tMeanScore\n"
              "-2\t0\tOther\tbcA\t1\t40\n"
              "-1\t-1\tNot Barcoded\tNot Barcoded\t1\t0\n"
              "0\t0\tbcA\tbcA\t1\t70\n"
              "0\t1\tbcA\tbcB\t3\t83\n"
              "1\t1\tbcB\tbcB\t1\t90\n");

    // Only -2, -1 and valid barcode indices have names; 2 and -3 throw.
    EXPECT_THROW(BarcodeIndexName(TwoBarcodes(), 2), std::out_of_range);
    EXPECT_THROW(BarcodeIndexName(TwoBarcodes(), -3), std::out_of_range);
}

TEST(PairCountsTest, CoefficientOfVariationLeavesOutGroupsWithoutAPair) {
    PairCounts counts;
    // With no pairs, both the mean and the coefficient of variation are NaN, not zero.
    const auto [emptyCv, emptyMean] = ComputeCountsMeanCv(counts);
    EXPECT_TRUE(std::isnan(emptyCv));
    EXPECT_TRUE(std::isnan(emptyMean));

    // Rows with -1 on either side are left out, but -2 is not, so the counts are 10, 20 and 30:
    // mean 20, population variance 200 / 3, and a coefficient of variation of about 0.408.
    counts.counts[0][0] = 10;
    counts.counts[0][1] = 20;
    counts.counts[-2][1] = 30;  // "Other" takes part
    counts.counts[-1][-1] = 1000;
    counts.counts[3][-1] = 1000;
    const auto [cv, mean] = ComputeCountsMeanCv(counts);
    EXPECT_DOUBLE_EQ(mean, 20.0);
    EXPECT_NEAR(cv, 0.4082, 1e-4);
    EXPECT_DOUBLE_EQ(cv, std::sqrt(200.0 / 3) / 20);

    // Totals past 2^31 keep their mean.
    PairCounts large;
    // Each count is past the 32-bit range; the mean stays 3e9 and the coefficient of variation is
    // zero.
    large.counts[0][0] = 3'000'000'000;
    large.counts[1][1] = 3'000'000'000;
    const auto [largeCv, largeMean] = ComputeCountsMeanCv(large);
    EXPECT_DOUBLE_EQ(largeMean, 3e9);
    EXPECT_DOUBLE_EQ(largeCv, 0.0);
}

TEST(PairCountsTest, GroupStatisticsAreMeansOverAllRecords) {
    BAM::BamRecord first = test::MakeZmwRecord("CCS", 1, "ACG");
    test::WithTag(first, "rq", BAM::Tag{0.9F});
    const BAM::BamRecord second = test::MakeZmwRecord("CCS", 1, "ACGT");
    PairCounts counts;
    // The length added is the group's mean length, truncated: (3 + 4) / 2 gives 3. A record
    // without rq adds zero accuracy, so the mean is 0.9 / 2.
    counts.AddGroup(-1, -1, 20, {first, second});
    counts.AddGroup(2, 5, 80, {second});
    counts.AddGroup(2, 5, 60, {});            // a group without records counts, adds no length
    EXPECT_EQ(counts.lengthSums[-1][-1], 3);  // 7 / 2, truncated
    EXPECT_DOUBLE_EQ(counts.accuracySums[-1][-1], static_cast<double>(0.9F) / 2);
    // Pair 2--5 has length 4 from its first group plus nothing from the empty one, a count of 2,
    // and a score sum of 80 + 60.
    EXPECT_EQ(counts.lengthSums[2][5], 4);
    EXPECT_EQ(counts.counts[2][5], 2);
    EXPECT_EQ(counts.scoreSums[2][5], 140);
}

}  // namespace
}  // namespace Veltra::Plexo
