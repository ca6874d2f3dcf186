#include "output/OutputFiles.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <dorvan/bam/BamRecord.h>
#include <marnel/utility/SiblingNames.h>
#include <marnel/utility/StringUtils.h>

#include "alarms/Alarms.h"

namespace Veltra::Plexo {

// --- RecordFile ----------------------------------------------------------------------------

RecordFile::RecordFile(std::unique_ptr<BAM::IRecordWriter> writer) : writer_{std::move(writer)} {}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
    if (this != &other) {
        Abandon();
        writer_ = std::move(other.writer_);
    }
    return *this;
}

void RecordFile::Complete() {
    if (writer_) {
        writer_->Complete();
    }
}

void RecordFile::Finish(Utility::FileCommit& commit) {
    if (writer_) {
        writer_->Finish(commit);
        // Its files are the commit's now; what the writer held (buffers, header) goes at once, so
        // that a run of many files holds only those still being written.
        writer_.reset();
    }
}

void RecordFile::Abandon() noexcept {
    // Destroying an unfinished writer would finish and publish its output; abandoned, it removes
    // its temporaries and publishes nothing.
    if (writer_) {
        writer_->Abandon();
    }
}

// --- TextFile ------------------------------------------------------------------------------

TextFile::TextFile(std::filesystem::path target)
    : target_{std::move(target)}, temporary_{Utility::UniqueSiblingName(target_, ".tmp")} {
    errno = 0;  // a failure that sets none shows no stale reason
    stream_.open(temporary_, std::ios::out | std::ios::trunc);
    if (!stream_) {
        const int error = errno;
        std::string message = "Could not create file " + Utility::QuotedPath(target_.string());
        if (error != 0) {
            message += std::string{": "} + std::strerror(error);
        }
        throw internal::PathError(std::move(message), "TextFile");
    }
}

void TextFile::Finish(Utility::FileCommit& commit) {
    if (finished_) {
        return;
    }
    stream_.flush();
    const bool written = static_cast<bool>(stream_);
    stream_.close();
    if (!written || stream_.fail()) {
        Utility::RemoveQuietly(temporary_);
        throw internal::PathError("Could not write file " + Utility::QuotedPath(target_.string()),
                                  "Close");
    }
    finished_ = true;
    commit.Add(temporary_, target_);
}

void TextFile::Abandon() noexcept {
    if (finished_) {
        return;
    }
    finished_ = true;  // nothing more to do
    if (stream_.is_open()) {
        stream_.close();
    }
    Utility::RemoveQuietly(temporary_);
}

}  // namespace Veltra::Plexo
