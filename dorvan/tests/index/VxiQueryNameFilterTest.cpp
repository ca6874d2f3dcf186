/*
 * Checks VxiQueryNameFilter, which parses record names such as movie/hole/start_end,
 * movie/hole/ccs and movie/hole, and accepts index rows whose read group, hole and interval match.
 * Each test builds a small index with IndexOf and compares AcceptedRows with the expected row
 * indices; for every EQUAL case, NOT_EQUAL must give exactly the remaining rows. Other tests cover
 * the error texts for malformed names, the refusal of other compare types on each row,
 * bounds-checked row lookups, and copies that outlive their source.
 */
#include <dorvan/index/VxiQueryNameFilter.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/index/VxiFilter.h>

#include "VxiFilterIndex.h"
#include "support/TestSupport.h"

namespace Veltra {
namespace BAM {
namespace {

using test::AcceptedRows;
using test::IndexOf;
using test::IndexRow;
using TestSupport::ThrownMessage;

using Rows = std::vector<std::size_t>;

int32_t Number(const std::string& movie, const std::string& readType) {
    return static_cast<int32_t>(ReadGroupInfo::IdToInt(MakeReadGroupId(movie, readType)));
}

// Sets only the hole, read group and query interval; every other field keeps its IndexRow default.
IndexRow Row(const std::string& movie, const std::string& readType, const int32_t hole,
             const int32_t qStart, const int32_t qEnd) {
    return {.holeNumber = hole, .rgId = Number(movie, readType), .qStart = qStart, .qEnd = qEnd};
}

struct NameCase {
    std::vector<std::string> names;
    Rows selected;
};

// An interval name matches both SUBREAD and ZMW rows (0 and 2) but not SEGMENT row 7 or the 0_99
// row. A ccs name followed by an interval selects SEGMENT rows only, and the transcript and
// molecule names each select rows 8 and 9 but not hole 8.
TEST(VxiQueryNameFilterTest, NamesSelectTheirRows) {
    const VxiRawData index = IndexOf({
        Row("movieA", "SUBREAD", 12, 0, 100),       // 0
        Row("movieA", "SUBREAD", 12, 0, 99),        // 1
        Row("movieA", "ZMW", 12, 0, 100),           // 2
        Row("movieA", "SUBREAD", 12, 200, 300),     // 3
        Row("movieB", "SUBREAD", 12, 0, 100),       // 4
        Row("movieA", "CCS", 12, 0, 5000),          // 5
        Row("movieA", "CCS", 13, 0, 5000),          // 6
        Row("movieA", "SEGMENT", 12, 0, 100),       // 7
        Row("transcript", "TRANSCRIPT", 7, 0, 50),  // 8
        Row("molecule", "TRANSCRIPT", 7, 0, 60),    // 9
        Row("molecule", "TRANSCRIPT", 8, 0, 60),    // 10
    });
    // Hole numbers parse leniently here, unlike property values: "12abc", " 12" and "+0" are all
    // accepted.
    const std::vector<NameCase> cases{
        {{"movieA/12/0_100"}, {0, 2}},
        {{"movieA/12/0_100", "movieA/12/200_300"}, {0, 2, 3}},
        {{"movieA/12/ccs"}, {5}},
        {{"movieA/12/ccs/fwd"}, {5}},
        {{"movieA/12/ccs/rev"}, {5}},
        {{"movieA/12/ccs/0_100"}, {7}},
        {{"transcript/7"}, {8, 9}},
        {{"molecule/7"}, {8, 9}},
        {{"movieA/12abc/0_100"}, {0, 2}},
        {{"movieA/ 12/+0_100"}, {0, 2}},
        {{"movieB/12/0_100", "movieA/13/ccs"}, {4, 6}},
        // Any interval wins over an interval of the same hole, in either order.
        {{"movieA/12/ccs", "movieA/12/ccs/x/0_1"}, {5}},
        {{}, {}},
    };
    for (const NameCase& c : cases) {
        const std::string label = c.names.empty() ? "(none)" : c.names.front();
        EXPECT_EQ(AcceptedRows(VxiQueryNameFilter{c.names, Compare::EQUAL}, index), c.selected)
            << label;
        // The complement is every row index not in the expected list, so an empty name list must
        // reject all rows under EQUAL and accept all of them under NOT_EQUAL.
        Rows complement;
        for (std::size_t row = 0; row < index.NumReads(); ++row) {
            if (std::find(c.selected.begin(), c.selected.end(), row) == c.selected.end()) {
                complement.push_back(row);
            }
        }
        EXPECT_EQ(AcceptedRows(VxiQueryNameFilter{c.names, Compare::NOT_EQUAL}, index), complement)
            << label;
    }
}

TEST(VxiQueryNameFilterTest, AnyIntervalWinsWhenFamiliesShareATable) {
    // (c162062, "CCS") and (p21002, "POLYMERASE") give the same read-group number a4379ca6, so a
    // CCS name and an interval name of hole 12 meet in one table.
    const int32_t shared = Number("c162062", "CCS");
    // If the two ids stopped colliding, the test would no longer put both name forms in one table,
    // so it stops here.
    ASSERT_EQ(shared, Number("p21002", "POLYMERASE"));
    const VxiRawData index = IndexOf({{.holeNumber = 12, .rgId = shared, .qStart = 0, .qEnd = 100},
                                      {.holeNumber = 12, .rgId = shared, .qStart = 5, .qEnd = 10}});
    for (const auto& names : {std::vector<std::string>{"p21002/12/0_100", "c162062/12/ccs"},
                              std::vector<std::string>{"c162062/12/ccs", "p21002/12/0_100"}}) {
        // The ccs name covers every interval of hole 12, so the 5_10 row matches even though only
        // 0_100 was named.
        EXPECT_EQ(AcceptedRows(VxiQueryNameFilter{names, Compare::EQUAL}, index), (Rows{0, 1}))
            << names.front();
    }
}

// Names with the wrong number of parts get the generic ending; a non-numeric hole or interval gets
// a specific one.
TEST(VxiQueryNameFilterTest, MalformedNames) {
    const std::string head = "[dorvan] VXI filter ERROR: requested QNAME (";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"movieA/12", ") is not a valid Veltra BAM QNAME. See spec for details"},
        {"movieA", ") is not a valid Veltra BAM QNAME. See spec for details"},
        {"", ") is not a valid Veltra BAM QNAME. See spec for details"},
        {"movieA/12/0-100", ") is not a valid Veltra BAM QNAME. See spec for details"},
        {"movieA/12/0_1_2", ") is not a valid Veltra BAM QNAME. See spec for details"},
        {"movieA/x/0_100", ") is not a valid Veltra BAM QNAME. ZMW id must be a number."},
        {"movieA/x/ccs", ") is not a valid Veltra BAM QNAME. ZMW id must be a number."},
        {"movieA/12/a_100", ") is not a valid Veltra BAM QNAME. qStart/qEnd must be numbers."},
        {"movieA/12/0_b", ") is not a valid Veltra BAM QNAME. qStart/qEnd must be numbers."},
    };
    for (const auto& [name, ending] : cases) {
        EXPECT_EQ(
            ThrownMessage<std::runtime_error>([&] { VxiQueryNameFilter(name, Compare::EQUAL); }),
            head + name + ending)
            << name;
    }
    // Numbers outside the int32 range escape as std::out_of_range from the conversion, not as the
    // runtime_error used above.
    EXPECT_EQ(ThrownMessage<std::out_of_range>(
                  [] { VxiQueryNameFilter("movieA/99999999999/0_100", Compare::EQUAL); }),
              "stoi");
    EXPECT_EQ(ThrownMessage<std::out_of_range>(
                  [] { VxiQueryNameFilter("movieA/12/0_99999999999", Compare::EQUAL); }),
              "stoi");
}

TEST(VxiQueryNameFilterTest, CompareTypeIsTestedOnEveryRow) {
    // The second row has read group 1 and no other fields set, so it matches no name.
    const VxiRawData index = IndexOf({Row("movieA", "SUBREAD", 12, 0, 100), {.rgId = 1}});
    const VxiQueryNameFilter lessThan{"movieA/12/0_100", Compare::LESS_THAN};
    // The compare type is checked when Accepts runs, not at construction, on a matching row and a
    // non-matching row alike.
    for (const std::size_t row : {std::size_t{0}, std::size_t{1}}) {
        EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { lessThan.Accepts(index, row); }),
                  "[dorvan] VXI filter ERROR: unsupported compare type on query name filter");
    }
    // Columns are read only as far as the lookup goes, each with a bounds test.
    const VxiQueryNameFilter equal{"movieA/12/0_100", Compare::CONTAINS};
    // Row 2 is past the two rows. The out_of_range shows that CONTAINS is not refused before the
    // bounds-checked read.
    EXPECT_THROW(equal.Accepts(index, 2), std::out_of_range);

    // Copies share the tables and answer alike after the source is gone.
    auto source = std::make_unique<VxiQueryNameFilter>("movieA/12/0_100", Compare::NOT_CONTAINS);
    const VxiFilter copy{*source};
    source.reset();
    // NOT_CONTAINS rejects the named row 0 and accepts row 1, as NOT_EQUAL would.
    EXPECT_EQ(AcceptedRows(copy, index), Rows{1});
}

}  // namespace
}  // namespace BAM
}  // namespace Veltra
