/*
 * Reports the library release as plain text, as a 'v'-prefixed tag and as three numbers.
 */
#include <dorvan/utility/DorvanVersion.h>

namespace Veltra {

std::string DorvanVersion() {
    return "2.8.0";
}
std::string DorvanVersionTag() {
    return "v2.8.0";
}
std::tuple<int, int, int> DorvanVersionNumbers() {
    return {2, 8, 0};
}

}  // namespace Veltra
