// AVX2 kernels of the barcode aligner. Every function here carries the avx2 target itself, so the
// rest of the library stays baseline x86-64 and these run only after the CPU check of
// BarcodeAligner.
#include "demux/BarcodeAlignerKernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// Every function below, the small inline helpers included, needs this attribute: GCC and Clang
// refuse to inline a function with the avx2 target into one without it.
#define PLEXO_AVX2 __attribute__((target("avx2")))

namespace Veltra::Plexo::internal {
namespace {

// Lanes of one block. At each profile offset a block holds kLanes match values followed by kLanes
// horizontal-move values, and its results take kLanes consecutive slots of Scores and Columns.
constexpr int32_t kLanes = kKernelLanes;

// Two independent blocks per pass hide the latency of the left-to-right dependency of a row.
constexpr int32_t kInterleave = kMaxInterleave;

// Unaligned load and store, so neither the profile nor the caller's rows buffer needs 32-byte
// alignment.
inline __m256i PLEXO_AVX2 Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

inline void PLEXO_AVX2 Store(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// Eight 16-bit profile values widened to 32 bits.
inline __m256i PLEXO_AVX2 Widen(const int16_t* p) {
    // Reads 16 bytes, eight int16 values, and sign-extends each to int32, so negative profile
    // values stay negative.
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// 16-bit lanes: one vector per block and column.
template <int32_t NB>
PLEXO_AVX2 void Blocks16(const AlignKernelArgs& a, int32_t firstBlock, int16_t* rows) {
    // Each lane runs its own recurrence: cell(r, c) = max(diagonal + match, up + Deletion, left +
    // horizontal), with match and horizontal the two vectors at column c's profile offset in
    // profile row r - 1. Row 0 and column 0 are zero. The adds wrap at 16 bits, so every cell must
    // fit in int16; Blocks32 runs the same recurrence on 32-bit lanes.
    const int32_t w = a.WindowLength;
    const int32_t length = a.Length;
    const __m256i deletion = _mm256_set1_epi16(static_cast<int16_t>(a.Deletion));
    const __m256i zero = _mm256_setzero_si256();
    const int16_t* profile[NB];
#pragma GCC unroll 4
    for (int32_t nb = 0; nb < NB; ++nb) {
        // Profiles of consecutive blocks lie BlockStride int16 apart; NB of them run side by side
        // so their row dependencies overlap.
        profile[nb] = a.Profile + static_cast<std::size_t>(firstBlock + nb) * a.BlockStride;
    }
    // Column c of block nb at rows + (c * NB + nb) * kLanes.
    int16_t* above = rows;
    // Two rows of (w + 1) × NB vectors, used in turn as previous and current row, so rows must
    // hold at least 2 × (w + 1) × NB × kLanes values.
    int16_t* row = rows + static_cast<std::size_t>(w + 1) * NB * kLanes;
    // Zeroes row 0 from column 1 on; the column-0 slots (i < NB) are never read, because column 0
    // lives in the zero-started left and diagonal registers.
    for (int32_t i = NB; i < (w + 1) * NB; ++i) {
        Store(above + static_cast<std::size_t>(i) * kLanes, zero);
    }

    // Rows 1 to length - 1 are stored for the next row; the last row is only scanned for its
    // maximum below. With length 1 this loop is skipped and the last row comes straight from the
    // zero row.
    for (int32_t r = 1; r < length; ++r) {
        const std::size_t profileRow = static_cast<std::size_t>(r - 1) * a.RowStride;
        __m256i left[NB];
        __m256i diagonal[NB];
#pragma GCC unroll 4
        for (int32_t nb = 0; nb < NB; ++nb) {
            left[nb] = zero;
            diagonal[nb] = zero;
        }
        for (int32_t c = 1; c <= w; ++c) {
            const std::size_t offset = profileRow + a.Offsets[c - 1];
#pragma GCC unroll 4
            for (int32_t nb = 0; nb < NB; ++nb) {
                const int16_t* p = profile[nb] + offset;
                const std::size_t cell = (static_cast<std::size_t>(c) * NB + nb) * kLanes;
                const __m256i up = Load(above + cell);
                // The diagonal move adds the match vector, the vertical move the constant
                // Deletion.
                const __m256i best = _mm256_max_epi16(_mm256_add_epi16(diagonal[nb], Load(p)),
                                                      _mm256_add_epi16(up, deletion));
                // The horizontal move adds the second vector at this offset to the cell just
                // computed to the left.
                left[nb] = _mm256_max_epi16(best, _mm256_add_epi16(left[nb], Load(p + kLanes)));
                Store(row + cell, left[nb]);
                // This column's up cell is the next column's diagonal.
                diagonal[nb] = up;
            }
        }
        // The row just written becomes the previous row; after the loop above holds row length -
        // 1, which the last-row pass reads.
        int16_t* swap = above;
        above = row;
        row = swap;
    }

    // Last row: not stored, its strict maximum tracked from column 0 (value 0) on.
    const std::size_t profileRow = static_cast<std::size_t>(length - 1) * a.RowStride;
    const __m256i one = _mm256_set1_epi16(1);
    __m256i column = zero;
    __m256i left[NB];
    __m256i diagonal[NB];
    __m256i best[NB];
    __m256i bestColumn[NB];
#pragma GCC unroll 4
    for (int32_t nb = 0; nb < NB; ++nb) {
        left[nb] = zero;
        diagonal[nb] = zero;
        best[nb] = zero;
        bestColumn[nb] = zero;
    }
    for (int32_t c = 1; c <= w; ++c) {
        const std::size_t offset = profileRow + a.Offsets[c - 1];
        // column equals c in every lane.
        column = _mm256_add_epi16(column, one);
#pragma GCC unroll 4
        for (int32_t nb = 0; nb < NB; ++nb) {
            const int16_t* p = profile[nb] + offset;
            const std::size_t cell = (static_cast<std::size_t>(c) * NB + nb) * kLanes;
            const __m256i up = Load(above + cell);
            const __m256i v = _mm256_max_epi16(_mm256_add_epi16(diagonal[nb], Load(p)),
                                               _mm256_add_epi16(up, deletion));
            left[nb] = _mm256_max_epi16(v, _mm256_add_epi16(left[nb], Load(p + kLanes)));
            diagonal[nb] = up;
            // Strict greater-than keeps the first column on ties; a lane whose last row never
            // rises above 0 reports score 0 at column 0.
            const __m256i greater = _mm256_cmpgt_epi16(left[nb], best[nb]);
            best[nb] = _mm256_max_epi16(best[nb], left[nb]);
            // The byte blend acts per 16-bit lane because the compare sets all bits of a lane or
            // none.
            bestColumn[nb] = _mm256_blendv_epi8(bestColumn[nb], column, greater);
        }
    }
#pragma GCC unroll 4
    for (int32_t nb = 0; nb < NB; ++nb) {
        const std::size_t out = static_cast<std::size_t>(firstBlock + nb) * kLanes;
        const __m256i scores = best[nb];
        const __m256i columns = bestColumn[nb];
        // Widens lanes 0–7 and then 8–15 to int32, so block b's results fill Scores and Columns
        // from b × kLanes on.
        Store(a.Scores + out, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(scores)));
        Store(a.Scores + out + 8, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(scores, 1)));
        Store(a.Columns + out, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(columns)));
        Store(a.Columns + out + 8, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(columns, 1)));
    }
}

