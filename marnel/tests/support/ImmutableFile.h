// Sets the file system's immutable flag on a file while the object lives, as "chattr +i" does:
// nobody, root included, may then change, rename or remove it. Set() is false where the file
// system or the user cannot set the flag; the test then skips what needs it. Header-only.
//
//     ImmutableFile immutable{dir / "out.bam"};
//     if (!immutable.Set()) GTEST_SKIP() << "cannot make a file immutable here";
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace Veltra::TestSupport {

class ImmutableFile {
  public:
    explicit ImmutableFile(std::filesystem::path path) : path_{std::move(path)} {}
    ~ImmutableFile() {
        if (on_) {
            Change(false);
        }
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    bool Set() { return on_ = Change(true); }

  private:
    bool Change(const bool on) const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool changed = false;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            changed = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return changed;
    }

    std::filesystem::path path_;
    bool on_ = false;
};

}  // namespace Veltra::TestSupport
