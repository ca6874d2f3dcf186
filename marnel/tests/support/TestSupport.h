// Helpers shared by the test programs: a fresh directory per test, whole-file reads, line
// splitting, messages of thrown exceptions, a file-size limit and a check of generated ids. Link
// `marnel_test_support` to use them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Veltra {
namespace TestSupport {

// A fresh, empty directory "<temp>/<prefix>_<pid>_<test name>" for the running test, removed
// with everything in it when the object goes. Make it while a test runs (in a test body or as a
// fixture member).
class TestDirectory {
  public:
    explicit TestDirectory(const std::string& prefix);
    ~TestDirectory();
    TestDirectory(const TestDirectory&) = delete;
    TestDirectory& operator=(const TestDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

  private:
    std::filesystem::path path_;
};

// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// The lines of 'text' without their line feeds; a last line without one counts as well.
std::vector<std::string> Lines(const std::string& text);

// Runs 'f' and returns the message of the exception of type E it throws ("" when none).
template <typename E, typename F>
std::string ThrownMessage(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return {};
}

// While it lives, no file of the process can grow past `bytes`: a write beyond fails with
// EFBIG as on a full device (SIGXFSZ is ignored meanwhile). Holds for every user, root
// included, unlike a read-only directory. Restores the earlier limit and signal handling.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    std::uint64_t previousSoft_;
    void (*previousHandler_)(int);
};

// 8-4-4-4-12 lower-case hex digits, version digit 4, variant digit 8, 9, a or b.
bool IsVersion4Uuid(const std::string& text);

}  // namespace TestSupport
}  // namespace Veltra
