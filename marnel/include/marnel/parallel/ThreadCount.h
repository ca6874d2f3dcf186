// Thread-count resolution for the --num-threads option.
#pragma once

#include <cstdint>

namespace Veltra {
namespace Utility {

// The number of threads to use for `requested`, resolved against the processors the system
// reports (P): 0 gives P (1 when P is unknown); more than a known P gives P; anything else,
// also a negative count, is returned unchanged.
std::int32_t ResolveThreadCount(std::int32_t requested);

namespace internal {

// ResolveThreadCount for a given processor count (0 or less: unknown).
std::int32_t ResolveThreadCount(std::int32_t requested, std::int32_t processors);

}  // namespace internal

}  // namespace Utility
}  // namespace Veltra
