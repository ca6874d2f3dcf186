#include <dorvan/io/IndexedBamWriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <sys/sysinfo.h>

#include <htslib/bgzf.h>
#include <htslib/hts_endian.h>
#include <htslib/sam.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/RawBamRecord.h>
#include <dorvan/utility/ErrnoReason.h>

#include "io/HtslibLog.h"
#include "utility/CloseOrLog.h"
#include "utility/DorvanErrors.h"
#include "utility/HtslibOwners.h"
#include "utility/SiblingNames.h"

namespace Veltra {
namespace BAM {
namespace {

constexpr std::string_view kComponent{"indexed BAM writer"};
// A virtual offset keeps 16 bits for the position inside a block.
constexpr uint64_t kMaxWithinBlock = 0xFFFF;

std::filesystem::path WithSuffix(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path result = path;
    result += std::string{suffix};
    return result;
}

[[noreturn]] void ThrowWriterError(const std::filesystem::path& file, const std::string& reason,
                                   const int err) {
    errno = err;
    throw IndexedBamWriterException{file, reason};
}

// The entries of a block map; 'allowEmpty' accepts a map without entries.
std::vector<std::pair<uint64_t, uint64_t>> ReadGziEntries(const std::filesystem::path& gziFilename,
                                                          bool allowEmpty);

}  // namespace

IndexedBamWriterException::IndexedBamWriterException(const std::filesystem::path& filename,
                                                     const std::string& reason) {
    std::ostringstream detail;
    detail << reason << ":\n  file: " << internal::QuotedPath(filename.string());
    PrintErrnoReason(detail);
    text_ = internal::ErrorText(kComponent, detail.str());
}

std::vector<std::pair<uint64_t, uint64_t>> ReadGziIndex(const std::filesystem::path& bamFilename) {
    return ReadGziFile(WithSuffix(bamFilename, ".gzi"));
}

std::vector<std::pair<uint64_t, uint64_t>> ReadGziFile(const std::filesystem::path& gziFilename) {
    return ReadGziEntries(gziFilename, false);
}

namespace {

std::vector<std::pair<uint64_t, uint64_t>> ReadGziEntries(const std::filesystem::path& gziFilename,
                                                          const bool allowEmpty) {
    errno = 0;
    const internal::CFileOwner in{std::fopen(gziFilename.c_str(), "rb")};
    if (!in) {
        ThrowWriterError(gziFilename, "could not open *.gzi file", errno);
    }
    uint8_t countBytes[8];
    errno = 0;
    if (std::fread(countBytes, 1, sizeof(countBytes), in.get()) != sizeof(countBytes)) {
        ThrowWriterError(gziFilename, "could not read from *.gzi file", errno);
    }
    const uint64_t count = le_to_u64(countBytes);
    // The count must match the bytes that follow it, so a corrupt count fails as a short read
    // instead of reserving memory for it.
    std::error_code sizeError;
    const auto fileSize = std::filesystem::file_size(gziFilename, sizeError);
    if (sizeError || (fileSize - sizeof(countBytes)) / 16 < count) {
        ThrowWriterError(gziFilename, "could not read from *.gzi file", 0);
    }
    if (count == 0 && !allowEmpty) {
        internal::ThrowError(
            kComponent, "empty GZI index\n  file: " + internal::QuotedPath(gziFilename.string()));
    }
    std::vector<uint8_t> bytes(count * 16);
    errno = 0;
    if (std::fread(bytes.data(), 1, bytes.size(), in.get()) != bytes.size()) {
        ThrowWriterError(gziFilename, "could not read from *.gzi file", errno);
    }
    std::vector<std::pair<uint64_t, uint64_t>> entries;
    entries.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        entries.emplace_back(le_to_u64(bytes.data() + 16 * i),
                             le_to_u64(bytes.data() + 16 * i + 8));
    }
    return entries;
}

}  // namespace

// --- VxiBuilder2 ---

VxiBuilder2::VxiBuilder2(std::filesystem::path bamFilename, std::filesystem::path indexFilename,
                         const int64_t firstRecordBlock, const int level, const int threads,
                         const std::size_t bufferBytes, htsThreadPool* sharedPool,
                         std::filesystem::path gziFilename, const GziMapStart mapStart)
    : VxiBuilderBase{std::move(indexFilename), level, threads, bufferBytes, sharedPool},
      gziFilename_{gziFilename.empty() ? WithSuffix(bamFilename, ".gzi") : std::move(gziFilename)},
      firstRecordBlock_{firstRecordBlock},
      mapStart_{mapStart} {}

VxiBuilder2::~VxiBuilder2() {
    // The base would write the stored stream positions as they are; they mean nothing to a
    // reader until mapped, so an unclosed index is dropped instead.
    if (!IsClosed()) {
        Abandon();
    }
}

void VxiBuilder2::WriteFileOffsets() {
    TempFieldBuffer<int64_t>& column = FileOffsetBuffer();
    if (NumRecords() == 0) {
        return;
    }
    // Data within the first record's block alone leave a map counted from there empty.
    std::vector<std::pair<uint64_t, uint64_t>> blocks =
        ReadGziEntries(gziFilename_, mapStart_ == GziMapStart::FirstRecord);
    const std::filesystem::path& gziFilename = gziFilename_;
    uint64_t headerLength = 0;
    if (mapStart_ == GziMapStart::FirstRecord) {
        // The map counts both offsets from the first record's block, which it leaves out.
        for (auto& block : blocks) {
            block.first += static_cast<uint64_t>(firstRecordBlock_);
        }
        blocks.emplace(blocks.begin(), static_cast<uint64_t>(firstRecordBlock_), 0);
    }
    std::sort(blocks.begin(), blocks.end(), [](const auto& lhs, const auto& rhs) {
        return static_cast<int64_t>(lhs.second) < static_cast<int64_t>(rhs.second);
    });
    if (mapStart_ == GziMapStart::FileStart) {
        // The header was flushed before the first record, so the first record starts the block
        // at firstRecordBlock_; its uncompressed offset is the header's length as htslib wrote it.
        const auto first = std::find_if(blocks.begin(), blocks.end(), [this](const auto& block) {
            return block.first == static_cast<uint64_t>(firstRecordBlock_);
        });
        if (first == blocks.end()) {
            internal::ThrowError(kComponent,
                                 "block of the first record missing from GZI index:\n"
                                 "  file: " +
                                     internal::QuotedPath(gziFilename.string()));
        }
        headerLength = first->second;
    }

    std::size_t k = 0;
    for (const TempFieldChunk& chunk : column.chunks) {
        LoadTempField(column, chunk);
        for (int64_t& value : column.values) {
            const uint64_t position = headerLength + static_cast<uint64_t>(value);
            while (k + 1 < blocks.size() && blocks[k + 1].second <= position) {
                ++k;
            }
            if (blocks[k].second > position || position - blocks[k].second > kMaxWithinBlock) {
                internal::ThrowError(
                    kComponent, "record at uncompressed offset " + std::to_string(position) +
                                    " lies outside the BGZF blocks of the GZI index:\n  file: " +
                                    internal::QuotedPath(gziFilename.string()));
            }
            value = static_cast<int64_t>((blocks[k].first << 16U) | (position - blocks[k].second));
        }
        WriteValues(column.values);
    }
    column.values.clear();
}

// --- IndexedBamWriter ---

struct IndexedBamWriter::IndexedBamWriterPrivate {
    IndexedBamWriterPrivate(const std::filesystem::path& target, const BamHeader& bamHeader,
                            const int bamLevel, const int bamThreads, htsThreadPool* pool,
                            const int indexLevel, const int indexThreads,
                            const std::size_t bufferBytes)
        : filename{target},
          tempBam{internal::UniqueSiblingName(target, ".tmp")},
          tempIndex{internal::UniqueSiblingName(WithSuffix(target, ".vxi"), ".tmp")},
          // Named on its own: a name derived from the temporary could outgrow the name limit.
          gzi{internal::UniqueSiblingName(target, ".gzi")},
          header{bamHeader},
          rawHeader{MakeRawHeader(bamHeader)},
          scratch{bamHeader} {
        internal::SilenceHtslibLog();
        try {
            const GziMapStart mapStart = Open(bamLevel, bamThreads, pool);
            const int64_t firstRecordBlock = bgzf_tell(file->fp.bgzf) >> 16;
            // On a shared pool the index is compressed by the thread that finishes the writer:
            // a threaded close waits for its queue by polling, several milliseconds per file,
            // where the index of a writer of many files is mostly small.
            builder = std::make_unique<VxiBuilder2>(tempBam, tempIndex, firstRecordBlock,
                                                    indexLevel, pool != nullptr ? 1 : indexThreads,
                                                    bufferBytes, nullptr, gzi, mapStart);
        } catch (...) {
            RemoveOutputs();
            throw;
        }
    }

