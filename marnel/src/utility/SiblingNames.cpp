#include <marnel/utility/SiblingNames.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

namespace Veltra {
namespace Utility {
namespace {

uint32_t ProcessRandom() {
    // Drawn once: the counter already separates the names within one process.
    static const uint32_t value = [] {
        std::random_device device;
        return static_cast<uint32_t>(device());
    }();
    return value;
}

// The longest file name the target's directory takes.
std::size_t NameLimit(const std::filesystem::path& target) {
    std::filesystem::path directory = target.parent_path();
    if (directory.empty()) {
        directory = ".";
    }
    errno = 0;
    const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : std::size_t{NAME_MAX};
}

// The first 'length' bytes of 'name', less a UTF-8 character that would be cut in two.
std::string Shortened(const std::string& name, std::size_t length) {
    if (length >= name.size()) {
        return name;
    }
    const auto continuation = [&name](std::size_t i) {
        return (static_cast<unsigned char>(name[i]) & 0xC0U) == 0x80U;
    };
    while (length > 0 && continuation(length)) {
        --length;
    }
    return name.substr(0, length);
}

}  // namespace

std::filesystem::path UniqueSiblingName(const std::filesystem::path& target,
                                        const std::string_view suffix) {
    // Shared by every writer of the process; atomic so that writers on different threads still
    // get distinct names.
    static std::atomic<uint64_t> counter{0};
    const uint64_t serial = counter.fetch_add(1, std::memory_order_relaxed);
    char token[64];
    std::snprintf(token, sizeof(token), ".%ld-%llu-%08x", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(serial), ProcessRandom());
    std::string ending{token};
    ending += suffix;

    const std::string base = target.filename().string();
    const std::size_t limit = NameLimit(target);
    const std::size_t room = limit > ending.size() ? limit - ending.size() : 0;
    std::filesystem::path name = target.parent_path();
    name /= Shortened(base, room) + ending;
    return name;
}

void RemoveQuietly(const std::filesystem::path& path) noexcept {
    if (path.empty()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace Utility
}  // namespace Veltra
