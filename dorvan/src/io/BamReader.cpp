#include <dorvan/io/BamReader.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/sam.h>
#include <htslib/thread_pool.h>

#include <dorvan/bam/BamRecordTag.h>
#include <dorvan/bam/Tag.h>
#include <dorvan/utility/ErrnoReason.h>

#include "bam/BamHeaderClaims.h"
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

// "\n  reason: " and the system's reason for the last failed call, when it gave one.
std::string ErrnoReason() {
    std::ostringstream reason;
    PrintErrnoReason(reason);
    return reason.str();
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

// The kinds of failure in a BGZF stream's error code, in words.
std::string StreamErrorReason(const unsigned errorCode) {
    constexpr std::pair<unsigned, std::string_view> kKinds[] = {
        {BGZF_ERR_IO, "read error or block cut short"},
        {BGZF_ERR_HEADER, "invalid BGZF block header"},
        {BGZF_ERR_ZLIB, "data could not be decompressed"},
        {BGZF_ERR_CRC, "checksum mismatch"},
    };
    std::string reason;
    unsigned known = 0;
    for (const auto& [bit, words] : kKinds) {
        if ((errorCode & bit) != 0) {
            reason.append(reason.empty() ? "" : ", ").append(words);
            known |= bit;
        }
    }
    if ((errorCode & ~known) != 0 || reason.empty()) {
        reason.append(reason.empty() ? "" : ", ")
            .append("BGZF error code " + std::to_string(errorCode));
    }
    return reason;
}

// The compressed offset of the first block at or after 'from' that cannot be read (or where the
// data ends without the EOF block), reading the file once more on this thread; -1 when every
// block reads. Decompression threads read ahead and give up without saying which block failed.
int64_t FirstUnreadableBlock(const std::filesystem::path& filename, const int64_t from) {
    const internal::BgzfOwner in{bgzf_open(filename.c_str(), "r")};
    if (!in || bgzf_seek(in.get(), from << 16, SEEK_SET) != 0) {
        return -1;
    }
    while (true) {
        const int64_t at = htell(in->fp);
        if (bgzf_read_block(in.get()) != 0) {
            return at;
        }
        if (in->block_length == 0) {
            // The EOF block, or the end of a file cut at a block boundary.
            return htell(in->fp) == at ? at : -1;
        }
    }
}

// A tag value as messages show it: at most 64 characters.
std::string ShownValue(const Tag& value) {
    std::ostringstream text;
    text << value;
    std::string shown = text.str();
    constexpr std::size_t kMaxShown = 64;
    if (shown.size() > kMaxShown) {
        shown.resize(kMaxShown);
        shown += "...";
    }
    return shown;
}

// The per-read tags whose type the record's accessors fix, with the conversion each accessor
// makes (hole number, passes, query range and local context as integers, accuracy as a float,
// read group as text). A record is refused when read if one of them cannot be converted, so
// that the failure names the file, the record and the value instead of surfacing later.
struct TypedTag {
    BamRecordTag tag;
    std::string_view label;
    void (*convert)(const Tag&);
};

constexpr TypedTag kTypedTags[] = {
    {BamRecordTag::ZM, "zm", [](const Tag& value) { (void)value.ToInt32(); }},
    {BamRecordTag::NP, "np", [](const Tag& value) { (void)value.ToInt32(); }},
    {BamRecordTag::QS, "qs", [](const Tag& value) { (void)value.ToInt32(); }},
    {BamRecordTag::QE, "qe", [](const Tag& value) { (void)value.ToInt32(); }},
    {BamRecordTag::CX, "cx", [](const Tag& value) { (void)value.ToUInt8(); }},
    {BamRecordTag::RQ, "rq", [](const Tag& value) { (void)value.ToFloat(); }},
    {BamRecordTag::RG, "RG", [](const Tag& value) { (void)value.ToString(); }},
};

}  // namespace

