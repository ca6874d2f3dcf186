// What the pair files of a split run share and may use: one compression pool for all of them,
// and a number of open files the process is allowed to hold.
//
//     CompressionPool pool{settings.NumThreads};         // outlives every pair writer
//     pairs.SetHandleLimit(PairHandleLimit(settings.OutputHandles, pairs.FilesPerPair()));
//
// A run of hundreds of pairs would otherwise start compression threads for every file and run
// out of file descriptors in the middle of writing.
#pragma once

#include <cstdint>

#include <htslib/hts.h>

namespace Veltra::Plexo {

// An htslib thread pool of 'threads' threads (at least 1), for writers to compress on.
class CompressionPool {
  public:
    // Throws std::runtime_error when the threads cannot be started.
    explicit CompressionPool(int32_t threads);
    ~CompressionPool();
    CompressionPool(const CompressionPool&) = delete;
    CompressionPool& operator=(const CompressionPool&) = delete;

    htsThreadPool& Get() { return pool_; }

  private:
    htsThreadPool pool_{};
};

// The number of pair files that may stay open, each holding 'filesPerPair' file descriptors,
// beside every file the process holds now, a spare few for the files opened while outputs are
// finished, and one more pair written at the end. Asks for a higher soft limit of open files
// (up to the hard limit) when 'requested' pairs would not fit; when even that is too low, logs a
// WARN and returns as many as fit (possibly 0: every pair is then written at the end).
int32_t PairHandleLimit(int32_t requested, int32_t filesPerPair);

namespace internal {

// The file descriptors the process holds now.
int64_t OpenFileCount();

// The handle limit within 'softLimit' open files when 'openNow' are open.
int32_t FitHandleLimit(int32_t requested, int32_t filesPerPair, int64_t openNow, int64_t softLimit);

}  // namespace internal
}  // namespace Veltra::Plexo
