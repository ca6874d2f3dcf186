/*
 * Turns a barcode inference pick into two outputs: a tab-separated guess table and the
 * "plexo_infer" report. WriteGuessTable and GuessReport both walk pick.entries in order and look
 * up each barcode name with at(), so a bad index throws before any file is opened. WriteGuessFiles
 * first renders both texts into memory. It then opens a TextFile under a temporary name for each
 * non-empty target, fills it, and hands the files to the commit only after both have been written.
 */
#include "output/GuessOutputs.h"

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "output/OutputFiles.h"

namespace Veltra::Plexo {
namespace {

// A count as a share of 'processed' in percent, rounded half away from zero to one decimal.
double SharePercent(const int64_t count, const int64_t processed) {
    // The caller must pass processed above 0. Example: count 123 of 1000 gives round(123000 /
    // 1000) = 123, then 12.3.
    return std::round(static_cast<double>(count) * 1000.0 / static_cast<double>(processed)) / 10.0;
}

}  // namespace

void WriteGuessTable(std::ostream& out, const GuessPick& pick,
                     const std::vector<Barcode>& barcodes) {
    out << "IdxFirst\tIdxCombined\tIdxFirstNamed\tIdxCombinedNamed\tNumZMWs\tMeanScore\tPicked\n";
    for (const GuessEntry& entry : pick.entries) {
        out << entry.first << '\t' << entry.second << '\t' << barcodes.at(entry.first).Name << '\t'
            << barcodes.at(entry.second).Name << '\t' << entry.count << '\t' << entry.meanScore
            << '\t' << (entry.picked ? 1 : 0) << '\n';
    }
}

Reports::Report GuessReport(const GuessPick& pick, const std::vector<Barcode>& barcodes,
                            const int64_t processed) {
    // Shares are used only when there is something to divide by, so SharePercent never sees a zero
    // denominator.
    const bool shares = processed > 0;
    Reports::ReportColumn names{"first_bc_name", {}, "Barcode"};
    Reports::ReportColumn counts{"num_zmws", {}, shares ? "Reads, %" : "#ZMWs"};
    Reports::ReportColumn means{"mean_bc_score", {}, "Barcode score, mean"};
    for (const GuessEntry& entry : pick.entries) {
        names.AddValue(barcodes.at(entry.first).Name + "--" + barcodes.at(entry.second).Name);
        if (shares) {
            counts.AddValue(SharePercent(entry.count, processed));
        } else {
            counts.AddValue(entry.count);
        }
        means.AddValue(entry.meanScore);
    }
    names.AddValue(std::string{"unassigned"});
    if (shares) {
        // The unassigned share is everything processed that no listed pair holds. Example: 1000
        // processed and 900 listed gives round(100000 / 1000) / 10 = 10.0.
        counts.AddValue(SharePercent(processed - pick.listedCount, processed));
    } else {
        // Nothing was handled, so nothing is unassigned either.
        counts.AddValue(int64_t{0});
    }
    // The unassigned row needs a value in every column, so all three columns keep the same length.
    means.AddValue(int32_t{0});

    Reports::Report report{"plexo_infer", "Inferred Barcodes"};
    report.AddTable(Reports::ReportTable{"inferred_barcode_table",
                                         {std::move(names), std::move(counts), std::move(means)},
                                         "Inferred Barcodes"});
    return report;
}

void WriteGuessFiles(const GuessPick& pick, const std::vector<Barcode>& barcodes,
                     const int64_t processed, const std::filesystem::path& table,
                     const std::filesystem::path& report, Utility::FileCommit& commit) {
    // Both texts are made before any file exists: one that cannot be made leaves nothing behind.
    std::ostringstream tableText;
    WriteGuessTable(tableText, pick, barcodes);
    std::ostringstream reportText;
    if (!report.empty()) {
        GuessReport(pick, barcodes, processed).Print(reportText);
    }

    // If creating the report file throws, the table file is still unfinished, and its destructor
    // abandons its temporary.
    std::unique_ptr<TextFile> tableFile;
    if (!table.empty()) {
        tableFile = std::make_unique<TextFile>(table);
        tableFile->Stream() << tableText.str();
    }
    std::unique_ptr<TextFile> reportFile;
    if (!report.empty()) {
        reportFile = std::make_unique<TextFile>(report);
        reportFile->Stream() << reportText.str();
    }
    // Files are handed over only after both were filled; a failing Finish removes its own
    // temporary.
    if (tableFile) {
        tableFile->Finish(commit);
    }
    if (reportFile) {
        reportFile->Finish(commit);
    }
}

}  // namespace Veltra::Plexo
