// VxiFilter: the one filter type that every record selection through a '.vxi' index works with. A
// composite holds an ordered list of child filters of any filter type (the column, name, ZMW and
// query-name filters, or other composites) and combines their answers by intersection or union:
//
//     VxiFilter filter{VxiZmwModuloFilter{10, 0, FilterHash::UINT32CAST, Compare::EQUAL}};
//     filter.AddFilter(VxiReadAccuracyFilter{0.99f, Compare::GREATER_THAN_EQUAL});
//     for (std::size_t row = 0; row < index.NumReads(); ++row) {
//         if (filter.Accepts(index, row)) { ... }
//     }
//
// A filter type is any copyable type with 'bool Accepts(const VxiRawData&, std::size_t) const';
// its copy must share nothing that a later test of the source can change. Children are held by
// value behind a small type-erasure layer, so copying a composite copies the whole tree and moving
// it moves one pointer.
//
// Accepts short-circuits: an INTERSECT stops at the first child that refuses a row, a UNION at the
// first that accepts it. Exceptions of a child (std::out_of_range for a row past a column it
// reads, std::runtime_error for an unsupported comparison) pass out unchanged.
//
// Some children fill a cache on their first test, so one filter object serves one thread at a
// time; readers of several files each take their own copy.
//
// A dataset document's filters become one VxiFilter through FromDataSet: a UNION with one
// INTERSECT per Filter element, each holding the filter of every Property of that element:
//
//     <Property Name="rq" Operator="&gt;=" Value="0.99"/>     VxiReadAccuracyFilter >= 0.99
//     <Property Name="zm" Operator="=" Value="[3,5,8]"/>      VxiZmwFilter whitelist
//     <Property Name="zm" Modulo="10" Hash="uint32cast" Value="0"/>   VxiZmwModuloFilter
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <dorvan/index/VxiRawData.h>

namespace Veltra {
namespace BAM {

class DataSet;
class Filters;
class Property;
class VxiFilter;

// What a child of a VxiFilter must offer.
template <typename T>
concept VxiFilterType = std::copy_constructible<T> &&
    requires(const T& filter, const VxiRawData& index, std::size_t row) {
    { filter.Accepts(index, row) } -> std::convertible_to<bool>;
};

namespace internal {

// Exclusive owner of one filter of any filter type; copies clone the held filter.
class FilterWrapper {
  public:
    template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, FilterWrapper> &&
             VxiFilterType<T>) explicit FilterWrapper(T filter)
        : self_{std::make_unique<WrapperImpl<T>>(std::move(filter))} {}

    FilterWrapper(const FilterWrapper& other) : self_{other.self_->Clone()} {}
    FilterWrapper(FilterWrapper&&) noexcept = default;
    FilterWrapper& operator=(const FilterWrapper& other) {
        self_.reset(other.self_->Clone());
        return *this;
    }
    FilterWrapper& operator=(FilterWrapper&&) noexcept = default;
    ~FilterWrapper() = default;

    bool Accepts(const VxiRawData& index, const std::size_t row) const {
        return self_->Accepts(index, row);
    }

  private:
    class WrapperInterface {
      public:
        virtual ~WrapperInterface() = default;
        // A new deep copy, owned by the caller.
        virtual WrapperInterface* Clone() const = 0;
        virtual bool Accepts(const VxiRawData& index, std::size_t row) const = 0;
    };

    template <typename T>
    class WrapperImpl final : public WrapperInterface {
      public:
        explicit WrapperImpl(T filter) : filter_{std::move(filter)} {}
        WrapperInterface* Clone() const override { return new WrapperImpl<T>{filter_}; }
        bool Accepts(const VxiRawData& index, const std::size_t row) const override {
            return filter_.Accepts(index, row);
        }

      private:
        T filter_;
    };

    std::unique_ptr<WrapperInterface> self_;
};

}  // namespace internal

class VxiFilter {
  public:
    enum CompositeType : int32_t {
        INTERSECT = 0,  // a row passes when every child accepts it
        UNION = 1,      // a row passes when at least one child accepts it
    };

    // An empty composite, which accepts every row. Any type but INTERSECT and UNION throws
    // "[dorvan] VXI filter ERROR: invalid composite filter type".
    explicit VxiFilter(CompositeType type);

    // An INTERSECT composite whose only child is 'filter' (a VxiFilter argument is copied or
    // moved instead, never nested by this constructor).
    template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, VxiFilter> && VxiFilterType<T>)
        VxiFilter(T filter)
        : VxiFilter{INTERSECT} {
        state_->filters.emplace_back(std::move(filter));
    }

    // Deep copy: the same type and a clone of every child, in order.
    VxiFilter(const VxiFilter& other);
    VxiFilter& operator=(const VxiFilter& other);
    // Moves the state; the source may then only be destroyed or assigned to.
    VxiFilter(VxiFilter&&) noexcept;
    VxiFilter& operator=(VxiFilter&&) noexcept;
    ~VxiFilter();

    // Appends 'filter' as the last child; a VxiFilter is nested as one child.
    template <VxiFilterType T>
    VxiFilter& AddFilter(T filter) {
        state_->filters.emplace_back(std::move(filter));
        return *this;
    }

    // A UNION (INTERSECT) composite whose children are the given composites, in order.
    static VxiFilter Union(std::vector<VxiFilter> filters);
    static VxiFilter Intersection(std::vector<VxiFilter> filters);

    // The filter a dataset Property element names, as a one-child INTERSECT. File names in its
    // Value ("qname", "qname_file") are resolved against 'directory', the dataset's directory.
    // Names are case-insensitive except the modulo form (Name exactly "zm" with a "Modulo"
    // attribute). Every failure (an unknown name or operator, a value that does not parse or
    // fit, a refused construction, an unreadable name file) is thrown as one std::runtime_error
    // of five lines: "[dorvan] VXI filter ERROR: could not create filter from XML Property
    // element:", then "  Name:     ", "  Value:    ", "  Operator: " and "  reason:   " followed
    // by the Name, Value and Operator as written and the original message, each line ending in
    // '\n'.
    static VxiFilter FromProperty(const Property& property, const std::filesystem::path& directory);
    static VxiFilter FromProperty(const Property& property, const DataSet& dataset);

    // A UNION of one INTERSECT per Filter element (document order), each of FromProperty of
    // every Property of that element. No Filter element, or one without properties, accepts
    // every row. The first failing property ends the call with its message.
    static VxiFilter FromFilters(const Filters& filters, const std::filesystem::path& directory);
    // FromFilters of the dataset's Filters against its directory.
    static VxiFilter FromDataSet(const DataSet& dataset);

    // Whether the row (below index.NumReads()) passes; see the top of this file.
    bool Accepts(const VxiRawData& index, std::size_t row) const;

    // The number of children; without any the composite accepts every row, and readers then
    // select everything without testing a row.
    std::size_t NumFilters() const;

  private:
    struct State {
        CompositeType type;
        std::vector<internal::FilterWrapper> filters;
    };

    static VxiFilter Composite(CompositeType type, std::vector<VxiFilter> filters);

    std::unique_ptr<State> state_;
};

}  // namespace BAM
}  // namespace Veltra
