#include <dorvan/io/VxiIndexedBamReader.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <htslib/bgzf.h>
#include <htslib/sam.h>

#include <dorvan/index/VxiFileIO.h>
#include <dorvan/utility/ErrnoReason.h>

#include "io/HtslibLog.h"
#include "utility/DorvanErrors.h"
#include "utility/HtslibOwners.h"

namespace Veltra {
namespace BAM {
namespace {

constexpr std::string_view kComponent{"indexed BAM reader"};

// Every seek drops the BGZF read-ahead of the decompression threads; a run starting at most this
// much compressed data ahead is reached by reading and dropping the records in between instead.
constexpr int64_t kMaxSkipBytes = 256 * 1024;

// The base reader, on its own pool or on the caller's.
BamReader OpenBase(const BamFile& file, htsThreadPool* sharedPool) {
    if (sharedPool != nullptr) {
        return BamReader{file.Filename(), *sharedPool};
    }
    return BamReader{file.Filename()};
}

std::shared_ptr<VxiRawData> IndexFor(const BamFile& file, std::shared_ptr<VxiRawData> index,
                                     const bool load) {
    if (load) {
        return MakeVxiIndexCache(file)->at(0);
    }
    if (!index) {
        internal::ThrowError(kComponent, "no index given for BAM file:\n  file: " +
                                             internal::QuotedPath(file.Filename().string()));
    }
    return index;
}

}  // namespace

struct VxiIndexedBamReader::VxiIndexedBamReaderPrivate {
    VxiIndexedBamReaderPrivate(BamFile bamFile, std::shared_ptr<VxiRawData> indexData)
        : file{std::move(bamFile)}, index{std::move(indexData)} {}

    BamFile file;
    std::unique_ptr<VxiFilter> filter = std::make_unique<VxiFilter>(VxiFilter::INTERSECT);
    std::shared_ptr<VxiRawData> index;
    std::deque<VxiSeekBlock> blocks;
    uint64_t readsInBlock = 0;
    uint32_t numReads = 0;
    bool endsChecked = false;

    // Blocks are built as rows are accepted: rows come in ascending order, so no row list and
    // no sort are needed.
    void Select() {
        blocks.clear();
        readsInBlock = 0;
        numReads = 0;
        const uint64_t n = index->NumReads();
        if (n == 0) {
            return;
        }
        if (filter->NumFilters() == 0) {
            blocks.push_back({0, n, -1});
            numReads = static_cast<uint32_t>(n);
        } else {
            for (uint64_t row = 0; row < n; ++row) {
                if (!filter->Accepts(*index, row)) {
                    continue;
                }
                ++numReads;
                if (!blocks.empty() && blocks.back().firstRow + blocks.back().numRows == row) {
                    ++blocks.back().numRows;
                } else {
                    blocks.push_back({row, 1, -1});
                }
            }
        }
        const std::vector<int64_t>& offsets = index->BasicData().fileOffset;
        for (VxiSeekBlock& block : blocks) {
            block.virtualOffset = offsets.at(block.firstRow);
        }
    }

    [[noreturn]] void ThrowSeekError(const int64_t offset) const {
        std::ostringstream detail;
        detail << "could not seek in BAM file:\n  file: "
               << internal::QuotedPath(file.Filename().string()) << "\n  offset: " << offset;
        PrintErrnoReason(detail);
        // The message carries two blanks before "ERROR", as the reader has always written it.
        internal::ThrowError(std::string{kComponent} + " ", detail.str());
    }

    // Moves the stream to 'target': by reading and dropping records when it lies a short way
    // ahead, otherwise (or when the records in between do not end exactly there) by the reader's
    // seek, which may replace the stream. Returns a read failure (below -1) met on the way, else 0.
    int32_t MoveTo(VxiIndexedBamReader& reader, BGZF* bgzf, const int64_t target,
                   bam1_t* scratch) const {
        int64_t here = bgzf_tell(bgzf);
        if (here == target) {
            return 0;
        }
        if (here < target && (target >> 16) - (here >> 16) <= kMaxSkipBytes) {
            while (here < target) {
                const int32_t status = bam_read1(bgzf, scratch);
                if (status < -1) {
                    return status;
                }
                if (status == -1) {
                    break;
                }
                here = bgzf_tell(bgzf);
            }
            if (here == target) {
                return 0;
            }
        }
        if (!reader.SeekStream(target)) {
            ThrowSeekError(target);
        }
        return 0;
    }

    // The index's file name as messages show it: the file it was loaded from, else the one beside
    // the BAM file.
    std::string IndexName() const {
        const std::filesystem::path name =
            index->Filename().empty() ? file.VxiFilename() : index->Filename();
        return internal::QuotedPath(name.string());
    }

