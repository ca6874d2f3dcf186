/*
 * Builds an uncompressed FASTA writer from plain-output settings.
 */
#include <dorvan/fastx/FastaWriter.h>

namespace Veltra {
namespace Fastx {

FastaWriter::FastaWriter(const std::string& filename, const PlainWriterConfig& config)
    : FastxFileWriter{filename, config} {}

}  // namespace Fastx
}  // namespace Veltra
