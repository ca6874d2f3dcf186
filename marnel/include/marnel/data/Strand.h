// Strand of an alignment and orientation of per-base data.
//
// A read aligned to the REVERSE strand has its bases stored reverse-complemented in
// GENOMIC (reference) order; NATIVE order is the order in which the sequencer read
// the molecule.
#pragma once

#include <cstdint>

namespace Veltra {
namespace Data {

enum class Strand : uint8_t {
    FORWARD = 0,
    REVERSE = 1,
    UNMAPPED = 2,
};

enum class Orientation : uint32_t {
    NATIVE = 0,
    GENOMIC = 1,
};

}  // namespace Data
}  // namespace Veltra
