/*
 * Tests Interval, a half-open range [start, end) of int32 positions, and RegionInterval, an
 * interval with a sequence name. Interval is checked for length and validity, equality among empty
 * intervals, containment, merging and intersection. It is also checked for ordering, position
 * iteration, stream text, and parsing of inclusive "a-b" strings. RegionInterval is checked for
 * parsing "name:start-end" strings, the exception type and message for each malformed form,
 * relations that require the same name, and the rules for validity.
 */
#include <marnel/data/Interval.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

namespace Veltra {
namespace Data {
namespace {

// Stream form of an interval, used as the failure label.
std::string Text(const Interval& interval) {
    std::ostringstream out;
    out << interval;
    return out.str();
}

// Collects the positions the range-for loop visits.
std::vector<int32_t> Positions(const Interval& interval) {
    std::vector<int32_t> positions;
    for (const int32_t p : interval)
        positions.push_back(p);
    return positions;
}

// Length is 0 and IsValid false whenever start is not below end, so [5,5), [7,2) and the default
// all count as empty. A single-argument Interval(n) is [n, n+1).
TEST(IntervalTest, LengthValidityAndEquality) {
    const struct {
        Interval interval;
        int32_t length;
        bool valid;
    } cases[] = {
        {{2, 5}, 3, true}, {{5, 5}, 0, false},     {{7, 2}, 0, false},
        {{}, 0, false},    {Interval{4}, 1, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.interval.Length(), c.length) << Text(c.interval);
        EXPECT_EQ(c.interval.IsValid(), c.valid) << Text(c.interval);
        EXPECT_EQ(c.interval.IsEmpty(), !c.valid) << Text(c.interval);
    }
    // All empty intervals compare equal whatever their bounds.
    EXPECT_EQ(Interval(5, 5), Interval(7, 2));
    EXPECT_EQ(Interval(4), Interval(4, 5));
    EXPECT_FALSE(Interval(1, 5) == Interval(1, 6));
    EXPECT_FALSE(Interval(1, 5) == Interval(5, 5));
    EXPECT_EQ(Interval().Start(2).End(9), Interval(2, 9));
}

TEST(IntervalTest, ContainmentAndIntersection) {
    const Interval outer{0, 10};
    // Empty intervals count as contained in any interval, even at positions outside it such as
    // [20,20).
    for (const Interval inner :
         {Interval{0, 10}, Interval{3, 4}, Interval{20, 20}, Interval{9, 1}}) {
        EXPECT_TRUE(outer.Contains(inner)) << Text(inner);
        EXPECT_TRUE(inner.ContainedBy(outer)) << Text(inner);
    }
    EXPECT_FALSE(outer.Contains(Interval(5, 11)));
    EXPECT_FALSE(Interval(-1, 3).ContainedBy(outer));
    // An empty interval is contained even by another empty interval.
    EXPECT_TRUE(Interval(5, 5).ContainedBy(Interval(7, 2)));

    EXPECT_TRUE(Interval(0, 5).Intersects(Interval(4, 10)));
    // Half-open ranges that only share an endpoint do not intersect.
    EXPECT_FALSE(Interval(0, 5).Intersects(Interval(5, 10)));  // touching only
    EXPECT_FALSE(Interval(0, 5).Intersects(Interval(2, 2)));   // empty
}

TEST(IntervalTest, MergeAndIntersectionOfTouchingIntervals) {
    EXPECT_EQ(Interval(0, 5).Merge(Interval(5, 10)), Interval(0, 10));
    EXPECT_EQ(Interval(5, 10).Merge(Interval(0, 7)), Interval(0, 10));
    // Merge and Intersection accept touching intervals, unlike Intersects. Touching ranges
    // intersect to the empty [5,5), keeping both bounds at 5.
    const Interval touching = Interval(0, 5).Intersection(Interval(5, 10));
    EXPECT_EQ(touching.Start(), 5);
    EXPECT_EQ(touching.End(), 5);
    EXPECT_EQ(Interval(0, 8).Intersection(Interval(3, 12)), Interval(3, 8));

    const struct {
        bool merge;
        const char* message;
    } cases[] = {
        {true,
         "[marnel] interval ERROR: cannot merge intervals [0, 5) and [6, 10), because they do "
         "not overlap."},
        {false,
         "[marnel] interval ERROR: cannot create the intersection of intervals [0, 5) and [6, "
         "10), because they do not overlap."},
    };
    // A gap between the intervals makes both operations throw invalid_argument with these exact
    // messages.
    for (const auto& c : cases) {
        try {
            c.merge ? Interval(0, 5).Merge(Interval(6, 10))
                    : Interval(0, 5).Intersection(Interval(6, 10));
            ADD_FAILURE() << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string{e.what()}, c.message);
        }
    }
}

TEST(IntervalTest, OrderingPutsEmptyIntervalsFirst) {
    // An empty interval sorts before every non-empty one, and two empty intervals are not ordered.
    // Non-empty intervals sort by start, then by end.
    EXPECT_TRUE(Interval(3, 3) < Interval(0, 1));
    EXPECT_FALSE(Interval(0, 1) < Interval(3, 3));
    EXPECT_FALSE(Interval(3, 3) < Interval(7, 2));
    EXPECT_TRUE(Interval(1, 5) < Interval(1, 6));
    EXPECT_TRUE(Interval(1, 5) < Interval(2, 3));
    EXPECT_FALSE(Interval(2, 3) < Interval(1, 5));
}

TEST(IntervalTest, IteratesOverPositions) {
    // Iteration visits start through end-1 and nothing for empty or inverted ranges.
    EXPECT_EQ(Positions({3, 6}), (std::vector<int32_t>{3, 4, 5}));
    EXPECT_TRUE(Positions({4, 4}).empty());
    EXPECT_TRUE(Positions({7, 2}).empty());
}

TEST(IntervalTest, TextFormAndStreamInput) {
    EXPECT_EQ(Text({100, 200}), "[100, 200)");
    EXPECT_EQ(Text({-3, 2}), "[-3, 2)");

    const struct {
        const char* text;
        Interval expected;
    } cases[] = {
        {"[100, 200)", {100, 200}},
        {"  (5,9]", {5, 9}},
        {"[-4, -1)", {-4, -1}},
        {"[x, 3)", {0, 0}},  // an unreadable number counts as 0 and stops reading
    };
    for (const auto& c : cases) {
        std::istringstream in{c.text};
        // The start value {42,43} shows that a failed read still overwrites both bounds.
        Interval read{42, 43};
        in >> read;
        EXPECT_EQ(read.Start(), c.expected.Start()) << c.text;
        EXPECT_EQ(read.End(), c.expected.End()) << c.text;
    }
}

// The text is an inclusive range, so "5-10" becomes [5,11) and "5" becomes [5,6). A leading '+' is
// accepted. An end of 2147483646 is the largest accepted, because the exclusive end must fit in
// int32.
TEST(IntervalTest, FromStringReadsInclusiveRanges) {
    const struct {
        const char* text;
        Interval expected;
    } good[] = {
        {"5", {5, 6}},
        {"5-10", {5, 11}},
        {"5-5", {5, 6}},
        {"+5", {5, 6}},
        {"0-2147483646", {0, 2147483647}},
    };
    for (const auto& c : good) {
        const Interval interval = Interval::FromString(c.text);
        EXPECT_EQ(interval.Start(), c.expected.Start()) << c.text;
        EXPECT_EQ(interval.End(), c.expected.End()) << c.text;
    }
    // Refused forms include inverted ranges and negatives. Also refused are any space or extra
    // character, a doubled sign, and values whose exclusive end would pass 2147483647. Each gives
    // the same invalid_argument message.
    for (const std::string text : {"10-5", "5-", "-5", "1-2-3", "", "5 ", " 5", "5x", "a-7", "++5",
                                   "2147483648", "2147483647", "0-2147483647"}) {
        try {
            Interval::FromString(text);
            ADD_FAILURE() << '\'' << text << "' accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string{e.what()},
                      "[marnel] interval ERROR: cannot create an interval from '" + text + "'");
        }
    }
}

TEST(RegionIntervalTest, ParsesRegionStrings) {
    const struct {
        std::string region;
        std::string name;
        Interval interval;
        bool valid;
    } cases[] = {
        {"chr1:100-200", "chr1", {100, 200}, true},
        {"chr1", "chr1", {0, 536870912}, true},
        {"chr1:200-100", "chr1", {200, 100}, false},
        {"chr1: 7-9x", "chr1", {7, 9}, true},
        {"", "", {0, 536870912}, false},
    };
    for (const auto& c : cases) {
        const RegionInterval region{c.region};
        EXPECT_EQ(region.Name(), c.name) << c.region;
        EXPECT_EQ(region.Start(), c.interval.Start()) << c.region;
        EXPECT_EQ(region.End(), c.interval.End()) << c.region;
        EXPECT_EQ(region.IsValid(), c.valid) << c.region;
    }
}

TEST(RegionIntervalTest, RefusesMalformedRegionStrings) {
    const struct {
        std::string region;
        const std::type_info& type;
        std::string message;
    } cases[] = {
        {"chr1:1:2", typeid(std::runtime_error),
         "[marnel] genomic interval ERROR: malformed region string 'chr1:1:2'"},
        {"chr1:1-2-3", typeid(std::runtime_error),
         "[marnel] genomic interval ERROR: malformed region string 'chr1:1-2-3'"},
        {"chr1:100", typeid(std::runtime_error),
         "[marnel] genomic interval ERROR: malformed region string 'chr1:100'"},
        {"chr1:", typeid(std::runtime_error),
         "[marnel] genomic interval ERROR: malformed region string 'chr1:'"},
        {"chr1:-5-7", typeid(std::runtime_error),
         "[marnel] genomic interval ERROR: malformed region string 'chr1:-5-7'"},
        {"chr1:a-5", typeid(std::invalid_argument), "stoi"},
        {"chr1:-5", typeid(std::invalid_argument), "stoi"},
        {"chr1:1-99999999999", typeid(std::out_of_range), "stoi"},
    };
    for (const auto& c : cases) {
        try {
            RegionInterval{c.region};
            ADD_FAILURE() << c.region << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string{e.what()}, c.message) << c.region;
            EXPECT_EQ(c.type, typeid(std::runtime_error)) << c.region;
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string{e.what()}, c.message) << c.region;
            EXPECT_EQ(typeid(e), c.type) << c.region;
        }
    }
}

