/*
 * Builds a FASTQ writer whose text goes to a BGZF-compressed file set up from the given
 * configuration.
 */
#include <dorvan/fastx/BgzipFastqWriter.h>

namespace Veltra {
namespace Fastx {

BgzipFastqWriter::BgzipFastqWriter(const std::string& filename,
                                   const BAM::BgzipWriterConfig& config)
    : FastxFileWriter{filename, config} {}

}  // namespace Fastx
}  // namespace Veltra
