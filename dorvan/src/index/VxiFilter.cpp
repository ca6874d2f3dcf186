/*
 * Combines child filters into one row test. Each object owns a heap State holding a composite type
 * and a list of child wrappers. Accepts ANDs (INTERSECT) or ORs (UNION) the children's answers for
 * one index row. Composite, Union and Intersection move the given filters into wrappers; a copy
 * builds a fresh State and copies each child wrapper, while a move hands over the pointer.
 */
#include <dorvan/index/VxiFilter.h>

#include "utility/DorvanErrors.h"

namespace Veltra {
namespace BAM {
namespace {

// Rejects any value other than the two enumerators, such as one cast from an integer, so Accepts
// can treat every non-INTERSECT node as a union.
VxiFilter::CompositeType CheckedType(const VxiFilter::CompositeType type) {
    if (type != VxiFilter::INTERSECT && type != VxiFilter::UNION) {
        internal::ThrowError("VXI filter", "invalid composite filter type");
    }
    return type;
}

}  // namespace

VxiFilter::VxiFilter(const CompositeType type)
    : state_{std::make_unique<State>(State{CheckedType(type), {}})} {}

VxiFilter::VxiFilter(const VxiFilter& other)
    : state_{std::make_unique<State>(State{CheckedType(other.state_->type), {}})} {
    state_->filters.reserve(other.state_->filters.size());
    for (const internal::FilterWrapper& child : other.state_->filters) {
        state_->filters.push_back(child);
    }
}

// Builds the full copy before replacing state_, so if copying a child throws, this object keeps
// its old children.
VxiFilter& VxiFilter::operator=(const VxiFilter& other) {
    if (this != &other) {
        VxiFilter copy{other};
        state_ = std::move(copy.state_);
    }
    return *this;
}

VxiFilter::VxiFilter(VxiFilter&&) noexcept = default;
VxiFilter& VxiFilter::operator=(VxiFilter&&) noexcept = default;
VxiFilter::~VxiFilter() = default;

VxiFilter VxiFilter::Composite(const CompositeType type, std::vector<VxiFilter> filters) {
    VxiFilter result{type};
    result.state_->filters.reserve(filters.size());
    for (VxiFilter& filter : filters) {
        result.state_->filters.emplace_back(std::move(filter));
    }
    return result;
}

VxiFilter VxiFilter::Union(std::vector<VxiFilter> filters) {
    return Composite(UNION, std::move(filters));
}

VxiFilter VxiFilter::Intersection(std::vector<VxiFilter> filters) {
    return Composite(INTERSECT, std::move(filters));
}

std::size_t VxiFilter::NumFilters() const {
    return state_->filters.size();
}

bool VxiFilter::Accepts(const VxiRawData& index, const std::size_t row) const {
    const std::vector<internal::FilterWrapper>& children = state_->filters;
    // A node with no children accepts every row, whatever its type.
    if (children.empty())
        return true;
    // Both loops stop at the first child that decides the answer, so later children are not asked.
    if (state_->type == INTERSECT) {
        for (const internal::FilterWrapper& child : children) {
            if (!child.Accepts(index, row))
                return false;
        }
        return true;
    }
    for (const internal::FilterWrapper& child : children) {
        if (child.Accepts(index, row))
            return true;
    }
    return false;
}

}  // namespace BAM
}  // namespace Veltra
