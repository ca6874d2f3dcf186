/*
 * Reads the records of one or more BAM files as groups of consecutive records that share a hole
 * number, one group per GetNext call, which returns false once nothing is left. The ZmwGroupQuery
 * facade picks one of four queries. Round robin and sequential both run over a rotation of
 * per-file cursors. One whitelist query serves unaligned input and another serves
 * coordinate-sorted input. Each query first moves the caller's previous group into a GroupStorage
 * and fills the next group from those records, so passing the same vector back each call saves
 * allocations.
 */
#include <dorvan/io/ZmwGroupQuery.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <system_error>
#include <utility>

#include <dorvan/dataset/DataSet.h>
#include <dorvan/index/VxiFileIO.h>
#include <dorvan/index/VxiZmwFilter.h>
#include <dorvan/io/BamReader.h>
#include <dorvan/io/VxiFilterCompositeBamReader.h>
#include <dorvan/io/VxiIndexedBamReader.h>

#include "io/ReaderCursor.h"
#include "io/ReaderThreadPool.h"

namespace Veltra {
namespace BAM {
namespace internal {

// Records whose storage can be filled again: the caller's previous group is recycled here, so
// that a steady stream of groups allocates no records.
class GroupStorage {
  public:
    // Empties 'group', keeping its records for reuse.
    void Recycle(std::vector<BamRecord>& group) {
        // Moving keeps each record's buffers for later reads; the caller's vector is left holding
        // only moved-from elements, which clear then drops.
        for (BamRecord& record : group) {
            spare_.push_back(std::move(record));
        }
        group.clear();
    }

    // Hands out the most recently recycled record, or a default-constructed one when none are
    // spare; every caller here reads into it straight away.
    BamRecord Take() {
        if (spare_.empty()) {
            return BamRecord{};
        }
        BamRecord record = std::move(spare_.back());
        spare_.pop_back();
        return record;
    }

  private:
    std::vector<BamRecord> spare_;
};

namespace {

// Keeps records whose hole number is among 'holes' (CONTAINS), as a filter of one condition.
VxiFilter WhitelistFilter(const std::vector<int32_t>& holes) {
    return VxiFilter{VxiZmwFilter{holes, Compare::CONTAINS}};
}

// Whether the BAM file has its index beside it (BamFile::VxiFilename), without opening the file.
bool HasIndex(const std::filesystem::path& bamFile) {
    std::filesystem::path index = bamFile;
    index += ".vxi";
    std::error_code error;
    // The error_code overload does not throw, so an unreadable location counts as no index and an
    // unfiltered file then goes to the plain BamReader.
    return std::filesystem::exists(index, error);
}

}  // namespace

// The cursors of the round-robin and sequential queries, in file order. A cursor with records
// left goes to the back after its group (round robin) or stays in front (sequential).
class CursorRotation {
  public:
    CursorRotation(const std::vector<std::filesystem::path>& bamFiles, const VxiFilter& filter,
                   const bool roundRobin)
        : roundRobin_{roundRobin} {
        const bool filtered = filter.NumFilters() > 0;
        for (const std::filesystem::path& name : bamFiles) {
            std::unique_ptr<BamReader> reader;
            // Any filter needs the index-aware reader; an unfiltered file still takes it when an
            // index lies beside it.
            if (filtered || HasIndex(name)) {
                reader = std::make_unique<VxiIndexedBamReader>(std::make_unique<VxiFilter>(filter),
                                                               name, pool_.Handle());
            } else {
                reader = std::make_unique<BamReader>(name, pool_.Handle());
            }
            // A file for which Open yields no cursor is left out of the rotation.
            if (auto cursor = ReaderCursor::Open(std::move(reader))) {
                cursors_.push_back(std::move(*cursor));
            }
        }
    }

    // Collects records while the hole number stays that of the cursor's held record; the first
    // record of another hole stays in the cursor for the next group. With file A holding holes
    // 1,1,2 and B holding 5,6, round robin yields {1,1},{5},{2},{6} and sequential
    // {1,1},{2},{5},{6}. A hole that reappears later in a file forms a new group.
    bool GetNext(std::vector<BamRecord>& group) {
        storage_.Recycle(group);
        if (cursors_.empty()) {
            return false;
        }
        // Out of the queue while it is read: if it fails, its file is dropped.
        ReaderCursor cursor = std::move(cursors_.front());
        cursors_.pop_front();
        const int32_t hole = cursor.record.HoleNumber();
        while (true) {
            group.push_back(std::move(cursor.record));
            cursor.record = storage_.Take();
            // At the end of the file the cursor is not queued again, so the file leaves the
            // rotation, but the group built so far is still returned with true.
            if (!cursor.reader->GetNext(cursor.record)) {
                break;
            }
            if (cursor.record.HoleNumber() != hole) {
                if (roundRobin_) {
                    cursors_.push_back(std::move(cursor));
                } else {
                    cursors_.push_front(std::move(cursor));
                }
                break;
            }
        }
        return true;
    }