// 32-bit lanes: two vectors (halves of 8 lanes) per block and column; the 16-bit profile is
// widened on load.
template <int32_t NB>
PLEXO_AVX2 void Blocks32(const AlignKernelArgs& a, int32_t firstBlock, int32_t* rows) {
    // Each block is split into two halves of kHalf int32 lanes, so NB blocks use 2 × NB vectors
    // per column; half h belongs to block h / 2.
    constexpr int32_t kHalves = 2 * NB;
    constexpr int32_t kHalf = kLanes / 2;
    const int32_t w = a.WindowLength;
    const int32_t length = a.Length;
    const __m256i deletion = _mm256_set1_epi32(a.Deletion);
    const __m256i zero = _mm256_setzero_si256();
    const int16_t* profile[kHalves];
#pragma GCC unroll 4
    for (int32_t h = 0; h < kHalves; ++h) {
        // The odd half starts kHalf values into the block's entry, and its horizontal-move values
        // sit kLanes further on, as in Blocks16.
        profile[h] = a.Profile + static_cast<std::size_t>(firstBlock + h / 2) * a.BlockStride +
                     static_cast<std::size_t>(h % 2) * kHalf;
    }
    int32_t* above = rows;
    // Same two-row scheme as Blocks16 in int32: rows must hold at least 2 × (w + 1) × kHalves ×
    // kHalf values.
    int32_t* row = rows + static_cast<std::size_t>(w + 1) * kHalves * kHalf;
    for (int32_t i = kHalves; i < (w + 1) * kHalves; ++i) {
        Store(above + static_cast<std::size_t>(i) * kHalf, zero);
    }

    __m256i left[kHalves];
    __m256i diagonal[kHalves];
    for (int32_t r = 1; r < length; ++r) {
        const std::size_t profileRow = static_cast<std::size_t>(r - 1) * a.RowStride;
#pragma GCC unroll 4
        for (int32_t h = 0; h < kHalves; ++h) {
            left[h] = zero;
            diagonal[h] = zero;
        }
        for (int32_t c = 1; c <= w; ++c) {
            const std::size_t offset = profileRow + a.Offsets[c - 1];
#pragma GCC unroll 4
            for (int32_t h = 0; h < kHalves; ++h) {
                const int16_t* p = profile[h] + offset;
                const std::size_t cell = (static_cast<std::size_t>(c) * kHalves + h) * kHalf;
                const __m256i up = Load(above + cell);
                const __m256i v = _mm256_max_epi32(_mm256_add_epi32(diagonal[h], Widen(p)),
                                                   _mm256_add_epi32(up, deletion));
                left[h] = _mm256_max_epi32(v, _mm256_add_epi32(left[h], Widen(p + kLanes)));
                Store(row + cell, left[h]);
                diagonal[h] = up;
            }
        }
        int32_t* swap = above;
        above = row;
        row = swap;
    }

    const std::size_t profileRow = static_cast<std::size_t>(length - 1) * a.RowStride;
    const __m256i one = _mm256_set1_epi32(1);
    __m256i column = zero;
    __m256i best[kHalves];
    __m256i bestColumn[kHalves];
#pragma GCC unroll 4
    for (int32_t h = 0; h < kHalves; ++h) {
        left[h] = zero;
        diagonal[h] = zero;
        best[h] = zero;
        bestColumn[h] = zero;
    }
    for (int32_t c = 1; c <= w; ++c) {
        const std::size_t offset = profileRow + a.Offsets[c - 1];
        column = _mm256_add_epi32(column, one);
#pragma GCC unroll 4
        for (int32_t h = 0; h < kHalves; ++h) {
            const int16_t* p = profile[h] + offset;
            const std::size_t cell = (static_cast<std::size_t>(c) * kHalves + h) * kHalf;
            const __m256i up = Load(above + cell);
            const __m256i v = _mm256_max_epi32(_mm256_add_epi32(diagonal[h], Widen(p)),
                                               _mm256_add_epi32(up, deletion));
            left[h] = _mm256_max_epi32(v, _mm256_add_epi32(left[h], Widen(p + kLanes)));
            diagonal[h] = up;
            const __m256i greater = _mm256_cmpgt_epi32(left[h], best[h]);
            best[h] = _mm256_max_epi32(best[h], left[h]);
            bestColumn[h] = _mm256_blendv_epi8(bestColumn[h], column, greater);
        }
    }
#pragma GCC unroll 4
    for (int32_t h = 0; h < kHalves; ++h) {
        const std::size_t out =
            static_cast<std::size_t>(firstBlock + h / 2) * kLanes + (h % 2) * kHalf;
        Store(a.Scores + out, best[h]);
        Store(a.Columns + out, bestColumn[h]);
    }
}

}  // namespace

