#include <dorvan/fastx/FastaWriter.h>

namespace Veltra {
namespace Fastx {

FastaWriter::FastaWriter(const std::string& filename) : FastxFileWriter{filename} {}

}  // namespace Fastx
}  // namespace Veltra
