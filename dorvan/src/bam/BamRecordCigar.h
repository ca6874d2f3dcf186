// Walks over the packed CIGAR words of an htslib record, for the statistics and positions of
// BamRecord that need no Data::Cigar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include <htslib/sam.h>

#include <marnel/data/Cigar.h>

namespace Veltra {
namespace BAM {
namespace internal {

// Operation i (< n_cigar) of the record as (type, length).
inline std::pair<Data::CigarOpType, std::size_t> CigarOpAt(const bam1_t* record, const uint32_t i) {
    uint32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(bam_get_cigar(record)) + 4 * std::size_t{i},
                sizeof(word));
    return {static_cast<Data::CigarOpType>(word & 0xFu), std::size_t{word >> 4}};
}

// Calls f(type, length) for every operation of the record, in order.
template <typename F>
void ForEachCigarOp(const bam1_t* record, F&& f) {
    for (uint32_t i = 0; i < record->core.n_cigar; ++i) {
        const auto [type, length] = CigarOpAt(record, i);
        f(type, length);
    }
}

}  // namespace internal
}  // namespace BAM
}  // namespace Veltra
