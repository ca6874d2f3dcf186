// Caps the size of files this process writes, for tests of write failures; writes past the cap
// fail with EFBIG instead of raising SIGXFSZ. The previous limit and signal action come back when
// the object goes.
//     const FileSizeLimit limit{64 * 1024};
#pragma once

#include <csignal>
#include <stdexcept>

#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace Veltra {
namespace BAM {
namespace test {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (getrlimit(RLIMIT_FSIZE, &previous_) != 0)
            throw std::runtime_error{"getrlimit failed"};
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = previous_;
        capped.rlim_cur = bytes;
        if (setrlimit(RLIMIT_FSIZE, &capped) != 0)
            throw std::runtime_error{"setrlimit failed"};
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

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
