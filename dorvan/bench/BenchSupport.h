// Helpers shared by the library's benchmark programs: the BAM file they read, named by the
// environment, and the library's owners for htslib handles opened directly.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <htslib/sam.h>

#include "utility/HtslibOwners.h"

namespace Veltra::BAM::bench {

// The benchmark's input BAM, from DORVAN_BENCH_BAM; throws when it is not set.
inline std::string BenchFile() {
    const char* path = std::getenv("DORVAN_BENCH_BAM");
    if (path == nullptr || *path == '\0') {
        throw std::runtime_error{"set DORVAN_BENCH_BAM to the benchmark's BAM file"};
    }
    return path;
}

using internal::HtsFileOwner;
using internal::ThreadPoolOwner;

}  // namespace Veltra::BAM::bench
