/*
 * Keeps index rows whose ZMW, identified by hole number, has a row count that compares as
 * requested with numSubreads. The set of passing hole numbers is built on the first Accepts call
 * and cached in the heap State, and a copy duplicates that cache.
 */
#include <dorvan/index/VxiNumSubreadsFilter.h>

#include <vector>

#include <dorvan/index/VxiCompareFilter.h>

namespace Veltra {
namespace BAM {

VxiNumSubreadsFilter::VxiNumSubreadsFilter(const int32_t numSubreads,
                                           const Compare::Type compareType)
    : state_{std::make_unique<State>(State{numSubreads, compareType, std::nullopt})} {}

VxiNumSubreadsFilter::VxiNumSubreadsFilter(const VxiNumSubreadsFilter& other)
    : state_{std::make_unique<State>(*other.state_)} {}

VxiNumSubreadsFilter& VxiNumSubreadsFilter::operator=(const VxiNumSubreadsFilter& other) {
    if (this != &other)
        state_ = std::make_unique<State>(*other.state_);
    return *this;
}

VxiNumSubreadsFilter::VxiNumSubreadsFilter(VxiNumSubreadsFilter&&) noexcept = default;
VxiNumSubreadsFilter& VxiNumSubreadsFilter::operator=(VxiNumSubreadsFilter&&) noexcept = default;
VxiNumSubreadsFilter::~VxiNumSubreadsFilter() = default;

bool VxiNumSubreadsFilter::Accepts(const VxiRawData& index, const std::size_t row) const {
    const std::vector<int32_t>& holes = index.BasicData().holeNumber;
    if (!state_->lookup) {
        std::unordered_set<int32_t> passing;
        std::size_t begin = 0;
        // Counts runs of equal consecutive hole numbers; e.g. holes 7,7,9 give a run of 2 for hole
        // 7 and a run of 1 for hole 9, so with numSubreads 2 and EQUAL only 7 passes.
        while (begin < holes.size()) {
            std::size_t end = begin + 1;
            while (end < holes.size() && holes[end] == holes[begin]) {
                ++end;
            }
            if (internal::CompareValues(static_cast<int32_t>(end - begin), state_->numSubreads,
                                        state_->compareType)) {
                passing.insert(holes[begin]);
            }
            begin = end;
        }
        state_->lookup = std::move(passing);
    }
    // at() throws std::out_of_range for a row past the column.
    return state_->lookup->contains(holes.at(row));
}

}  // namespace BAM
}  // namespace Veltra
