/*
 * Runs one worker job: strips "cx" from CCS and SEGMENT records, then demultiplexes each group of
 * the batch into its TaskResult. It also holds the producer's helpers that detect by-strand reads
 * and split a group into one group per record.
 */
#include "pass/BatchTask.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include <dorvan/bam/BamRecordTag.h>
#include <dorvan/header/ReadGroupInfo.h>

#include "demux/DemultiplexZmw.h"
#include "score/Summary.h"

namespace Veltra::Plexo {

void ProcessBatch(const DemuxContext& context, Summary& summary, Batch& batch,
                  std::vector<TaskResult>& results) {
    // Resizing keeps the existing TaskResults, so their storage is reused.
    results.resize(batch.size());
    // The read type of the read group met last: records of one read group follow each other.
    std::string lastReadGroup;
    bool lastIsConsensus = false;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        ZmwGroup& group = batch[i];
        for (BAM::BamRecord& record : group) {
            // Consensus reads carry their context flags in the output only as barcodes decide.
            if (record.HasLocalContextFlags()) {
                std::string readGroup = record.ReadGroupId();
                // The read type is looked up only when the read group changes from the last one
                // seen.
                if (lastReadGroup.empty() || readGroup != lastReadGroup) {
                    const std::string readType = record.ReadGroup().ReadType();
                    lastIsConsensus = readType == "CCS" || readType == "SEGMENT";
                    lastReadGroup = std::move(readGroup);
                }
                if (lastIsConsensus) {
                    record.Impl().RemoveTag(BAM::BamRecordTag::CX);
                }
            }
        }
        DemultiplexZmw(context, group, summary, results[i]);
    }
}

bool IsByStrandRead(const BAM::BamRecord& record) {
    const std::string name = record.FullName();
    const std::string_view view{name};
    return view.ends_with("/fwd") || view.ends_with("/rev");
}

void SplitZmwPerRecord(const ZmwGroup& group, Batch& batch, int64_t& groupCounter,
                       std::atomic<int64_t>& input) {
    for (const BAM::BamRecord& record : group) {
        batch.push_back(ZmwGroup{record});
    }
    // Example: a group of 3 records adds 3 to groupCounter and 2 to input; a single record adds
    // nothing to input.
    const auto n = static_cast<int64_t>(group.size());
    groupCounter += n;
    if (n > 1) {
        input += n - 1;
    }
}

}  // namespace Veltra::Plexo
