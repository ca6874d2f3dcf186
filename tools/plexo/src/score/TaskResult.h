// TaskResult: the outcome of demultiplexing one unit of work (the records of one ZMW, or one
// record in per-read mode), carried from a worker thread to the writer thread.
//
// The filter builds it from the unit's scored barcode pair and stores the verdict and the
// statistics; the clipping fills the record lists and the clips entries. It is moved, never
// shared: the writer reads it only after the worker has finished with it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <dorvan/bam/BamRecord.h>

#include "score/BarcodeHitPair.h"

namespace Veltra::Plexo {

struct TaskResult {
    // Empty lists and report line, the pair, not passed, every statistic 0.
    explicit TaskResult(BarcodeHitPair pair) : HitPair{std::move(pair)} {}

    // Clipped and tagged records to write as barcoded, in input order.
    std::vector<BAM::BamRecord> Records;
    // Unchanged copies of records without a barcode pair (only with --store-unbarcoded).
    std::vector<BAM::BamRecord> UnbarcodedRecords;
    // Clips-report entries: name and clipped bases (only with --dump-clips).
    std::vector<std::pair<std::string, std::string>> Clips;
    // The ZMW name, a tab and the pair's report fields; empty with --no-reports.
    std::string ReportLine;
    BarcodeHitPair HitPair;

    // The verdict of the filter and its statistics, the report's last columns.
    bool PassedFilters = false;
    int32_t NumPasses = 0;
    double NumAdapters = 0.0;
    double NumScoredAdapters = 0.0;
    int32_t NumBarcodedRegions = 0;
    int32_t NumBarcodedRegionsPassed = 0;
    double NumBadAdapters = 0.0;
    double NumBadAdapterRatio = 0.0;
};

}  // namespace Veltra::Plexo
