// DataSet::GenomicIntervals: the reference regions that a dataset's position filters admit.

#include <dorvan/dataset/DataSet.h>

#include "utility/DorvanErrors.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Veltra {
namespace BAM {
namespace {

constexpr std::string_view kComponent{"dataset"};

constexpr int64_t kMinPosition = std::numeric_limits<int32_t>::min();
constexpr int64_t kMaxPosition = std::numeric_limits<int32_t>::max();

// Contig name -> length; std::string orders its keys byte by byte.
using ContigLengths = std::map<std::string, int32_t>;

// Start -> end of disjoint half-open intervals that neither overlap nor touch.
using RegionSet = std::map<int32_t, int32_t>;

// A decimal signed 32-bit number: an optional sign and digits, nothing else. Anything else
// throws the conversion library's boost::bad_lexical_cast.
int32_t ReadInt32(const std::string& text) {
    return boost::lexical_cast<int32_t>(text);
}

int32_t ToPosition(const int64_t value) {
    return static_cast<int32_t>(std::clamp(value, kMinPosition, kMaxPosition));
}

// One filter's region [lower, upper), empty when lower >= upper. Bounds are kept in 64 bits so
// that "<= 2147483647" and ">= -2147483648" widen without overflow.
struct FilterRegion {
    int64_t lower = 0;
    int64_t upper = kMaxPosition;

    void Intersect(const int64_t otherLower, const int64_t otherUpper) {
        lower = std::max(lower, otherLower);
        upper = std::min(upper, otherUpper);
    }
    bool IsEmpty() const { return lower >= upper; }
};

ContigLengths ReadContigLengths(const DataSet& dataset) {
    ContigLengths lengths;
    for (const BamFile& file : dataset.BamFiles()) {
        const BamHeader& header = file.Header();
        for (int32_t i = 0; i < header.NumSequences(); ++i) {
            const std::string name = header.SequenceName(i);
            const int32_t length = ReadInt32(header.SequenceLength(i));
            if (length < 0) {
                internal::ThrowError(
                    kComponent, name + " has a negative length (" + std::to_string(length) + ")");
            }
            const auto [entry, inserted] = lengths.emplace(name, length);
            if (!inserted && entry->second != length) {
                internal::ThrowError(kComponent, name + " occurs twice with different lengths ('" +
                                                     std::to_string(entry->second) + "' and '" +
                                                     std::to_string(length) + "')");
            }
        }
    }
    return lengths;
}

// Joins [start, end) with every interval of 'set' that it overlaps or touches.
void AddRegion(RegionSet& set, int32_t start, int32_t end) {
    if (start >= end)
        return;
    auto it = set.upper_bound(start);
    if (it != set.begin() && std::prev(it)->second >= start)
        --it;
    while (it != set.end() && it->first <= end) {
        start = std::min(start, it->first);
        end = std::max(end, it->second);
        it = set.erase(it);
    }
    set.emplace(start, end);
}

// Child 'index' of a Filters or Properties list as T. A child of another class fails: passing
// over it would drop a condition of the document.
template <typename T>
const T& ListItem(const internal::DataSetElement& list, const std::size_t index,
                  const std::string_view listName) {
    const internal::DataSetElement& child = list.Child<internal::DataSetElement>(index);
    const auto* item = dynamic_cast<const T*>(&child);
    if (!item) {
        internal::ThrowError(
            kComponent, "unexpected element '" + child.Label() + "' in " + std::string{listName});
    }
    return *item;
}

// Applies one filter's properties, in document order, and adds its region to its contig's set.
void AddFilter(const Filter& filter, const ContigLengths& lengths,
               std::map<std::string, RegionSet>& regions) {
    // The read-only accessor: a filter without Properties throws std::out_of_range.
    const auto& properties = filter.Child<BAM::Properties>("Properties");

    FilterRegion region;
    const std::string* contig = nullptr;
    for (std::size_t i = 0; i < properties.ChildCount(); ++i) {
        const Property& property = ListItem<Property>(properties, i, "Properties");
        const std::string& name = property.Name();
        const std::string& op = property.Operator();
        if (name == "rname") {
            if (op != "=") {
                internal::ThrowError(kComponent, "'" + op +
                                                     "' is an unrecognized property operator, "
                                                     "only '=' is recognized");
            }
            const auto found = lengths.find(property.Value());
            if (found == lengths.end()) {
                internal::ThrowError(
                    kComponent, "could not find contig '" + property.Value() + "' in BAM files");
            }
            contig = &found->first;
            region.Intersect(0, found->second);
        } else if (name == "tstart") {
            if (op == "<")
                region.Intersect(0, ReadInt32(property.Value()));
            else if (op == "<=")
                region.Intersect(0, int64_t{ReadInt32(property.Value())} + 1);
            else
                internal::ThrowError(kComponent, "'tstart' only supports '<' and '<=' operators");
        } else if (name == "tend") {
            if (op == ">")
                region.Intersect(ReadInt32(property.Value()), kMaxPosition);
            else if (op == ">=")
                region.Intersect(int64_t{ReadInt32(property.Value())} - 1, kMaxPosition);
            else
                internal::ThrowError(kComponent, "'tend' only supports '>' and '>=' operators");
        } else {
            internal::ThrowError(kComponent,
                                 "'" + name + "' is an unrecognized filter property name");
        }
    }
    if (!contig)
        internal::ThrowError(kComponent, "current filter does not have a valid 'rname' attribute");

    // An emptied region, an inverted one included, admits nothing.
    RegionSet& set = regions[*contig];
    if (!region.IsEmpty())
        AddRegion(set, ToPosition(region.lower), ToPosition(region.upper));
}

}  // namespace

std::vector<Data::RegionInterval> DataSet::GenomicIntervals() const {
    const ContigLengths lengths = ReadContigLengths(*this);
    const BAM::Filters& filters = Filters();

    std::vector<Data::RegionInterval> result;
    if (filters.ChildCount() == 0) {
        for (const auto& [name, length] : lengths)
            result.emplace_back(name, 0, length);
        return result;
    }

    std::map<std::string, RegionSet> regions;
    for (std::size_t i = 0; i < filters.ChildCount(); ++i)
        AddFilter(ListItem<Filter>(filters, i, "Filters"), lengths, regions);
    for (const auto& [name, set] : regions) {
        for (const auto& [start, end] : set)
            result.emplace_back(name, start, end);
    }
    return result;
}

}  // namespace BAM
}  // namespace Veltra
