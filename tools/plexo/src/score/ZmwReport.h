// The per-ZMW report: one row per demultiplexed group (a ZMW, or a read in per-read mode), built
// here and nowhere else. A worker composes the row's first 27 columns while it scores the group
// (the ZMW name and the pair's scores, clips and indices); once the pass's rule has judged the pair
// it adds the last 17 (the filter's statistics, the verdict and the barcode names); the writer
// thread writes the rows in input order.
//
//     report << ZmwReportHeader() << '\n';
//     result.ReportLine = ZmwReportLine(records, pair);                      // worker
//     AppendZmwReportRow(row, result, barcodes, barcoded);                   // worker
//     report << row;                                                         // writer thread
#pragma once

#include <string>
#include <vector>

#include "align/Barcode.h"
#include "score/BarcodeHitPair.h"
#include "score/MovieNameCache.h"
#include "score/TaskResult.h"

namespace Veltra::BAM {
class BamRecord;
}  // namespace Veltra::BAM

namespace Veltra::Plexo {

// The 44 tab-separated column names, without a newline.
const std::string& ZmwReportHeader();

// The pair's 26 columns, IdxFirst to SignalIncrease, tab-separated.
std::string PairReportFields(const BarcodeHitPair& pair);

// The first 27 columns: the ZMW ("<movie>/<hole number>" of the first record, empty for no
// records), a tab and the pair's fields.
std::string ZmwReportLine(const std::vector<BAM::BamRecord>& records, const BarcodeHitPair& pair);
// The same into `line`, reusing its storage, the movie name through `movies`.
void AssignZmwReportLine(std::string& line, const std::vector<BAM::BamRecord>& records,
                         const BarcodeHitPair& pair, MovieNameCache& movies);

// The whole row of a result and its newline: its report line, then the filter's statistics,
// PassedFilters (1 when 'barcoded'), the barcode names and the lowest and highest index. Names
// are looked up with bounds checking. Appended to `row`.
void AppendZmwReportRow(std::string& row, const TaskResult& result,
                        const std::vector<Barcode>& barcodes, bool barcoded);

}  // namespace Veltra::Plexo
