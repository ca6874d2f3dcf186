// VxiQueryNameFilter: selects the rows of records named in a list of record names (QNAMEs). The
// index holds no names, so each name is turned, once at construction, into what a row holds: the
// read-group numbers its movie and read type give, its hole number and, for names that carry one,
// its query interval:
//
//     movie/hole/qStart_qEnd            any of the six plain read types of the movie; that interval
//     movie/hole/ccs[/fwd|/rev]         the movie's CCS read group; any interval of the hole
//     movie/hole/ccs/.../qStart_qEnd    the movie's SEGMENT read group; that interval
//     transcript/hole, molecule/hole    the TRANSCRIPT read groups of "transcript" and "molecule";
//                                       any interval of the hole
//
// Numbers are read as std::stoi reads them (leading blanks, a sign, digits up to the first other
// character: "12abc" is 12); a value beyond 32 bits throws std::out_of_range ("stoi"). Malformed
// names throw "[dorvan] VXI filter ERROR: requested QNAME (<name>) is not a valid Veltra BAM
// QNAME. " followed by "See spec for details", "ZMW id must be a number." or "qStart/qEnd must be
// numbers.". When a name asks for any interval of a hole that another name asks for by interval
// (or the reverse), any interval wins.
//
// EQUAL and CONTAINS select the named records, NOT_EQUAL and NOT_CONTAINS the others; any other
// compare type is accepted at construction and fails every test with "[dorvan] VXI filter ERROR:
// unsupported compare type on query name filter". A row past a column the test reads throws
// std::out_of_range.
//
// The tables are shared between copies and never change after construction: copies may be tested
// from different threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <dorvan/bam/Compare.h>
#include <dorvan/bam/RecordType.h>
#include <dorvan/index/VxiRawData.h>

namespace Veltra {
namespace BAM {
namespace internal {

// The record type a name stands for, from its text alone: TRANSCRIPT for "transcript/..." and
// "molecule/...", CCS for a name containing "/ccs" that ends in "ccs", "fwd" or "rev", SEGMENT for
// any other name containing "/ccs", UNKNOWN for the rest.
RecordType QueryNameRecordType(std::string_view name);

}  // namespace internal

class VxiQueryNameFilter {
  public:
    VxiQueryNameFilter(const std::vector<std::string>& names, Compare::Type compareType);
    VxiQueryNameFilter(const std::string& name, Compare::Type compareType);

    VxiQueryNameFilter(const VxiQueryNameFilter& other);
    VxiQueryNameFilter& operator=(const VxiQueryNameFilter& other);
    // The source may then only be destroyed or assigned to.
    VxiQueryNameFilter(VxiQueryNameFilter&&) noexcept;
    VxiQueryNameFilter& operator=(VxiQueryNameFilter&&) noexcept;
    ~VxiQueryNameFilter();

    bool Accepts(const VxiRawData& index, std::size_t row) const;

  private:
    using Interval = std::pair<int32_t, int32_t>;
    // By hole number: the requested intervals, or none for any interval.
    using ZmwIntervalTable = std::unordered_map<int32_t, std::optional<std::set<Interval>>>;

    struct Private {
        std::unordered_map<int32_t, std::shared_ptr<ZmwIntervalTable>> lookup;
        Compare::Type compareType;
    };

    void AddQueryName(const std::string& name, RecordType type);

    std::unique_ptr<Private> d_;
};

}  // namespace BAM
}  // namespace Veltra
