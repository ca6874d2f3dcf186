/*
 * Tallies barcode groups per pair into nested ordered maps, then turns them into the counts table
 * and a spread statistic. MeasureGroup reduces a group's records to one mean length and one mean
 * accuracy. Each PairCounts adder goes through a temporary PairCountsAdder, which caches pointers
 * to a pair's map entries so the later steps of the same call skip the nested lookups. WriteCounts
 * and ComputeCountsMeanCv only read the finished maps.
 */
#include "output/PairCounts.h"

#include <cmath>
#include <cstddef>

#include <dorvan/bam/BamRecord.h>

namespace Veltra::Plexo {

GroupStatistics MeasureGroup(const std::vector<BAM::BamRecord>& records) {
    GroupStatistics statistics;
    if (records.empty()) {
        return statistics;
    }
    // n counts every record, including those without "rq", so lengths 10 and 11 give a mean of 21
    // / 2 = 10, and accuracies 0.9 and missing give 0.45.
    const auto n = static_cast<int64_t>(records.size());
    int64_t lengthSum = 0;
    double accuracySum = 0.0;
    for (const BAM::BamRecord& record : records) {
        lengthSum += record.Impl().SequenceLength();
        if (record.HasReadAccuracy()) {
            accuracySum += static_cast<float>(record.ReadAccuracy());
        }
    }
    statistics.empty = false;
    statistics.meanLength = lengthSum / n;
    statistics.meanAccuracy = accuracySum / static_cast<double>(n);
    return statistics;
}

void PairCounts::AddGroup(const int32_t first, const int32_t second, const int64_t score,
                          const std::vector<BAM::BamRecord>& records) {
    AddMeasuredGroup(first, second, score, MeasureGroup(records));
}

void PairCounts::AddMeasuredGroup(const int32_t first, const int32_t second, const int64_t score,
                                  const GroupStatistics& statistics) {
    PairCountsAdder{*this}.AddGroup(first, second, score, statistics);
}

void AddZmwStatistics(PairCounts& counts, const GroupStatistics& statistics, const int32_t first,
                      const int32_t second) {
    PairCountsAdder{counts}.AddStatistics(first, second, statistics);
}

PairCountsAdder::Tallies& PairCountsAdder::Of(const int32_t first, const int32_t second) {
    // The first index fills the high 32 bits and the second the low, so (1, 2) becomes
    // 0x0000000100000002. A negative index such as -1 becomes 0xFFFFFFFF in its half and cannot
    // collide with any non-negative index.
    const uint64_t key =
        (uint64_t{static_cast<uint32_t>(first)} << 32U) | uint64_t{static_cast<uint32_t>(second)};
    // A pair not yet seen gets a Tallies whose pointers are all null; each pointer is filled on
    // first use.
    return tallies_[key];
}

void PairCountsAdder::AddGroup(const int32_t first, const int32_t second, const int64_t score,
                               const GroupStatistics& statistics) {
    // Count and score are added even for a group without records, so a pair can appear in counts
    // without any length or accuracy entry.
    ++Count(first, second);
    ScoreSum(first, second) += score;
    AddStatistics(first, second, statistics);
}

void PairCountsAdder::AddStatistics(const int32_t first, const int32_t second,
                                    const GroupStatistics& statistics) {
    if (statistics.empty) {
        return;
    }
    Tallies& tallies = Of(first, second);
    // lengthSum and accuracySum are always set together, so testing one is enough. Pointers to
    // std::map values stay valid as other keys are inserted, and operator[] starts a new entry at
    // zero.
    if (tallies.lengthSum == nullptr) {
        tallies.lengthSum = &counts_.lengthSums[first][second];
        tallies.accuracySum = &counts_.accuracySums[first][second];
    }
    *tallies.lengthSum += statistics.meanLength;
    *tallies.accuracySum += statistics.meanAccuracy;
}

int64_t& PairCountsAdder::Count(const int32_t first, const int32_t second) {
    Tallies& tallies = Of(first, second);
    if (tallies.count == nullptr) {
        tallies.count = &counts_.counts[first][second];
    }
    return *tallies.count;
}

int64_t& PairCountsAdder::ScoreSum(const int32_t first, const int32_t second) {
    Tallies& tallies = Of(first, second);
    if (tallies.scoreSum == nullptr) {
        tallies.scoreSum = &counts_.scoreSums[first][second];
    }
    return *tallies.scoreSum;
}

std::string BarcodeIndexName(const std::vector<Barcode>& barcodes, const int32_t index) {
    if (index == -1) {
        return "Not Barcoded";
    }
    if (index == -2) {
        return "Other";
    }
    if (index < 0) {
        throw std::out_of_range{"barcode index " + std::to_string(index)};
    }
    return barcodes.at(static_cast<std::size_t>(index)).Name;
}

void WriteCounts(const PairCounts& counts, std::ostream& out,
                 const std::vector<Barcode>& barcodes) {
    out << "IdxFirst\tIdxCombined\tIdxFirstNamed\tIdxCombinedNamed\tCounts\tMeanScore\n";
    // A pair present in counts but absent from scoreSums is written with a score sum of 0. The
    // count can be 0 when Count was taken without being incremented, hence the guard below.
    for (const auto& [first, seconds] : counts.counts) {
        const auto firstScores = counts.scoreSums.find(first);
        for (const auto& [second, count] : seconds) {
            int64_t scoreSum = 0;
            if (firstScores != counts.scoreSums.end()) {
                const auto found = firstScores->second.find(second);
                if (found != firstScores->second.end()) {
                    scoreSum = found->second;
                }
            }
            out << first << '\t' << second << '\t' << BarcodeIndexName(barcodes, first) << '\t'
                << BarcodeIndexName(barcodes, second) << '\t' << count << '\t'
                << (count == 0 ? 0 : scoreSum / count) << std::endl;
        }
    }
}

std::pair<double, double> ComputeCountsMeanCv(const PairCounts& counts) {
    // The running variance of the values met so far; the total is 64-bit, so runs of more than
    // 2^31 groups keep their mean.
    int64_t total = 0;
    int64_t n = 0;
    double variance = 0.0;
    for (const auto& [first, seconds] : counts.counts) {
        // Only -1 indices are skipped; pairs involving -2 ("Other") still count.
        if (first == -1) {
            continue;
        }
        for (const auto& [second, count] : seconds) {
            if (second == -1) {
                continue;
            }
            total += count;
            ++n;
            const double mean = static_cast<double>(total) / static_cast<double>(n);
            if (n >= 2) {
                const double deviation = static_cast<double>(count) - mean;
                // This is a running population variance. For counts 2 then 4: after the second
                // value the mean is 3 and the deviation is 1, so the variance is 0 * 1/2 + 1/1 =
                // 1, giving CV = sqrt(1) / 3 ≈ 0.33 and mean 3.
                variance = variance * static_cast<double>(n - 1) / static_cast<double>(n) +
                           deviation * deviation / static_cast<double>(n - 1);
            }
        }
    }
    const double mean = static_cast<double>(total) / static_cast<double>(n);
    return {std::sqrt(variance) / mean, mean};
}

}  // namespace Veltra::Plexo
