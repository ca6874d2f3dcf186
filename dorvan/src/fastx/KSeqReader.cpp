#include <dorvan/fastx/KSeqReader.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string_view>
#include <utility>

#include <filesystem>

#include <htslib/bgzf.h>
#include <htslib/kseq.h>
#include <zlib.h>

#include <dorvan/utility/ErrnoReason.h>

#include "io/HtslibLog.h"
#include "utility/DorvanErrors.h"
#include "utility/HtslibOwners.h"

namespace Veltra {
namespace Fastx {
namespace {

constexpr std::string_view kComponent{"kseq FASTX reader"};

// A larger zlib buffer than its 8 KiB default: fewer, longer reads of compressed input.
constexpr unsigned kGzBufferSize = 128 * 1024;

// The scanner's source: the zlib handle plus what a failed read left behind. kseq.h has no read
// error result of its own (a negative read makes it rescan stale bytes for ever), so the read
// function reports a failure as the end of the stream and keeps the reason here.
struct GzSource {
    gzFile file = nullptr;
    bool failed = false;
    std::string reason;
};

void RecordFailure(GzSource& source, const int zlibError, const int savedErrno) {
    if (source.failed)
        return;
    source.failed = true;
    if (zlibError == Z_ERRNO && savedErrno != 0) {
        source.reason = std::strerror(savedErrno);
        return;
    }
    int ignored = 0;
    const char* text = gzerror(source.file, &ignored);
    source.reason = (text != nullptr && *text != '\0') ? text : "unknown zlib error";
}

int ReadGzSource(GzSource* source, void* buffer, unsigned length) {
    if (source->failed)
        return 0;
    errno = 0;
    const int count = gzread(source->file, buffer, length);
    const int savedErrno = errno;
    // zlib ends a truncated member quietly and keeps "unexpected end of file" in gzerror, so the
    // error state is looked at after every read, not only after a negative result.
    int zlibError = Z_OK;
    gzerror(source->file, &zlibError);
    if (count < 0 || zlibError != Z_OK) {
        RecordFailure(*source, count < 0 && zlibError == Z_OK ? Z_ERRNO : zlibError, savedErrno);
        return 0;
    }
    return count;
}

// The scanner's code comes from the kseq.h macro, which mixes int, size_t and char freely.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
KSEQ_INIT(GzSource*, ReadGzSource)
#pragma GCC diagnostic pop

// zlib prefixes its messages with the path it was opened with; the message names the file already.
std::string WithoutPathPrefix(std::string reason, const std::string& filename) {
    const std::string prefix = filename + ": ";
    if (reason.compare(0, prefix.size(), prefix) == 0)
        reason.erase(0, prefix.size());
    return reason;
}

// A BGZF file ends in an empty end-of-file block; one cut at a block boundary, as a killed writer
// leaves it, would otherwise read as complete. Only regular files are probed: a second reader of a
// pipe would take its data.
bool MissesBgzfEofBlock(const std::string& filename) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(filename, ignored))
        return false;
    BAM::internal::SilenceHtslibLog();
    const BAM::internal::BgzfOwner file{bgzf_open(filename.c_str(), "r")};
    if (!file)
        return false;  // the scanner's own open reports what is wrong
    return bgzf_compression(file.get()) == 2 && bgzf_check_EOF(file.get()) == 0;
}

}  // namespace

struct KSeqReader::State {
    std::string filename;
    GzSource source;
    kseq_t* seq = nullptr;
    int lastResult = -1;

    State(const State&) = delete;
    State& operator=(const State&) = delete;
    explicit State(std::string name) : filename{std::move(name)} {}

    ~State() {
        kseq_destroy(seq);
        if (source.file != nullptr)
            gzclose(source.file);
    }
};

KSeqReader::KSeqReader(const std::string& filename) : state_{std::make_unique<State>(filename)} {
    errno = 0;
    state_->source.file = gzopen(filename.c_str(), "r");
    if (state_->source.file == nullptr) {
        std::ostringstream msg;
        msg << "could not open file:\n  file: " << BAM::internal::QuotedPath(filename) << '\n';
        BAM::PrintErrnoReason(msg);
        state_.reset();
        BAM::internal::ThrowError(kComponent, msg.str());
    }
    if (MissesBgzfEofBlock(filename)) {
        state_.reset();
        BAM::internal::ThrowError(
            kComponent, "missing EOF block:\n  file: " + BAM::internal::QuotedPath(filename));
    }
    gzbuffer(state_->source.file, kGzBufferSize);
    state_->seq = kseq_init(&state_->source);
}

KSeqReader::~KSeqReader() = default;
KSeqReader::KSeqReader(KSeqReader&&) noexcept = default;
KSeqReader& KSeqReader::operator=(KSeqReader&&) noexcept = default;

bool KSeqReader::ReadNext() {
    State& state = *state_;
    if (!state.source.failed)
        state.lastResult = kseq_read(state.seq);

    // A failed read looks like the end of the input to the scanner; whatever it scanned up to
    // that point is not a record to trust.
    if (state.source.failed || state.lastResult < -2) {
        const std::string reason = state.source.failed
                                       ? WithoutPathPrefix(state.source.reason, state.filename)
                                       : "record too long to scan";
        BAM::internal::ThrowError(kComponent, "could not read file:\n  file: " +
                                                  BAM::internal::QuotedPath(state.filename) +
                                                  "\n  reason: " + reason);
    }
    return state.lastResult >= 0 || state.lastResult == -2;
}

bool KSeqReader::QualityLengthMatches() const {
    return state_->lastResult != -2;
}

std::string KSeqReader::Name() const {
    return {state_->seq->name.s, state_->seq->name.l};
}

std::string KSeqReader::Bases() const {
    return {state_->seq->seq.s, state_->seq->seq.l};
}

std::string KSeqReader::Qualities() const {
    if (state_->seq->qual.l == 0)
        return {};
    return {state_->seq->qual.s, state_->seq->qual.l};
}

}  // namespace Fastx
}  // namespace Veltra
