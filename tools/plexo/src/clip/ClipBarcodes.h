// Clip: turns the filter's verdict on one unit into output records. For a passing unit, every
// record whose insert between the two barcodes is longer than the minimum length is copied, cut
// to the insert and tagged with the barcode pair ("bc"), its score ("bq"), the local context
// flags ("cx"), the clipped lengths ("bx"), bases ("bl", "bt") and qualities ("ql", "qt") and,
// with clipping on, the clip record ("ls", ClipRecordTag.h). Records of a rejected unit, and
// records whose insert is too short, go unchanged to the unbarcoded list when that output is
// kept. With --dump-clips the clipped bases also become clips-report entries.
//
//     TaskResult result = Filter(context, records, pair, summary);   // Filter.h
//     Clip(context, records, result, summary);
//
// Runs on the worker threads; the input records are only read, and only the Summary's atomic
// counters "Below length" and "Above length" are shared.
#pragma once

#include <vector>

namespace Veltra::BAM {
class BamRecord;
}  // namespace Veltra::BAM

namespace Veltra::Plexo {

struct DemuxContext;
struct Summary;
struct TaskResult;

// Fills the result's records, unbarcoded records and clips entries. Throws the
// CommandLineArgsError AlarmException when --keep-tag-idx-order meets a unit of other than one
// record, the alarms of the clipped-region capture, and the errors of the record operations.
void Clip(const DemuxContext& context, const std::vector<BAM::BamRecord>& records,
          TaskResult& result, Summary& summary);

}  // namespace Veltra::Plexo
