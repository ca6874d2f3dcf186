// The preview report: a small JSON report (--preview-json-file-name) with one table giving, for
// each barcode pair, its share of the run and the mean read length of its groups. Pairs below
// 1% of the run are folded into one "Other" row; the groups without a pair close the table as
// "Not Barcoded".
//
//     Utility::FileCommit commit;
//     WriteJsonReport(counts, "prev.json", barcodes, processed, commit);
//     ...
//     commit.Commit();  // with the pass's other outputs
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include <marnel/reports/Report.h>
#include <marnel/utility/FileCommit.h>

#include "align/Barcode.h"
#include "output/PairCounts.h"

namespace Veltra::Plexo {

// The table's three columns, filled row by row.
struct PreviewColumns {
    Reports::ReportColumn barcode{"barcode", {}, "Barcode"};
    Reports::ReportColumn counts{"counts", {}, "Brinto reads"};
    Reports::ReportColumn length{"length", {}, "Brinto read length (mean, bp)"};
};

// Appends one row: the pair's name ("Not Barcoded" for a first index -1, "Other" for -2), its
// share of 'runTotal' in percent with one decimal ("7.0%"; "0.0%" when the run total is 0) and
// its mean length (lengthSum / count, truncated; 0 for a count of 0). Throws std::out_of_range
// for another index outside the barcode list.
void AddPreviewRow(PreviewColumns& columns, const std::vector<Barcode>& barcodes, int64_t runTotal,
                   int32_t first, int32_t second, int64_t count, int64_t lengthSum);

// The report "barcode_preview_report" with its one table "barcode_preview": in ascending pair
// order every pair holding at least 1% of 'runTotal' (the results the pass handled), then
// "Other" for the folded rest when it holds any group, then "Not Barcoded" when the counts have
// any entry under the first index -1. An empty run gives a table without rows.
Reports::Report PreviewReport(const PairCounts& counts, const std::vector<Barcode>& barcodes,
                              int64_t runTotal);

// Writes PreviewReport under a temporary name beside 'file' and hands it to 'commit'. Throws a
// "PathError" alarm naming 'file' when it cannot be created or written; nothing is then handed
// over.
void WriteJsonReport(const PairCounts& counts, const std::filesystem::path& file,
                     const std::vector<Barcode>& barcodes, int64_t runTotal,
                     Utility::FileCommit& commit);

}  // namespace Veltra::Plexo
