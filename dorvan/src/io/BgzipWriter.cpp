#include <dorvan/io/BgzipWriter.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <optional>
#include <sstream>
#include <utility>

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <sys/sysinfo.h>

#include <dorvan/io/FileProducer.h>
#include <dorvan/utility/ErrnoReason.h>
#include <marnel/logging/Logging.h>

#include "io/HtslibLog.h"
#include "utility/DorvanErrors.h"
#include "utility/HtslibOwners.h"

namespace Veltra {
namespace BAM {
namespace {

constexpr char kComponent[] = "bgzipped file writer";

std::string FileErrorText(const std::string& what, const std::string& filename,
                          const char* reason = nullptr) {
    std::ostringstream msg;
    msg << what << ":\n  file: " << internal::QuotedPath(filename);
    if (reason != nullptr) {
        msg << "\n  reason: " << reason;
    } else {
        PrintErrnoReason(msg);
    }
    return internal::ErrorText(kComponent, msg.str());
}

[[noreturn]] void ThrowFileError(const std::string& what, const std::string& filename,
                                 const char* reason = nullptr) {
    throw std::runtime_error{FileErrorText(what, filename, reason)};
}

}  // namespace

struct BgzipWriter::Private {
    std::string filename;  // the name opened: the temporary one when there is a producer
    std::string target;    // the name asked for, which failures name
    std::optional<FileProducer> producer;
    internal::BgzfOwner file;
    bool writeFailed = false;
    bool completed = false;       // Complete() finished the stream; not yet handed over
    bool completeFailed = false;  // Complete() failed: 'failure' says why
    bool published = false;       // Close() or Finish() succeeded
    bool abandoned = false;       // Abandon() dropped the output
    // Without a temporary file: the name was free before we opened it, so the file is ours.
    bool createdTarget = false;
    std::string failure;  // the message of a failed close

    Private() = default;
    Private(const Private&) = delete;
    Private& operator=(const Private&) = delete;

    // Finishes the stream; true when it and every write before it succeeded. A failed output
    // is never published.
    bool Finish() {
        errno = 0;
        const bool closed = bgzf_close(file.release()) == 0;
        if (!closed || writeFailed) {
            if (producer)
                producer->Abandon();
            failure = FileErrorText("could not close file", target,
                                    closed ? "an earlier write failed" : nullptr);
            return false;
        }
        return true;
    }

    // Throws for an output that cannot be finished (any more); true when the stream is still
    // open and must be finished now, false when there is nothing left to finish.
    bool MustFinish() const {
        if (abandoned)
            ThrowFileError("could not close file", target, "output abandoned");
        if (completeFailed)
            throw std::runtime_error{failure};
        return file != nullptr;
    }

    void Complete() {
        if (!MustFinish())
            return;
        if (!Finish()) {
            completeFailed = true;
            throw std::runtime_error{failure};
        }
        completed = true;
    }

    void Close() {
        if (completed) {
            // A failed rename leaves the file to a later Abandon(), as below.
            completed = false;
            if (producer)
                producer->Close();
            published = true;
            return;
        }
        if (!MustFinish())
            return;
        if (!Finish())
            throw std::runtime_error{failure};
        if (producer)
            producer->Close();
        published = true;
    }

    void FinishInto(Utility::FileCommit& commit) {
        if (!completed) {
            if (!MustFinish())
                return;
            if (!Finish())
                throw std::runtime_error{failure};
        }
        // From here on the file is the commit's: published with its set, or removed by it.
        completed = false;
        if (producer)
            producer->HandOver(commit);
        published = true;
    }

    // The stream is closed without caring whether it could be finished: its file goes anyway,
    // as does a finished one that was not handed over.
    void Abandon() noexcept {
        if (published || abandoned)
            return;
        abandoned = true;
        completed = false;
        file.reset();
        if (producer) {
            producer->Discard();
        } else if (createdTarget) {
            std::error_code ignored;
            if (std::filesystem::symlink_status(filename, ignored).type() ==
                std::filesystem::file_type::regular)
                std::filesystem::remove(filename, ignored);
        }
    }

    // Without Close() the producer decides on its own whether the output may be published: not
    // while an exception is unwinding or being handled. A completed output that was never handed
    // over is dropped.
    ~Private() {
        if (completed) {
            Abandon();
            return;
        }
        // A failed write was already thrown to the caller; only a new failure is logged.
        if (file == nullptr || Finish() || writeFailed)
            return;
        try {
            MARNEL_LOG_ERROR << failure;
        } catch (...) {
        }
    }
};

BgzipWriter::BgzipWriter(const std::string& filename, const BgzipWriterConfig& config)
    : d_{std::make_unique<Private>()} {
    d_->target = filename;
    if (config.UseTempFile) {
        d_->producer.emplace(filename);
        d_->filename = d_->producer->TempFilename().string();
    } else {
        d_->filename = filename;
        std::error_code ignored;
        d_->createdTarget =
            filename != "-" &&
            !std::filesystem::exists(std::filesystem::symlink_status(filename, ignored));
    }

    const std::string mode = "wb" + std::to_string(config.CompressionLevel);
    internal::SilenceHtslibLog();
    errno = 0;
    d_->file.reset(bgzf_open(d_->filename.c_str(), mode.c_str()));
    if (!d_->file) {
        // Nothing was created, so there is nothing to move.
        if (d_->producer)
            d_->producer->Abandon();
        ThrowFileError("could not open file for writing", d_->filename);
    }

    if (config.SharedPool != nullptr) {
        if (bgzf_thread_pool(d_->file.get(), config.SharedPool->pool, config.SharedPool->qsize) !=
            0) {
            d_->Abandon();
            ThrowFileError("could not attach compression thread pool", d_->target);
        }
        return;
    }
    const int threads = config.NumThreads == 0 ? get_nprocs() : config.NumThreads;
    // Without extra threads compression simply stays on the writing thread.
    if (threads > 1)
        bgzf_mt(d_->file.get(), threads, 256);
}

BgzipWriter::~BgzipWriter() = default;
BgzipWriter::BgzipWriter(BgzipWriter&&) noexcept = default;

BgzipWriter& BgzipWriter::operator=(BgzipWriter&& other) noexcept {
    std::unique_ptr<Private> previous = std::exchange(d_, std::move(other.d_));
    return *this;  // 'previous' closes the earlier output as it goes
}

std::size_t BgzipWriter::Write(const void* data, const std::size_t length) {
    if (d_->file == nullptr)
        ThrowFileError("failed writing", d_->target,
                       d_->abandoned ? "output abandoned" : "file is closed");
    errno = 0;
    const auto written = static_cast<int32_t>(bgzf_write(d_->file.get(), data, length));
    if (written < 0) {
        d_->writeFailed = true;
        ThrowFileError("failed writing", d_->target);
    }
    return static_cast<std::size_t>(written);
}

std::size_t BgzipWriter::Write(const std::string& data) {
    return Write(data.data(), data.size());
}

void BgzipWriter::Close() {
    // A writer whose output was moved away has nothing to close.
    if (d_)
        d_->Close();
}

void BgzipWriter::Complete() {
    if (d_)
        d_->Complete();
}

void BgzipWriter::Finish(Utility::FileCommit& commit) {
    if (d_)
        d_->FinishInto(commit);
}

void BgzipWriter::Abandon() noexcept {
    if (d_)
        d_->Abandon();
}

}  // namespace BAM
}  // namespace Veltra
