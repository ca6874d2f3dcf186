// A fixture writer for tests that need BAM (or CRAM) files: records built with RecordBuilder are
// written through htslib as they are, so tests of readers get exact input without a project
// writer in the loop.
//     WriteBamFile(dir / "reads.bam", header, {record1, record2});
//     TestBamWriter writer{dir / "big.bam", header};
//     for (...) writer.Write(builder.Build());
//     writer.Close();
// Failures throw std::logic_error naming the file (a broken fixture, not a case under test).
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <htslib/sam.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/header/BamHeader.h>

namespace Veltra {
namespace BAM {
namespace test {

class TestBamWriter {
  public:
    // 'mode' is an htslib open mode: "wb" for BAM, "wc" for CRAM (unmapped records only).
    TestBamWriter(const std::filesystem::path& path, const BamHeader& header,
                  const std::string& mode = "wb")
        : TestBamWriter{path, header.ToSamText(), mode} {}

    // The header exactly as this SAM text (for headers the BamHeader class would complete).
    TestBamWriter(const std::filesystem::path& path, const std::string& samHeaderText,
                  const std::string& mode = "wb")
        : path_{path},
          header_{sam_hdr_parse(samHeaderText.size(), samHeaderText.c_str())},
          file_{sam_open(path.c_str(), mode.c_str())} {
        if (!header_ || !file_ || sam_hdr_write(file_.get(), header_.get()) != 0) {
            Fail("could not start");
        }
    }

    TestBamWriter(const TestBamWriter&) = delete;
    TestBamWriter& operator=(const TestBamWriter&) = delete;
    ~TestBamWriter() = default;

    void Write(const BamRecord& record) {
        if (sam_write1(file_.get(), header_.get(), record.Impl().RawData()) < 0) {
            Fail("could not write a record to");
        }
    }

    // Finishes the file (end-of-file block included).
    void Close() {
        if (file_ && sam_close(file_.release()) != 0) {
            Fail("could not close");
        }
    }

  private:
    struct FileCloser {
        void operator()(samFile* file) const { sam_close(file); }
    };

    [[noreturn]] void Fail(const std::string& what) const {
        throw std::logic_error{"test fixture " + what + " " + path_.string()};
    }

    std::filesystem::path path_;
    std::unique_ptr<sam_hdr_t, HtslibHeaderDeleter> header_;
    std::unique_ptr<samFile, FileCloser> file_;
};

// Writes a complete BAM file of these records.
inline void WriteBamFile(const std::filesystem::path& path, const BamHeader& header,
                         const std::vector<BamRecord>& records) {
    TestBamWriter writer{path, header};
    for (const BamRecord& record : records) {
        writer.Write(record);
    }
    writer.Close();
}

}  // namespace test
}  // namespace BAM
}  // namespace Veltra
