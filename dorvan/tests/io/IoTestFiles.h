// Small input files shared by the BAM file and reader tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <htslib/bgzf.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>

#include <support/TestSupport.h>
#include "support/BamFileWriter.h"
#include "support/RecordBuilder.h"

namespace Veltra {
namespace BAM {
namespace test {

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out{path, std::ios::binary};
    out << text;
}

inline BamHeader SmallHeader() {
    BamHeader header = HeaderWith({ReadGroupInfo{"movie1", "SUBREAD"}}, {{"chr1", "1000"}});
    return header;
}

// 'count' unmapped subreads "movie1/<i>/0_4" with hole number i.
inline std::vector<BamRecord> SmallRecords(const BamHeader& header, int32_t count) {
    std::vector<BamRecord> records;
    for (int32_t i = 0; i < count; ++i) {
        records.push_back(RecordBuilder{header}
                              .ReadGroup(ReadGroupInfo{"movie1", "SUBREAD"})
                              .Name("movie1/" + std::to_string(i) + "/0_4")
                              .Sequence("ACGT", "IIII")
                              .Tag("zm", int32_t{i})
                              .Build());
    }
    return records;
}

inline void WriteSmallBam(const std::filesystem::path& path, int32_t count = 3) {
    const BamHeader header = SmallHeader();
    WriteBamFile(path, header, SmallRecords(header, count));
}

// A copy of 'from' without its last 'bytes' bytes.
inline void CopyWithoutTail(const std::filesystem::path& from, const std::filesystem::path& to,
                            std::size_t bytes) {
    const std::string data = TestSupport::ReadFile(from);
    WriteText(to, data.substr(0, data.size() - bytes));
}

// Standard input comes from 'path' (or from 'fd', which it takes over) until the object goes.
// htslib closes descriptor 0 when it closes "-"; the saved descriptor is put back regardless.
class ScopedStdin {
  public:
    explicit ScopedStdin(const std::filesystem::path& path)
        : ScopedStdin{::open(path.c_str(), O_RDONLY)} {}
    explicit ScopedStdin(int fd) : saved_{::dup(0)} {
        if (fd < 0 || saved_ < 0 || ::dup2(fd, 0) < 0) {
            throw std::logic_error{"test fixture could not redirect standard input"};
        }
        ::close(fd);
    }
    ScopedStdin(const ScopedStdin&) = delete;
    ScopedStdin& operator=(const ScopedStdin&) = delete;
    ~ScopedStdin() {
        ::dup2(saved_, 0);
        ::close(saved_);
    }

  private:
    int saved_;
};

// Sets (or, given no value, unsets) an environment variable until the object goes.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const char* value) : name_{std::move(name)} {
        if (const char* old = std::getenv(name_.c_str())) {
            old_ = old;
        }
        if (value) {
            ::setenv(name_.c_str(), value, 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// The uncompressed BAM stream of a BGZF file.
inline std::string UncompressedBam(const std::filesystem::path& path) {
    BGZF* in = bgzf_open(path.c_str(), "r");
    if (!in)
        throw std::logic_error{"test fixture could not open " + path.string()};
    std::string data;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = bgzf_read(in, buffer, sizeof buffer)) > 0) {
        data.append(buffer, static_cast<std::size_t>(n));
    }
    bgzf_close(in);
    if (n < 0)
        throw std::logic_error{"test fixture could not read " + path.string()};
    return data;
}

// Compresses 'data' into a complete BGZF file (end-of-file block included).
inline void WriteBgzf(const std::filesystem::path& path, const std::string& data) {
    BGZF* out = bgzf_open(path.c_str(), "w");
    if (!out || bgzf_write(out, data.data(), data.size()) < 0 || bgzf_close(out) != 0) {
        throw std::logic_error{"test fixture could not write " + path.string()};
    }
}

// Where the first record starts in an uncompressed BAM stream: after the magic, the header text
// and the reference list.
inline std::size_t FirstRecordOffset(const std::string& bam) {
    const auto int32At = [&](std::size_t pos) {
        int32_t value = 0;
        std::memcpy(&value, bam.data() + pos, 4);
        return static_cast<std::size_t>(value);
    };
    std::size_t pos = 4;
    pos += 4 + int32At(pos);
    const std::size_t references = int32At(pos);
    pos += 4;
    for (std::size_t i = 0; i < references; ++i) {
        pos += 4 + int32At(pos) + 4;
    }
    return pos;
}

}  // namespace test
}  // namespace BAM
}  // namespace Veltra
