// PairCounts: the per-pair tallies the writer thread keeps while it writes a pass's records, and
// the counts table written from them at the end of the run.
//
//     PairCounts counts;
//     counts.AddGroup(lo, hi, barcodeScore, records);      // a barcoded group
//     counts.AddGroup(-1, -1, barcodeScore, records);      // a group without a pair
//     counts.AddMeasuredGroup(lo, hi, score, MeasureGroup(records));  // measured elsewhere
//     WriteCounts(counts, stream, barcodes);
//     const auto [cv, mean] = ComputeCountsMeanCv(counts);
//
// Keys are barcode indices, or -1 ("Not Barcoded") and -2 ("Other"). Every map iterates in
// ascending key order. The writer thread alone touches a PairCounts.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "align/Barcode.h"

namespace Veltra::BAM {
class BamRecord;
}  // namespace Veltra::BAM

namespace Veltra::Plexo {

template <typename T>
using PairMap = std::map<int32_t, std::map<int32_t, T>>;

// The mean read length (bases, integer division) and the mean "rq" (records without it adding 0)
// of one group's records; measured where the records are, added to the counts in input order.
struct GroupStatistics {
    bool empty = true;  // no records: the group adds no length and no accuracy
    int64_t meanLength = 0;
    double meanAccuracy = 0.0;
};

GroupStatistics MeasureGroup(const std::vector<BAM::BamRecord>& records);

struct PairCounts {
    // Groups counted under each pair.
    PairMap<int64_t> counts;
    // Their barcode scores, summed.
    PairMap<int64_t> scoreSums;
    // The mean read length (bases, integer division) of each group, summed.
    PairMap<int64_t> lengthSums;
    // The mean "rq" of each group (over all its records, those without it adding 0), summed.
    PairMap<double> accuracySums;

    // Counts one group under (first, second) with its barcode score and, when it has records,
    // their mean length and accuracy.
    void AddGroup(int32_t first, int32_t second, int64_t score,
                  const std::vector<BAM::BamRecord>& records);
    // The same with the records measured already.
    void AddMeasuredGroup(int32_t first, int32_t second, int64_t score,
                          const GroupStatistics& statistics);
};

// Adds a group's mean length and mean accuracy under (first, second); nothing for a group
// without records.
void AddZmwStatistics(PairCounts& counts, const GroupStatistics& statistics, int32_t first = -1,
                      int32_t second = -1);

// Adds to one PairCounts as its own functions do, with one hashed lookup per call: it remembers
// where each pair's tallies are (the maps never move their values). The counts it adds to
// outlive it and change through it alone while it lives.
class PairCountsAdder {
  public:
    explicit PairCountsAdder(PairCounts& counts) : counts_{counts} {}

    // As counts.AddMeasuredGroup.
    void AddGroup(int32_t first, int32_t second, int64_t score, const GroupStatistics& statistics);
    // As AddZmwStatistics.
    void AddStatistics(int32_t first, int32_t second, const GroupStatistics& statistics);
    // counts.counts[first][second] and counts.scoreSums[first][second].
    int64_t& Count(int32_t first, int32_t second);
    int64_t& ScoreSum(int32_t first, int32_t second);

  private:
    struct Tallies {
        int64_t* count = nullptr;
        int64_t* scoreSum = nullptr;
        int64_t* lengthSum = nullptr;
        double* accuracySum = nullptr;
    };
    Tallies& Of(int32_t first, int32_t second);

    PairCounts& counts_;
    std::unordered_map<uint64_t, Tallies> tallies_;
};

// "Not Barcoded" for -1, "Other" for -2, else the barcode's name. Throws std::out_of_range for
// any other index outside the list.
std::string BarcodeIndexName(const std::vector<Barcode>& barcodes, int32_t index);

// The counts table: a header line, then one line per pair in ascending order with both indices,
// both names, the count and the mean score (score sum / count, truncated). Each line is flushed.
void WriteCounts(const PairCounts& counts, std::ostream& out, const std::vector<Barcode>& barcodes);

// (coefficient of variation, mean) of the counts of every pair without a -1 index: the
// population standard deviation over the mean. Both NaN when no pair is counted.
std::pair<double, double> ComputeCountsMeanCv(const PairCounts& counts);

}  // namespace Veltra::Plexo
