#include <dorvan/fastx/FastqWriter.h>

namespace Veltra {
namespace Fastx {

FastqWriter::FastqWriter(const std::string& filename) : FastxFileWriter{filename} {}

}  // namespace Fastx
}  // namespace Veltra