    ~IndexedBamWriterPrivate() { RemoveOutputs(); }

    // Opens the BAM and writes its header; returns where the BAM's block map counts from.
    //
    // With compression threads the header is compressed here, before the threads are attached:
    // a threaded flush (and writing the header flushes) waits for its queue by polling, which
    // would cost every file opened several milliseconds for a header of a few hundred bytes.
    // The block map is then started after the header, so that it counts from the first record's
    // block. Without threads it covers the whole file.
    GziMapStart Open(const int level, const int threads, htsThreadPool* pool) {
        if (!rawHeader) {
            ThrowWriterError(filename, "null header provided", 0);
        }
        const std::string mode = "wb" + std::to_string(level);
        errno = 0;
        file.reset(hts_open(tempBam.c_str(), mode.c_str()));
        if (!file) {
            ThrowWriterError(filename, "could not open file for writing", errno);
        }
        BGZF* stream = file->fp.bgzf;
        const int ownThreads = pool != nullptr ? 0 : threads == 0 ? get_nprocs() : threads;
        const bool threaded = pool != nullptr || ownThreads > 1;
        if (!threaded && bgzf_index_build_init(stream) != 0) {
            ThrowWriterError(filename, "could not open initialize on-the-fly gzi index", errno);
        }
        errno = 0;
        if (sam_hdr_write(file.get(), rawHeader.get()) != 0) {
            ThrowWriterError(filename, "could not write header", errno);
        }
        // The first record starts a block of its own: its block is found in the map at close.
        if (bgzf_flush(stream) != 0) {
            ThrowWriterError(filename, "could not write header", errno);
        }
        // Records need only the reference list: a long header's text is not kept for as long as
        // the file is open (a run may hold hundreds of files open, each with the same header).
        rawHeader = MakeRawReferenceHeader(*rawHeader);
        if (!threaded) {
            return GziMapStart::FileStart;
        }
        if (bgzf_index_build_init(stream) != 0) {
            ThrowWriterError(filename, "could not open initialize on-the-fly gzi index", errno);
        }
        if (pool != nullptr) {
            if (hts_set_opt(file.get(), HTS_OPT_THREAD_POOL, pool) != 0) {
                ThrowWriterError(filename, "could not attach compression thread pool", errno);
            }
        } else if (hts_set_threads(file.get(), ownThreads) != 0) {
            ThrowWriterError(filename, "could not start compression threads", errno);
        }
        return GziMapStart::FirstRecord;
    }

