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

// --- 8-bit lanes --------------------------------------------------------------------------------
//
// The 8-bit kernels hold every cell as its value plus Bias in a signed byte and add with signed
// saturation, so a sum below -128 - Bias is held at that floor. BarcodeAligner picks Bias and
// runs them only where the floor cannot change a result: with a match score m of 0 or more and
// penalties of 0 or less, a cell gains at most m per barcode base still to consume, so a path held
// at the floor in row 1 or later ends in row L at or below -128 - Bias + m (L - 1), which is never
// above the 0 of column 0 once Bias >= m (L - 1) - 128; the cells themselves stay at or below
// m L + Bias <= 127. The last row's best cell is then exact, and so is its first column.

// Lanes of one block of the 8-bit profile.
constexpr int32_t kWideLanes = 64;
// Blocks an 8-bit kernel may align side by side.
constexpr int32_t kMaxWideInterleave = 4;

struct AlignKernelArgs8 {
    // Profile of the first block; the blocks of one call follow each other BlockStride apart. A
    // block of length L holds, for rows r = 1..L and every class, kWideLanes diagonal scores then
    // kWideLanes left scores.
    const int8_t* Profile;
    std::size_t BlockStride;
    int32_t NumBlocks;
    int32_t Length;
    int32_t RowStride;
    // Per window column: the profile offset of the column's base class.
    const uint16_t* Offsets;
    // Window length W, 1 to 255 (the end columns are counted in a byte).
    int32_t WindowLength;
    int8_t Deletion;
    int8_t Bias;
    // NumBlocks * kWideLanes results.
    int32_t* Scores;
    int32_t* Columns;
};

// Bytes of row buffer an 8-bit kernel needs for a window of W bases.
inline std::size_t KernelRowBytes8(int32_t windowLength) {
    return std::size_t{2} * kMaxWideInterleave * kWideLanes *
           (static_cast<std::size_t>(windowLength) + 1);
}

// Only on a CPU with AVX2, and with AVX-512BW for the second.
void AlignAvx2x8(const AlignKernelArgs8& args, int8_t* rows);
void AlignAvx512x8(const AlignKernelArgs8& args, int8_t* rows);

}  // namespace Veltra::Plexo::internal
