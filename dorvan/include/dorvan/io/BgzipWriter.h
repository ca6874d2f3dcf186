// Writes bytes into a BGZF (bgzip) file, by default under a temporary name that takes the final
// name when Close() succeeds, and with multi-threaded compression:
//     BgzipWriter writer{"out.fastq.gz"};      // data go to out.fastq.gz.<unique token>.tmp
//     writer.Write(text);
//     writer.Close();                          // out.fastq.gz, or throws
// Finish() instead hands the complete file to a Utility::FileCommit that publishes it together
// with other outputs; Complete() beforehand does the slow part of that (the last compression,
// the end-of-file block, the close) wherever the caller likes, so that Finish() only hands over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <marnel/utility/FileCommit.h>

struct htsThreadPool;

namespace Veltra {
namespace BAM {

struct BgzipWriterConfig {
    // Written into the open mode "wb<level>"; the compression takes the level's first digit, so
    // -1 compresses at level 1.
    int32_t CompressionLevel = -1;
    // 0 means one per processor online; 1 or less compresses on the writing thread.
    int32_t NumThreads = 4;
    // Write under a temporary name unique to the writer, beside the target (see FileProducer),
    // until Close() succeeds.
    bool UseTempFile = true;
    // When set, compression runs on this htslib pool instead of threads of the writer's own
    // (NumThreads is then not used). The caller keeps the pool alive until the writer is closed
    // or abandoned; many writers may share one pool.
    htsThreadPool* SharedPool = nullptr;
};

class BgzipWriter {
  public:
    // Opens the output; throws std::runtime_error for an empty name (with a temporary file) and
    // when the file cannot be opened, naming the file actually opened.
    explicit BgzipWriter(const std::string& filename, const BgzipWriterConfig& config = {});

    // Closes the output unless Close() was called; a failure is logged at ERROR. The output is
    // published only when no exception is unwinding or being handled (see FileProducer). An
    // output finished by Complete() and never handed over is dropped as Abandon() drops it.
    ~BgzipWriter();

    BgzipWriter(BgzipWriter&&) noexcept;
    // Takes over the other writer's output, then ends the one held before as the destructor does.
    BgzipWriter& operator=(BgzipWriter&&) noexcept;
    BgzipWriter(const BgzipWriter&) = delete;
    BgzipWriter& operator=(const BgzipWriter&) = delete;

    // Hands 'length' bytes (below 2^31) to the compressor and returns the count. Throws
    // std::runtime_error naming the file (by the name asked for, as every failure after the open
    // does) when the write fails or the writer is closed; after a failure the output is never
    // published.
    std::size_t Write(const void* data, std::size_t length);
    std::size_t Write(const std::string& data);

    // Finishes the BGZF stream (with its end-of-file block) and only then moves the file to its
    // name. Idempotent, and does nothing on a writer that was moved from. Throws std::runtime_error
    // naming the file when the stream cannot be finished, an earlier write failed, or the rename
    // fails; the file is then not published.
    void Close();

    // Finishes the stream as Close() does, then hands the file under its temporary name to
    // 'commit' instead of renaming it (without a temporary file, or for standard output, nothing
    // is handed over: the data are already in place). Throws as Close() does for a stream that
    // cannot be finished. Afterwards the writer is closed: Close(), Finish() and Abandon() do
    // nothing, Write() throws.
    void Finish(Utility::FileCommit& commit);

    // Finishes the stream as Close() does (its last blocks compressed and written, the
    // end-of-file block, the file closed and checked) but keeps the file under the name it was
    // written under: a later Finish() only hands it to its commit, Close() only renames it,
    // Abandon() or the destructor removes it. May run on another thread than the writes, one
    // thread at a time. Idempotent. Throws as Close() does; the output is then not published,
    // and later Close() and Finish() throw the same failure. Write() throws afterwards.
    void Complete();

    // Drops the output without finishing it: removes the temporary file (without one, the file
    // only when this writer created it; standard output is left alone) and never publishes.
    // Idempotent; does nothing after a successful Close() or Finish(), and removes a file that
    // Complete() finished. Later Write() and Close() throw.
    void Abandon() noexcept;

  private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace BAM
}  // namespace Veltra