    void Write(bam1_t* record) {
        if (!failure.empty()) {
            throw std::runtime_error{failure};
        }
        if (closed || completed) {
            ThrowWriterError(filename, "record written after close", 0);
        }
        // hts_reg2bin gives an unmapped record (position -1, end 0) bin 4680.
        record->core.bin =
            static_cast<uint16_t>(hts_reg2bin(record->core.pos, bam_endpos(record), 14, 5));
        errno = 0;
        const int written = sam_write1(file.get(), rawHeader.get(), record);
        if (written <= 0) {
            const IndexedBamWriterException error{filename, "could not write record"};
            Fail(error.what());
            throw error;
        }
        offset += written;
    }

    // The record's row, made here or given (made beforehand from the record as it is).
    void AddRow(const BamRecord& record, const VxiRow* row = nullptr) {
        if (!failure.empty()) {
            throw std::runtime_error{failure};
        }
        if (closed || completed) {
            ThrowWriterError(filename, "record written after close", 0);
        }
        try {
            if (row != nullptr) {
                builder->AddRecord(record, *row, offset);
            } else {
                builder->AddRecord(record, offset);
            }
        } catch (const std::exception& e) {
            if (builder->IsFailed()) {
                Fail(e.what());
            }
            throw;
        }
    }

    // Finishes the BAM and its index under their temporary names.
    void Complete() {
        if (closed) {
            return;
        }
        closeCalled = true;
        if (!failure.empty()) {
            throw std::runtime_error{failure};  // abandoned or failed, maybe after completing
        }
        if (completed) {
            return;
        }
        try {
            BGZF* stream = file->fp.bgzf;
            errno = 0;
            if (bgzf_flush(stream) != 0) {
                ThrowWriterError(filename, "could not write to file", errno);
            }
            errno = 0;
            if (bgzf_index_dump(stream, gzi.c_str(), nullptr) != 0) {
                ThrowWriterError(gzi, "could not write *.gzi file", errno);
            }
            errno = 0;
            if (hts_close(file.release()) != 0) {
                ThrowWriterError(filename, "could not close file", errno);
            }
            builder->Close();
            std::filesystem::remove(gzi);
        } catch (const std::exception& e) {
            Fail(e.what());
            throw;
        }
        completed = true;
        // From here on only the temporary names are needed: a writer completed long before it is
        // handed over holds neither header nor index buffers.
        builder.reset();
        rawHeader.reset();
        header = BamHeader{};
        scratch = BamRecord{};
    }

