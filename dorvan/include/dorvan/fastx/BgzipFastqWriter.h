// Writes FASTQ records bgzip-compressed, under a temporary name unique to the writer beside the
// target until Close() succeeds (with the default settings); the name must pass IsFastqFilename,
// though it does not decide compression.
//     BgzipFastqWriter writer{"out.fastq.gz"};
//     writer.Write(record);
//     writer.Close();   // publishes out.fastq.gz, or throws and leaves only the temporary file
// Close, Finish, Complete, Abandon and the destructor behave as BgzipWriter's; see
// FastxFileWriter.
#pragma once

#include <string>

#include <dorvan/fastx/FastxFileWriter.h>
#include <dorvan/io/BgzipWriter.h>

namespace Veltra {
namespace Fastx {

class BgzipFastqWriter : public internal::FastxFileWriter<internal::FastqTextWriter> {
  public:
    // Throws std::runtime_error for a name without a FASTQ suffix (nothing is created) and as
    // BgzipWriter's constructor does.
    explicit BgzipFastqWriter(const std::string& filename,
                              const BAM::BgzipWriterConfig& config = {});
};

}  // namespace Fastx
}  // namespace Veltra
