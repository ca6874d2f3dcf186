// Writes FASTQ records as plain text straight into the named file (any existing content is
// replaced); the name must pass IsFastqFilename, though it does not decide compression.
//     FastqWriter writer{"out.fastq"};
//     writer.Write(record);
//     writer.Close();   // throws if any part of the file could not be written
#pragma once

#include <memory>
#include <string>

#include <dorvan/fastx/FastxTextWriter.h>

namespace Veltra {
namespace Fastx {

class FastqWriter : public internal::FastqTextWriter {
  public:
    // Throws std::runtime_error for a name without a FASTQ suffix (nothing is created) and for a
    // file that cannot be opened.
    explicit FastqWriter(const std::string& filename);
    // Closes the file unless Close() was called; a failure is logged at ERROR.
    ~FastqWriter() override;

    FastqWriter(FastqWriter&&) noexcept;
    FastqWriter& operator=(FastqWriter&&) noexcept;

    // Puts every record written so far into the file.
    void TryFlush() override;
    // Idempotent; throws when the file could not be written completely.
    void Close() override;
    // Removes the file if this writer created it; a file it replaced the content of stays (its
    // old content is gone). Later Write() and Close() throw.
    void Abandon() noexcept override;

  private:
    // Throws std::runtime_error naming the file once writing has failed; a file that failed is
    // removed (unless it is not a regular file, such as a device).
    void WriteText(std::string_view text) override;

    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace Fastx
}  // namespace Veltra
