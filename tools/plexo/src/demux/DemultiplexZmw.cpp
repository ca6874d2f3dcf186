#include "demux/DemultiplexZmw.h"

#include <dorvan/bam/BamRecord.h>

#include "clip/ClipBarcodes.h"
#include "filter/Filter.h"
#include "score/BarcodeHitPair.h"
#include "score/DemuxContext.h"
#include "score/ScoreBarcodes.h"
#include "score/Summary.h"
#include "score/TaskResult.h"

namespace Veltra::Plexo {

TaskResult DemultiplexZmw(const DemuxContext& context, const std::vector<BAM::BamRecord>& records,
                          Summary& summary) {
    // The scored pair is not needed after filtering, so the result takes it over.
    TaskResult result = Filter(context, records, ScoreBarcodes(context, records), summary);
    Clip(context, records, result, summary);
    return result;
}

}  // namespace Veltra::Plexo
