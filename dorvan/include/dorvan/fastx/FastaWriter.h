// Writes FASTA records as plain text straight into the named file (any existing content is
// replaced); the name must pass IsFastaFilename, though it does not decide compression.
//     FastaWriter writer{"out.fasta"};
//     writer.Write(record);
//     writer.Close();   // throws if any part of the file could not be written
// TryFlush() puts every record written so far into the file; Abandon() removes the file if this
// writer created it (a file it replaced the content of stays, its old content gone). See
// FastxFileWriter.
#pragma once

#include <string>

#include <dorvan/fastx/FastxFileWriter.h>

namespace Veltra {
namespace Fastx {

class FastaWriter : public internal::FastxFileWriter<internal::FastaTextWriter> {
  public:
    // Throws std::runtime_error for a name without a FASTA suffix (nothing is created) and for a
    // file that cannot be opened.
    // With config.UseTempFile the text goes to a temporary file beside the target, published
    // by Close() or handed to a commit by Finish(); Abandon() then removes it, whatever stood
    // under the name before staying as it was.
    explicit FastaWriter(const std::string& filename, const PlainWriterConfig& config = {});
};

}  // namespace Fastx
}  // namespace Veltra
