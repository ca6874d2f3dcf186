/*
 * Joins the fixed prefix, component, separator and reason into one string with a single
 * reservation; the 8 is the length of the separator.
 */
#include "DataErrors.h"

namespace Veltra {
namespace Data {
namespace internal {

std::string ErrorText(std::string_view component, std::string_view reason) {
    std::string text{"[marnel] "};
    text.reserve(text.size() + component.size() + 8 + reason.size());
    text.append(component);
    text.append(" ERROR: ");
    text.append(reason);
    return text;
}

}  // namespace internal
}  // namespace Data
}  // namespace Veltra
