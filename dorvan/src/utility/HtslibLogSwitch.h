// The once-per-process switch of htslib's own log output: every part of the library that opens a
// file through htslib calls it first, so that failures reach the caller as exceptions only.
#pragma once

namespace Veltra::BAM::internal {

// Sets htslib's log level to off the first time it is called in the process; thread-safe.
void SwitchOffHtslibLogging();

}  // namespace Veltra::BAM::internal