    [[noreturn]] void ThrowMismatch(const std::string& row, const std::string& reason) const {
        internal::ThrowError(kComponent, "index does not match BAM file:\n  file: " +
                                             internal::QuotedPath(file.Filename().string()) +
                                             "\n  index: " + IndexName() + "\n  row: " + row +
                                             "\n  reason: " + reason);
    }

    void CheckHoleNumber(const bam1_t* record, const uint64_t row) const {
        const uint8_t* zm = bam_aux_get(record, "zm");
        if (zm == nullptr) {
            return;
        }
        const int64_t hole = bam_aux2i(zm);
        const int32_t expected = index->BasicData().holeNumber.at(row);
        if (hole != expected) {
            ThrowMismatch(std::to_string(row), "hole number " + std::to_string(hole) +
                                                   " in the BAM file, " + std::to_string(expected) +
                                                   " in the index");
        }
    }

    // Whether htslib ended the stream on a failure rather than at the file's end; the base
    // reader reports it when it is handed the end (-1).
    static bool StreamFailed(const BGZF* bgzf) {
        return bgzf->errcode != 0 || bgzf->no_eof_block != 0;
    }

    // Whether the last read failed because the offset sought lies beyond its block's data:
    // htslib calls that a misuse and reports the read as a cut record.
    static bool PastBlockEnd(const BGZF* bgzf) {
        return bgzf->errcode == BGZF_ERR_MISUSE && bgzf->block_offset > bgzf->block_length;
    }

