// Writes FASTA records as plain text, under a temporary name unique to the writer beside the
// target until Close() succeeds (with the default settings); the name must pass IsFastaFilename,
// though it does not decide compression.
//     FastaWriter writer{"out.fasta"};
//     writer.Write(record);
//     writer.Close();   // publishes out.fasta, or throws and leaves an earlier file as it was
// TryFlush() puts every record written so far into the temporary file; Abandon(), and destruction
// without Close(), remove it. See FastxFileWriter.
#pragma once

#include <string>

#include <dorvan/fastx/FastxFileWriter.h>

namespace Veltra {
namespace Fastx {

class FastaWriter : public internal::FastxFileWriter<internal::FastaTextWriter> {
  public:
    // Throws std::runtime_error for a name without a FASTA suffix (nothing is created) and for a
    // file that cannot be opened. Without config.UseTempFile the text goes straight into the
    // named file, replacing its content as it opens; Abandon() then removes the file only if this
    // writer created it.
    explicit FastaWriter(const std::string& filename, const PlainWriterConfig& config = {});
};

}  // namespace Fastx
}  // namespace Veltra
