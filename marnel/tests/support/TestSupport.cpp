/*
 * Implements the shared test helpers: a per-test scratch directory, a scoped file-size limit,
 * whole-file reads, line splitting and a check of the version-4 uuid shape. FileSizeLimit changes
 * only the soft limit and the handling of SIGXFSZ, and restores both on destruction.
 */
#include <support/TestSupport.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace Veltra {
namespace TestSupport {

TestDirectory::TestDirectory(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            (prefix + "_" + std::to_string(::getpid()) + "_" + (info ? info->name() : "none"));
    // Clears anything left by an earlier run with the same pid and test name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TestDirectory::~TestDirectory() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ignored);
}

FileSizeLimit::FileSizeLimit(const std::uint64_t bytes) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) {
        throw std::runtime_error{"cannot read the file size limit"};
    }
    previousSoft_ = limit.rlim_cur;
    // SIGXFSZ is ignored before the limit is lowered, so a write past the limit fails with EFBIG
    // instead of killing the process.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        // On failure the earlier handler is restored before throwing, so nothing stays changed.
        std::signal(SIGXFSZ, previousHandler_);
        throw std::runtime_error{"cannot set the file size limit"};
    }
}

FileSizeLimit::~FileSizeLimit() {
    // The limits are read again so the current hard limit is kept and only the soft limit is
    // restored.
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(previousSoft_);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler_);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    std::ostringstream text;
    // A file that cannot be opened gives an empty string.
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in{text};
    // "a\nb" and "a\nb\n" both give {"a", "b"}, and an empty text gives no lines.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool IsVersion4Uuid(const std::string& text) {
    // Index 14 holds the version digit and index 19 the variant digit; upper-case hex digits are
    // rejected.
    if (text.size() != 36 || text[14] != '4' ||
        std::string{"89ab"}.find(text[19]) == std::string::npos) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = (i == 8 || i == 13 || i == 18 || i == 23);
        const char c = text[i];
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace TestSupport
}  // namespace Veltra
