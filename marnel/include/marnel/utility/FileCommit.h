// FileCommit: publishes a set of finished files together, all of them or none.
//
// Writers finish their outputs under temporary names beside the targets (see SiblingNames.h)
// and hand each (temporary, target) pair to one commit; Commit() then renames them all. When any
// step fails, the commit puts back what it displaced: every target holds the file it held
// before, and every temporary is removed.
//
//     Utility::FileCommit commit;
//     bam.Finish(commit);       // out.bam and out.bam.vxi, complete under temporary names
//     report.Finish(commit);    // out.report
//     commit.Commit();          // all three appear, or none does and the earlier ones stay
//
// A commit that is destroyed without a successful Commit() removes the temporaries it holds.
// Used by one thread at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace Veltra {
namespace Utility {

// "[marnel] file commit ERROR: could not publish file:\n  file: <quoted target>\n  reason:
// <system's reason>", with a line naming where an earlier file was left when it could not be
// put back.
class FileCommitError : public std::runtime_error {
  public:
    FileCommitError(std::filesystem::path target, int error, std::filesystem::path keptAs = {});

    // The target that could not be published.
    const std::filesystem::path& Target() const noexcept { return target_; }
    // The system's reason (strerror of the error number).
    const std::string& Reason() const noexcept { return reason_; }

  private:
    std::filesystem::path target_;
    std::string reason_;
};

class FileCommit {
  public:
    FileCommit() = default;
    // Removes the temporaries of a commit that did not succeed.
    ~FileCommit();

    FileCommit(const FileCommit&) = delete;
    FileCommit& operator=(const FileCommit&) = delete;

    // Takes over 'temporary', a complete and closed file, to be published as 'target'. From now
    // on the commit removes it unless it publishes it. Throws std::logic_error after Commit().
    void Add(std::filesystem::path temporary, std::filesystem::path target);

    // Renames every temporary to its target, in the order they were added. First every existing
    // target is moved aside (under a unique name beside it), so that no new file ever stands
    // beside an earlier one of the same set; when all renames succeeded the earlier files are
    // removed. A target that is a directory, a target that cannot be moved aside (an immutable
    // file) and a failed rename each throw FileCommitError naming the target, after the
    // earlier files were put back, the new ones that had appeared removed and every temporary
    // removed. Does nothing when nothing was added; a second call throws std::logic_error.
    void Commit();

    // Removes every temporary; nothing is published. Idempotent; does nothing after Commit().
    void Discard() noexcept;

    bool Empty() const noexcept { return files_.empty(); }

    // The temporary under which the commit holds the file to be published as 'target' (names
    // compared in their lexically normal form), for reading it before it is published; empty
    // when the commit holds none for 'target', and after Commit() or Discard().
    std::filesystem::path Staged(const std::filesystem::path& target) const;

  private:
    struct File {
        std::filesystem::path temporary;
        std::filesystem::path target;
        std::filesystem::path movedAside;  // the earlier file, while it is displaced
        bool published = false;
    };

    struct PathHash {
        std::size_t operator()(const std::filesystem::path& path) const noexcept {
            return std::filesystem::hash_value(path);
        }
    };

    // Puts back what Commit() changed so far and removes every temporary; returns where an
    // earlier file had to be left when it could not be put back (empty when all went back).
    std::filesystem::path RollBack() noexcept;

    std::vector<File> files_;
    // The lexically normal form of each target, to the first of files_ added under it: a run
    // stages thousands of files and reads some of them back by name.
    std::unordered_map<std::filesystem::path, std::size_t, PathHash> staged_;
    bool done_ = false;  // Commit() was called
};

}  // namespace Utility
}  // namespace Veltra