// Fields are released in reverse order: the header share, then the file, then the pool the file
// decompressed on (the file must be closed before its pool goes).
struct BamReader::BamReaderPrivate {
    // 'sharedPool' is the caller's pool, or null to follow VX_BAMREADER_THREADS.
    BamReaderPrivate(std::filesystem::path name, const htsThreadPool* sharedPool)
        : filename{std::move(name)} {
        internal::SilenceHtslibLog();

        errno = 0;
        file.reset(hts_open(filename.c_str(), "rb"));
        if (!file || !file->fp.bgzf) {
            ThrowInputError("could not open for reading", filename, ErrnoReason());
        }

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

        endBlockChecked = eof == 1;

        // The header's claimed lengths are checked against the data before htslib allocates
        // them, on a stream that can be read again from its start (not a pipe), and before
        // decompression threads read ahead.
        if (eof == 1 && !internal::CheckHeaderClaims(*file->fp.bgzf, InputDescription(filename))) {
            ThrowCorrupted(StreamErrorReason(file->fp.bgzf->errcode) + ErrorOffset(0));
        }

        // A file's header is read before decompression threads start: reading it checks the
        // end-of-file block once more, which with threads waits on the thread that reads ahead,
        // and waits for ever when that thread has already given up on a damaged block (htslib
        // 1.16). A stream that cannot be moved back to its first record for the threads to take
        // over there (standard input, a pipe) has its threads start first.
        std::error_code ignored;
        movable = filename != "-" && std::filesystem::is_regular_file(filename, ignored);
        if (pool.pool != nullptr && !movable) {
            hts_set_opt(file.get(), HTS_OPT_THREAD_POOL, &pool);
        }
        const internal::SamHeaderOwner rawHeader{sam_hdr_read(file.get())};
        if (!rawHeader) {
            if (file->fp.bgzf->errcode != 0) {
                ThrowCorrupted(StreamErrorReason(file->fp.bgzf->errcode) + ErrorOffset(0));
            }
            ThrowInputError("could not read header from", filename);
        }
        // htslib reads a BAM file's header text without parsing it: text it refuses would fail
        // only when a writer hands it back, naming no file.
        if (sam_hdr_count_lines(rawHeader.get(), "SQ") < 0) {
            throw std::runtime_error{
                internal::ErrorText("BAM header", "htslib refused the SAM header text") +
                InputDescription(filename)};
        }
        try {
            header = RawHeaderToBamHeader(rawHeader.get());
        } catch (const std::exception& e) {
            throw std::runtime_error{std::string{e.what()} + InputDescription(filename)};
        }
        numReferences = header.NumSequences();

        if (pool.pool != nullptr && movable && !StartThreadsAt(*file, bgzf_tell(file->fp.bgzf))) {
            ThrowInputError("could not start decompression threads at the first record", filename);
        }
    }

    // Moves a stream without decompression threads to 'virtualOffset', then has the threads
    // take it over from there; false when the stream cannot be moved. Moving first leaves no
    // block half read: the threads would decompress into the buffer it is read from.
    bool StartThreadsAt(htsFile& stream, const int64_t virtualOffset) {
        if (bgzf_seek(stream.fp.bgzf, virtualOffset, SEEK_SET) != 0) {
            return false;
        }
        hts_set_opt(&stream, HTS_OPT_THREAD_POOL, &pool);
        return true;
    }

    // Moves the stream to 'virtualOffset'; false when it cannot. A stream with decompression
    // threads is opened anew and moved before its threads start: htslib (1.16) has the thread
    // that reads ahead carry out a seek and waits for it, for ever when that thread has already
    // given up on a damaged block ahead of the records read.
    bool Seek(const int64_t virtualOffset) {
        if (pool.pool == nullptr || !movable) {
            return bgzf_seek(file->fp.bgzf, virtualOffset, SEEK_SET) == 0;
        }
        internal::HtsFileOwner moved{hts_open(filename.c_str(), "rb")};
        if (!moved || moved->fp.bgzf == nullptr || !StartThreadsAt(*moved, virtualOffset)) {
            return false;
        }
        file = std::move(moved);
        return true;
    }

    [[noreturn]] void ThrowCorrupted(const std::string& reason,
                                     const std::string& context = {}) const {
        internal::ThrowError(kComponent, "cannot read from corrupted file:\n  file: " +
                                             internal::QuotedPath(filename.string()) + context +
                                             "\n  reason: " + reason);
    }

