#include <dorvan/io/BamFile.h>

#include <cerrno>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/sam.h>

#include <dorvan/index/VxiBuilder.h>
#include <dorvan/utility/ErrnoReason.h>

#include "bam/BamHeaderClaims.h"
#include "io/HtslibLog.h"
#include "utility/DorvanErrors.h"
#include "utility/HtslibOwners.h"

namespace Veltra {
namespace BAM {
namespace {

constexpr std::string_view kComponent{"BAM file"};

// "<reason>:\n  file: <quoted name>", then the system's reason for 'savedErrno' when asked, then
// 'tail'.
[[noreturn]] void ThrowFileError(std::string_view reason, const std::filesystem::path& filename,
                                 bool withErrnoReason = false, int savedErrno = 0,
                                 const std::string& tail = {}) {
    std::ostringstream detail;
    detail << reason << ":\n  file: " << internal::QuotedPath(filename.string());
    if (withErrnoReason) {
        errno = savedErrno;
        PrintErrnoReason(detail);
    }
    detail << tail;
    internal::ThrowError(kComponent, detail.str());
}

// Opens the file and proves that it is BAM.
internal::HtsFileOwner OpenBamFile(const std::filesystem::path& filename) {
    errno = 0;
    internal::HtsFileOwner file{hts_open(filename.c_str(), "rb")};
    if (!file || !file->fp.bgzf) {
        ThrowFileError("could not open", filename, true, errno);
    }
    if (hts_get_format(file.get())->format != bam) {
        ThrowFileError("expected BAM, encountered different format", filename);
    }
    return file;
}

// bgzf_check_EOF: 1 present, 0 absent, 2 cannot be checked (standard input), negative error.
int CheckEofStatus(htsFile& file) {
    errno = 0;
    return bgzf_check_EOF(file.fp.bgzf);
}

}  // namespace

struct BamFile::BamFilePrivate {
    explicit BamFilePrivate(std::filesystem::path name) : filename{std::move(name)} {
        internal::SilenceHtslibLog();
        const internal::HtsFileOwner file = OpenBamFile(filename);

        const int eof = CheckEofStatus(*file);
        if (eof < 0) {
            ThrowFileError("unknown error encountered while checking EOF", filename, true, errno,
                           "\n  htslib status code: " + std::to_string(eof));
        }
        if (eof == 0) {
            // Records of a file cut at a block boundary would otherwise read as a complete file.
            ThrowFileError("missing EOF block", filename);
        }

        // The header's claimed lengths are checked against the data before htslib allocates
        // them, on a stream that can be read again from its start (not a pipe).
        if (eof == 1 &&
            !internal::CheckHeaderClaims(*file->fp.bgzf,
                                         "\n  file: " + internal::QuotedPath(filename.string()))) {
            ThrowFileError("could not read the header, the data is damaged", filename);
        }

        const internal::SamHeaderOwner rawHeader{sam_hdr_read(file.get())};
        // htslib reads a BAM file's header text without parsing it: text it refuses would fail
        // only when a writer hands it back, naming no file.
        if (rawHeader && sam_hdr_count_lines(rawHeader.get(), "SQ") < 0) {
            throw std::runtime_error{
                internal::ErrorText("BAM header", "htslib refused the SAM header text") +
                "\n  file: " + internal::QuotedPath(filename.string())};
        }
        // The header's own errors ("null BAM header" when htslib could not read it) name no file.
        try {
            header = RawHeaderToBamHeader(rawHeader.get());
        } catch (const std::exception& e) {
            throw std::runtime_error{std::string{e.what()} +
                                     "\n  file: " + internal::QuotedPath(filename.string())};
        }
    }

    std::filesystem::path filename;
    BamHeader header;
};

BamFile::BamFile(std::filesystem::path filename)
    : d_{std::make_unique<BamFilePrivate>(std::move(filename))} {}

BamFile::BamFile(const BamFile& other)
    : d_{other.d_ ? std::make_unique<BamFilePrivate>(other.d_->filename) : nullptr} {}

BamFile& BamFile::operator=(const BamFile& other) {
    if (this != &other) {
        // Complete before the old part goes, so that a failed reopen leaves this file as it was.
        auto fresh = other.d_ ? std::make_unique<BamFilePrivate>(other.d_->filename) : nullptr;
        d_ = std::move(fresh);
    }
    return *this;
}

BamFile::BamFile(BamFile&& other) noexcept = default;
BamFile& BamFile::operator=(BamFile&& other) noexcept = default;
BamFile::~BamFile() = default;

std::filesystem::path BamFile::Filename() const {
    return d_->filename;
}

const BamHeader& BamFile::Header() const {
    return d_->header;
}

bool BamFile::IsVxiBAM() const {
    return !d_->header.VxVersion().empty();
}

bool BamFile::HasReference(const std::string& name) const {
    return d_->header.HasSequence(name);
}

int32_t BamFile::ReferenceId(const std::string& name) const {
    return d_->header.SequenceId(name);
}

std::string BamFile::ReferenceName(const int32_t id) const {
    return d_->header.SequenceName(id);
}

uint32_t BamFile::ReferenceLength(const int32_t id) const {
    return static_cast<uint32_t>(std::stoul(d_->header.SequenceLength(id), nullptr, 10));
}

uint32_t BamFile::ReferenceLength(const std::string& name) const {
    return ReferenceLength(ReferenceId(name));
}

std::filesystem::path BamFile::VxiFilename() const {
    std::filesystem::path name = d_->filename;
    name += ".vxi";
    return name;
}

bool BamFile::VxiExists() const {
    return std::filesystem::exists(VxiFilename());
}

bool BamFile::VxiIsNewer() const {
    return std::filesystem::last_write_time(VxiFilename()) >=
           std::filesystem::last_write_time(d_->filename);
}

std::filesystem::path BamFile::BaiFilename() const {
    std::filesystem::path name = d_->filename;
    name += ".bai";
    return name;
}

bool BamFile::BaiExists() const {
    return std::filesystem::exists(BaiFilename());
}

bool BamFile::BaiIsNewer() const {
    return std::filesystem::last_write_time(BaiFilename()) >=
           std::filesystem::last_write_time(d_->filename);
}

bool BamFile::CheckEof() const {
    if (d_->filename == "-") {
        return false;
    }
    internal::SilenceHtslibLog();
    const internal::HtsFileOwner file = OpenBamFile(d_->filename);
    return CheckEofStatus(*file) == 1;
}

void BamFile::EnsureVxiExists() const {
    if (!VxiExists()) {
        VxiFile::CreateFrom(*this, -1, 4);
    }
}

void BamFile::EnsureBaiExists() const {
    if (!BaiExists()) {
        CreateBaiIndex();
    }
}

void BamFile::CreateBaiIndex() const {
    internal::SilenceHtslibLog();
    errno = 0;
    const int status = sam_index_build(d_->filename.c_str(), 0);
    if (status != 0) {
        ThrowFileError("could not create *.bai index", d_->filename, true, errno,
                       "\n  htslib status code: " + std::to_string(status));
    }
}

}  // namespace BAM
}  // namespace Veltra