  private:
    // Declared first: every file attached to the pool closes before it goes.
    SharedReaderPool pool_;
    bool roundRobin_;
    std::deque<ReaderCursor> cursors_;
    GroupStorage storage_;
};

}  // namespace internal

// --- round robin and sequential ---

RoundRobinZmwGroupQuery::RoundRobinZmwGroupQuery(const std::vector<std::filesystem::path>& bamFiles,
                                                 const VxiFilter& filter)
    : d_{std::make_unique<internal::CursorRotation>(bamFiles, filter, true)} {}
RoundRobinZmwGroupQuery::RoundRobinZmwGroupQuery(RoundRobinZmwGroupQuery&&) noexcept = default;
RoundRobinZmwGroupQuery& RoundRobinZmwGroupQuery::operator=(RoundRobinZmwGroupQuery&&) noexcept =
    default;
RoundRobinZmwGroupQuery::~RoundRobinZmwGroupQuery() = default;

bool RoundRobinZmwGroupQuery::GetNext(std::vector<BamRecord>& group) {
    return d_->GetNext(group);
}

SequentialZmwGroupQuery::SequentialZmwGroupQuery(const std::vector<std::filesystem::path>& bamFiles,
                                                 const VxiFilter& filter)
    : d_{std::make_unique<internal::CursorRotation>(bamFiles, filter, false)} {}
SequentialZmwGroupQuery::SequentialZmwGroupQuery(SequentialZmwGroupQuery&&) noexcept = default;
SequentialZmwGroupQuery& SequentialZmwGroupQuery::operator=(SequentialZmwGroupQuery&&) noexcept =
    default;
SequentialZmwGroupQuery::~SequentialZmwGroupQuery() = default;

bool SequentialZmwGroupQuery::GetNext(std::vector<BamRecord>& group) {
    return d_->GetNext(group);
}

// --- whitelist over unaligned input ---

struct WhitelistedQuery::WhitelistedQueryPrivate {
    // Null once exhausted; 'current' then holds nothing of use.
    std::unique_ptr<VxiFilterCompositeBamReader<Compare::Zmw>> reader;
    // The first record of the next group, read ahead so that a group ends when a record of another
    // hole arrives.
    BamRecord current;
    internal::GroupStorage storage;
};

WhitelistedQuery::WhitelistedQuery(const std::vector<int32_t>& holeNumbers,
                                   const std::vector<BamFile>& bamFiles)
    : d_{std::make_unique<WhitelistedQueryPrivate>()} {
    const VxiFilter filter = internal::WhitelistFilter(holeNumbers);
    VxiIndexCache cache = MakeVxiIndexCache(bamFiles);
    d_->reader = std::make_unique<VxiFilterCompositeBamReader<Compare::Zmw>>(filter, bamFiles,
                                                                             std::move(cache));
    // Primes the read-ahead; empty input drops the reader at once, so the first GetNext returns
    // false.
    if (!d_->reader->GetNext(d_->current)) {
        d_->reader.reset();
    }
}

WhitelistedQuery::WhitelistedQuery(WhitelistedQuery&&) noexcept = default;
WhitelistedQuery& WhitelistedQuery::operator=(WhitelistedQuery&&) noexcept = default;
WhitelistedQuery::~WhitelistedQuery() = default;

bool WhitelistedQuery::GetNext(std::vector<BamRecord>& group) {
    d_->storage.Recycle(group);
    if (!d_->reader) {
        return false;
    }
    const int32_t hole = d_->current.HoleNumber();
    while (true) {
        group.push_back(std::move(d_->current));
        d_->current = d_->storage.Take();
        // When the reader runs out, the last group still returns true and the reader is dropped,
        // so the call after it returns false.
        if (!d_->reader->GetNext(d_->current)) {
            d_->reader.reset();
            return true;
        }
        if (d_->current.HoleNumber() != hole) {
            return true;
        }
    }
}

// --- whitelist over coordinate-sorted input ---

struct WhitelistedAlignmentQuery::WhitelistedAlignmentQueryPrivate {
    // Still to visit, ascending, without repeats.
    std::deque<int32_t> pending;
    // Null once the last listed ZMW has been delivered.
    std::unique_ptr<VxiFilterCompositeBamReader<Compare::Zmw>> reader;
    internal::GroupStorage storage;
    BamRecord next;
};

namespace {

VxiFilter SingleZmwFilter(const int32_t hole) {
    return VxiFilter{VxiZmwFilter{hole, Compare::EQUAL}};
}

}  // namespace

WhitelistedAlignmentQuery::WhitelistedAlignmentQuery(const std::vector<int32_t>& holeNumbers,
                                                     const std::vector<BamFile>& bamFiles)
    : d_{std::make_unique<WhitelistedAlignmentQueryPrivate>()} {
    // Example: holes 7,3,7 become pending 3,7; the reader is built for 3, and 7 stays pending.
    std::vector<int32_t> holes = holeNumbers;
    std::sort(holes.begin(), holes.end());
    holes.erase(std::unique(holes.begin(), holes.end()), holes.end());
    d_->pending.assign(holes.begin(), holes.end());
    // An empty list leaves the reader null, so GetNext returns false at once.
    if (d_->pending.empty()) {
        return;
    }
    VxiIndexCache cache = MakeVxiIndexCache(bamFiles);
    d_->reader = std::make_unique<VxiFilterCompositeBamReader<Compare::Zmw>>(
        SingleZmwFilter(d_->pending.front()), bamFiles, std::move(cache));
    d_->pending.pop_front();
}

WhitelistedAlignmentQuery::WhitelistedAlignmentQuery(WhitelistedAlignmentQuery&&) noexcept =
    default;
WhitelistedAlignmentQuery& WhitelistedAlignmentQuery::operator=(
    WhitelistedAlignmentQuery&&) noexcept = default;
WhitelistedAlignmentQuery::~WhitelistedAlignmentQuery() = default;

// Drains every record the reader gives for the current hole, then points the reader at the next
// pending hole, or drops it after the last one. A listed hole with no records yields an empty
// group and still true. For pending 3,7: the first call returns hole 3 and sets the filter to 7,
// the second returns hole 7 and drops the reader, and the third returns false.
bool WhitelistedAlignmentQuery::GetNext(std::vector<BamRecord>& group) {
    d_->storage.Recycle(group);
    if (!d_->reader) {
        return false;
    }
    d_->next = d_->storage.Take();
    while (d_->reader->GetNext(d_->next)) {
        group.push_back(std::move(d_->next));
        d_->next = d_->storage.Take();
    }
    if (d_->pending.empty()) {
        d_->reader.reset();
    } else {
        d_->reader->SetFilter(SingleZmwFilter(d_->pending.front()));
        d_->pending.pop_front();
    }
    return true;
}

// --- facade ---

namespace {

std::unique_ptr<QueryBase<std::vector<BamRecord>>> MakeOrderedQuery(
    const std::vector<std::filesystem::path>& bamFiles, const ZmwGroupOrder order,
    const VxiFilter& filter) {
    // ROUND_ROBIN gives the interleaving query; every other order value gives the sequential one.
    if (order == ZmwGroupOrder::ROUND_ROBIN) {
        return std::make_unique<RoundRobinZmwGroupQuery>(bamFiles, filter);
    }
    return std::make_unique<SequentialZmwGroupQuery>(bamFiles, filter);
}

}  // namespace

// With APPLY the filter is built from the dataset's own filters; otherwise the filter is built
// from nothing but the INTERSECT mode.
ZmwGroupQuery::ZmwGroupQuery(const DataSet& dataset, const ZmwGroupOrder order,
                             const DataSetFilterPolicy policy)
    : impl_{MakeOrderedQuery(dataset.BamFilenames(), order,
                             policy == DataSetFilterPolicy::APPLY
                                 ? VxiFilter::FromDataSet(dataset)
                                 : VxiFilter{VxiFilter::INTERSECT})} {}

// Delegates to the file-list form, so this order is always sequential.
ZmwGroupQuery::ZmwGroupQuery(const DataSet& dataset, const VxiFilter& filter)
    : ZmwGroupQuery{dataset.BamFilenames(), filter} {}

// The merged header's sort order chooses between the coordinate-sorted and the unaligned whitelist
// queries.
ZmwGroupQuery::ZmwGroupQuery(std::vector<int32_t> holeNumbers, const DataSet& dataset)
    : ZmwGroupQuery{std::move(holeNumbers), dataset.BamFiles(),
                    dataset.MergedHeader().SortOrder()} {}

ZmwGroupQuery::ZmwGroupQuery(const std::vector<std::filesystem::path>& bamFiles,
                             const ZmwGroupOrder order, const VxiFilter& filter)
    : impl_{MakeOrderedQuery(bamFiles, order, filter)} {}

ZmwGroupQuery::ZmwGroupQuery(const std::vector<std::filesystem::path>& bamFiles,
                             const VxiFilter& filter)
    : impl_{std::make_unique<SequentialZmwGroupQuery>(bamFiles, filter)} {}

ZmwGroupQuery::ZmwGroupQuery(std::vector<int32_t> holeNumbers, const std::vector<BamFile>& bamFiles,
                             const std::string& sortOrder) {
    // Only the exact text "coordinate" chooses the per-hole query; every other sort order, an
    // empty one included, takes the single-pass whitelist reader.
    if (sortOrder == "coordinate") {
        impl_ = std::make_unique<WhitelistedAlignmentQuery>(holeNumbers, bamFiles);
    } else {
        impl_ = std::make_unique<WhitelistedQuery>(holeNumbers, bamFiles);
    }
}

ZmwGroupQuery::ZmwGroupQuery(ZmwGroupQuery&&) noexcept = default;
ZmwGroupQuery& ZmwGroupQuery::operator=(ZmwGroupQuery&&) noexcept = default;
ZmwGroupQuery::~ZmwGroupQuery() = default;

bool ZmwGroupQuery::GetNext(std::vector<BamRecord>& group) {
    return impl_->GetNext(group);
}

}  // namespace BAM
}  // namespace Veltra
