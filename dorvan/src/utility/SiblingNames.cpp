#include "utility/SiblingNames.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

#include <unistd.h>

namespace Veltra::BAM::internal {
namespace {

uint32_t ProcessRandom() {
    // Drawn once: the counter already separates the names within one process.
    static const uint32_t value = [] {
        std::random_device device;
        return static_cast<uint32_t>(device());
    }();
    return value;
}

}  // namespace

std::filesystem::path UniqueSiblingName(const std::filesystem::path& target,
                                        const std::string_view suffix) {
    // Shared by every writer of the process; atomic so that writers on different threads still
    // get distinct names.
    static std::atomic<uint64_t> counter{0};
    const uint64_t serial = counter.fetch_add(1, std::memory_order_relaxed);
    char token[64];
    std::snprintf(token, sizeof(token), ".%ld-%llu-%08x", static_cast<long>(getpid()),
                  static_cast<unsigned long long>(serial), ProcessRandom());
    std::filesystem::path name = target;
    name += token;
    name += std::string{suffix};
    return name;
}

void RemoveQuietly(const std::filesystem::path& path) noexcept {
    if (path.empty()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace Veltra::BAM::internal
