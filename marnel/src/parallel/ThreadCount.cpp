/*
 * Picks the worker count from a request: 0 asks for one per processor, a request above the
 * processor count is cut down to it, and an unknown count (0 or less) keeps the request, or gives
 * 1 for 0.
 */
#include <marnel/parallel/ThreadCount.h>

#include <limits>
#include <thread>

namespace Veltra {
namespace Utility {

std::int32_t internal::ResolveThreadCount(std::int32_t requested, std::int32_t processors) {
    const std::int32_t available = processors > 0 ? processors : 0;
    if (requested == 0) {
        return available > 0 ? available : 1;
    }
    if (available > 0 && requested > available) {
        return available;
    }
    return requested;
}

std::int32_t ResolveThreadCount(std::int32_t requested) {
    const unsigned reported = std::thread::hardware_concurrency();
    const auto limit = static_cast<unsigned>(std::numeric_limits<std::int32_t>::max());
    // Capped at the int32 maximum so the cast cannot wrap; hardware_concurrency gives 0 when it
    // cannot tell the count.
    const auto processors = static_cast<std::int32_t>(reported > limit ? limit : reported);
    return internal::ResolveThreadCount(requested, processors);
}

}  // namespace Utility
}  // namespace Veltra
