/*
 * Builds a FASTA writer whose text goes to a BGZF-compressed file set up from the given
 * configuration.
 */
#include <dorvan/fastx/BgzipFastaWriter.h>

namespace Veltra {
namespace Fastx {

BgzipFastaWriter::BgzipFastaWriter(const std::string& filename,
                                   const BAM::BgzipWriterConfig& config)
    : FastxFileWriter{filename, config} {}

}  // namespace Fastx
}  // namespace Veltra
