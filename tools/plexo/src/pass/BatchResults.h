// BatchResults: what one job of a pass hands from its worker thread to the writer thread: the
// TaskResult of every group of its batch, in batch order, and what the pass's output worked out
// from each of them on the worker (IPassOutput::Prepare), so that the writer thread only counts
// and appends.
//
//     BatchResults batch = pool.Take();                    // worker: storage of a written batch
//     ProcessBatch(context, summary, groups, batch.results);
//     output.Prepare(batch);                               // worker: routes, rows, read groups
//     output.WriteBatch(batch);                            // writer thread, in dispatch order
//     pool.Give(std::move(batch));                         // writer thread: back for reuse
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <dorvan/index/VxiBuilderBase.h>

#include "output/PairCounts.h"
#include "output/PairPolicy.h"
#include "score/TaskResult.h"

namespace Veltra::Plexo {

// Where a result's records go: to the barcoded output (its pair is kept and it passed the
// filter), set aside (it passed but its pair is not kept, or per read its Combined score is 0),
// or nowhere but the unbarcoded output (it failed the filter).
enum class ResultRoute { Barcoded, SetAside, Failed };

// What the output decides from one result alone, made on the worker.
struct PreparedResult {
    PairPolicy::Verdict verdict = PairPolicy::Verdict::Kept;
    ResultRoute route = ResultRoute::Failed;
    GroupStatistics records;            // of the result's Records
    GroupStatistics unbarcodedRecords;  // of its UnbarcodedRecords
    std::string reportRow;              // the whole per-ZMW report row; empty without a report
    // The index row of each of the result's Records, for an unsplit BAM output; else empty.
    std::vector<BAM::VxiRow> indexRows;
};

struct BatchResults {
    std::vector<TaskResult> results;
    // One per result once the output has prepared them (`isPrepared`); entries beyond are spares.
    std::vector<PreparedResult> prepared;
    bool isPrepared = false;
};

// Written batches kept for reuse, so that a pass in steady state makes no new results: the
// storage of their records, report rows and pairs is taken over by the next job. Any thread.
class BatchResultsPool {
  public:
    // A written batch (its results still hold the last contents; the batch task resets each
    // one it reuses), or an empty one.
    BatchResults Take() {
        std::lock_guard lock{mutex_};
        if (free_.empty()) {
            return {};
        }
        BatchResults batch = std::move(free_.back());
        free_.pop_back();
        return batch;
    }

    void Give(BatchResults&& batch) {
        batch.isPrepared = false;
        std::lock_guard lock{mutex_};
        free_.push_back(std::move(batch));
    }

  private:
    std::mutex mutex_;
    std::vector<BatchResults> free_;
};

}  // namespace Veltra::Plexo
