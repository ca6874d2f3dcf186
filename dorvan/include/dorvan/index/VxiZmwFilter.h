// ZMW filters: select index rows by the hole number of their ZMW (column BasicData.holeNumber).
//
//     VxiZmwFilter whitelist{std::vector<int32_t>{3, 5, 8}, Compare::CONTAINS};
//     VxiZmwModuloFilter tenth{10, 0, FilterHash::BOOSTHASHCOMBINE, Compare::EQUAL};
//
// VxiZmwFilter compares the hole number with one value (single form) or tests it against a set of
// hole numbers (whitelist form; CONTAINS and NOT_CONTAINS always consult that set, so a
// single-form filter with CONTAINS selects nothing and with NOT_CONTAINS everything).
//
// VxiZmwModuloFilter hashes the hole number, takes it modulo a denominator and compares the
// remainder with a value: with the same settings it keeps the same ZMWs in every file and every
// run, a fixed sample of an input. The BOOSTHASHCOMBINE hash mixes the two 16-bit halves of the
// hole number in a fixed 64-bit scheme; its values must never change, since stored dataset
// filters select ZMWs by them.
//
// Both test only reads the filter and the index: one filter may be tested from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include <dorvan/bam/Compare.h>
#include <dorvan/index/VxiRawData.h>

namespace Veltra {
namespace BAM {

enum class FilterHash : int32_t {
    UINT32CAST = 0,        // the hole number itself, as unsigned 32 bits
    BOOSTHASHCOMBINE = 1,  // the mix of the hole number's two 16-bit halves, low 32 bits
};

class VxiZmwFilter {
  public:
    // Single form; the compare type is checked by Accepts.
    VxiZmwFilter(int32_t holeNumber, Compare::Type compareType);
    // Whitelist form (duplicates merged): EQUAL becomes CONTAINS and NOT_EQUAL NOT_CONTAINS; any
    // other type but CONTAINS and NOT_CONTAINS throws "[dorvan] VXI filter ERROR: multi-valued
    // filters (e.g. whitelists) can only check for containment."
    VxiZmwFilter(const std::vector<int32_t>& holeNumbers, Compare::Type compareType);

    // A row past the hole-number column throws std::out_of_range; a compare type outside the
    // enumeration "[dorvan] compare ERROR: encountered unsupported compare type".
    bool Accepts(const VxiRawData& index, std::size_t row) const;

  private:
    Compare::Type compareType_;
    int32_t value_ = 0;
    std::set<int32_t> whitelist_;
};

class VxiZmwModuloFilter {
  public:
    // A denominator of 0 throws "[dorvan] VXI filter ERROR: modulo filter denominator must not be
    // 0"; hash kind and compare type are checked by Accepts, in that order.
    VxiZmwModuloFilter(uint32_t denominator, uint32_t value, FilterHash hashType,
                       Compare::Type compareType);

    // A row past the hole-number column throws std::out_of_range; a hash kind other than the two
    // above "[dorvan] VXI filter ERROR: unsupported filter hash type", then a compare type outside
    // the enumeration "[dorvan] compare ERROR: encountered unsupported compare type".
    bool Accepts(const VxiRawData& index, std::size_t row) const;

  private:
    uint32_t denominator_;
    uint32_t value_;
    FilterHash hashType_;
    Compare::Type compareType_;
};

}  // namespace BAM
}  // namespace Veltra
