// One demultiplexing pass: the producer, the work queue and the writer thread.
//
// The producer (the calling thread) reads ZMW groups from a source, drops those that cannot
// pass, packs the rest into batches of --chunk-size groups and hands each batch to the work
// queue; N workers run the batch task on them and let the pass's output prepare the results
// (everything that depends on one result alone); one writer thread takes the results in dispatch
// order and gives them to the pass's output, so every output keeps the input order, then hands
// their storage back for the next jobs. A progress reporter runs beside the writer.
//
//     MyOutput output{...};          // every output opened before the queue takes a job
//     RunPass(settings, context, summary, source, output, inputZmws);
//
// Failure. A failure anywhere (reading, a batch task, writing a batch, finishing the outputs)
// ends the pass: reading stops, nothing waits for ever, the outputs are abandoned (no file left
// under a final name) and RunPass throws the first failure, exactly once. A failed pass never
// finishes its outputs as if it were complete. A signal (Interrupts.h) is such a failure: the
// pass throws Interrupted.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "input/ZmwGroupSource.h"
#include "pass/BatchResults.h"
#include "pass/BatchTask.h"

namespace Veltra::Plexo {

struct DemuxContext;
struct PlexoSettings;
struct Summary;

// The outputs of a pass, driven by the writer thread. Opened before the pass starts.
class IPassOutput {
  public:
    virtual ~IPassOutput() = default;
    // One job's results, on the worker that made them, before the writer thread takes them:
    // the work that depends on each result alone. Runs on every worker at once and beside
    // WriteBatch, so it only reads what the output does not change while writing. A throw
    // ends the pass.
    virtual void Prepare(BatchResults& /*batch*/) const {}
    // One job's results, in input order; called in dispatch order on the writer thread. A
    // throw ends the pass.
    virtual void WriteBatch(BatchResults& batch) = 0;
    // After the last result of a complete pass, on the writer thread: finishes every output,
    // each close checked, then publishes them all together. A throw ends the pass, and nothing
    // of it is then published.
    virtual void Finish() = 0;
    // After a failure, on the calling thread once the writer has ended: removes every
    // temporary file; nothing is published.
    virtual void Abandon() noexcept = 0;
};

// Runs the pass over `source` into `output`. `inputZmws` (0 or less: unknown) is for progress.
// `processed` counts the results the writer has handled. Throws the pass's first failure.
void RunPass(const PlexoSettings& settings, const DemuxContext& context, Summary& summary,
             IZmwGroupSource& source, IPassOutput& output, int32_t inputZmws,
             std::atomic<int64_t>& processed);

}  // namespace Veltra::Plexo
