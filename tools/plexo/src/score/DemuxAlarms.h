// Alarms and record flags shared by the barcode scoring, filtering and clipping code.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

#include <marnel/alarms/AlarmException.h>

namespace Veltra::Plexo {

// Local context flags ("cx") that the barcode core reads and writes.
namespace ContextFlag {
inline constexpr uint8_t kAdapterBefore = 0x01;
inline constexpr uint8_t kAdapterAfter = 0x02;
inline constexpr uint8_t kBarcodeBefore = 0x04;
inline constexpr uint8_t kBarcodeAfter = 0x08;
inline constexpr uint8_t kAdapterBeforeBad = 0x40;
inline constexpr uint8_t kAdapterAfterBad = 0x80;
}  // namespace ContextFlag

namespace internal {

// The alarm of an internal inconsistency of the barcode core: name "Internal error", severity
// "FATAL", empty info and exception texts, the given function name and the caller's file and
// line.
Utility::AlarmException InternalError(std::string message, const char* function,
                                      std::source_location where = std::source_location::current());

}  // namespace internal
}  // namespace Veltra::Plexo
