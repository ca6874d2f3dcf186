// Filter: decides whether the barcode pair scored for one ZMW (or, per read, one record) is
// called. It builds the unit's TaskResult from the pair, derives the pass and adapter statistics,
// applies every threshold of the demultiplexing parameters, counts each rejection reason in the
// run's Summary and, unless reports are off, composes the unit's per-read report line.
//
//     TaskResult result = Filter(context, records, pair, summary);
//     Clip(context, records, result, summary);   // ClipBarcodes.h
//
// Runs on the worker threads, one unit per call; only the Summary's atomic counters are shared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Veltra::BAM {
class BamRecord;
}  // namespace Veltra::BAM

namespace Veltra::Plexo {

struct DemuxContext;
class BarcodeHitPair;
struct Summary;
struct TaskResult;

// The result holds the pair (copied, or moved in by a caller done with it), the verdict and the
// statistics. Throws the "Internal error" AlarmException for a pair whose per-end vectors do not
// fit each other or the records.
TaskResult Filter(const DemuxContext& context, const std::vector<BAM::BamRecord>& records,
                  BarcodeHitPair pair, Summary& summary);
// The same on a result whose HitPair the scoring has filled and whose lists are empty (a new or
// Reset result): sets the verdict, every statistic and the report line, reusing its storage.
void Filter(const DemuxContext& context, const std::vector<BAM::BamRecord>& records,
            TaskResult& result, Summary& summary);

namespace internal {

// The insert rule of filtering and clipping: [left, right) is kept when it is not empty or
// inverted and longer than minLength (which may be negative).
bool IsAboveMinLength(int32_t left, int32_t right, int32_t minLength);

}  // namespace internal
}  // namespace Veltra::Plexo
