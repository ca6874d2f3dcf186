/*
 * Tests the outputs of barcode-pair inference: a tab-separated table of every listed pair, a JSON
 * report of shares or counts, and the files that carry them. A small pick of two entries over
 * three barcodes feeds most tests. TableOf flattens the report's single table into (id, header)
 * pairs and rows, so whole rows can be compared. The file tests check that nothing appears under
 * the final names before the commit runs. They also check that a file which cannot be created
 * raises PathError and leaves no file behind.
 */
#include "output/GuessOutputs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <marnel/utility/FileCommit.h>
#include <marnel/utility/StringUtils.h>
#include <nlohmann/json.hpp>

#include "support/RunTestSupport.h"
#include "support/TestSupport.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;

// Pick entries name these barcodes by position: index 0 is bc1001 and index 2 is bc1003.
const std::vector<Barcode> kBarcodes{Barcode{"bc1001", "ACGTAC"}, Barcode{"bc1002", "GGCATT"},
                                     Barcode{"bc1003", "TTACGG"}};

// Two listed pairs of one group each out of 'total', the first picked.
GuessPick TwoPairs() {
    GuessPick pick;
    // Fields follow the table columns: first index, combined index, ZMW count, mean score, picked.
    // The first entry pairs bc1001 with bc1002, the second pairs bc1003 with itself.
    pick.entries = {{0, 1, 1, 88, true}, {2, 2, 1, 30, false}};
    pick.barcodeMask = {true, true, false};
    pick.listedCount = 2;
    return pick;
}

// The (id, header) of every column and the values, row by row, of the one table.
struct Table {
    std::vector<std::pair<std::string, std::string>> columns;
    std::vector<nlohmann::json> rows;
};

// Reads only the first three columns and takes the row count from the first column's values. The
// document must therefore have at least three columns, each with at least that many values, or
// at() throws.
Table TableOf(const nlohmann::json& document) {
    Table table;
    const nlohmann::json& columns = document.at("tables").at(0).at("columns");
    for (const nlohmann::json& column : columns) {
        table.columns.emplace_back(column.at("id"), column.at("header"));
    }
    for (std::size_t i = 0; i < columns.at(0).at("values").size(); ++i) {
        table.rows.push_back({columns.at(0).at("values").at(i), columns.at(1).at("values").at(i),
                              columns.at(2).at("values").at(i)});
    }
    return table;
}

TEST(GuessOutputsTest, TableListsEveryEntryWithNamesCountsMeansAndPicks) {
    std::ostringstream out;
    WriteGuessTable(out, TwoPairs(), kBarcodes);
    // Picked prints as 1 or 0, and both indices are also resolved to barcode names through
    // kBarcodes.
    EXPECT_EQ(out.str(),
              "IdxFirst\tIdxCombined\tIdxFirstNamed\tIdxCombinedNamed\tNumZMWs\tMeanScore\tPicked\n"
              "0\t1\tbc1001\tbc1002\t1\t88\t1\n"
              "2\t2\tbc1003\tbc1003\t1\t30\t0\n");
}

TEST(GuessOutputsTest, ReportGivesSharesOfTheHandledGroupsAndTheUnassignedRest) {
    // A total of 3 with entry counts of 1 and 1 leaves 1 unassigned, so every row is 1 of 3,
    // written 33.3.
    const nlohmann::json document = GuessReport(TwoPairs(), kBarcodes, 3).ToJson();
    EXPECT_EQ(document.at("id"), "plexo_infer");
    EXPECT_EQ(document.at("title"), "Inferred Barcodes");
    ASSERT_EQ(document.at("tables").size(), 1U);
    EXPECT_EQ(document.at("tables").at(0).at("id"), "inferred_barcode_table");
    EXPECT_EQ(document.at("tables").at(0).at("title"), "Inferred Barcodes");
    const Table table = TableOf(document);
    EXPECT_EQ(table.columns, (std::vector<std::pair<std::string, std::string>>{
                                 {"first_bc_name", "Barcode"},
                                 {"num_zmws", "Reads, %"},
                                 {"mean_bc_score", "Barcode score, mean"}}));
    ASSERT_EQ(table.rows.size(), 3U);
    EXPECT_EQ(table.rows[0], (nlohmann::json{"bc1001--bc1002", 33.3, 88}));
    EXPECT_EQ(table.rows[1], (nlohmann::json{"bc1003--bc1003", 33.3, 30}));
    EXPECT_EQ(table.rows[2], (nlohmann::json{"unassigned", 33.3, 0}));
    // The share is a floating-point JSON number, not text.
    EXPECT_TRUE(table.rows.at(0).at(1).is_number_float());

    // A share halfway between two tenths rounds up: 1 of 16 is 6.25%, written 6.3.
    GuessPick one;
    one.entries = {{0, 0, 1, 50, true}};
    one.listedCount = 1;
    EXPECT_EQ(TableOf(GuessReport(one, kBarcodes, 16).ToJson()).rows.at(0).at(1), 6.3);
}

