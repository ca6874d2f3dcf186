#include "JsonDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <nlohmann/json.hpp>

#include <marnel/utility/SiblingNames.h>

namespace Veltra {
namespace Utility {
namespace internal {

std::string DumpJson(const nlohmann::json& value) {
    return value.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// Writes every byte of text to fd; false on the first failed write.
bool WriteAll(const int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The permissions a newly created file gets: 0666 less the process's file-creation mask, read
// without changing it (changing it would race with other threads creating files).
mode_t NewFileMode() {
    std::ifstream status{"/proc/self/status"};
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
            } catch (const std::exception&) {
                break;
            }
        }
    }
    return 0644;
}

// A device, a pipe or another file that is not a plain file cannot be replaced: it is written
// in place, with every write and the close checked.
bool WriteInPlace(const std::string& fileName, const std::string_view text) {
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = WriteAll(fd, text);
    return (::close(fd) == 0) && written;
}

}  // namespace

bool RewriteFile(const std::string& fileName, const std::string_view text) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path target{fileName};
    const fs::file_status status = fs::status(target, error);  // follows links
    if (!error && fs::exists(status) && !fs::is_regular_file(status)) {
        return WriteInPlace(fileName, text);
    }
    mode_t mode = 0;
    if (!error && fs::exists(status)) {
        // Replace what a link points to, not the link; keep the file's permissions.
        if (fs::is_symlink(fs::symlink_status(target, error))) {
            auto resolved = fs::canonical(target, error);
            if (error) {
                return false;
            }
            target = std::move(resolved);
        }
        mode = static_cast<mode_t>(status.permissions() & fs::perms::mask);
    } else {
        mode = NewFileMode();
    }

    // A unique temporary beside the target, renamed over it once complete: a failure leaves the
    // earlier file as it was, never a truncated one.
    const std::string temporary = UniqueSiblingName(target, ".tmp").string();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, text);
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temporary.c_str(), target.c_str()) == 0) {
        return true;
    }
    const int err = errno;
    ::unlink(temporary.c_str());
    errno = err;
    return false;
}

// Process-wide generator; its provider keeps no mutable state between draws, so concurrent
// draws need no lock. The function-local static makes its creation thread-safe.
std::string NewUuid() {
    static boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

}  // namespace internal
}  // namespace Utility
}  // namespace Veltra
