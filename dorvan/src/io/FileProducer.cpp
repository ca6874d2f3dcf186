/*
 * Output is written to a temporary file and moved onto the target name only when it is published,
 * so the target is replaced only by finished output. Close() renames at once, while HandOver()
 * leaves the rename to a Utility::FileCommit. The destructor publishes unless Close, Abandon,
 * HandOver or Discard already ran or an exception is in flight. The name "-" is never renamed,
 * committed or removed.
 */
#include <dorvan/io/FileProducer.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <sstream>
#include <utility>

#include <dorvan/utility/ErrnoReason.h>

#include "utility/CloseOrLog.h"
#include "utility/DorvanErrors.h"
#include "utility/SiblingNames.h"

namespace Veltra {
namespace BAM {
namespace {

constexpr char kComponent[] = "temp file producer";

}  // namespace

// An empty target keeps an empty temporary name, so the delegated constructor can reject it before
// any sibling name is derived.
FileProducer::FileProducer(const std::filesystem::path& targetFilename)
    : FileProducer{targetFilename, targetFilename.empty()
                                       ? std::filesystem::path{}
                                       : internal::UniqueSiblingName(targetFilename, ".tmp")} {}

// The exception count taken here lets the destructor tell a new exception from one that was
// already in flight at construction.
FileProducer::FileProducer(std::filesystem::path targetFilename, std::filesystem::path tempFilename)
    : targetFilename_{std::move(targetFilename)},
      tempFilename_{std::move(tempFilename)},
      uncaughtAtConstruction_{std::uncaught_exceptions()} {
    if (targetFilename_.empty()) {
        internal::ThrowError(kComponent, "cannot write to file with empty filename");
    }
    if (targetFilename_ == "-")
        tempFilename_ = "-";
}

FileProducer::~FileProducer() {
    if (done_)
        return;
    // An exception on its way (unwinding through us, or being handled by the code destroying us)
    // means whatever was written may be incomplete.
    if (std::uncaught_exceptions() > uncaughtAtConstruction_ || std::current_exception()) {
        return;
    }
    internal::CloseOrLog(__func__, [this] { Close(); });
}

void FileProducer::Close() {
    if (done_)
        return;
    // done_ is set before renaming, so the destructor never retries a failed rename; the temporary
    // file stays until Discard().
    done_ = true;
    if (tempFilename_ == "-")
        return;
    errno = 0;
    if (std::rename(tempFilename_.c_str(), targetFilename_.c_str()) != 0) {
        std::ostringstream msg;
        msg << "could not rename file:\n  file: " << internal::QuotedPath(tempFilename_.string());
        PrintErrnoReason(msg);
        internal::ThrowError(kComponent, msg.str());
    }
    published_ = true;
}

// Abandon only stops publishing and leaves the temporary file on disk, unlike Discard.
void FileProducer::Abandon() noexcept {
    done_ = true;
}

void FileProducer::HandOver(Utility::FileCommit& commit) {
    if (done_)
        return;
    if (tempFilename_ != "-")
        commit.Add(tempFilename_, targetFilename_);
    done_ = true;
}

void FileProducer::Discard() noexcept {
    // Once published, the temporary name is the target itself, so removing it would delete the
    // output.
    if (published_)
        return;
    done_ = true;
    if (tempFilename_ != "-")
        internal::RemoveQuietly(tempFilename_);
}

}  // namespace BAM
}  // namespace Veltra
