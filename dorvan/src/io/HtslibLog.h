// The library's file objects (BAM file, readers, writers, index builders) report htslib's failures
// through their own exceptions; htslib's own log lines on stderr would only repeat them in another
// form. Every object that opens a file through htslib calls SilenceHtslibLog first.
#pragma once

namespace Veltra::BAM::internal {

// Sets htslib's log level to off, once per process; later calls do nothing. Safe to call from
// several threads at once.
void SilenceHtslibLog();

}  // namespace Veltra::BAM::internal
