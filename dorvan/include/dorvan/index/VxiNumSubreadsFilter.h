// VxiNumSubreadsFilter: selects the rows of the ZMWs whose number of records passes a comparison,
// a run being the consecutive rows of one hole number (a file that stores each ZMW's records
// together):
//
//     VxiNumSubreadsFilter{3, Compare::GREATER_THAN_EQUAL}   // ZMWs with 3 records or more
//
// The first test counts the runs of the index it is given, once, and keeps the hole numbers whose
// run passes (CONTAINS and NOT_CONTAINS test equality and inequality); every later test, on that
// index or another, is one lookup in that set. Two runs of one hole number are counted apart, and
// the hole number is kept when either passes. A copy made before the first test counts on its own;
// one made afterwards carries the set.
//
// A compare type outside the enumeration throws "[dorvan] compare ERROR: encountered unsupported
// compare type" on every test (the set counts as built only once it is complete); a row past the
// hole-number column throws std::out_of_range.
//
// The first test fills the set inside a const filter: one object serves one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>

#include <dorvan/bam/Compare.h>
#include <dorvan/index/VxiRawData.h>

namespace Veltra {
namespace BAM {

class VxiNumSubreadsFilter {
  public:
    VxiNumSubreadsFilter(int32_t numSubreads, Compare::Type compareType);

    VxiNumSubreadsFilter(const VxiNumSubreadsFilter& other);
    VxiNumSubreadsFilter& operator=(const VxiNumSubreadsFilter& other);
    // The source may then only be destroyed or assigned to.
    VxiNumSubreadsFilter(VxiNumSubreadsFilter&&) noexcept;
    VxiNumSubreadsFilter& operator=(VxiNumSubreadsFilter&&) noexcept;
    ~VxiNumSubreadsFilter();

    bool Accepts(const VxiRawData& index, std::size_t row) const;

  private:
    struct State {
        int32_t numSubreads;
        Compare::Type compareType;
        // The hole numbers that pass; absent until the first test completed its count.
        std::optional<std::unordered_set<int32_t>> lookup;
    };

    std::unique_ptr<State> state_;
};

}  // namespace BAM
}  // namespace Veltra
