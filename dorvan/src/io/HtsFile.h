// Ownership of htslib file handles for the library's BAM input and output code.
#pragma once

#include <memory>

#include <htslib/hts.h>

namespace Veltra::BAM::internal {

// Closes an htslib file with hts_close; the status is dropped (the owners that must report a
// failed close call hts_close themselves and release the pointer).
struct HtsFileCloser {
    void operator()(htsFile* file) const noexcept { hts_close(file); }
};

using HtsFilePtr = std::unique_ptr<htsFile, HtsFileCloser>;

}  // namespace Veltra::BAM::internal
