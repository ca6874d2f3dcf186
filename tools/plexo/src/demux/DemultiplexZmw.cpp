#include "demux/DemultiplexZmw.h"

#include <cstddef>
#include <new>
#include <string>

#include <dorvan/bam/BamRecord.h>

#include "clip/ClipBarcodes.h"
#include "filter/Filter.h"
#include "run/OutOfMemory.h"
#include "score/BarcodeHitPair.h"
#include "score/DemuxContext.h"
#include "score/ScoreBarcodes.h"
#include "score/Summary.h"
#include "score/TaskResult.h"

namespace Veltra::Plexo {

TaskResult DemultiplexZmw(const DemuxContext& context, const std::vector<BAM::BamRecord>& records,
                          Summary& summary) {
    try {
        // The scored pair is not needed after filtering, so the result takes it over.
        TaskResult result = Filter(context, records, ScoreBarcodes(context, records), summary);
        Clip(context, records, result, summary);
        return result;
    } catch (const std::bad_alloc&) {
        std::size_t bases = 0;
        for (const BAM::BamRecord& record : records) {
            bases += static_cast<std::size_t>(record.Impl().SequenceLength());
        }
        throw OutOfMemory{"demultiplexing ZMW " +
                          (records.empty() ? std::string{} : records.front().FullName()) + " (" +
                          std::to_string(records.size()) + " records, " + std::to_string(bases) +
                          " bases)"};
    }
}

}  // namespace Veltra::Plexo