// Containment, intersection and equality all need equal names, so the same range on chr2 matches
// nothing on chr1.
TEST(RegionIntervalTest, RelationsNeedTheSameName) {
    const RegionInterval a{"chr1", 0, 100};
    const RegionInterval b{"chr1", 10, 20};
    const RegionInterval other{"chr2", 10, 20};
    EXPECT_TRUE(a.Contains(b));
    EXPECT_TRUE(b.ContainedBy(a));
    EXPECT_TRUE(a.Intersects(b));
    EXPECT_FALSE(a.Contains(other));
    EXPECT_FALSE(other.ContainedBy(a));
    EXPECT_FALSE(a.Intersects(other));
    EXPECT_FALSE(b == other);
    EXPECT_TRUE(b == RegionInterval("chr1:10-20"));
    EXPECT_EQ(a.Length(), 100u);

    RegionInterval edited{"x", 1, 2};
    // Name, Start and End setters chain. Interval replaces both bounds at once.
    edited.Name("chr2").Start(10).End(20);
    EXPECT_TRUE(edited == other);
    edited.Interval(Interval{3, 4});
    EXPECT_EQ(edited.Interval(), Interval(3, 4));
}

TEST(RegionIntervalTest, Validity) {
    // A region is valid only with a non-empty name, a non-negative start and start below end.
    EXPECT_TRUE(RegionInterval("chr1", 0, 1).IsValid());
    EXPECT_FALSE(RegionInterval("", 0, 10).IsValid());
    EXPECT_FALSE(RegionInterval("chr1", -1, 10).IsValid());
    EXPECT_FALSE(RegionInterval("chr1", -10, -1).IsValid());
    EXPECT_FALSE(RegionInterval("chr1", 5, 5).IsValid());
}

}  // namespace
}  // namespace Data
}  // namespace Veltra
