/*
 * Builds the reverse complement of a base string by looking each base up in ComplementTable and
 * writing the results from the end backwards.
 */
#include <marnel/data/Sequence.h>

#include <stdexcept>

namespace Veltra {
namespace Data {

std::string ReverseComplement(std::string_view bases) {
    std::string result(bases.size(), '\0');
    auto out = result.rbegin();
    for (const char base : bases) {
        const char complement = ComplementTable[static_cast<unsigned char>(base)];
        // A zero table entry marks a base with no complement, and the call throws instead of
        // returning a partial string.
        if (complement == '\0') {
            throw std::invalid_argument{std::string{base} + " is an invalid base!"};
        }
        *out++ = complement;
    }
    return result;
}

}  // namespace Data
}  // namespace Veltra
