// Filters by what a row's read-group number or reference id stands for:
//
//     VxiMovieNameFilter{"movie_0001", Compare::EQUAL}
//     VxiReadGroupFilter{std::vector<std::string>{"1a2b3c4d/3--4"}, Compare::CONTAINS}
//     VxiReferenceIdFilter{2, Compare::GREATER_THAN_EQUAL}
//     VxiReferenceNameFilter{std::vector<std::string>{"chr1", "chr2"}, Compare::NOT_EQUAL}
//
// The movie-name and read-group filters and the list form of the reference-id filter only test
// membership: EQUAL is taken as CONTAINS and NOT_EQUAL as NOT_CONTAINS; any other type but those
// two is refused at construction with "[dorvan] VXI filter ERROR: unsupported compare type
// (Compare::LESS_THAN) for this property. Movie name filter can only compare equality or presence
// in whitelist/blacklist." (likewise "Read group filter"), and for a reference-id list with
// "[dorvan] VXI filter ERROR: multi-valued filters (e.g. whitelists) can only check for
// containment." The reference-name filter takes the four equality and membership types.
//
// A row's read group is known only through its number (BasicData.rgId: the read-group ID's
// text before '/' read as hexadecimal). On an index with barcode data the barcodes of the row
// tell barcoded read groups of one base ID apart.
//
// Columns are read with a bounds test: a row past a column throws std::out_of_range, so the
// reference filters fail on every row of an index without mapped data.
//
// The movie-name filter caches what its tests find, and the reference-name filter resolves its
// names on its first test: a filter object serves one thread at a time; copies are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dorvan/bam/Compare.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/index/VxiCompareFilter.h>
#include <dorvan/index/VxiFilter.h>
#include <dorvan/index/VxiRawData.h>

namespace Veltra {
namespace BAM {

// Rows of the read groups of the given movies: those of the nine read types of each movie, and
// on an index with barcode data also the barcoded read groups whose ID hashes the row's barcode
// label together with movie and read type.
class VxiMovieNameFilter {
  public:
    VxiMovieNameFilter(const std::string& movieName, Compare::Type compareType);
    VxiMovieNameFilter(const std::vector<std::string>& movieNames, Compare::Type compareType);

    // Adds the numbers of barcoded read groups it finds to the filter's own set, and remembers
    // (number, forward, reverse) combinations that match no movie, so each costs its ID
    // derivations once.
    bool Accepts(const VxiRawData& index, std::size_t row) const;

  private:
    bool MatchesBarcoded(int32_t readGroupNumber, int16_t forward, int16_t reverse) const;

    std::set<std::string> movieNames_;
    // Grows as barcoded read groups are found.
    mutable std::unordered_set<int32_t> readGroupNumbers_;
    Compare::Type compareType_;
    // (read-group number, forward, reverse) packed in 64 bits, for combinations found to match
    // no movie.
    mutable std::unordered_set<uint64_t> misses_;
    // The last key found in misses_: the rows of one ZMW follow each other and share it.
    mutable std::optional<uint64_t> lastMiss_;
};

// Rows of the given read groups. A read group without a barcode pair selects the rows of its
// number on an index without barcode data (and none on a barcoded index); one with a pair (an ID
// with the suffix "/F--R") selects the rows of its number whose barcodes are (F, R) on a barcoded
// index (and none without barcode data). Read-group numbers stand for their 8 hex digits.
// An ID whose base does not start with a hex number throws the std::invalid_argument of
// ReadGroupInfo::IdToInt.
class VxiReadGroupFilter {
  public:
    VxiReadGroupFilter(int32_t readGroupNumber, Compare::Type compareType);
    VxiReadGroupFilter(const std::vector<int32_t>& readGroupNumbers, Compare::Type compareType);
    VxiReadGroupFilter(const std::string& readGroupId, Compare::Type compareType);
    VxiReadGroupFilter(const std::vector<std::string>& readGroupIds, Compare::Type compareType);
    VxiReadGroupFilter(const ReadGroupInfo& readGroup, Compare::Type compareType);
    VxiReadGroupFilter(const std::vector<ReadGroupInfo>& readGroups, Compare::Type compareType);

    bool Accepts(const VxiRawData& index, std::size_t row) const;

  private:
    using BarcodePair = std::optional<std::pair<uint16_t, uint16_t>>;

    void Initialize(const std::vector<ReadGroupInfo>& readGroups);

    // The barcode pairs of the requested read groups, by every number that stands for them.
    std::unordered_map<int32_t, std::vector<BarcodePair>> lookup_;
    Compare::Type compareType_;
};

// Rows by reference id (MappedData.tId), compared as signed numbers in the single form (any of
// the eight types, CONTAINS as equality; a type outside the enumeration throws "[dorvan] compare
// ERROR: encountered unsupported compare type" when tested), or tested for membership in the
// list form.
class VxiReferenceIdFilter {
  public:
    VxiReferenceIdFilter(int32_t referenceId, Compare::Type compareType);
    VxiReferenceIdFilter(std::vector<int32_t> referenceIds, Compare::Type compareType);

    bool Accepts(const VxiRawData& index, const std::size_t row) const {
        return filter_.Accepts(index, row);
    }

  private:
    VxiCompareFilter<internal::ReferenceIdColumn> filter_;
};

// Rows by reference name. The names are resolved to ids once per filter object, on its first
// test, through the header of the BAM file beside that index (the index name without its last
// extension: m1.subreads.bam.vxi names m1.subreads.bam); rows of any later index are tested with
// those ids. A name missing from the header throws "[dorvan] BAM header ERROR: sequence name not
// found: <name>" on that test, an unreadable BAM file the errors of BamFile; the next test tries
// again.
class VxiReferenceNameFilter {
  public:
    VxiReferenceNameFilter(std::string referenceName, Compare::Type compareType);
    VxiReferenceNameFilter(std::vector<std::string> referenceNames, Compare::Type compareType);

    bool Accepts(const VxiRawData& index, std::size_t row) const;

  private:
    void Initialize(const VxiRawData& index) const;

    mutable bool initialized_ = false;
    mutable VxiFilter resolved_{VxiFilter::INTERSECT};
    std::string name_;
    std::optional<std::vector<std::string>> names_;
    Compare::Type compareType_;
};

}  // namespace BAM
}  // namespace Veltra
