// The batch task: what a worker thread of the work queue runs on one batch of ZMW groups, and
// the helpers with which the producer forms groups.
//
//     Batch batch;  // filled by the producer, moved into the job
//     queue.ProduceWith([&](Batch& b) {
//         std::vector<TaskResult> results = ...;  // recycled storage, or empty
//         ProcessBatch(context, summary, b, results);
//         return results;
//     }, std::move(batch));
//
// A job owns its batch and changes its records in place; every job reads the same scoring
// context and adds to the same Summary through atomic additions.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <dorvan/bam/BamRecord.h>

#include "score/TaskResult.h"
#include "score/ZmwGroup.h"

namespace Veltra::Plexo {

struct DemuxContext;
struct Summary;

// Makes `results` one TaskResult per group, in batch order, reusing the storage of the results
// it holds. Removes "cx" from CCS and SEGMENT records before scoring. Exceptions of scoring,
// filtering, clipping or a record whose read group is not in its header end the task; the
// results are then unspecified.
void ProcessBatch(const DemuxContext& context, Summary& summary, Batch& batch,
                  std::vector<TaskResult>& results);

// True when the record's name ends with "/fwd" or "/rev" (by-strand consensus reads).
bool IsByStrandRead(const BAM::BamRecord& record);

// Appends one group per record (copies) to the batch, adds their number to groupCounter and
// all but one of them to `input` (the producer has already counted the group once).
void SplitZmwPerRecord(const ZmwGroup& group, Batch& batch, int64_t& groupCounter,
                       std::atomic<int64_t>& input);

}  // namespace Veltra::Plexo
