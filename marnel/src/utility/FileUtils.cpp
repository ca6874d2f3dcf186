/*
 * Closes a C stream, ignoring null and dropping the result of fclose.
 */
#include <marnel/utility/FileUtils.h>

namespace Veltra {
namespace Utility {

void CloseFile(std::FILE* fp) {
    if (fp != nullptr) {
        static_cast<void>(std::fclose(fp));
    }
}

}  // namespace Utility
}  // namespace Veltra
