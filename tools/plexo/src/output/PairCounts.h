// PairCounts: the per-pair tallies the writer thread keeps while it writes a pass's records, and
// the counts table written from them at the end of the run.
//
//     PairCounts counts;
//     counts.AddGroup(lo, hi, barcodeScore, records);      // a barcoded group
//     counts.AddGroup(-1, -1, barcodeScore, records);      // a group without a pair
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
#include <utility>
#include <vector>

#include "align/Barcode.h"

namespace Veltra::BAM {
class BamRecord;
}  // namespace Veltra::BAM

namespace Veltra::Plexo {

template <typename T>
using PairMap = std::map<int32_t, std::map<int32_t, T>>;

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
};

// Adds the records' mean length and mean accuracy under (first, second). The records must not
// be empty.
void AddZmwStatistics(PairCounts& counts, const std::vector<BAM::BamRecord>& records,
                      int32_t first = -1, int32_t second = -1);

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