    // "\n  offset: <compressed offset>" of the block that cannot be read, when the stream has
    // an error and the file can be read again to find it (from the block at compressed offset
    // 'from' on, by default the stream's current block); otherwise nothing.
    std::string ErrorOffset(int64_t from = -1) const {
        BGZF* bgzf = file->fp.bgzf;
        if (bgzf->errcode == 0 || filename == "-") {
            return {};
        }
        if (from < 0) {
            from = bgzf_tell(bgzf) >> 16;
        }
        const int64_t bad = FirstUnreadableBlock(filename, from);
        return bad < 0 ? std::string{} : "\n  offset: " + std::to_string(bad);
    }

    // At the end of the data: htslib ends a stream on a read error as at its end (with
    // decompression threads it even gives up silently), so the end counts only when the stream
    // has no error and, for a file whose EOF block was seen at opening, the data ended with it
    // (a file cut while it is read).
    void CheckCleanEnd() const {
        BGZF* bgzf = file->fp.bgzf;
        if (bgzf->errcode != 0) {
            ThrowCorrupted(StreamErrorReason(bgzf->errcode) + ErrorOffset());
        }
        if (endBlockChecked && bgzf->no_eof_block != 0) {
            ThrowCorrupted("data ends without the EOF block (probably truncated)\n  offset: " +
                           std::to_string(bgzf_tell(bgzf) >> 16));
        }
    }

    // A record read: its references must be listed in the header and its typed tags readable.
    void CheckRecord(const BamRecord& record) const {
        const bam1_core_t& core = record.Impl().RawData()->core;
        for (const auto& [id, what] :
             {std::pair{core.tid, "reference id "}, std::pair{core.mtid, "mate reference id "}}) {
            if (id < -1 || id >= numReferences) {
                ThrowCorrupted(what + std::to_string(id) + " is outside the header's @SQ list of " +
                                   std::to_string(numReferences),
                               "\n  record: " + record.Impl().Name());
            }
        }
        for (const TypedTag& typed : kTypedTags) {
            const Tag value = record.Impl().TagValue(typed.tag);
            if (value.IsNull()) {
                continue;
            }
            try {
                typed.convert(value);
            } catch (const std::exception& e) {
                internal::ThrowError(
                    kComponent,
                    "invalid tag value:\n  file: " + internal::QuotedPath(filename.string()) +
                        "\n  record: " + record.Impl().Name() +
                        "\n  tag: " + std::string{typed.label} + "\n  value: " + ShownValue(value) +
                        "\n  reason: " + e.what());
            }
        }
    }

    std::filesystem::path filename;
    // Whether the file's EOF block was found when it was opened (not for standard input).
    bool endBlockChecked = false;
    // A regular file, which can be opened again and moved in (not standard input or a pipe).
    bool movable = false;
    int32_t numReferences = 0;
    // The pool made for VX_BAMREADER_THREADS; none for a shared pool or without the variable.
    internal::ThreadPoolOwner ownPool;
    // The pool the stream decompresses on (ownPool's or the caller's); none without threads.
    htsThreadPool pool{nullptr, 0};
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
        d_->CheckCleanEnd();
        return false;
    }
    if (status < -1) {
        // Part of the old record may have been overwritten: leave none of it behind.
        record.Impl().InitializeData();
        record.ResetAfterRead(d_->header);
        d_->ThrowCorrupted(CorruptionReason(status, d_->filename) + d_->ErrorOffset());
    }
    record.ResetAfterRead(d_->header);
    d_->CheckRecord(record);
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
    // With decompression threads a seek opens the file anew, which may fail like any open.
    errno = 0;
    if (!SeekStream(virtualOffset)) {
        internal::ThrowError(
            kComponent, "failed to seek:\n  file: " + internal::QuotedPath(d_->filename.string()) +
                            "\n  vOffset: " + std::to_string(virtualOffset) + ErrnoReason());
    }
}

bool BamReader::SeekStream(const int64_t virtualOffset) {
    // A negative offset is refused before htslib sees it: its failed seek leaves an error on the
    // stream that makes closing the file leak the stream.
    return virtualOffset >= 0 && d_->Seek(virtualOffset);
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
