/*
 * Builds an uncompressed FASTQ writer from plain-output settings.
 */
#include <dorvan/fastx/FastqWriter.h>

namespace Veltra {
namespace Fastx {

FastqWriter::FastqWriter(const std::string& filename, const PlainWriterConfig& config)
    : FastxFileWriter{filename, config} {}

}  // namespace Fastx
}  // namespace Veltra