    // Completes the output, then hands the BAM and its index to 'commit', the BAM first: the
    // index appears last, so its presence means the BAM is complete.
    void Finish(Utility::FileCommit& commit) {
        if (closed) {
            return;
        }
        Complete();
        try {
            commit.Add(tempBam, filename);
            commit.Add(tempIndex, WithSuffix(filename, ".vxi"));
        } catch (const std::exception& e) {
            Fail(e.what());
            throw;
        }
        // The temporaries are the commit's now.
        closed = true;
    }

    void Close() {
        if (closed && !failure.empty()) {
            throw std::runtime_error{failure};  // the publication failed before
        }
        if (closed) {
            return;
        }
        Utility::FileCommit commit;
        Finish(commit);
        try {
            commit.Commit();
        } catch (const std::exception& e) {
            failure = e.what();  // the commit put the earlier files back and removed ours
            throw;
        }
    }

    // Drops an unpublished output without finishing it: no BGZF end, block map or index is
    // written, and nothing under the final names is touched.
    void Abandon() noexcept {
        if (closed) {
            return;
        }
        closeCalled = true;
        if (failure.empty()) {
            try {
                failure = IndexedBamWriterException{filename, "output abandoned"}.what();
            } catch (...) {
                failure = "output abandoned";
            }
        }
        RemoveOutputs();
    }

    void Fail(const std::string& message) {
        if (failure.empty()) {
            failure = message;
        }
        RemoveOutputs();
    }

    // Drops everything not published: the open file, the index being built and every side file.
    void RemoveOutputs() noexcept {
        if (closed) {
            return;
        }
        if (builder) {
            builder->Abandon();
        }
        file.reset();
        internal::RemoveQuietly(tempBam);
        internal::RemoveQuietly(gzi);
        internal::RemoveQuietly(tempIndex);
    }

