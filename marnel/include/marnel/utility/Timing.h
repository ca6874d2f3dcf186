// Elapsed and CPU time helpers for the process monitor's summary lines.
#pragma once

#include <cstdint>
#include <string>

namespace Veltra {
namespace Utility {

// Mixed-unit text of a duration in nanoseconds, each unit followed by a space:
// "1m 30s ", "1s 500ms ", "1d 2h ". A unit is shown when positive and the unit two
// places larger is zero (days and hours whenever positive). Zero or less -> "".
std::string FormatDuration(int64_t nanoseconds);

// User plus system CPU time of the whole process (all threads), in seconds.
double CpuTime();

}  // namespace Utility
}  // namespace Veltra
