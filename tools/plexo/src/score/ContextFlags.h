// Local context flags ("cx") that the barcode core reads and writes.
#pragma once

#include <cstdint>

namespace Veltra::Plexo::ContextFlag {

inline constexpr uint8_t kAdapterBefore = 0x01;
inline constexpr uint8_t kAdapterAfter = 0x02;
inline constexpr uint8_t kBarcodeBefore = 0x04;
inline constexpr uint8_t kBarcodeAfter = 0x08;
inline constexpr uint8_t kAdapterBeforeBad = 0x40;
inline constexpr uint8_t kAdapterAfterBad = 0x80;

}  // namespace Veltra::Plexo::ContextFlag