PLEXO_AVX2 void AlignAvx2x16(const AlignKernelArgs& args, int16_t* rows) {
    int32_t b = 0;
    // Full groups of kInterleave blocks first, then any remainder one at a time; with 5 blocks and
    // an interleave of 2 that is blocks 0–1, 2–3, then 4. Both share the rows buffer, which must
    // be sized for the full group.
    for (; b + kInterleave <= args.NumBlocks; b += kInterleave) {
        Blocks16<kInterleave>(args, b, rows);
    }
    for (; b < args.NumBlocks; ++b) {
        Blocks16<1>(args, b, rows);
    }
}

PLEXO_AVX2 void AlignAvx2x32(const AlignKernelArgs& args, int32_t* rows) {
    int32_t b = 0;
    for (; b + kInterleave <= args.NumBlocks; b += kInterleave) {
        Blocks32<kInterleave>(args, b, rows);
    }
    for (; b < args.NumBlocks; ++b) {
        Blocks32<1>(args, b, rows);
    }
}

}  // namespace Veltra::Plexo::internal

#else

#include <stdexcept>

namespace Veltra::Plexo::internal {

// Non-x86 builds keep these symbols so callers still link; reaching one throws logic_error instead
// of running.
void AlignAvx2x16(const AlignKernelArgs&, int16_t*) {
    throw std::logic_error{"AVX2 kernel called on a CPU without AVX2"};
}

void AlignAvx2x32(const AlignKernelArgs&, int32_t*) {
    throw std::logic_error{"AVX2 kernel called on a CPU without AVX2"};
}

}  // namespace Veltra::Plexo::internal

#endif
