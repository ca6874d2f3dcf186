#include <dorvan/io/BamReader.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <htslib/sam.h>
#include <htslib/thread_pool.h>

#include "io/HtslibLog.h"
#include "io/ReaderThreadPool.h"
#include "utility/DorvanErrors.h"
#include "utility/HtslibOwners.h"

namespace Veltra {
namespace BAM {
namespace {

constexpr std::string_view kComponent{"BAM reader"};

std::string InputDescription(const std::filesystem::path& filename) {
    if (filename == "-") {
        return " stdin";
    }
    return "\n  file: " + internal::QuotedPath(filename.string());
}

[[noreturn]] void ThrowInputError(std::string_view reason, const std::filesystem::path& filename,
                                  const std::string& tail = {}) {
    std::string detail{reason};
    detail.append(":").append(InputDescription(filename)).append(tail);
    internal::ThrowError(kComponent, detail);
}

std::string CorruptionReason(const int32_t status, const std::filesystem::path& filename) {
    switch (status) {
        case -2:
            return "probably truncated";
        case -3:
            return "could not read BAM record's' core data";
        case -4:
            return "could not read BAM record's' variable-length data";
        default:
            return "unknown reason (status code = " + std::to_string(status) + ") (" +
                   internal::QuotedPath(filename.string()) + ")";
    }
}

}  // namespace

// Fields are released in reverse order: the header share, then the file, then the pool the file
// decompressed on (the file must be closed before its pool goes).
struct BamReader::BamReaderPrivate {
    // 'sharedPool' is the caller's pool, or null to follow VX_BAMREADER_THREADS.
    BamReaderPrivate(std::filesystem::path name, const htsThreadPool* sharedPool)
        : filename{std::move(name)} {
        internal::SilenceHtslibLog();

        file.reset(hts_open(filename.c_str(), "rb"));
        if (!file || !file->fp.bgzf) {
            ThrowInputError("could not open for reading", filename);
        }

        htsThreadPool pool{nullptr, 0};
        if (sharedPool != nullptr) {
            pool = *sharedPool;
        } else if (const int threads = internal::RequestedReaderThreads(); threads > 0) {
            ownPool.reset(hts_tpool_init(threads));
            if (!ownPool) {
                ThrowInputError("could not initialize decompression thread pool", filename);
            }
            pool.pool = ownPool.get();
        }

        // Only BAM is read as binary records: another BGZF stream (a bgzipped SAM) would be
        // decoded into records of arbitrary sizes.
        const htsFormat* format = hts_get_format(file.get());
        if (format->format != bam || format->compression != bgzf) {
            ThrowInputError("could not read from empty input", filename);
        }
        // A seekable input cut at a block boundary would otherwise end as if complete.
        const int eof = bgzf_check_EOF(file->fp.bgzf);
        if (eof == 0) {
            ThrowInputError("missing EOF block", filename);
        }
        if (eof < 0) {
            ThrowInputError("unknown error encountered while checking EOF", filename,
                            "\n  htslib status code: " + std::to_string(eof));
        }

        if (pool.pool != nullptr) {
            hts_set_opt(file.get(), HTS_OPT_THREAD_POOL, &pool);
        }

        const internal::SamHeaderOwner rawHeader{sam_hdr_read(file.get())};
        if (!rawHeader) {
            ThrowInputError("could not read header from", filename);
        }
        header = RawHeaderToBamHeader(rawHeader.get());
    }

    std::filesystem::path filename;
    // The pool made for VX_BAMREADER_THREADS; none for a shared pool or without the variable.
    internal::ThreadPoolOwner ownPool;
    internal::HtsFileOwner file;
    BamHeader header;
};

BamReader::BamReader() : BamReader{std::filesystem::path{"-"}} {}

BamReader::BamReader(std::filesystem::path filename)
    : d_{std::make_unique<BamReaderPrivate>(std::move(filename), nullptr)} {}

BamReader::BamReader(const BamFile& file) : BamReader{file.Filename()} {}

BamReader::BamReader(std::filesystem::path filename, htsThreadPool& sharedPool)
    : d_{std::make_unique<BamReaderPrivate>(std::move(filename), &sharedPool)} {}

BamReader::BamReader(const BamFile& file, htsThreadPool& sharedPool)
    : BamReader{file.Filename(), sharedPool} {}

BamReader::BamReader(BamReader&& other) noexcept = default;
BamReader& BamReader::operator=(BamReader&& other) noexcept = default;
BamReader::~BamReader() = default;

bool BamReader::GetNext(BamRecord& record) {
    const int32_t status = ReadRawData(d_->file.get(), record.Impl().RawData());
    if (status == -1) {
        return false;
    }
    if (status < -1) {
        // Part of the old record may have been overwritten: leave none of it behind.
        record.Impl().InitializeData();
        record.ResetAfterRead(d_->header);
        const std::string detail = "cannot read from corrupted file:\n  file: " +
                                   internal::QuotedPath(d_->filename.string()) +
                                   "\n  reason: " + CorruptionReason(status, d_->filename);
        internal::ThrowError(kComponent, detail);
    }
    record.ResetAfterRead(d_->header);
    return true;
}

int32_t BamReader::ReadRawData(htsFile* file, bam1_t* record) {
    return bam_read1(file->fp.bgzf, record);
}

std::filesystem::path BamReader::Filename() const {
    return d_->filename;
}

const BamHeader& BamReader::Header() const {
    return d_->header;
}

int64_t BamReader::VirtualTell() const {
    return bgzf_tell(d_->file->fp.bgzf);
}

void BamReader::VirtualSeek(const int64_t virtualOffset) {
    // A negative offset is refused before htslib sees it: its failed seek leaves an error on the
    // stream that makes closing the file leak the stream.
    if (virtualOffset < 0 || bgzf_seek(d_->file->fp.bgzf, virtualOffset, SEEK_SET) != 0) {
        internal::ThrowError(
            kComponent, "failed to seek:\n  file: " + internal::QuotedPath(d_->filename.string()) +
                            "\n  vOffset: " + std::to_string(virtualOffset));
    }
}

BGZF* BamReader::Bgzf() const {
    return d_->file->fp.bgzf;
}

namespace internal {

int RequestedReaderThreads() {
    constexpr const char* kThreadsVariable = "VX_BAMREADER_THREADS";
    const char* text = std::getenv(kThreadsVariable);
    if (text == nullptr) {
        return 0;
    }
    const std::string value{text};
    int threads = 0;
    try {
        threads = std::stoi(value);
    } catch (const std::logic_error&) {
        ThrowError(kComponent, std::string{"environment variable "} + kThreadsVariable +
                                   " is not a number:" + value);
    }
    if (threads < 1) {
        ThrowError(kComponent, std::string{"environment variable "} + kThreadsVariable +
                                   " is not a positive, non-negative number:" + value);
    }
    return threads;
}

SharedReaderPool::SharedReaderPool() {
    if (const int threads = RequestedReaderThreads(); threads > 0) {
        pool_.reset(hts_tpool_init(threads));
        if (!pool_) {
            ThrowError(kComponent, "could not initialize decompression thread pool");
        }
        handle_.pool = pool_.get();
    }
}

SharedReaderPool::~SharedReaderPool() = default;

}  // namespace internal

}  // namespace BAM
}  // namespace Veltra
