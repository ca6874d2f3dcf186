// Small input files shared by the BAM file and reader tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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

}  // namespace test
}  // namespace BAM
}  // namespace Veltra
