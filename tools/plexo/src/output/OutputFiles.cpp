#include "output/OutputFiles.h"

#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <system_error>
#include <utility>

#include <dorvan/bam/BamRecord.h>
#include <marnel/utility/StringUtils.h>

#include "alarms/Alarms.h"

namespace Veltra::Plexo {
namespace {

void RemoveQuietly(const std::filesystem::path& path) noexcept {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

// --- RecordFile ----------------------------------------------------------------------------

RecordFile::RecordFile(std::unique_ptr<BAM::IRecordWriter> writer,
                       std::vector<std::filesystem::path> published)
    : writer_{std::move(writer)}, published_{std::move(published)}, before_{Stamps(published_)} {}

void RecordFile::Close() {
    if (writer_) {
        writer_->Close();
    }
}

std::vector<std::optional<RecordFile::Stamp>> RecordFile::Stamps(
    const std::vector<std::filesystem::path>& paths) {
    std::vector<std::optional<Stamp>> stamps;
    for (const auto& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            stamps.push_back(Stamp{
                static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec});
        } else {
            stamps.emplace_back();
        }
    }
    return stamps;
}

void RecordFile::Abandon() noexcept {
    // Destroying an unclosed writer would finish and publish its output first; abandoned, it
    // removes its temporaries and publishes nothing.
    if (writer_) {
        writer_->Abandon();
    }
    try {
        const auto after = Stamps(published_);
        for (std::size_t i = 0; i < published_.size(); ++i) {
            if (after[i] && after[i] != before_[i]) {
                RemoveQuietly(published_[i]);
            }
        }
    } catch (...) {
        // nothing more can be done for these files
    }
}

// --- TextFile ------------------------------------------------------------------------------

TextFile::TextFile(std::filesystem::path target)
    : target_{std::move(target)},
      temporary_{target_.string() + ".tmp." + std::to_string(::getpid())} {
    stream_.open(temporary_, std::ios::out | std::ios::trunc);
    if (!stream_) {
        throw internal::PathError("Could not create file " + Utility::QuotedPath(target_.string()),
                                  "TextFile");
    }
}

void TextFile::Close() {
    if (published_) {
        return;
    }
    stream_.flush();
    const bool written = static_cast<bool>(stream_);
    stream_.close();
    if (!written || stream_.fail()) {
        RemoveQuietly(temporary_);
        throw internal::PathError("Could not write file " + Utility::QuotedPath(target_.string()),
                                  "Close");
    }
    std::error_code error;
    std::filesystem::rename(temporary_, target_, error);
    if (error) {
        RemoveQuietly(temporary_);
        throw internal::PathError("Could not write file " + Utility::QuotedPath(target_.string()) +
                                      ": " + error.message(),
                                  "Close");
    }
    published_ = true;
}

void TextFile::Abandon() noexcept {
    if (stream_.is_open()) {
        stream_.close();
    }
    RemoveQuietly(published_ ? target_ : temporary_);
}

}  // namespace Veltra::Plexo
