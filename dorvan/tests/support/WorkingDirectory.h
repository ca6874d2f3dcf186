// Runs a test from another working directory, for code that resolves relative names against it;
// the previous one comes back when the object goes. The working directory belongs to the whole
// process: only for tests that run no other threads meanwhile.
//     const WorkingDirectory inside{directory.Path()};
#pragma once

#include <filesystem>

namespace Veltra {
namespace BAM {
namespace test {

class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::filesystem::path& path)
        : previous_{std::filesystem::current_path()} {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    std::filesystem::path previous_;
};

}  // namespace test
}  // namespace BAM
}  // namespace Veltra
