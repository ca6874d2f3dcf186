/*
 * Runs one unit through the barcode core in a fixed order: scoring writes the pair into
 * result.HitPair, Filter reads that pair to set the verdict and statistics, and Clip then works
 * from the filtered result. Memory exhaustion in any step becomes an OutOfMemory naming the unit;
 * any other exception passes through unchanged.
 */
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
    TaskResult result;
    DemultiplexZmw(context, records, summary, result);
    return result;
}

void DemultiplexZmw(const DemuxContext& context, const std::vector<BAM::BamRecord>& records,
                    Summary& summary, TaskResult& result) {
    try {
        result.Reset();
        // The pair is scored straight into the result, which keeps it for the writer.
        ScoreBarcodes(context, records, result.HitPair);
        Filter(context, records, result, summary);
        Clip(context, records, result, summary);
    } catch (const std::bad_alloc&) {
        // Example: records of 1200 and 800 bases give "(2 records, 2000 bases)"; an empty vector
        // gives an empty name and zero of each.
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
