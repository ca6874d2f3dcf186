/*
 * Tests the composite VxiFilter, which joins child filters by intersection or union, against
 * indices of ten rows. Row r holds hole number r + 1, so each expectation can be written as hole
 * numbers. The cases cover empty and single-child composites, the order in which children are
 * asked and where asking stops, nested trees, copies and moves that outlive their source, and the
 * check on the composite type. Two probe filters watch the asking: one throws when reached, and
 * one counts its calls.
 */
#include <dorvan/index/VxiFilter.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <dorvan/index/VxiZmwFilter.h>

#include "VxiFilterIndex.h"
#include "support/TestSupport.h"

namespace Veltra {
namespace BAM {
namespace {

using test::AcceptedHoles;
using test::IndexOfHoles;
using TestSupport::ThrownMessage;

// Throws for every row it is asked about: a composite that short-circuits never asks it.
struct ThrowingFilter {
    // The row number goes into the message, so a test can tell which row reached this child and
    // not only that one did.
    bool Accepts(const VxiRawData&, std::size_t row) const {
        throw std::logic_error{"asked about row " + std::to_string(row)};
    }
};

// Answers every row the same and counts the questions in a counter the test owns.
struct CountingFilter {
    // Fixed answer returned for every row, whatever the index holds.
    bool answer;
    // Held through a shared pointer so that every copy of this filter, including any a composite
    // keeps, counts into the one integer the test reads afterwards.
    std::shared_ptr<int> asked = std::make_shared<int>(0);
    // Accepts is const, but only the pointer is const, so the shared count can still go up.
    bool Accepts(const VxiRawData&, std::size_t) const {
        ++*asked;
        return answer;
    }
};

// Row r holds hole r + 1; for example, row 5 holds hole 6.
const std::vector<int32_t> kHoles{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

TEST(VxiFilterTest, EmptyCompositeOfEitherTypeAcceptsEveryRow) {
    const VxiRawData index = IndexOfHoles(kHoles);
    // A composite with no children accepts each row, whether it was made from a type or through
    // Union or Intersection with an empty list.
    for (const auto type : {VxiFilter::INTERSECT, VxiFilter::UNION}) {
        EXPECT_EQ(AcceptedHoles(VxiFilter{type}, index), kHoles) << "type " << type;
    }
    EXPECT_EQ(AcceptedHoles(VxiFilter::Union({}), index), kHoles);
    EXPECT_EQ(AcceptedHoles(VxiFilter::Intersection({}), index), kHoles);
}

TEST(VxiFilterTest, SingleChildAnswersAsTheChild) {
    const VxiRawData index = IndexOfHoles(kHoles);
    // Holes greater than 4, which are 5 through 10.
    const VxiZmwFilter child{4, Compare::GREATER_THAN};
    const std::vector<int32_t> expected = AcceptedHoles(child, index);
    ASSERT_EQ(expected, (std::vector<int32_t>{5, 6, 7, 8, 9, 10}));

    EXPECT_EQ(AcceptedHoles(VxiFilter{child}, index), expected);
    for (const auto type : {VxiFilter::INTERSECT, VxiFilter::UNION}) {
        VxiFilter composite{type};
        composite.AddFilter(child);
        EXPECT_EQ(AcceptedHoles(composite, index), expected) << "type " << type;
    }
}

TEST(VxiFilterTest, IntersectStopsAtFirstRefusalAndUnionAtFirstAcceptance) {
    const VxiRawData index = IndexOfHoles(kHoles);

    VxiFilter intersect{VxiFilter::INTERSECT};
    // Row 5 holds hole 6, which fails "< 3", so the intersection answers false without reaching
    // the throwing child; row 0 holds hole 1, which passes and so reaches it.
    intersect.AddFilter(VxiZmwFilter{3, Compare::LESS_THAN}).AddFilter(ThrowingFilter{});
    EXPECT_FALSE(intersect.Accepts(index, 5));
    // A row the first child passes reaches the second, whose exception passes out unchanged.
    EXPECT_EQ(ThrownMessage<std::logic_error>([&] { intersect.Accepts(index, 0); }),
              "asked about row 0");

    VxiFilter unionFilter{VxiFilter::UNION};
    unionFilter.AddFilter(VxiZmwFilter{3, Compare::LESS_THAN}).AddFilter(ThrowingFilter{});
    // Row 0's hole 1 satisfies the first child, so the union returns true at once; row 5's hole 6
    // does not, and falls through to the throwing child.
    EXPECT_TRUE(unionFilter.Accepts(index, 0));
    EXPECT_EQ(ThrownMessage<std::logic_error>([&] { unionFilter.Accepts(index, 5); }),
              "asked about row 5");

    // Children are asked in the order they were added, and no further than needed.
    const CountingFilter refuses{false};
    const CountingFilter accepts{true};
    VxiFilter ordered{VxiFilter::UNION};
    // The union asks refuses (false), then accepts (true), and stops there, so the throwing third
    // child is never reached and each counter ends at 1.
    ordered.AddFilter(refuses).AddFilter(accepts).AddFilter(ThrowingFilter{});
    EXPECT_TRUE(ordered.Accepts(index, 0));
    EXPECT_EQ(*refuses.asked, 1);
    EXPECT_EQ(*accepts.asked, 1);
}

TEST(VxiFilterTest, UnionOfIntersections) {
    const VxiRawData index = IndexOfHoles(kHoles);
    // The expected {2, 3, 9, 10} shows that a VxiFilter built from one filter intersects it with
    // children added later: low keeps holes 2..3 and high keeps 9..10.
    VxiFilter low{VxiZmwFilter{2, Compare::GREATER_THAN_EQUAL}};
    low.AddFilter(VxiZmwFilter{3, Compare::LESS_THAN_EQUAL});
    VxiFilter high{VxiZmwFilter{8, Compare::GREATER_THAN_EQUAL}};
    high.AddFilter(VxiZmwFilter{std::vector<int32_t>{9, 10, 11}, Compare::CONTAINS});

    const VxiFilter either = VxiFilter::Union({low, high});
    EXPECT_EQ(AcceptedHoles(either, index), (std::vector<int32_t>{2, 3, 9, 10}));
    // The two ranges share no hole, so the intersection is empty; low and high are not used after
    // this move.
    const VxiFilter both = VxiFilter::Intersection({std::move(low), std::move(high)});
    EXPECT_EQ(AcceptedHoles(both, index), std::vector<int32_t>{});
}

TEST(VxiFilterTest, CopyOfThreeLevelTreeOutlivesItsSource) {
    const VxiRawData index = IndexOfHoles(kHoles);
    auto source = std::make_unique<VxiFilter>(VxiFilter::UNION);
    {
        // middle and inner are destroyed at the end of this block, so the source tree has to hold
        // its own children for the check below to pass.
        VxiFilter middle{VxiZmwFilter{std::vector<int32_t>{1, 2, 3, 4}, Compare::CONTAINS}};
        VxiFilter inner{VxiFilter::UNION};
        inner.AddFilter(VxiZmwFilter{std::vector<int32_t>{2, 4}, Compare::CONTAINS})
            .AddFilter(VxiZmwModuloFilter{3, 0, FilterHash::UINT32CAST, Compare::EQUAL});
        middle.AddFilter(std::move(inner));
        source->AddFilter(std::move(middle)).AddFilter(VxiZmwFilter{10, Compare::EQUAL});
    }
    // inner admits {2, 4} plus the holes whose modulo test passes, middle narrows that to {1..4},
    // giving {2, 3, 4}, and the union adds hole 10.
    const std::vector<int32_t> expected{2, 3, 4, 10};
    ASSERT_EQ(AcceptedHoles(*source, index), expected);

    const VxiFilter copy{*source};
    VxiFilter assigned{VxiFilter::INTERSECT};
    // Assignment replaces both the INTERSECT type and the empty child list with the source's union
    // tree.
    assigned = *source;
    // Destroying the source checks that neither the copy nor the assigned filter depends on it.
    source.reset();
    EXPECT_EQ(AcceptedHoles(copy, index), expected);
    EXPECT_EQ(AcceptedHoles(assigned, index), expected);

    VxiFilter moved{std::move(assigned)};
    EXPECT_EQ(AcceptedHoles(moved, index), expected);
}

TEST(VxiFilterTest, OnlyTheTwoCompositeTypesAreAccepted) {
    // Casts 0 and 1 are accepted; the next value is refused at construction with a runtime_error.
    EXPECT_NO_THROW(VxiFilter{static_cast<VxiFilter::CompositeType>(0)});
    EXPECT_NO_THROW(VxiFilter{static_cast<VxiFilter::CompositeType>(1)});
    EXPECT_EQ(ThrownMessage<std::runtime_error>(
                  [] { VxiFilter{static_cast<VxiFilter::CompositeType>(2)}; }),
              "[dorvan] VXI filter ERROR: invalid composite filter type");
}

}  // namespace
}  // namespace BAM
}  // namespace Veltra
