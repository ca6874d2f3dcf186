// Writes FASTQ records bgzip-compressed, under "<name>.tmp" until Close() succeeds (with the
// default settings); the name must pass IsFastqFilename, though it does not decide compression.
//     BgzipFastqWriter writer{"out.fastq.gz"};
//     writer.Write(record);
//     writer.Close();   // publishes out.fastq.gz, or throws and leaves only the .tmp
#pragma once

#include <string>

#include <dorvan/fastx/FastxTextWriter.h>
#include <dorvan/io/BgzipWriter.h>

namespace Veltra {
namespace Fastx {

class BgzipFastqWriter : public internal::FastqTextWriter {
  public:
    // Throws std::runtime_error for a name without a FASTQ suffix (nothing is created) and as
    // BgzipWriter's constructor does.
    explicit BgzipFastqWriter(const std::string& filename,
                              const BAM::BgzipWriterConfig& config = {});
    // Closes the output unless Close() was called; see BgzipWriter.
    ~BgzipFastqWriter() override;

    BgzipFastqWriter(BgzipFastqWriter&&) noexcept;
    BgzipFastqWriter& operator=(BgzipFastqWriter&&) noexcept;

    // Idempotent; throws as BgzipWriter::Close does.
    void Close() override;
    // Removes the temporary file and publishes nothing; see BgzipWriter::Abandon.
    void Abandon() noexcept override;

  private:
    // One compressed write per record; throws as BgzipWriter::Write does.
    void WriteText(std::string_view text) override;

    BAM::BgzipWriter writer_;
};

}  // namespace Fastx
}  // namespace Veltra