    // The BAM file must end where the index does: its record of the index's last row is the
    // file's last record (with no rows, the file has none). Checked once, before the first read,
    // so that neither missing nor unindexed records go unnoticed whatever the selection.
    //
    // A file with rows is checked on a stream of its own, without decompression threads: after
    // their reader has given up on a damaged block, a seek on the reader's stream would wait for
    // them forever. A check that meets a read failure judges nothing (reading reports it). A file
    // without rows is checked on the reader's stream, which stands at its first record; the
    // status of a read failure met there is returned (below -1, or -1 for the base to report),
    // else 0.
    int32_t CheckEnds(BGZF* bgzf, bam1_t* scratch) const {
        const uint64_t n = index->NumReads();
        if (n == 0) {
            const int32_t status = bam_read1(bgzf, scratch);
            if (status >= 0) {
                ThrowMismatch("none", "the index has no rows, but the BAM file has records");
            }
            return status;
        }
        const int64_t last = index->BasicData().fileOffset.at(n - 1);
        const internal::BgzfOwner in{bgzf_open(file.Filename().c_str(), "r")};
        const internal::BamRecordOwner record{bam_init1()};
        if (!in || !record || last < 0 || bgzf_seek(in.get(), last, SEEK_SET) != 0) {
            return 0;
        }
        int32_t status = bam_read1(in.get(), record.get());
        if (status == -1 ? !StreamFailed(in.get()) : status < -1 && PastBlockEnd(in.get())) {
            ThrowMismatch(std::to_string(n - 1), "the BAM file ends before this row");
        }
        if (status < 0) {
            return 0;
        }
        CheckHoleNumber(record.get(), n - 1);
        status = bam_read1(in.get(), record.get());
        if (status >= 0) {
            ThrowMismatch(std::to_string(n - 1),
                          "the BAM file has records after the index's last row");
        }
        return 0;
    }
};

VxiIndexedBamReader::VxiIndexedBamReader(BamFile file, std::shared_ptr<VxiRawData> index,
                                         const bool loadIndex, std::unique_ptr<VxiFilter> filter,
                                         htsThreadPool* sharedPool)
    : BamReader{OpenBase(file, sharedPool)} {
    std::shared_ptr<VxiRawData> indexData = IndexFor(file, std::move(index), loadIndex);
    d_ = std::make_unique<VxiIndexedBamReaderPrivate>(std::move(file), std::move(indexData));
    internal::SilenceHtslibLog();
    if (filter) {
        SetFilter(std::move(filter));
    }
}

VxiIndexedBamReader::VxiIndexedBamReader(const BamFile& file)
    : VxiIndexedBamReader{file, nullptr, true, nullptr, nullptr} {}
VxiIndexedBamReader::VxiIndexedBamReader(const std::filesystem::path& filename)
    : VxiIndexedBamReader{BamFile{filename}, nullptr, true, nullptr, nullptr} {}
VxiIndexedBamReader::VxiIndexedBamReader(const BamFile& file, std::shared_ptr<VxiRawData> index)
    : VxiIndexedBamReader{file, std::move(index), false, nullptr, nullptr} {}
VxiIndexedBamReader::VxiIndexedBamReader(const std::filesystem::path& filename,
                                         std::shared_ptr<VxiRawData> index)
    : VxiIndexedBamReader{BamFile{filename}, std::move(index), false, nullptr, nullptr} {}

VxiIndexedBamReader::VxiIndexedBamReader(std::unique_ptr<VxiFilter> filter, const BamFile& file)
    : VxiIndexedBamReader{file, nullptr, true, CheckedFilter(std::move(filter)), nullptr} {}
VxiIndexedBamReader::VxiIndexedBamReader(std::unique_ptr<VxiFilter> filter,
                                         const std::filesystem::path& filename)
    : VxiIndexedBamReader{BamFile{filename}, nullptr, true, CheckedFilter(std::move(filter)),
                          nullptr} {}
VxiIndexedBamReader::VxiIndexedBamReader(std::unique_ptr<VxiFilter> filter, const BamFile& file,
                                         std::shared_ptr<VxiRawData> index)
    : VxiIndexedBamReader{file, std::move(index), false, CheckedFilter(std::move(filter)),
                          nullptr} {}
VxiIndexedBamReader::VxiIndexedBamReader(std::unique_ptr<VxiFilter> filter,
                                         const std::filesystem::path& filename,
                                         std::shared_ptr<VxiRawData> index)
    : VxiIndexedBamReader{BamFile{filename}, std::move(index), false,
                          CheckedFilter(std::move(filter)), nullptr} {}
VxiIndexedBamReader::VxiIndexedBamReader(std::unique_ptr<VxiFilter> filter,
                                         const std::filesystem::path& filename,
                                         htsThreadPool& sharedPool)
    : VxiIndexedBamReader{BamFile{filename}, nullptr, true, CheckedFilter(std::move(filter)),
                          &sharedPool} {}
VxiIndexedBamReader::VxiIndexedBamReader(std::unique_ptr<VxiFilter> filter, const BamFile& file,
                                         std::shared_ptr<VxiRawData> index,
                                         htsThreadPool& sharedPool)
    : VxiIndexedBamReader{file, std::move(index), false, CheckedFilter(std::move(filter)),
                          &sharedPool} {}

VxiIndexedBamReader::VxiIndexedBamReader(VxiIndexedBamReader&& other) noexcept = default;
VxiIndexedBamReader& VxiIndexedBamReader::operator=(VxiIndexedBamReader&& other) noexcept = default;
VxiIndexedBamReader::~VxiIndexedBamReader() = default;

std::unique_ptr<VxiFilter> VxiIndexedBamReader::CheckedFilter(std::unique_ptr<VxiFilter> filter) {
    if (!filter) {
        internal::ThrowError(kComponent, "no filter given");
    }
    return filter;
}

void VxiIndexedBamReader::SetFilter(std::unique_ptr<VxiFilter> filter) {
    d_->filter = CheckedFilter(std::move(filter));
    d_->Select();
}

int VxiIndexedBamReader::NumReads() const {
    return static_cast<int>(d_->numReads);
}

const BamFile& VxiIndexedBamReader::File() const {
    return d_->file;
}

const VxiFilter& VxiIndexedBamReader::Filter() const {
    return *d_->filter;
}

const std::deque<VxiSeekBlock>& VxiIndexedBamReader::SeekBlocks() const {
    return d_->blocks;
}

int32_t VxiIndexedBamReader::ReadRawData(htsFile* file, bam1_t* record) {
    BGZF* bgzf = file->fp.bgzf;
    if (!d_->endsChecked) {
        d_->endsChecked = true;
        if (const int32_t failure = d_->CheckEnds(bgzf, record); failure < 0) {
            return failure;
        }
    }
    if (d_->blocks.empty()) {
        return -1;
    }
    const VxiSeekBlock& block = d_->blocks.front();
    const uint64_t row = block.firstRow + d_->readsInBlock;
    if (d_->readsInBlock == 0) {
        if (const int32_t failure = d_->MoveTo(*this, bgzf, block.virtualOffset, record);
            failure < 0) {
            return failure;
        }
        bgzf = Bgzf();  // a seek with decompression threads opens the file anew
    }
    const int32_t status = bam_read1(bgzf, record);
    if (status >= 0) {
        d_->CheckHoleNumber(record, row);
    }
    // A selected row without its record: the file ends early (truncated, or not this index's).
    if (status == -1 && !VxiIndexedBamReaderPrivate::StreamFailed(bgzf)) {
        d_->ThrowMismatch(std::to_string(row), "the BAM file ends before this row");
    }
    if (++d_->readsInBlock == block.numRows) {
        d_->blocks.pop_front();
        d_->readsInBlock = 0;
    }
    return status;
}

}  // namespace BAM
}  // namespace Veltra
