// AVX2 kernels of the barcode aligner. Every function here carries the avx2 target itself, so the
// rest of the library stays baseline x86-64 and these run only after the CPU check of
// BarcodeAligner.
#include "align/BarcodeAlignerKernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define PLEXO_AVX2 __attribute__((target("avx2")))
#define PLEXO_WIDE_TARGET PLEXO_AVX2

#include "align/BarcodeAlignerWide.h"

namespace Veltra::Plexo::internal {
namespace {

constexpr int32_t kLanes = kKernelLanes;

// Two independent blocks per pass hide the latency of the left-to-right dependency of a row.
constexpr int32_t kInterleave = kMaxInterleave;

inline __m256i PLEXO_AVX2 Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

inline void PLEXO_AVX2 Store(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// What the kernel needs of a lane width: the cell type, the lanes of one vector, the vector
// arithmetic, loading profile values and storing results as 32-bit values.

// 16-bit lanes: one vector per block.
struct Lanes16 {
    using Cell = int16_t;
    static constexpr int32_t kWidth = 16;

    PLEXO_AVX2 static __m256i Splat(int32_t v) {
        return _mm256_set1_epi16(static_cast<int16_t>(v));
    }
    PLEXO_AVX2 static __m256i Add(__m256i x, __m256i y) { return _mm256_add_epi16(x, y); }
    PLEXO_AVX2 static __m256i Max(__m256i x, __m256i y) { return _mm256_max_epi16(x, y); }
    PLEXO_AVX2 static __m256i Greater(__m256i x, __m256i y) { return _mm256_cmpgt_epi16(x, y); }
    PLEXO_AVX2 static __m256i Profile(const int16_t* p) { return Load(p); }
    PLEXO_AVX2 static void StoreResults(int32_t* out, __m256i v) {
        Store(out, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(v)));
        Store(out + 8, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(v, 1)));
    }
};

// 32-bit lanes: two vectors (halves of 8 lanes) per block; the 16-bit profile is widened on load.
struct Lanes32 {
    using Cell = int32_t;
    static constexpr int32_t kWidth = 8;

    PLEXO_AVX2 static __m256i Splat(int32_t v) { return _mm256_set1_epi32(v); }
    PLEXO_AVX2 static __m256i Add(__m256i x, __m256i y) { return _mm256_add_epi32(x, y); }
    PLEXO_AVX2 static __m256i Max(__m256i x, __m256i y) { return _mm256_max_epi32(x, y); }
    PLEXO_AVX2 static __m256i Greater(__m256i x, __m256i y) { return _mm256_cmpgt_epi32(x, y); }
    PLEXO_AVX2 static __m256i Profile(const int16_t* p) {
        return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    PLEXO_AVX2 static void StoreResults(int32_t* out, __m256i v) { Store(out, v); }
};

// One cell from its diagonal, upper and left neighbours; p points at the cell's match/mismatch
// values, its branch/insertion values follow kLanes later.
template <typename L>
PLEXO_AVX2 inline __m256i Step(__m256i diagonal, __m256i up, __m256i left, const int16_t* p,
                               __m256i deletion) {
    const __m256i v = L::Max(L::Add(diagonal, L::Profile(p)), L::Add(up, deletion));
    return L::Max(v, L::Add(left, L::Profile(p + kLanes)));
}

// NB blocks side by side, each of kLanes / L::kWidth vectors.
template <typename L, int32_t NB>
PLEXO_AVX2 void Blocks(const AlignKernelArgs& a, int32_t firstBlock, typename L::Cell* rows) {
    using Cell = typename L::Cell;
    constexpr auto kPerBlock = static_cast<std::size_t>(kLanes / L::kWidth);
    constexpr std::size_t kVectors = static_cast<std::size_t>(NB) * kPerBlock;
    const int32_t w = a.WindowLength;
    const int32_t length = a.Length;
    const auto block = static_cast<std::size_t>(firstBlock);
    const auto rowStride = static_cast<std::size_t>(a.RowStride);
    const __m256i deletion = L::Splat(a.Deletion);
    const __m256i zero = _mm256_setzero_si256();
    const int16_t* profile[kVectors];
#pragma GCC unroll 4
    for (std::size_t v = 0; v < kVectors; ++v) {
        profile[v] =
            a.Profile + (block + v / kPerBlock) * a.BlockStride + (v % kPerBlock) * L::kWidth;
    }
    // Vector v of column c at rows + (c * kVectors + v) * L::kWidth.
    Cell* above = rows;
    Cell* row = rows + static_cast<std::size_t>(w + 1) * kVectors * L::kWidth;
    for (std::size_t i = kVectors; i < static_cast<std::size_t>(w + 1) * kVectors; ++i) {
        Store(above + i * L::kWidth, zero);
    }

    for (int32_t r = 1; r < length; ++r) {
        const std::size_t profileRow = static_cast<std::size_t>(r - 1) * rowStride;
        __m256i left[kVectors];
        __m256i diagonal[kVectors];
#pragma GCC unroll 4
        for (std::size_t v = 0; v < kVectors; ++v) {
            left[v] = zero;
            diagonal[v] = zero;
        }
        for (int32_t c = 1; c <= w; ++c) {
            const std::size_t offset = profileRow + a.Offsets[c - 1];
#pragma GCC unroll 4
            for (std::size_t v = 0; v < kVectors; ++v) {
                const std::size_t cell = (static_cast<std::size_t>(c) * kVectors + v) * L::kWidth;
                const __m256i up = Load(above + cell);
                left[v] = Step<L>(diagonal[v], up, left[v], profile[v] + offset, deletion);
                Store(row + cell, left[v]);
                diagonal[v] = up;
            }
        }
        Cell* swap = above;
        above = row;
        row = swap;
    }

    // Last row: not stored, its strict maximum tracked from column 0 (value 0) on.
    const std::size_t profileRow = static_cast<std::size_t>(length - 1) * rowStride;
    const __m256i one = L::Splat(1);
    __m256i column = zero;
    __m256i left[kVectors];
    __m256i diagonal[kVectors];
    __m256i best[kVectors];
    __m256i bestColumn[kVectors];
#pragma GCC unroll 4
    for (std::size_t v = 0; v < kVectors; ++v) {
        left[v] = zero;
        diagonal[v] = zero;
        best[v] = zero;
        bestColumn[v] = zero;
    }
    for (int32_t c = 1; c <= w; ++c) {
        const std::size_t offset = profileRow + a.Offsets[c - 1];
        column = L::Add(column, one);
#pragma GCC unroll 4
        for (std::size_t v = 0; v < kVectors; ++v) {
            const std::size_t cell = (static_cast<std::size_t>(c) * kVectors + v) * L::kWidth;
            const __m256i up = Load(above + cell);
            left[v] = Step<L>(diagonal[v], up, left[v], profile[v] + offset, deletion);
            diagonal[v] = up;
            const __m256i greater = L::Greater(left[v], best[v]);
            best[v] = L::Max(best[v], left[v]);
            bestColumn[v] = _mm256_blendv_epi8(bestColumn[v], column, greater);
        }
    }
#pragma GCC unroll 4
    for (std::size_t v = 0; v < kVectors; ++v) {
        const std::size_t out = (block + v / kPerBlock) * kLanes + (v % kPerBlock) * L::kWidth;
        L::StoreResults(a.Scores + out, best[v]);
        L::StoreResults(a.Columns + out, bestColumn[v]);
    }
}

template <typename L>
PLEXO_AVX2 void AlignAllBlocks(const AlignKernelArgs& args, typename L::Cell* rows) {
    int32_t b = 0;
    for (; b + kInterleave <= args.NumBlocks; b += kInterleave) {
        Blocks<L, kInterleave>(args, b, rows);
    }
    for (; b < args.NumBlocks; ++b) {
        Blocks<L, 1>(args, b, rows);
    }
}

// Signed bytes, 32 lanes per vector, for the 8-bit kernel (BarcodeAlignerWide.h).
struct Bytes32 {
    using Vec = __m256i;
    static constexpr int32_t kWidth = 32;

