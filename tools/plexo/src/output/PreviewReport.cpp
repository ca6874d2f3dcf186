/*
 * Builds the barcode preview report from per-pair counts and length sums and writes it as a JSON
 * file through a FileCommit. PreviewReport walks the counts in map order. Pairs with at least 1%
 * of the run total get their own row through AddPreviewRow. Smaller ones are summed into one row
 * under index -2, and the index -1 entry is held back to be the final row. WriteJsonReport prints
 * the whole report to memory before opening the file.
 */
#include "output/PreviewReport.h"

#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>

#include "output/OutputFiles.h"

namespace Veltra::Plexo {
namespace {

// A count's share of the run in percent; a run without results has no shares to give.
double SharePercent(const int64_t count, const int64_t runTotal) {
    // A zero or negative total gives 0%. With a total of 0, every pair therefore falls below 1%
    // and folds into one row.
    if (runTotal <= 0) {
        return 0.0;
    }
    return static_cast<double>(count) * 100.0 / static_cast<double>(runTotal);
}

std::string ShareText(const double percent) {
    std::ostringstream text;
    // The value is rounded to tenths before the fixed one-decimal output, so 6.96 prints as
    // "7.0%".
    text << std::fixed << std::setprecision(1) << std::round(percent * 10.0) / 10.0 << '%';
    return text.str();
}

// A missing row or cell counts as 0.
int64_t Find(const PairMap<int64_t>& map, const int32_t first, const int32_t second) {
    const auto row = map.find(first);
    if (row == map.end()) {
        return 0;
    }
    const auto cell = row->second.find(second);
    return cell == row->second.end() ? 0 : cell->second;
}

}  // namespace

void AddPreviewRow(PreviewColumns& columns, const std::vector<Barcode>& barcodes,
                   const int64_t runTotal, const int32_t first, const int32_t second,
                   const int64_t count, const int64_t lengthSum) {
    std::string name = BarcodeIndexName(barcodes, first);
    // A negative first index names the whole row by itself, with no "--second" part.
    if (first >= 0) {
        name += "--" + BarcodeIndexName(barcodes, second);
    }
    // Integer division truncates the mean: a length sum of 2500 over 3 reads gives 833.
    const int64_t meanLength = count == 0 ? 0 : lengthSum / count;
    columns.barcode.AddValue(std::move(name));
    columns.counts.AddValue(ShareText(SharePercent(count, runTotal)));
    columns.length.AddValue(meanLength);
}

Reports::Report PreviewReport(const PairCounts& counts, const std::vector<Barcode>& barcodes,
                              const int64_t runTotal) {
    PreviewColumns columns;
    int64_t foldedCount = 0;
    int64_t foldedLength = 0;
    bool unbarcoded = false;
    for (const auto& [first, row] : counts.counts) {
        if (first == -1) {
            unbarcoded = true;
            continue;
        }
        for (const auto& [second, count] : row) {
            const int64_t lengthSum = Find(counts.lengthSums, first, second);
            // With a run total of 1000, a count of 9 is 0.9% and is folded, while a count of 10
            // gets its own row.
            if (SharePercent(count, runTotal) < 1.0) {
                foldedCount += count;
                foldedLength += lengthSum;
            } else {
                AddPreviewRow(columns, barcodes, runTotal, first, second, count, lengthSum);
            }
        }
    }
    if (foldedCount > 0) {
        AddPreviewRow(columns, barcodes, runTotal, -2, -2, foldedCount, foldedLength);
    }
    if (unbarcoded) {
        // Only the (-1, -1) cell is read here; other seconds under -1 are not counted.
        AddPreviewRow(columns, barcodes, runTotal, -1, -1, Find(counts.counts, -1, -1),
                      Find(counts.lengthSums, -1, -1));
    }

    Reports::Report report{"barcode_preview_report", "Barcode preview report"};
    report.AddTable(Reports::ReportTable{
        "barcode_preview",
        {std::move(columns.barcode), std::move(columns.counts), std::move(columns.length)},
        "Barcode preview"});
    return report;
}

void WriteJsonReport(const PairCounts& counts, const std::filesystem::path& file,
                     const std::vector<Barcode>& barcodes, const int64_t runTotal,
                     Utility::FileCommit& commit) {
    // Built whole before the file exists: a report that cannot be made leaves nothing behind.
    std::ostringstream text;
    PreviewReport(counts, barcodes, runTotal).Print(text);
    TextFile out{file};
    out.Stream() << text.str();
    out.Finish(commit);
}

}  // namespace Veltra::Plexo
