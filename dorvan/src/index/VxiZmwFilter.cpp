/*
 * Filters index rows by ZMW hole number. VxiZmwFilter compares the row's hole number with one
 * value, or checks membership in a whitelist when it is built from a list. VxiZmwModuloFilter
 * reduces the hole number to a hash (the number itself or CombinedHash), takes it modulo a nonzero
 * denominator and compares the remainder with a value. Both read only the holeNumber column and
 * throw for compare types their switch does not list.
 */
#include <dorvan/index/VxiZmwFilter.h>

#include "utility/DorvanErrors.h"

namespace Veltra {
namespace BAM {
namespace {

[[noreturn]] void ThrowUnsupportedCompareType() {
    internal::ThrowError("compare", "encountered unsupported compare type");
}

// The 64-bit mixing step of the ZMW sampling hash.
constexpr uint64_t Mix(uint64_t x) {
    constexpr uint64_t k = 0xe9846af9b1a615dULL;
    x ^= x >> 32;
    x *= k;
    x ^= x >> 32;
    x *= k;
    x ^= x >> 28;
    return x;
}

// Combines the high and then the low 16 bits of the hole number into a seed of 0.
constexpr uint32_t CombinedHash(const uint32_t holeNumber) {
    constexpr uint64_t golden = 0x9e3779b9ULL;
    uint64_t seed = 0;
    seed = Mix(seed + golden + (holeNumber >> 16));
    seed = Mix(seed + golden + (holeNumber & 0xFFFFu));
    return static_cast<uint32_t>(seed);
}

// These fix the hash of given holes at compile time, so any change to Mix, the constants or the
// order of the two halves fails to build instead of silently changing which holes a modulo filter
// selects.
static_assert(CombinedHash(0) == 1938908995u);
static_assert(CombinedHash(1) == 3973340365u);
static_assert(CombinedHash(65536) == 1931168924u);
static_assert(CombinedHash(4194368) == 1885093269u);
static_assert(CombinedHash(4294967295u) == 1753964725u);

}  // namespace

VxiZmwFilter::VxiZmwFilter(const int32_t holeNumber, const Compare::Type compareType)
    : compareType_{compareType}, value_{holeNumber} {}

// Equality against a list means membership, so EQUAL and NOT_EQUAL are rewritten to CONTAINS and
// NOT_CONTAINS. Ordering comparisons throw.
VxiZmwFilter::VxiZmwFilter(const std::vector<int32_t>& holeNumbers, const Compare::Type compareType)
    : compareType_{compareType}, whitelist_{holeNumbers.begin(), holeNumbers.end()} {
    switch (compareType) {
        case Compare::EQUAL:
            compareType_ = Compare::CONTAINS;
            break;
        case Compare::NOT_EQUAL:
            compareType_ = Compare::NOT_CONTAINS;
            break;
        case Compare::CONTAINS:
        case Compare::NOT_CONTAINS:
            break;
        default:
            internal::ThrowError(
                "VXI filter",
                "multi-valued filters (e.g. whitelists) can only check for containment.");
    }
}

bool VxiZmwFilter::Accepts(const VxiRawData& index, const std::size_t row) const {
    // value_ serves the ordering and equality cases and whitelist_ the containment cases; which of
    // the two is filled depends on the constructor used.
    const int32_t hole = index.BasicData().holeNumber.at(row);
    switch (compareType_) {
        case Compare::EQUAL:
            return hole == value_;
        case Compare::NOT_EQUAL:
            return hole != value_;
        case Compare::LESS_THAN:
            return hole < value_;
        case Compare::LESS_THAN_EQUAL:
            return hole <= value_;
        case Compare::GREATER_THAN:
            return hole > value_;
        case Compare::GREATER_THAN_EQUAL:
            return hole >= value_;
        case Compare::CONTAINS:
            return whitelist_.contains(hole);
        case Compare::NOT_CONTAINS:
            return !whitelist_.contains(hole);
    }
    ThrowUnsupportedCompareType();
}

VxiZmwModuloFilter::VxiZmwModuloFilter(const uint32_t denominator, const uint32_t value,
                                       const FilterHash hashType, const Compare::Type compareType)
    : denominator_{denominator}, value_{value}, hashType_{hashType}, compareType_{compareType} {
    // A zero denominator would make the modulo in Accepts undefined, so it is refused here.
    if (denominator == 0) {
        internal::ThrowError("VXI filter", "modulo filter denominator must not be 0");
    }
}

bool VxiZmwModuloFilter::Accepts(const VxiRawData& index, const std::size_t row) const {
    // A negative hole number is read as its 32-bit pattern, e.g. -1 as 4294967295.
    const auto hole = static_cast<uint32_t>(index.BasicData().holeNumber.at(row));
    uint32_t hash = 0;
    switch (hashType_) {
        case FilterHash::UINT32CAST:
            hash = hole;
            break;
        case FilterHash::BOOSTHASHCOMBINE:
            hash = CombinedHash(hole);
            break;
        default:
            internal::ThrowError("VXI filter", "unsupported filter hash type");
    }
    // Example: hole 10 with UINT32CAST and denominator 4 gives remainder 2. EQUAL with value 2
    // accepts it, and LESS_THAN with value 2 rejects it.
    const uint32_t remainder = hash % denominator_;
    switch (compareType_) {
        case Compare::EQUAL:
        case Compare::CONTAINS:
            return remainder == value_;
        case Compare::NOT_EQUAL:
        case Compare::NOT_CONTAINS:
            return remainder != value_;
        case Compare::LESS_THAN:
            return remainder < value_;
        case Compare::LESS_THAN_EQUAL:
            return remainder <= value_;
        case Compare::GREATER_THAN:
            return remainder > value_;
        case Compare::GREATER_THAN_EQUAL:
            return remainder >= value_;
    }
    ThrowUnsupportedCompareType();
}

}  // namespace BAM
}  // namespace Veltra