    std::filesystem::path filename;
    std::filesystem::path tempBam;
    std::filesystem::path tempIndex;
    std::filesystem::path gzi;
    BamHeader header;
    std::shared_ptr<sam_hdr_t> rawHeader;
    internal::HtsFileOwner file;
    std::unique_ptr<VxiBuilder2> builder;
    // Bytes of the uncompressed BAM stream written since the header, as sam_write1 reports them.
    int64_t offset = 0;
    // The copy that raw records are written from, reused so that no record allocates.
    BamRecord scratch;
    bool closed = false;
    // Finished under the temporary names, not yet handed over.
    bool completed = false;
    bool closeCalled = false;
    // The first failure's message; non-empty once the writer has failed.
    std::string failure;
};

namespace {

void CheckBufferSize(const std::size_t bufferBytes) {
    if (bufferBytes % 8 != 0) {
        internal::ThrowError(kComponent, "invalid buffer size for VXI builder (" +
                                             std::to_string(bufferBytes) +
                                             "). Must be a multiple of 8.");
    }
}

}  // namespace

IndexedBamWriter::IndexedBamWriter(const std::filesystem::path& filename, const BamHeader& header,
                                   const int bamLevel, const int bamThreads, const int indexLevel,
                                   const int indexThreads, const int /*reserved*/,
                                   const std::size_t bufferBytes) {
    CheckBufferSize(bufferBytes);
    d_ = std::make_unique<IndexedBamWriterPrivate>(filename, header, bamLevel, bamThreads, nullptr,
                                                   indexLevel, indexThreads, bufferBytes);
}

IndexedBamWriter::IndexedBamWriter(const std::filesystem::path& filename, const BamHeader& header,
                                   const int bamLevel, htsThreadPool& sharedPool,
                                   const int indexLevel, const std::size_t bufferBytes) {
    CheckBufferSize(bufferBytes);
    d_ = std::make_unique<IndexedBamWriterPrivate>(filename, header, bamLevel, 0, &sharedPool,
                                                   indexLevel, 0, bufferBytes);
}

IndexedBamWriter::IndexedBamWriter(IndexedBamWriter&& other) noexcept = default;

IndexedBamWriter& IndexedBamWriter::operator=(IndexedBamWriter&& other) noexcept {
    if (this != &other) {
        IndexedBamWriter old{std::move(*this)};
        d_ = std::move(other.d_);
    }
    return *this;
}

IndexedBamWriter::~IndexedBamWriter() {
    if (d_ && !d_->closeCalled) {
        internal::CloseOrLog(__func__, [this] { d_->Close(); });
    }
}

void IndexedBamWriter::Write(const BamRecord& record) {
    d_->AddRow(record);
    d_->Write(const_cast<bam1_t*>(record.Impl().RawData()));
}

void IndexedBamWriter::Write(const BamRecord& record, const VxiRow& row) {
    d_->AddRow(record, &row);
    d_->Write(const_cast<bam1_t*>(record.Impl().RawData()));
}

void IndexedBamWriter::Write(const RawBamRecord& record) {
    d_->scratch.Impl().CopyData(record);
    d_->AddRow(d_->scratch);
    d_->Write(d_->scratch.Impl().RawData());
}

void IndexedBamWriter::Close() {
    d_->Close();
}

void IndexedBamWriter::Complete() {
    if (d_) {
        d_->Complete();
    }
}

void IndexedBamWriter::Finish(Utility::FileCommit& commit) {
    if (d_) {
        d_->Finish(commit);
    }
}

void IndexedBamWriter::Abandon() noexcept {
    // A writer whose output was moved away has nothing to drop.
    if (d_) {
        d_->Abandon();
    }
}

}  // namespace BAM
}  // namespace Veltra
