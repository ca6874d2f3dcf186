#include "fastx/PlainTextOutput.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <dorvan/utility/ErrnoReason.h>
#include <marnel/logging/Logging.h>
#include <marnel/utility/SiblingNames.h>

#include "utility/CloseOrLog.h"
#include "utility/DorvanErrors.h"

namespace Veltra {
namespace Fastx {
namespace internal {
namespace {

constexpr std::size_t kBufferSize = 128 * 1024;

}  // namespace

PlainTextOutput::PlainTextOutput(std::string filename, const std::string_view component,
                                 const bool useTempFile)
    : filename_{std::move(filename)},
      temporary_{useTempFile ? Utility::UniqueSiblingName(filename_, ".tmp")
                             : std::filesystem::path{}},
      component_{component},
      uncaughtAtConstruction_{std::uncaught_exceptions()},
      buffer_{std::make_unique_for_overwrite<char[]>(kBufferSize)} {
    // Larger than the stream's default: fewer system calls for many small records. Left
    // uninitialised, its pages take memory only once text reaches them: a run may hold hundreds
    // of small files open.
    out_.rdbuf()->pubsetbuf(buffer_.get(), kBufferSize);
    std::error_code ignored;
    created_ = !temporary_.empty() ||
               !std::filesystem::exists(std::filesystem::symlink_status(filename_, ignored));
    errno = 0;
    out_.open(temporary_.empty() ? std::filesystem::path{filename_} : temporary_,
              std::ios::binary | std::ios::trunc);
    if (!out_) {
        std::ostringstream msg;
        msg << "could not open file for writing:\n  file: " << BAM::internal::QuotedPath(filename_);
        BAM::PrintErrnoReason(msg);
        closed_ = true;
        BAM::internal::ThrowError(component_, msg.str());
    }
}

PlainTextOutput::~PlainTextOutput() {
    if (closeCalled_)
        return;
    if (!temporary_.empty()) {
        // Nothing says the text is complete, so it never takes the name. Dropping it while an
        // exception is about, or after a failure already thrown, is expected; otherwise the
        // owner forgot to close, and the lost output is logged.
        const bool expected = !failure_.empty() ||
                              std::uncaught_exceptions() > uncaughtAtConstruction_ ||
                              std::current_exception();
        Abandon();
        if (!expected) {
            try {
                MARNEL_LOG_ERROR << BAM::internal::ErrorText(
                    component_,
                    "could not publish file:\n  file: " + BAM::internal::QuotedPath(filename_) +
                        "\n  reason: writer destroyed before it was closed");
            } catch (...) {
            }
        }
        return;
    }
    // A failure already thrown to the writer's caller is not reported twice.
    if (closed_ || !failure_.empty())
        return;
    BAM::internal::CloseOrLog(__func__, [this] { Close(); });
}

void PlainTextOutput::Fail() {
    if (failure_.empty()) {
        std::ostringstream msg;
        msg << "could not write to file:\n  file: " << BAM::internal::QuotedPath(filename_);
        BAM::PrintErrnoReason(msg);
        failure_ = BAM::internal::ErrorText(component_, msg.str());
        closed_ = true;
        out_.close();
        // Part of the text is lost, so what remains must not pass for the output.
        RemoveWritten();
    }
    throw std::runtime_error{failure_};
}

void PlainTextOutput::RemoveWritten() noexcept {
    if (!temporary_.empty()) {
        Utility::RemoveQuietly(temporary_);
        return;
    }
    // A device or link the user named is left alone.
    std::error_code ignored;
    if (std::filesystem::symlink_status(filename_, ignored).type() ==
        std::filesystem::file_type::regular) {
        std::filesystem::remove(filename_, ignored);
    }
}

void PlainTextOutput::ThrowIfClosed() const {
    if (closed_ && failure_.empty()) {
        BAM::internal::ThrowError(
            component_,
            "could not write to file:\n  file: " + BAM::internal::QuotedPath(filename_) +
                "\n  reason: " + (abandoned_ ? "output abandoned" : "file is closed"));
    }
}

void PlainTextOutput::Write(const std::string_view text) {
    ThrowIfClosed();
    if (!failure_.empty())
        Fail();
    errno = 0;
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out_)
        Fail();
}

void PlainTextOutput::Flush() {
    ThrowIfClosed();
    if (!failure_.empty())
        Fail();
    errno = 0;
    if (!out_.flush())
        Fail();
}

void PlainTextOutput::Close() {
    if (closeCalled_ && !abandoned_)
        return;
    Utility::FileCommit commit;
    Finish(commit);
    try {
        commit.Commit();
    } catch (const std::exception& e) {
        failure_ = e.what();  // the commit removed the temporary file
        throw;
    }
}

void PlainTextOutput::Finish(Utility::FileCommit& commit) {
    if (abandoned_) {
        BAM::internal::ThrowError(
            component_, "could not close file:\n  file: " + BAM::internal::QuotedPath(filename_) +
                            "\n  reason: output abandoned");
    }
    if (closeCalled_)
        return;
    closeCalled_ = true;
    if (!failure_.empty())
        Fail();
    errno = 0;
    out_.close();
    if (!out_)
        Fail();
    closed_ = true;
    if (!temporary_.empty())
        commit.Add(temporary_, filename_);  // the commit's file from here on
}

void PlainTextOutput::Abandon() noexcept {
    const bool finished = closeCalled_ && failure_.empty();
    if (abandoned_ || finished)
        return;
    abandoned_ = true;
    closeCalled_ = true;
    closed_ = true;
    // Unlinked first, so that the buffered text the close still flushes goes nowhere visible.
    if (created_)
        RemoveWritten();
    out_.close();
}

}  // namespace internal
}  // namespace Fastx
}  // namespace Veltra
