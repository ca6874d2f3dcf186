/*
 * Reports the library version as text, as a "v" tag and as three numbers.
 */
#include <marnel/utility/MarnelVersion.h>

namespace Veltra {

std::string MarnelVersion() {
    return "2.7.0";
}
std::string MarnelVersionTag() {
    return "v2.7.0";
}
std::tuple<int, int, int> MarnelVersionNumbers() {
    return {2, 7, 0};
}

}  // namespace Veltra