TEST(GuessOutputsTest, ReportOfAPassThatHandledNothingCountsInsteadOfDividing) {
    // Both the empty pick and the two-entry pick run with a total of 0, and the second column
    // switches from percentages to counts.
    for (const GuessPick& pick : {GuessPick{}, TwoPairs()}) {
        const Table table = TableOf(GuessReport(pick, kBarcodes, 0).ToJson());
        EXPECT_EQ(table.columns[1].second, "#ZMWs");
        const nlohmann::json& unassigned = table.rows.back();
        EXPECT_EQ(unassigned, (nlohmann::json{"unassigned", 0, 0}));
        // Counts stay JSON integers; the dump in the failure message shows the whole row.
        EXPECT_TRUE(unassigned.at(1).is_number_integer()) << unassigned.dump();
        // Only the two-entry pick has listed rows; the empty pick yields the unassigned row alone.
        if (table.rows.size() > 1) {
            EXPECT_EQ(table.rows.at(0).at(1), 1);
            EXPECT_TRUE(table.rows.at(0).at(1).is_number_integer());
        }
    }
}

TEST(GuessOutputsTest, FilesAppearWithTheCommit) {
    const TestSupport::TestDirectory dir{"guess_outputs"};
    {
        Utility::FileCommit commit;
        // Both files go through the commit, so neither final name exists before Commit().
        WriteGuessFiles(TwoPairs(), kBarcodes, 3, dir / "out.guess", dir / "out.guess.json",
                        commit);
        EXPECT_FALSE(fs::exists(dir / "out.guess"));
        EXPECT_FALSE(fs::exists(dir / "out.guess.json"));
        commit.Commit();
    }
    std::ostringstream table;
    WriteGuessTable(table, TwoPairs(), kBarcodes);
    // The table file holds exactly what WriteGuessTable streams for the same pick.
    EXPECT_EQ(TestSupport::ReadFile(dir / "out.guess"), table.str());
    const nlohmann::json document =
        nlohmann::json::parse(TestSupport::ReadFile(dir / "out.guess.json"));
    EXPECT_EQ(document.at("id"), "plexo_infer");

    // Without a report name only the table is written.
    const TestSupport::TestDirectory alone{"guess_outputs"};
    Utility::FileCommit commit;
    // An empty report path writes no report, and the directory holding a single entry shows no
    // temporary remains.
    WriteGuessFiles(TwoPairs(), kBarcodes, 3, alone / "t.guess", {}, commit);
    commit.Commit();
    EXPECT_EQ(std::distance(fs::directory_iterator{alone.Path()}, fs::directory_iterator{}), 1);
    EXPECT_TRUE(fs::exists(alone / "t.guess"));
}

TEST(GuessOutputsTest, AFileThatCannotBeCreatedRaisesPathErrorAndLeavesNothing) {
    const TestSupport::TestDirectory dir{"guess_outputs"};
    const fs::path missing = dir / "missing";
    // Each case puts one of the two files in a directory that does not exist; named is the path
    // the error message must quote.
    const struct {
        fs::path table;
        fs::path report;
        fs::path named;
    } cases[] = {
        {missing / "out.guess", dir / "out.guess.json", missing / "out.guess"},
        {dir / "out.guess", missing / "out.guess.json", missing / "out.guess.json"},
    };
    // In the second case the table's directory exists, yet the directory must still end empty once
    // the report fails.
    for (const auto& c : cases) {
        {
            Utility::FileCommit commit;
            const test::RaisedAlarm alarm = test::AlarmOf(
                [&] { WriteGuessFiles(TwoPairs(), kBarcodes, 3, c.table, c.report, commit); });
            EXPECT_EQ(alarm.name, "PathError");
            EXPECT_EQ(alarm.message, "Could not create file " +
                                         Utility::QuotedPath(c.named.string()) + ": " +
                                         std::strerror(ENOENT));
            // The failed call leaves nothing registered with the commit.
            EXPECT_TRUE(commit.Empty());
        }
        // Not even a temporary file stays behind.
        EXPECT_TRUE(fs::is_empty(dir.Path())) << c.named;
    }
}

}  // namespace
}  // namespace Veltra::Plexo
