// Writes FASTA records bgzip-compressed, under a temporary name unique to the writer beside the
// target until Close() succeeds (with the default settings); the name must pass IsFastaFilename,
// though it does not decide compression.
//     BgzipFastaWriter writer{"out.fasta.gz"};
//     writer.Write(record);
//     writer.Close();   // publishes out.fasta.gz, or throws and leaves only the temporary file
// Close, Finish, Complete, Abandon and the destructor behave as BgzipWriter's; see
// FastxFileWriter.
#pragma once

#include <string>

#include <dorvan/fastx/FastxFileWriter.h>
#include <dorvan/io/BgzipWriter.h>

namespace Veltra {
namespace Fastx {

class BgzipFastaWriter : public internal::FastxFileWriter<internal::FastaTextWriter> {
  public:
    // Throws std::runtime_error for a name without a FASTA suffix (nothing is created) and as
    // BgzipWriter's constructor does.
    explicit BgzipFastaWriter(const std::string& filename,
                              const BAM::BgzipWriterConfig& config = {});
};

}  // namespace Fastx
}  // namespace Veltra
