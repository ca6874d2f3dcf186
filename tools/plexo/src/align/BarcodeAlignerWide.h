// The 8-bit kernel of the barcode aligner, written once for every vector width. Internal to the
// aligner's kernel files: each includes it after defining PLEXO_WIDE_TARGET as the target
// attribute of its instruction set and instantiates AlignAllWide with a vector type V, which
// provides, all with that attribute:
//   using Vec; static constexpr int32_t kWidth (bytes of one vector);
//   Load, Store, Splat (a byte), AddSaturated and Max (signed bytes), AddWrapped (bytes);
//   Track(best, bestColumn, value, column): where value > best, best and bestColumn take value
//   and column.
#pragma once

#include <cstddef>
#include <cstdint>

#include "align/BarcodeAlignerKernels.h"

#ifndef PLEXO_WIDE_TARGET
#error "define PLEXO_WIDE_TARGET before including BarcodeAlignerWide.h"
#endif

namespace Veltra::Plexo::internal::wide {

// NB blocks of kWideLanes lanes side by side, each of kWideLanes / V::kWidth vectors.
template <typename V, int32_t NB>
PLEXO_WIDE_TARGET void Blocks(const AlignKernelArgs8& a, int32_t firstBlock, int8_t* rows) {
    using Vec = typename V::Vec;
    static_assert(NB >= 1 && NB <= kMaxWideInterleave);
    constexpr std::size_t kWidth = V::kWidth;
    constexpr std::size_t kPerBlock = kWideLanes / kWidth;
    constexpr std::size_t kVectors = static_cast<std::size_t>(NB) * kPerBlock;
    const int32_t w = a.WindowLength;
    const auto rowStride = static_cast<std::size_t>(a.RowStride);
    const auto block = static_cast<std::size_t>(firstBlock);
    const Vec bias = V::Splat(a.Bias);
    const Vec deletion = V::Splat(a.Deletion);
    const int8_t* profile[kVectors];
#pragma GCC unroll 8
    for (std::size_t v = 0; v < kVectors; ++v) {
        profile[v] = a.Profile + (block + v / kPerBlock) * a.BlockStride + (v % kPerBlock) * kWidth;
    }
    // Vector v of column c at rows + (c * kVectors + v) * kWidth. Row 0 and column 0 hold 0,
    // that is Bias.
    const std::size_t rowBytes = static_cast<std::size_t>(w + 1) * kVectors * kWidth;
    int8_t* above = rows;
    int8_t* row = rows + rowBytes;
    for (std::size_t i = kVectors * kWidth; i < rowBytes; i += kWidth) {
        V::Store(above + i, bias);
    }

    for (int32_t r = 1; r < a.Length; ++r) {
        const std::size_t profileRow = static_cast<std::size_t>(r - 1) * rowStride;
        Vec left[kVectors];
        Vec diagonal[kVectors];
#pragma GCC unroll 8
        for (std::size_t v = 0; v < kVectors; ++v) {
            left[v] = bias;
            diagonal[v] = bias;
        }
        for (int32_t c = 1; c <= w; ++c) {
            const std::size_t offset = profileRow + a.Offsets[c - 1];
            const std::size_t column = static_cast<std::size_t>(c) * kVectors * kWidth;
#pragma GCC unroll 8
            for (std::size_t v = 0; v < kVectors; ++v) {
                const std::size_t cell = column + v * kWidth;
                const Vec up = V::Load(above + cell);
                const int8_t* p = profile[v] + offset;
                const Vec x =
                    V::Max(V::AddSaturated(diagonal[v], V::Load(p)), V::AddSaturated(up, deletion));
                left[v] = V::Max(x, V::AddSaturated(left[v], V::Load(p + kWideLanes)));
                V::Store(row + cell, left[v]);
                diagonal[v] = up;
            }
        }
        int8_t* swap = above;
        above = row;
        row = swap;
    }

    // Last row: not stored, its strict maximum tracked from column 0 (value 0) on.
    const std::size_t profileRow = static_cast<std::size_t>(a.Length - 1) * rowStride;
    const Vec one = V::Splat(1);
    Vec column = V::Splat(0);
    Vec left[kVectors];
    Vec diagonal[kVectors];
    Vec best[kVectors];
    Vec bestColumn[kVectors];
#pragma GCC unroll 8
    for (std::size_t v = 0; v < kVectors; ++v) {
        left[v] = bias;
        diagonal[v] = bias;
        best[v] = bias;
        bestColumn[v] = column;
    }
    for (int32_t c = 1; c <= w; ++c) {
        const std::size_t offset = profileRow + a.Offsets[c - 1];
        const std::size_t cells = static_cast<std::size_t>(c) * kVectors * kWidth;
        column = V::AddWrapped(column, one);
#pragma GCC unroll 8
        for (std::size_t v = 0; v < kVectors; ++v) {
            const Vec up = V::Load(above + cells + v * kWidth);
            const int8_t* p = profile[v] + offset;
            const Vec x =
                V::Max(V::AddSaturated(diagonal[v], V::Load(p)), V::AddSaturated(up, deletion));
            left[v] = V::Max(x, V::AddSaturated(left[v], V::Load(p + kWideLanes)));
            diagonal[v] = up;
            V::Track(best[v], bestColumn[v], left[v], column);
        }
    }

    // Lanes follow each other across the blocks, so vector v holds results v * kWidth on.
    alignas(64) int8_t scores[kVectors * kWidth];
    alignas(64) uint8_t columns[kVectors * kWidth];
#pragma GCC unroll 8
    for (std::size_t v = 0; v < kVectors; ++v) {
        V::Store(scores + v * kWidth, best[v]);
        V::Store(columns + v * kWidth, bestColumn[v]);
    }
    int32_t* outScores = a.Scores + block * kWideLanes;
    int32_t* outColumns = a.Columns + block * kWideLanes;
    for (std::size_t i = 0; i < kVectors * kWidth; ++i) {
        outScores[i] = int32_t{scores[i]} - a.Bias;
        outColumns[i] = columns[i];
    }
}

// Every block of the call, kMaxBlocks at a time, the rest in one pass.
template <typename V, int32_t kMaxBlocks>
PLEXO_WIDE_TARGET void AlignAllWide(const AlignKernelArgs8& args, int8_t* rows) {
    static_assert(kMaxBlocks >= 1 && kMaxBlocks <= 4);
    int32_t b = 0;
    for (; b + kMaxBlocks <= args.NumBlocks; b += kMaxBlocks) {
        Blocks<V, kMaxBlocks>(args, b, rows);
    }
    switch (args.NumBlocks - b) {
        case 3:
            if constexpr (kMaxBlocks > 3) {
                Blocks<V, 3>(args, b, rows);
            }
            break;
        case 2:
            if constexpr (kMaxBlocks > 2) {
                Blocks<V, 2>(args, b, rows);
            }
            break;
        case 1:
            if constexpr (kMaxBlocks > 1) {
                Blocks<V, 1>(args, b, rows);
            }
            break;
        default:
            break;
    }
}

}  // namespace Veltra::Plexo::internal::wide
