/*
 * Sizes what the pair files of a split run may use: CompressionPool starts one htslib thread pool
 * and stops it when destroyed. PairHandleLimit counts the descriptors open now, reads
 * RLIMIT_NOFILE and, when the requested pairs would not fit, raises the soft limit toward what
 * they need without passing the hard limit. It then leaves the arithmetic to FitHandleLimit, which
 * shares the Reserve and Needed helpers with it. The open count is taken once, so the call belongs
 * after every other file of the run is open.
 */
#include "run/PairResources.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <htslib/thread_pool.h>
#include <marnel/logging/Logging.h>

namespace Veltra::Plexo {
namespace {

// Files opened for a moment while outputs are finished (a block map, an index, the alarms
// file), and a margin: the pair files are finished up to eight at once, each holding one file
// more than while it was written, for a moment.
constexpr int64_t kSpareFiles = 16;

// Descriptors kept away from the pairs: those open now, the spare margin and one more pair's
// files. With openNow 10 and filesPerPair 3 this is 10 + 16 + 3 = 29.
int64_t Reserve(const int32_t filesPerPair, const int64_t openNow) {
    return openNow + kSpareFiles + filesPerPair;
}

// A negative request counts as 0 pairs here. With the numbers above and requested 100 it is 29 +
// 300 = 329.
int64_t Needed(const int32_t requested, const int32_t filesPerPair, const int64_t openNow) {
    return Reserve(filesPerPair, openNow) + int64_t{std::max(requested, 0)} * filesPerPair;
}

}  // namespace

// A thread count of 0 or less still starts a pool of one thread.
CompressionPool::CompressionPool(const int32_t threads) {
    pool_.pool = hts_tpool_init(std::max(threads, 1));
    if (pool_.pool == nullptr) {
        throw std::runtime_error{"could not start the compression threads of the pair files"};
    }
}

CompressionPool::~CompressionPool() {
    hts_tpool_destroy(pool_.pool);
}

int64_t internal::OpenFileCount() {
    // When /proc/self/fd cannot be opened the count is 0, so the reserve then holds only the spare
    // files and one pair.
    DIR* directory = ::opendir("/proc/self/fd");
    if (directory == nullptr) {
        return 0;
    }
    int64_t count = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    ::closedir(directory);
    // The opendir stream holds a descriptor of its own that shows in the listing, so it is taken
    // off.
    return count - 1;  // the directory's own descriptor
}

int32_t internal::FitHandleLimit(const int32_t requested, const int32_t filesPerPair,
                                 const int64_t openNow, const int64_t softLimit) {
    // A request of 0 or less is returned unchanged, and so is any request the limit already
    // covers.
    if (requested <= 0 || softLimit >= Needed(requested, filesPerPair, openNow)) {
        return requested;
    }
    // filesPerPair must be positive here because it divides. With softLimit 256, openNow 10 and
    // filesPerPair 3: (256 - 29) / 3 = 75, then clamped into 0..requested.
    const int64_t fit = (softLimit - Reserve(filesPerPair, openNow)) / filesPerPair;
    return static_cast<int32_t>(std::clamp<int64_t>(fit, 0, requested));
}

int32_t PairHandleLimit(const int32_t requested, const int32_t filesPerPair) {
    const int64_t openNow = internal::OpenFileCount();
    const int64_t needed = Needed(requested, filesPerPair, openNow);
    rlimit limit{};
    // When the limit cannot be read, or is unlimited, the request is kept as it is.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return requested;
    }
    if (static_cast<int64_t>(limit.rlim_cur) < needed) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY
                              ? static_cast<rlim_t>(needed)
                              : std::min(static_cast<rlim_t>(needed), limit.rlim_max);
        // The raised limit is kept only when it is higher and setrlimit succeeds; otherwise the
        // old soft limit stands.
        if (raised.rlim_cur > limit.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    // rlim_t is unsigned, so it is capped at the int64_t maximum before the cast to keep it from
    // turning negative.
    const auto soft =
        static_cast<int64_t>(std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<int64_t>::max()));
    const int32_t fit = internal::FitHandleLimit(requested, filesPerPair, openNow, soft);
    if (fit < requested) {
        MARNEL_LOG_WARN << "The process may open only " << soft
                        << " files at once: --output-handles lowered from " << requested << " to "
                        << fit << "; the reads of further pairs are held in memory until the end";
    }
    return fit;
}

}  // namespace Veltra::Plexo
