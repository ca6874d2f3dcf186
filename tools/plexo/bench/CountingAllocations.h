// A benchmark program linking CountingAllocations.cpp counts every global operator new of the
// process: the difference of two readings is the allocations made between them.
#pragma once

#include <cstdint>

namespace Veltra::Plexo::bench {

// Global operator new calls of the process so far.
int64_t AllocationsSoFar() noexcept;

}  // namespace Veltra::Plexo::bench
