// TaskResult: the outcome of demultiplexing one unit of work (the records of one ZMW, or one
// record in per-read mode), carried from a worker thread to the writer thread.
//
// The filter builds it from the unit's scored barcode pair and stores the verdict and the
// statistics; the clipping fills the record lists and the clips entries. It is moved, never
// shared: the writer reads it only after the worker has finished with it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <dorvan/bam/BamRecord.h>

#include "score/BarcodeHitPair.h"
#include "score/MovieNameCache.h"

namespace Veltra::Plexo {

struct TaskResult {
    // Empty lists and report line, an empty pair, not passed, every statistic 0.
    TaskResult() = default;
    // Empty lists and report line, the pair, not passed, every statistic 0.
    explicit TaskResult(BarcodeHitPair pair) : HitPair{std::move(pair)} {}

    // Back to empty lists and report line, not passed and every statistic 0, keeping the storage
    // of the report line and of the pair, which the next unit's scoring overwrites in place, and
    // the records of both lists as spares for the next unit's copies.
    void Reset() {
        RecycleRecords();
        Clips.clear();
        ReportLine.clear();
        PassedFilters = false;
        NumPasses = 0;
        NumAdapters = 0.0;
        NumScoredAdapters = 0.0;
        NumBarcodedRegions = 0;
        NumBarcodedRegionsPassed = 0;
        NumBadAdapters = 0.0;
        NumBadAdapterRatio = 0.0;
    }

    // Clipped and tagged records to write as barcoded, in input order.
    std::vector<BAM::BamRecord> Records;
    // Unchanged copies of records without a barcode pair (only with --store-unbarcoded).
    std::vector<BAM::BamRecord> UnbarcodedRecords;
    // Clips-report entries: name and clipped bases (only with --dump-clips).
    std::vector<std::pair<std::string, std::string>> Clips;
    // The ZMW name, a tab and the pair's report fields; empty with --no-reports.
    std::string ReportLine;
    BarcodeHitPair HitPair;

    // Working memory of the report line, kept with the result that reuses the line's storage.
    MovieNameCache ReportMovies;
    // Records of earlier units, never written: a copy assigned to one reuses its storage
    // (CopyRecord).
    std::vector<BAM::BamRecord> SpareRecords;

    // Empties both record lists into the spare records.
    void RecycleRecords() {
        for (std::vector<BAM::BamRecord>* list : {&Records, &UnbarcodedRecords}) {
            for (BAM::BamRecord& record : *list) {
                SpareRecords.push_back(std::move(record));
            }
            list->clear();
        }
    }

    // A copy of 'record', made in a spare record when there is one.
    BAM::BamRecord CopyRecord(const BAM::BamRecord& record) {
        if (SpareRecords.empty()) {
            return record;
        }
        BAM::BamRecord copy = std::move(SpareRecords.back());
        SpareRecords.pop_back();
        copy = record;
        return copy;
    }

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
