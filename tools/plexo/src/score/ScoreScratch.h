// ScoreScratch: the working memory of scoring one ZMW, reused from ZMW to ZMW so that, once its
// buffers have grown to the largest ZMW seen, scoring allocates only the pair it returns.
//
//     const ScratchPool::Lease scratch = context.Scratch->Acquire();
//     internal::ScoreReadEnds(context, records, *scratch);
//
// The demultiplexing context owns one pool; each worker call leases a scratch for the duration
// of one ZMW and hands it back, so there are never more scratches than calls running at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "align/BarcodeAligner.h"
#include "score/BarcodeHit.h"

namespace Veltra::Plexo {

namespace internal {

// What the read-end scoring hands to the pair choice.
struct ReadEndScores {
    // One hit per barcode, in barcode order.
    std::vector<BarcodeHit> Hits;
    // Per read end: scored and counted under the counting limits.
    std::vector<bool> UsedEnds;
    std::vector<int32_t> ReadLengths;
    // Counted ends when a counting limit is set, otherwise scored ends.
    int32_t NumEnds = 0;
    bool MissingAdapterSeen = false;
};

}  // namespace internal

// Belongs to one call at a time; its contents mean nothing between calls.
struct ScoreScratch {
    AlignScratch Align;
    internal::ReadEndScores Ends;
    // The first bases of the record being scored, in native orientation (all of them for a
    // reverse-strand record), and its last bases.
    std::string Bases;
    std::string Tail;
    // The reverse complement of the current right-end window.
    std::string RightWindow;
    // The hit of a ZMW without any scored read end.
    BarcodeHit Unscored;
};

// Scratches for the calls running at once. Acquire and the lease's release are thread-safe.
class ScratchPool {
  public:
    // A scratch for one call; returned to the pool when the lease ends.
    class Lease {
      public:
        Lease(const ScratchPool& pool, std::unique_ptr<ScoreScratch> scratch)
            : pool_{&pool}, scratch_{std::move(scratch)} {}
        ~Lease() { pool_->Release(std::move(scratch_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        ScoreScratch& operator*() const { return *scratch_; }
        ScoreScratch* operator->() const { return scratch_.get(); }

      private:
        const ScratchPool* pool_;
        std::unique_ptr<ScoreScratch> scratch_;
    };

    ScratchPool() = default;
    ScratchPool(const ScratchPool&) = delete;
    ScratchPool& operator=(const ScratchPool&) = delete;

    // A free scratch, or a new one when every scratch is leased (only while the pool warms up).
    Lease Acquire() const {
        std::unique_ptr<ScoreScratch> scratch;
        {
            const std::lock_guard lock{mutex_};
            if (!free_.empty()) {
                scratch = std::move(free_.back());
                free_.pop_back();
            }
        }
        if (!scratch) {
            scratch = std::make_unique<ScoreScratch>();
        }
        return Lease{*this, std::move(scratch)};
    }

  private:
    void Release(std::unique_ptr<ScoreScratch> scratch) const {
        if (!scratch) {
            return;
        }
        const std::lock_guard lock{mutex_};
        free_.push_back(std::move(scratch));
    }

    // Leasing changes no observable state of the context, hence mutable.
    mutable std::mutex mutex_;
    // The scratches not leased; protected by mutex_.
    mutable std::vector<std::unique_ptr<ScoreScratch>> free_;
};

}  // namespace Veltra::Plexo
