// DemultiplexZmw: the one entry through which the workflow runs the barcode core on one unit of
// work, the records of one ZMW or a single record in per-read mode. It scores the barcodes
// (ScoreBarcodes.h), filters the pair (Filter.h) and clips copies of the records
// (ClipBarcodes.h), and returns the unit's TaskResult for the writer thread.
//
//     TaskResult result = DemultiplexZmw(context, records, summary);
//     DemultiplexZmw(context, records, summary, reusedResult);   // the same, reusing storage
//
// The caller removes "cx" from CCS and SEGMENT records first and, per read, passes each record as
// a unit of its own. Runs concurrently on every worker thread: the context is shared read-only,
// the summary only through atomic additions, everything else belongs to the call.
#pragma once

#include <vector>

namespace Veltra::BAM {
class BamRecord;
}  // namespace Veltra::BAM

namespace Veltra::Plexo {

struct DemuxContext;
struct Summary;
struct TaskResult;

// The records are only read. Exceptions of scoring, filtering and clipping (invalid bases, the
// alarms of the pair choice and the filter, tag errors) leave the call and no result is made.
TaskResult DemultiplexZmw(const DemuxContext& context, const std::vector<BAM::BamRecord>& records,
                          Summary& summary);

// The same into a result the caller reuses from unit to unit: it is reset first and keeps the
// storage of its pair and report line, and its records of the last unit become the copies of
// this one, so that scoring, filtering and clipping allocate nothing once it has grown (short of
// the movie-name text a record's renaming copies from its read group). After an exception its
// contents are unspecified and must not be written.
void DemultiplexZmw(const DemuxContext& context, const std::vector<BAM::BamRecord>& records,
                    Summary& summary, TaskResult& result);

}  // namespace Veltra::Plexo
