/*
 * Implements merging, intersection, text parsing and stream operators for the half-open Interval,
 * plus RegionInterval, which pairs a reference name with an interval. Overlap is tested with
 * inclusive ends, so touching intervals merge. Interval::FromString reads inclusive text such as
 * 3-5 as [3, 6). The region string constructor takes name:start-end positions as given, and a bare
 * name covers the whole reference.
 */
#include <marnel/data/Interval.h>

#include <algorithm>
#include <charconv>
#include <istream>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <boost/algorithm/string/split.hpp>

#include "utility/MarnelErrors.h"

namespace Veltra {
namespace Data {
namespace {

std::string IntervalError(std::string_view reason) {
    return Utility::internal::ErrorText("interval", reason);
}

// Goes through operator<< below, so messages show intervals as [start, end).
std::string Text(const Interval& interval) {
    std::ostringstream out;
    out << interval;
    return out.str();
}

// Ends count as inclusive here: [0, 5) and [5, 10) overlap.
bool Overlaps(const Interval& a, const Interval& b) noexcept {
    // Example: [0, 5) and [5, 10) pass the second test, since 0 <= 10 and 5 <= 5.
    if (b.Start() <= a.Start() && a.Start() <= b.End())
        return true;
    return a.Start() <= b.End() && b.Start() <= a.End();
}

// A whole decimal int32 with an optional leading '+' and nothing else.
std::optional<int32_t> WholeInt32(std::string_view text) {
    // Requiring a digit first rejects '-', '+-', whitespace and empty text, since from_chars would
    // accept a leading minus for a signed type.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out-of-range values fail with an error, and trailing characters, as in 12a, leave end short
    // of the text's end.
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Pieces between every occurrence of 'delimiter'; empty pieces count, and an empty text
// is one empty piece.
std::vector<std::string> SplitAll(const std::string& text, char delimiter) {
    std::vector<std::string> pieces;
    boost::split(pieces, text, [delimiter](char c) { return c == delimiter; });
    return pieces;
}

class RegionStringException : public std::runtime_error {
  public:
    explicit RegionStringException(const std::string& regionString)
        : std::runtime_error{Utility::internal::ErrorText(
              "genomic interval", "malformed region string '" + regionString + "'")} {}
};

}  // namespace

Interval Interval::Merge(const Interval& other) const {
    if (!Overlaps(*this, other)) {
        throw std::invalid_argument{IntervalError("cannot merge intervals " + Text(*this) +
                                                  " and " + Text(other) +
                                                  ", because they do not overlap.")};
    }
    // Touching intervals merge too: [0, 5) and [5, 10) give [0, 10).
    return {std::min(start_, other.start_), std::max(end_, other.end_)};
}

Interval Interval::Intersection(const Interval& other) const {
    if (!Overlaps(*this, other)) {
        throw std::invalid_argument{IntervalError("cannot create the intersection of intervals " +
                                                  Text(*this) + " and " + Text(other) +
                                                  ", because they do not overlap.")};
    }
    // For touching intervals the result is empty: [0, 5) and [5, 10) give [5, 5).
    return {std::max(start_, other.start_), std::min(end_, other.end_)};
}

Interval Interval::FromString(const std::string& text) {
    const auto fail = [&text]() {
        return std::invalid_argument{
            IntervalError("cannot create an interval from '" + text + "'")};
    };
    // A single piece is both first and last, so 7 gives [7, 8) and 3-5 gives [3, 6). Text like 3-
    // or -5 fails on the empty piece, and 5-3 fails on order.
    const std::vector<std::string> pieces = SplitAll(text, '-');
    if (pieces.size() > 2)
        throw fail();
    const std::optional<int32_t> first = WholeInt32(pieces.front());
    const std::optional<int32_t> last = WholeInt32(pieces.back());
    // The text is inclusive, so its last position must leave room for the exclusive end.
    if (!first || !last || *first > *last || *last == std::numeric_limits<int32_t>::max()) {
        throw fail();
    }
    return {*first, *last + 1};
}

std::ostream& operator<<(std::ostream& os, const Interval& interval) {
    return os << '[' << interval.Start() << ", " << interval.End() << ')';
}

std::istream& operator>>(std::istream& is, Interval& interval) {
    char separator = '\0';
    int32_t start = 0;
    int32_t end = 0;
    is >> separator >> start >> separator >> std::ws >> end >> separator;
    interval = Interval{start, end};
    return is;
}

RegionInterval::RegionInterval(std::string name, int32_t start, int32_t end)
    : name_{std::move(name)}, interval_{start, end} {}

RegionInterval::RegionInterval(const std::string& regionString) {
    // More than one colon is refused before anything is stored.
    const std::vector<std::string> pieces = SplitAll(regionString, ':');
    if (pieces.size() > 2)
        throw RegionStringException{regionString};
    name_ = pieces.front();
    if (pieces.size() == 1) {
        // A bare name covers [0, kWholeReferenceEnd).
        interval_ = Data::Interval{0, kWholeReferenceEnd};
        return;
    }
    // Exactly one '-' must follow the colon; chr1:10-20 gives [10, 20), with no +1 as in
    // Interval::FromString.
    const std::vector<std::string> positions = SplitAll(pieces.back(), '-');
    if (positions.size() != 2)
        throw RegionStringException{regionString};
    // std::stoi throws invalid_argument or out_of_range for text that does not start with a number
    // in range, and it ignores leading whitespace and trailing characters.
    const int start = std::stoi(positions.front());
    const int end = std::stoi(positions.back());
    interval_ = Data::Interval{start, end};
}

// Setters return *this so calls can be chained.
RegionInterval& RegionInterval::Name(std::string name) {
    name_ = std::move(name);
    return *this;
}

RegionInterval& RegionInterval::Interval(const Data::Interval& interval) noexcept {
    interval_ = interval;
    return *this;
}

RegionInterval& RegionInterval::Start(int32_t start) noexcept {
    interval_.Start(start);
    return *this;
}

RegionInterval& RegionInterval::End(int32_t end) noexcept {
    interval_.End(end);
    return *this;
}

bool RegionInterval::IsValid() const noexcept {
    // Beyond Interval::IsValid, a region also needs a non-empty name and no negative end.
    return !name_.empty() && interval_.Start() >= 0 && interval_.End() >= 0 && interval_.IsValid();
}

// This and the region tests below all require exactly equal names before the intervals are
// compared.
bool RegionInterval::operator==(const RegionInterval& other) const noexcept {
    return name_ == other.name_ && interval_ == other.interval_;
}

bool RegionInterval::Contains(const RegionInterval& other) const noexcept {
    return name_ == other.name_ && interval_.Contains(other.interval_);
}

bool RegionInterval::ContainedBy(const RegionInterval& other) const noexcept {
    return name_ == other.name_ && interval_.ContainedBy(other.interval_);
}

bool RegionInterval::Intersects(const RegionInterval& other) const noexcept {
    return name_ == other.name_ && interval_.Intersects(other.interval_);
}

}  // namespace Data
}  // namespace Veltra
