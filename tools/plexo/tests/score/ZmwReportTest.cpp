/*
 * Checks how AppendZmwReportRow writes the four numeric adapter fields of a TaskResult. Each test
 * value goes into NumAdapters, NumBadAdapters, NumBadAdapterRatio and NumScoredAdapters at once,
 * and a row is built with no barcodes. The row must end in a newline and split into 18
 * tab-separated columns. Columns 2 to 5 must each equal what a default std::ostringstream prints
 * for that value.
 */
#include "score/ZmwReport.h"

#include <cstddef>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "score/TaskResult.h"

namespace Veltra::Plexo {
namespace {

// Splits on every tab, keeping empty fields: "a\t\tb" gives {"a", "", "b"}, and a row with no tab
// gives one column holding the whole row.
std::vector<std::string> Columns(const std::string& row) {
    std::vector<std::string> columns;
    std::size_t start = 0;
    for (std::size_t tab = row.find('\t'); tab != std::string::npos; tab = row.find('\t', start)) {
        columns.push_back(row.substr(start, tab - start));
        start = tab + 1;
    }
    columns.push_back(row.substr(start));
    return columns;
}

// The filter's ratios are written as a stream writes a double by default, whatever the value.
TEST(ZmwReportTest, RatiosAreWrittenAsAStreamWritesThem) {
    // Covers signed zero, repeating fractions, values that switch to exponent notation at the
    // default precision of 6 (1234567.0 prints as 1.23457e+06), the extremes of double, both
    // infinities and NaN.
    const double values[] = {0.0,
                             -0.0,
                             0.5,
                             1.0 / 3.0,
                             200.0 / 3.0,
                             12.0,
                             1e-5,
                             0.000123456789,
                             123456.5,
                             1234567.0,
                             1e21,
                             -2.75,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    // With an empty barcode list the row has the fixed 18 columns counted below.
    const std::vector<Barcode> barcodes;
    for (const double value : values) {
        TaskResult result;
        result.ReportLine = "m/1";
        result.NumAdapters = value;
        result.NumBadAdapters = value;
        result.NumBadAdapterRatio = value;
        result.NumScoredAdapters = value;
        std::string row;
        AppendZmwReportRow(row, result, barcodes, false);
        ASSERT_FALSE(row.empty());
        EXPECT_EQ(row.back(), '\n');
        // The newline is dropped first, so the last column compares without it.
        row.pop_back();
        const std::vector<std::string> columns = Columns(row);
        ASSERT_EQ(columns.size(), 18U) << row;
        std::ostringstream expected;
        // The expected text comes from a default-formatted stream for each value, so no printed
        // form is written into the test.
        expected << value;
        for (std::size_t i = 2; i <= 5; ++i) {
            EXPECT_EQ(columns[i], expected.str()) << "value " << value << ", column " << i;
        }
    }
}

}  // namespace
}  // namespace Veltra::Plexo
