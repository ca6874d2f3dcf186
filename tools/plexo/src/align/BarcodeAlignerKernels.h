// The lane kernels behind BarcodeAligner: each aligns whole blocks of BarcodeAligner::kLanes
// barcode lanes against one window, reading the blocks' score profiles. Internal to the aligner.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Veltra::Plexo::internal {

struct AlignKernelArgs {
    // Profile of the first block; the blocks of one call follow each other BlockStride apart.
    const int16_t* Profile;
    std::size_t BlockStride;
    int32_t NumBlocks;
    // Barcode length L (at least 1) and the profile values of one row (all classes).
    int32_t Length;
    int32_t RowStride;
    // Per window column: the profile offset of the column's base class.
    const uint16_t* Offsets;
    // Window length W (at least 1).
    int32_t WindowLength;
    int32_t Deletion;
    // NumBlocks * kLanes results.
    int32_t* Scores;
    int32_t* Columns;
};

constexpr int32_t kKernelLanes = 16;
// Blocks a kernel may align side by side.
constexpr int32_t kMaxInterleave = 2;

// Row buffers the kernels need, in elements of their lane type, for a window of W bases: two
// rows of W + 1 columns for every lane aligned side by side.
inline std::size_t KernelRowElements(int32_t windowLength) {
    return std::size_t{2} * kMaxInterleave * kKernelLanes *
           (static_cast<std::size_t>(windowLength) + 1);
}

// The values of every cell must fit the lane type (BarcodeAligner checks the bound).
void AlignPortable16(const AlignKernelArgs& args, int16_t* rows);
void AlignPortable32(const AlignKernelArgs& args, int32_t* rows);
// Only on a CPU with AVX2.
void AlignAvx2x16(const AlignKernelArgs& args, int16_t* rows);
void AlignAvx2x32(const AlignKernelArgs& args, int32_t* rows);

}  // namespace Veltra::Plexo::internal
