// The state shared by the composite readers: the file list, the one decompression pool of all
// member readers and the merge of their cursors by hole number.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <dorvan/io/BamFile.h>

#include "io/ReaderCursor.h"
#include "io/ReaderThreadPool.h"

namespace Veltra::BAM::internal {

// The cursors with a record read ahead, keyed by that record's hole number. Insertion places a
// cursor behind those of equal hole number, which keeps the merge stable.
class ZmwMerge {
  public:
    bool Empty() const { return cursors_.empty(); }
    void Clear() { cursors_.clear(); }

    void Insert(ReaderCursor cursor) {
        const int32_t holeNumber = cursor.record.HoleNumber();
        cursors_.emplace(holeNumber, std::move(cursor));
    }

    // Exchanges the smallest pending record with 'record', advances its reader and puts the
    // cursor back unless the reader is exhausted. The cursor's node is reused, so a record costs
    // no allocation. If advancing throws, that file leaves the merge.
    bool Next(BamRecord& record) {
        if (cursors_.empty()) {
            return false;
        }
        auto node = cursors_.extract(cursors_.begin());
        ReaderCursor& cursor = node.mapped();
        std::swap(record, cursor.record);
        if (cursor.reader->GetNext(cursor.record)) {
            node.key() = cursor.record.HoleNumber();
            cursors_.insert(std::move(node));
        }
        return true;
    }

  private:
    std::multimap<int32_t, ReaderCursor> cursors_;
};

// Destroyed bottom-up: the cursors close their files before the pool they decompress on goes.
struct CompositeState {
    explicit CompositeState(std::vector<BamFile> bamFiles) : files{std::move(bamFiles)} {}

    SharedReaderPool pool;
    std::vector<BamFile> files;
    ZmwMerge merge;
};

}  // namespace Veltra::BAM::internal
