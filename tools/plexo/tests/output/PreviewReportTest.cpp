/*
 * Tests the barcode preview report by building PairCounts from cells, running them through
 * PreviewReport or WriteJsonReport, and reading the document's one table back as (name, share,
 * mean length) rows. Shares are taken of the run total passed in, not of the summed counts. A pair
 * under 1% folds into one trailing Other row, and the -1--(-1) cell feeds the Not Barcoded row
 * that comes last. Writing goes through a FileCommit, so the file appears only at Commit().
 */
#include "output/PreviewReport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <marnel/utility/FileCommit.h>
#include <nlohmann/json.hpp>

#include "support/RunTestSupport.h"
#include "support/TestSupport.h"

namespace Veltra::Plexo {
namespace {

using Row = std::tuple<std::string, std::string, int64_t>;

// One pair's totals: first and second barcode indices (-1 and -2 appear below as special groups),
// its count, and the sum of its lengths, from which the report derives the mean length.
struct Cell {
    int32_t first;
    int32_t second;
    int64_t count;
    int64_t lengthSum;
};

// Fills both nested maps under the same pair key; a pair given twice keeps only its last cell.
PairCounts CountsOf(const std::vector<Cell>& cells) {
    PairCounts counts;
    for (const Cell& cell : cells) {
        counts.counts[cell.first][cell.second] = cell.count;
        counts.lengthSums[cell.first][cell.second] = cell.lengthSum;
    }
    return counts;
}

// The table's rows as the document holds them.
std::vector<Row> RowsOf(const nlohmann::json& document) {
    // Row i takes value i of columns 0, 1 and 2; the row count comes from column 0 alone, and at()
    // throws if a later column is shorter.
    const nlohmann::json& columns = document.at("tables").at(0).at("columns");
    std::vector<Row> rows;
    const std::size_t n = columns.at(0).at("values").size();
    for (std::size_t i = 0; i < n; ++i) {
        rows.emplace_back(columns.at(0).at("values").at(i).get<std::string>(),
                          columns.at(1).at("values").at(i).get<std::string>(),
                          columns.at(2).at("values").at(i).get<int64_t>());
    }
    return rows;
}

// Reports against the three fixed barcodes bcA, bcB and bcC, so cell indices 0 to 2 name them.
std::vector<Row> RowsOf(const PairCounts& counts, const int64_t runTotal) {
    const std::vector<Barcode> barcodes{Barcode{"bcA", "ACGT"}, Barcode{"bcB", "GGCA"},
                                        Barcode{"bcC", "TTAC"}};
    return RowsOf(PreviewReport(counts, barcodes, runTotal).ToJson());
}

TEST(PreviewReportTest, WrittenDocumentHoldsTheTableWithItsRows) {
    const TestSupport::TestDirectory dir{"preview_report"};
    const std::vector<Barcode> barcodes{Barcode{"bcA", "ACGT"}, Barcode{"bcB", "GGCA"}};
    // A: 500 groups of 2000 bases, B: 5 groups, unbarcoded: 95.
    const PairCounts counts =
        CountsOf({{0, 0, 500, 1'000'000}, {1, 1, 5, 5'000}, {-1, -1, 95, 95 * 300}});

    Utility::FileCommit commit;
    // Shares use the run total 1000, not the 600 counted: A gives 500/1000 = 50.0% with mean
    // 1,000,000/500 = 2000, while B's 5/1000 = 0.5% is under 1% and becomes Other with mean 5000/5
    // = 1000.
    WriteJsonReport(counts, dir / "prev.json", barcodes, 1000, commit);
    EXPECT_FALSE(std::filesystem::exists(dir / "prev.json"));  // until the commit
    commit.Commit();

    const nlohmann::json document = nlohmann::json::parse(TestSupport::ReadFile(dir / "prev.json"));
    EXPECT_EQ(document.at("id"), "barcode_preview_report");
    EXPECT_EQ(document.at("title"), "Barcode preview report");
    EXPECT_TRUE(document.at("attributes").empty());
    EXPECT_TRUE(document.at("plotGroups").empty());
    ASSERT_EQ(document.at("tables").size(), 1U);
    const nlohmann::json& table = document.at("tables").at(0);
    EXPECT_EQ(table.at("id"), "barcode_preview");
    EXPECT_EQ(table.at("title"), "Barcode preview");
    std::vector<std::pair<std::string, std::string>> columns;
    for (const nlohmann::json& column : table.at("columns")) {
        columns.emplace_back(column.at("id"), column.at("header"));
    }
    EXPECT_EQ(columns, (std::vector<std::pair<std::string, std::string>>{
                           {"barcode", "Barcode"},
                           {"counts", "Brinto reads"},
                           {"length", "Brinto read length (mean, bp)"}}));
    // Unbarcoded gives 95/1000 = 9.5% and 28,500/95 = 300 bases, and its row follows the folded
    // Other row.
    EXPECT_EQ(RowsOf(document), (std::vector<Row>{{"bcA--bcA", "50.0%", 2000},
                                                  {"Other", "0.5%", 1000},
                                                  {"Not Barcoded", "9.5%", 300}}));
}

TEST(PreviewReportTest, RowsFoldSharesBelowOnePercent) {
    struct Case {
        const char* what;
        std::vector<Cell> cells;
        int64_t runTotal;
        std::vector<Row> rows;
    };
    // Kept pairs come in index order, then the folded Other row, then Not Barcoded. In the first
    // case 9801/10000 = 98.01% prints as 98.0%. In the second case 2/3 rounds to 66.7%, with mean
    // 8/2 = 4. With a run total of 0 every share prints 0.0%, so even pair 0--0 folds into Other,
    // while means still divide by counts: 30/3 and 20/2 both give 10.
    const Case cases[] = {
        {"exactly 1% keeps its row, 0.99% is folded",
         {{0, 1, 100, 100 * 50}, {1, 2, 99, 99 * 40}, {2, 2, 9801, 9801 * 10}},
         10'000,
         {{"bcA--bcB", "1.0%", 50}, {"bcC--bcC", "98.0%", 10}, {"Other", "1.0%", 40}}},
        {"one decimal, rounded",
         {{0, 0, 1, 7}, {1, 1, 2, 8}},
         3,
         {{"bcA--bcA", "33.3%", 7}, {"bcB--bcB", "66.7%", 4}}},
        {"no small pair and no unbarcoded group: neither Other nor Not Barcoded",
         {{0, 0, 10, 100}},
         10,
         {{"bcA--bcA", "100.0%", 10}}},
        {"a counted Other pair keeps its row beside the folded one",
         {{-2, -2, 50, 500}, {0, 1, 1, 3}},
         200,
         {{"Other", "25.0%", 10}, {"Other", "0.5%", 3}}},
        {"groups under -1 but none without any pair: an empty Not Barcoded row",
         {{-1, 0, 4, 40}, {0, 0, 96, 960}},
         100,
         {{"bcA--bcA", "96.0%", 10}, {"Not Barcoded", "0.0%", 0}}},
        {"an empty run has no row", {}, 0, {}},
        {"a run total of 0 gives no share",
         {{0, 0, 3, 30}, {-1, -1, 2, 20}},
         0,
         {{"Other", "0.0%", 10}, {"Not Barcoded", "0.0%", 10}}},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's description.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RowsOf(CountsOf(c.cells), c.runTotal), c.rows);
    }
}

TEST(PreviewReportTest, UnwritableFileRaisesPathErrorAndHandsNothingOver) {
    const TestSupport::TestDirectory dir{"preview_report"};
    // The parent directory is never created, so the write has to fail.
    const std::filesystem::path file = dir / "missing" / "prev.json";
    Utility::FileCommit commit;
    const test::RaisedAlarm alarm =
        test::AlarmOf([&] { WriteJsonReport(PairCounts{}, file, {}, 0, commit); });
    EXPECT_EQ(alarm.name, "PathError");
    EXPECT_NE(alarm.message.find(file.string()), std::string::npos) << alarm.message;
    // A failed write adds nothing to the commit, so a later Commit() would publish nothing.
    EXPECT_TRUE(commit.Empty());
}

}  // namespace
}  // namespace Veltra::Plexo
