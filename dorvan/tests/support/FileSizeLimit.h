// Write-failure helpers for tests of the library's writers: the file-size cap (writes past it
// fail with EFBIG instead of raising SIGXFSZ) and a guard for htslib's known loss on such failures.
//     const FileSizeLimit limit{64 * 1024};
#pragma once

#include <support/TestSupport.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace Veltra {
namespace BAM {
namespace test {

// Caps the size of files this process writes (marnel's test support owns the one implementation).
using Veltra::TestSupport::FileSizeLimit;

// htslib (1.16) does not release a BGZF handle whose final flush fails: bgzf_close returns early.
// Tests of that failure make and close their writers on this thread while this object lives, so
// the leak check does not report that known loss.
class IgnoreHtslibCloseLeak {
  public:
    IgnoreHtslibCloseLeak() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
    }
    ~IgnoreHtslibCloseLeak() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
    IgnoreHtslibCloseLeak(const IgnoreHtslibCloseLeak&) = delete;
    IgnoreHtslibCloseLeak& operator=(const IgnoreHtslibCloseLeak&) = delete;
};

}  // namespace test
}  // namespace BAM
}  // namespace Veltra
