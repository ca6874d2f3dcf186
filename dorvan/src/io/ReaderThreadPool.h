// Decompression threads of BAM input. A reader opened on its own reads VX_BAMREADER_THREADS and
// owns a pool of that size; the readers of one query or composite reader instead share one pool
// of that size, so that k files do not mean k pools.
#pragma once

#include <htslib/hts.h>

#include "utility/HtslibOwners.h"

namespace Veltra::BAM::internal {

// The pool size VX_BAMREADER_THREADS asks for; 0 when the variable is not set. Throws the BAM
// reader's "is not a number" and "is not a positive, non-negative number" errors.
int RequestedReaderThreads();

// One pool for all readers of a query, sized once from VX_BAMREADER_THREADS. Declare it before
// the readers that use it: it must be destroyed after every file attached to it is closed.
class SharedReaderPool {
  public:
    // Throws the errors of RequestedReaderThreads and "could not initialize decompression thread
    // pool".
    SharedReaderPool();
    SharedReaderPool(const SharedReaderPool&) = delete;
    SharedReaderPool& operator=(const SharedReaderPool&) = delete;
    ~SharedReaderPool();

    // The pool to hand to readers; its 'pool' is null when the variable is not set, and the
    // readers then decompress on the calling thread.
    htsThreadPool& Handle() { return handle_; }

  private:
    ThreadPoolOwner pool_;
    htsThreadPool handle_{nullptr, 0};
};

}  // namespace Veltra::BAM::internal
