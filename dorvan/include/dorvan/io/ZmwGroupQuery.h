// ZMW-group queries: all records of one ZMW at a time, from several BAM files. A group is a run of
// consecutive records of one file (as its reader delivers them) with the same hole number; movie
// names are not compared.
//     ZmwGroupQuery query{bamFiles, ZmwGroupOrder::ROUND_ROBIN, VxiFilter{VxiFilter::UNION}};
//     std::vector<BamRecord> group;
//     while (query.GetNext(group)) { ... }
//
// Four strategies behind the ZmwGroupQuery facade:
// - RoundRobinZmwGroupQuery: one group from each file in turn;
// - SequentialZmwGroupQuery: every group of the first file, then of the second, ...;
// - WhitelistedQuery: the groups of listed hole numbers, merged across files in hole-number order;
// - WhitelistedAlignmentQuery: one group per listed hole number, ascending, gathered from every
//   file (for files sorted by reference position).
// The first two read each file through its '.vxi' index when it has one, and then only the rows
// the filter accepts, so that an index that does not match its file fails the query
// (VxiIndexedBamReader); with a filter that has children every file needs its index, without
// children a file without one is read whole. The whitelists always need every file's index.
// Files that yield no record are skipped.
//
// GetNext empties the caller's vector first (its records' storage is kept for later groups),
// fills it and returns true, or returns false with the vector empty at the end. Records are moved
// into the group, not copied. Errors of opening or reading a file, of loading an index and of a
// record's hole number pass through; a file that fails while being read is dropped.
//
// The readers of one query share one decompression pool of VX_BAMREADER_THREADS threads. A query
// is used by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/index/VxiFilter.h>
#include <dorvan/io/BamFile.h>
#include <dorvan/io/QueryBase.h>

namespace Veltra {
namespace BAM {

enum class ZmwGroupOrder : int32_t {
    SEQUENTIAL = 0,
    ROUND_ROBIN = 1,
};

// Whether a dataset's Filter elements restrict the records read (APPLY) or not (IGNORE).
enum class DataSetFilterPolicy : int32_t {
    APPLY = 0,
    IGNORE = 1,
};

class DataSet;

namespace internal {
class CursorRotation;
class GroupStorage;
}  // namespace internal

class RoundRobinZmwGroupQuery : public QueryBase<std::vector<BamRecord>> {
  public:
    // Opens every file (through its index when it has one, and always when 'filter' has
    // children) and reads its first record.
    RoundRobinZmwGroupQuery(const std::vector<std::filesystem::path>& bamFiles,
                            const VxiFilter& filter);
    RoundRobinZmwGroupQuery(RoundRobinZmwGroupQuery&&) noexcept;
    RoundRobinZmwGroupQuery& operator=(RoundRobinZmwGroupQuery&&) noexcept;
    ~RoundRobinZmwGroupQuery() override;

    bool GetNext(std::vector<BamRecord>& group) override;

  private:
    std::unique_ptr<internal::CursorRotation> d_;
};

class SequentialZmwGroupQuery : public QueryBase<std::vector<BamRecord>> {
  public:
    SequentialZmwGroupQuery(const std::vector<std::filesystem::path>& bamFiles,
                            const VxiFilter& filter);
    SequentialZmwGroupQuery(SequentialZmwGroupQuery&&) noexcept;
    SequentialZmwGroupQuery& operator=(SequentialZmwGroupQuery&&) noexcept;
    ~SequentialZmwGroupQuery() override;

    bool GetNext(std::vector<BamRecord>& group) override;

  private:
    std::unique_ptr<internal::CursorRotation> d_;
};

class WhitelistedQuery : public QueryBase<std::vector<BamRecord>> {
  public:
    // Loads every file's index (a missing one fails with the index-loading error).
    WhitelistedQuery(const std::vector<int32_t>& holeNumbers, const std::vector<BamFile>& bamFiles);
    WhitelistedQuery(WhitelistedQuery&&) noexcept;
    WhitelistedQuery& operator=(WhitelistedQuery&&) noexcept;
    ~WhitelistedQuery() override;

    bool GetNext(std::vector<BamRecord>& group) override;

  private:
    struct WhitelistedQueryPrivate;
    std::unique_ptr<WhitelistedQueryPrivate> d_;
};

class WhitelistedAlignmentQuery : public QueryBase<std::vector<BamRecord>> {
  public:
    // Every listed hole number gives one group, in ascending order without repeats; a hole
    // number without records gives an empty group (and true). An empty list gives nothing and
    // opens no file.
    WhitelistedAlignmentQuery(const std::vector<int32_t>& holeNumbers,
                              const std::vector<BamFile>& bamFiles);
    WhitelistedAlignmentQuery(WhitelistedAlignmentQuery&&) noexcept;
    WhitelistedAlignmentQuery& operator=(WhitelistedAlignmentQuery&&) noexcept;
    ~WhitelistedAlignmentQuery() override;

    bool GetNext(std::vector<BamRecord>& group) override;

  private:
    struct WhitelistedAlignmentQueryPrivate;
    std::unique_ptr<WhitelistedAlignmentQueryPrivate> d_;
};

class ZmwGroupQuery : public QueryBase<std::vector<BamRecord>> {
  public:
    // Round robin or sequential over the dataset's BAM files; with APPLY its Filter elements
    // (VxiFilter::FromDataSet) select the records, with IGNORE every record is read.
    ZmwGroupQuery(const DataSet& dataset, ZmwGroupOrder order, DataSetFilterPolicy policy);
    // Sequential over the dataset's BAM files, selecting with 'filter'.
    ZmwGroupQuery(const DataSet& dataset, const VxiFilter& filter);
    // The listed ZMWs of the dataset's BAM files, by the sort order of its merged header (see
    // the form taking the files below).
    ZmwGroupQuery(std::vector<int32_t> holeNumbers, const DataSet& dataset);

    // Round robin or sequential over the files, selecting with 'filter'.
    ZmwGroupQuery(const std::vector<std::filesystem::path>& bamFiles, ZmwGroupOrder order,
                  const VxiFilter& filter);
    // Sequential over the files, selecting with 'filter'.
    ZmwGroupQuery(const std::vector<std::filesystem::path>& bamFiles, const VxiFilter& filter);
    // The listed ZMWs: a WhitelistedAlignmentQuery when 'sortOrder' (the files' merged header's
    // SO) is exactly "coordinate", otherwise a WhitelistedQuery.
    ZmwGroupQuery(std::vector<int32_t> holeNumbers, const std::vector<BamFile>& bamFiles,
                  const std::string& sortOrder);

    ZmwGroupQuery(ZmwGroupQuery&&) noexcept;
    ZmwGroupQuery& operator=(ZmwGroupQuery&&) noexcept;
    ~ZmwGroupQuery() override;

    bool GetNext(std::vector<BamRecord>& group) override;

  private:
    std::unique_ptr<QueryBase<std::vector<BamRecord>>> impl_;
};

}  // namespace BAM
}  // namespace Veltra
