/*
 * Publishes a set of staged files all together or not at all. Add pairs a written temporary with
 * its target. Commit first moves each existing target aside under a unique ".old" name, then
 * renames each temporary over its target, and deletes the aside copies only once all have landed.
 * Any failure rolls back and throws a FileCommitError naming the file that failed and any earlier
 * file left aside. done_ allows one Commit or Discard per set, and the destructor discards the
 * temporaries of a set never committed.
 */
#include <marnel/utility/FileCommit.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <marnel/utility/SiblingNames.h>
#include <marnel/utility/StringUtils.h>

#include "utility/MarnelErrors.h"

namespace Veltra {
namespace Utility {
namespace {

std::string CommitErrorText(const std::filesystem::path& target, const int error,
                            const std::filesystem::path& keptAs) {
    std::string detail = "could not publish file:\n  file: " + QuotedPath(target.string()) +
                         "\n  reason: " + std::strerror(error);
    if (!keptAs.empty()) {
        detail += "\n  earlier file kept as: " + QuotedPath(keptAs.string());
    }
    return internal::ErrorText("file commit", detail);
}

}  // namespace

FileCommitError::FileCommitError(std::filesystem::path target, const int error,
                                 std::filesystem::path keptAs)
    : std::runtime_error{CommitErrorText(target, error, keptAs)},
      target_{std::move(target)},
      reason_{std::strerror(error)} {}

FileCommit::~FileCommit() {
    Discard();
}

// staged_ maps the normalised target to its index in files_, and try_emplace keeps the first
// entry: after "out/./a" and then "out/a", Staged returns the first temporary while both stay in
// files_.
void FileCommit::Add(std::filesystem::path temporary, std::filesystem::path target) {
    if (done_) {
        throw std::logic_error{internal::ErrorText("file commit", "file added after commit")};
    }
    std::filesystem::path normal = target.lexically_normal();
    files_.push_back(File{std::move(temporary), std::move(target), {}, false});
    staged_.try_emplace(std::move(normal), files_.size() - 1);
}

void FileCommit::Commit() {
    if (done_) {
        throw std::logic_error{internal::ErrorText("file commit", "committed twice")};
    }
    // Set before any step runs, so a failed commit cannot be retried and the destructor's Discard
    // leaves the rolled-back state alone.
    done_ = true;
    const auto fail = [this](const File& file, const int error) {
        const std::filesystem::path keptAs = RollBack();
        throw FileCommitError{file.target, error, keptAs};
    };
    // The earlier files move aside first: a name that cannot take the new file fails here,
    // before anything of the set has changed.
    for (File& file : files_) {
        struct stat info {};
        // lstat does not follow links, so a link at the target is itself moved aside; a missing
        // target has nothing to move.
        if (::lstat(file.target.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                continue;
            }
            fail(file, errno);
        }
        if (S_ISDIR(info.st_mode)) {
            fail(file, EISDIR);
        }
        const std::filesystem::path aside = UniqueSiblingName(file.target, ".old");
        if (std::rename(file.target.c_str(), aside.c_str()) != 0) {
            fail(file, errno);
        }
        file.movedAside = aside;
    }
    for (File& file : files_) {
        if (std::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
            fail(file, errno);
        }
        file.published = true;
    }
    for (File& file : files_) {
        RemoveQuietly(file.movedAside);
        file.movedAside.clear();
    }
}

// Removes what this commit published, or the temporary where nothing was published, then renames
// each aside file back. It returns the first aside name that could not be restored, or an empty
// path.
std::filesystem::path FileCommit::RollBack() noexcept {
    std::filesystem::path keptAs;
    for (File& file : files_) {
        if (file.published) {
            // Ours: the file this commit put there.
            RemoveQuietly(file.target);
            file.published = false;
        } else {
            RemoveQuietly(file.temporary);
        }
        if (!file.movedAside.empty()) {
            if (std::rename(file.movedAside.c_str(), file.target.c_str()) != 0 && keptAs.empty()) {
                keptAs = file.movedAside;
            }
            file.movedAside.clear();
        }
    }
    return keptAs;
}

// Returns an empty path once the set is committed or discarded, or for a target never added; the
// lookup normalises the path the same way Add did.
std::filesystem::path FileCommit::Staged(const std::filesystem::path& target) const {
    if (done_) {
        return {};
    }
    const auto found = staged_.find(target.lexically_normal());
    return found == staged_.end() ? std::filesystem::path{} : files_[found->second].temporary;
}

void FileCommit::Discard() noexcept {
    if (done_) {
        return;
    }
    done_ = true;
    for (const File& file : files_) {
        RemoveQuietly(file.temporary);
    }
}

}  // namespace Utility
}  // namespace Veltra
