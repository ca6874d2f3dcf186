// Half-open ranges of 0-based positions, and ranges on a named reference.
//
// Interval [start, end) is empty when start >= end; all empty intervals compare equal.
// Iterating an Interval visits start, start+1, ..., end-1. Interval::FromString reads
// inclusive text ("5-10" gives [5, 11)); RegionInterval reads region strings such as
// "chr1:100-200", whose numbers are taken as [start, end) unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace Veltra {
namespace Data {

class Interval {
  public:
    class const_iterator {
      public:
        using value_type = int32_t;
        using difference_type = std::ptrdiff_t;

        constexpr const_iterator() noexcept = default;
        constexpr int32_t operator*() const noexcept { return start_; }
        constexpr const_iterator& operator++() noexcept {
            ++start_;
            return *this;
        }
        constexpr const_iterator operator++(int) noexcept {
            const_iterator old = *this;
            ++start_;
            return old;
        }
        // Iterators are equal when their remaining ranges are, so every empty remainder
        // ends the iteration.
        constexpr bool operator==(const const_iterator& other) const noexcept {
            return Interval{start_, end_} == Interval{other.start_, other.end_};
        }

      private:
        friend class Interval;
        constexpr const_iterator(int32_t start, int32_t end) noexcept : start_{start}, end_{end} {}

        int32_t start_ = 0;
        int32_t end_ = 0;
    };

    constexpr Interval() noexcept = default;
    constexpr explicit Interval(int32_t position) noexcept
        : start_{position}, end_{static_cast<int32_t>(static_cast<uint32_t>(position) + 1u)} {}
    constexpr Interval(int32_t start, int32_t end) noexcept : start_{start}, end_{end} {}

    constexpr int32_t Start() const noexcept { return start_; }
    constexpr int32_t End() const noexcept { return end_; }
    constexpr Interval& Start(int32_t start) noexcept {
        start_ = start;
        return *this;
    }
    constexpr Interval& End(int32_t end) noexcept {
        end_ = end;
        return *this;
    }

    constexpr int32_t Length() const noexcept {
        return start_ < end_ ? static_cast<int32_t>(static_cast<int64_t>(end_) - start_) : 0;
    }
    constexpr bool IsValid() const noexcept { return start_ < end_; }
    constexpr bool IsEmpty() const noexcept { return Length() == 0; }

    // Every interval contains (and is contained by) an empty one.
    constexpr bool Contains(const Interval& other) const noexcept {
        return other.IsEmpty() || (other.start_ >= start_ && other.end_ <= end_);
    }
    constexpr bool ContainedBy(const Interval& other) const noexcept {
        return IsEmpty() || (start_ >= other.start_ && end_ <= other.end_);
    }
    // Intervals that only touch do not intersect.
    constexpr bool Intersects(const Interval& other) const noexcept {
        return !IsEmpty() && !other.IsEmpty() && other.start_ < end_ && start_ < other.end_;
    }

    // Both throw std::invalid_argument unless the intervals overlap or touch.
    Interval Merge(const Interval& other) const;
    Interval Intersection(const Interval& other) const;

    constexpr bool operator==(const Interval& other) const noexcept {
        if (IsEmpty() || other.IsEmpty())
            return IsEmpty() && other.IsEmpty();
        return start_ == other.start_ && end_ == other.end_;
    }
    // Empty intervals sort first; otherwise by start, then by end.
    constexpr bool operator<(const Interval& other) const noexcept {
        if (IsEmpty())
            return !other.IsEmpty();
        if (other.IsEmpty())
            return false;
        return start_ < other.start_ || (start_ == other.start_ && end_ < other.end_);
    }

    constexpr const_iterator begin() const noexcept { return {start_, end_}; }
    constexpr const_iterator end() const noexcept { return {end_, end_}; }

    // "5" gives [5, 6), "5-10" gives [5, 11) (inclusive text; '+' allowed, no negatives).
    // Throws std::invalid_argument for anything else.
    static Interval FromString(const std::string& text);

  private:
    int32_t start_ = 0;
    int32_t end_ = 0;
};

// "[start, end)"
std::ostream& operator<<(std::ostream& os, const Interval& interval);
// Reads "<c>start<c> end<c>"; the separating characters are not checked and a number
// that cannot be read counts as 0.
std::istream& operator>>(std::istream& is, Interval& interval);

class RegionInterval {
  public:
    // The whole reference when a region string names no range.
    static constexpr int32_t kWholeReferenceEnd = int32_t{1} << 29;

    RegionInterval(std::string name, int32_t start, int32_t end);
    // "name" or "name:start-end" (start and end 0-based, end exclusive, unchecked).
    // Throws std::runtime_error for a malformed string, and std::invalid_argument or
    // std::out_of_range ("stoi") for numbers the integer conversion rejects.
    explicit RegionInterval(const std::string& regionString);

    const std::string& Name() const noexcept { return name_; }
    RegionInterval& Name(std::string name);
    const Data::Interval& Interval() const noexcept { return interval_; }
    RegionInterval& Interval(const Data::Interval& interval) noexcept;
    int32_t Start() const noexcept { return interval_.Start(); }
    int32_t End() const noexcept { return interval_.End(); }
    RegionInterval& Start(int32_t start) noexcept;
    RegionInterval& End(int32_t end) noexcept;

    std::size_t Length() const noexcept { return static_cast<std::size_t>(interval_.Length()); }
    // A name, non-negative positions and start < end.
    bool IsValid() const noexcept;

    // Regions on differently named references never relate.
    bool operator==(const RegionInterval& other) const noexcept;
    bool Contains(const RegionInterval& other) const noexcept;
    bool ContainedBy(const RegionInterval& other) const noexcept;
    bool Intersects(const RegionInterval& other) const noexcept;

  private:
    std::string name_;
    Data::Interval interval_;
};

}  // namespace Data
}  // namespace Veltra