    PLEXO_AVX2 static Vec Load(const void* p) { return internal::Load(p); }
    PLEXO_AVX2 static void Store(void* p, Vec v) { internal::Store(p, v); }
    PLEXO_AVX2 static Vec Splat(int32_t v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    PLEXO_AVX2 static Vec AddSaturated(Vec x, Vec y) { return _mm256_adds_epi8(x, y); }
    PLEXO_AVX2 static Vec AddWrapped(Vec x, Vec y) { return _mm256_add_epi8(x, y); }
    PLEXO_AVX2 static Vec Max(Vec x, Vec y) { return _mm256_max_epi8(x, y); }
    PLEXO_AVX2 static void Track(Vec& best, Vec& bestColumn, Vec value, Vec column) {
        const Vec greater = _mm256_cmpgt_epi8(value, best);
        best = _mm256_max_epi8(best, value);
        bestColumn = _mm256_blendv_epi8(bestColumn, column, greater);
    }
};

}  // namespace

PLEXO_AVX2 void AlignAvx2x8(const AlignKernelArgs8& args, int8_t* rows) {
    wide::AlignAllWide<Bytes32, 2>(args, rows);
}

PLEXO_AVX2 void AlignAvx2x16(const AlignKernelArgs& args, int16_t* rows) {
    AlignAllBlocks<Lanes16>(args, rows);
}

PLEXO_AVX2 void AlignAvx2x32(const AlignKernelArgs& args, int32_t* rows) {
    AlignAllBlocks<Lanes32>(args, rows);
}

}  // namespace Veltra::Plexo::internal

#else

#include <stdexcept>

namespace Veltra::Plexo::internal {

void AlignAvx2x8(const AlignKernelArgs8&, int8_t*) {
    throw std::logic_error{"AVX2 kernel called on a CPU without AVX2"};
}

void AlignAvx2x16(const AlignKernelArgs&, int16_t*) {
    throw std::logic_error{"AVX2 kernel called on a CPU without AVX2"};
}

void AlignAvx2x32(const AlignKernelArgs&, int32_t*) {
    throw std::logic_error{"AVX2 kernel called on a CPU without AVX2"};
}

}  // namespace Veltra::Plexo::internal

#endif
