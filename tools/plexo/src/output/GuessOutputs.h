// The outputs of a barcode inference: the guess table (--guess-file-txt), a tab-separated line
// per listed pair, and the JSON report "plexo_infer" (--guess-file-json), each pair's share of
// the groups the pass handled and its mean score.
//
//     Utility::FileCommit commit;
//     WriteGuessFiles(pick, barcodes, processed, names.guessTxt, names.guessJson, commit);
//     ...
//     commit.Commit();  // with the pass's other outputs
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <vector>

#include <marnel/reports/Report.h>
#include <marnel/utility/FileCommit.h>

#include "align/Barcode.h"
#include "score/BarcodeInference.h"

namespace Veltra::Plexo {

// The guess table: the header line "IdxFirst\tIdxCombined\tIdxFirstNamed\tIdxCombinedNamed\t
// NumZMWs\tMeanScore\tPicked", then one line per listed pair: both indices, both names, the
// count, the mean score and 1 or 0 for picked. Throws std::out_of_range for an index outside
// 'barcodes'.
void WriteGuessTable(std::ostream& out, const GuessPick& pick,
                     const std::vector<Barcode>& barcodes);

// The report "plexo_infer" ("Inferred Barcodes") with its one table "inferred_barcode_table": a
// row per listed pair ("<first>--<second>", its count, its mean score), then "unassigned" for
// the groups no listed pair holds, with mean 0. With 'processed' (the results the pass handled)
// above 0 the counts are shares of it in percent with one decimal ("Reads, %"); with none they are
// the counts themselves ("#ZMWs"), and "unassigned" is 0. Throws std::out_of_range for an index
// outside 'barcodes'.
Reports::Report GuessReport(const GuessPick& pick, const std::vector<Barcode>& barcodes,
                            int64_t processed);

// Writes the guess table to 'table' and, unless 'report' is empty, GuessReport to 'report', each
// under a temporary name beside it, and hands them to 'commit'; an empty 'table' writes no table.
// Throws a "PathError" alarm naming the file that cannot be created or written; a file not yet
// handed over is then removed, and the commit's owner discards the rest with the pass.
void WriteGuessFiles(const GuessPick& pick, const std::vector<Barcode>& barcodes, int64_t processed,
                     const std::filesystem::path& table, const std::filesystem::path& report,
                     Utility::FileCommit& commit);

}  // namespace Veltra::Plexo
