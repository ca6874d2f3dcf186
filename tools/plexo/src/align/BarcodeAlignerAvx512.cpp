// AVX-512 kernel of the barcode aligner: the 8-bit kernel on 64 lanes per vector. Every function
// here carries the avx512bw target itself, so the rest of the library stays baseline x86-64 and
// this runs only after the CPU check of BarcodeAligner.
#include "align/BarcodeAlignerKernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define PLEXO_AVX512 __attribute__((target("avx512f,avx512bw")))
#define PLEXO_WIDE_TARGET PLEXO_AVX512

#include "align/BarcodeAlignerWide.h"

namespace Veltra::Plexo::internal {
namespace {

// Signed bytes, 64 lanes per vector.
struct Bytes64 {
    using Vec = __m512i;
    static constexpr int32_t kWidth = 64;

    PLEXO_AVX512 static Vec Load(const void* p) { return _mm512_loadu_si512(p); }
    PLEXO_AVX512 static void Store(void* p, Vec v) { _mm512_storeu_si512(p, v); }
    PLEXO_AVX512 static Vec Splat(int32_t v) { return _mm512_set1_epi8(static_cast<char>(v)); }
    PLEXO_AVX512 static Vec AddSaturated(Vec x, Vec y) { return _mm512_adds_epi8(x, y); }
    PLEXO_AVX512 static Vec AddWrapped(Vec x, Vec y) { return _mm512_add_epi8(x, y); }
    PLEXO_AVX512 static Vec Max(Vec x, Vec y) { return _mm512_max_epi8(x, y); }
    PLEXO_AVX512 static void Track(Vec& best, Vec& bestColumn, Vec value, Vec column) {
        const __mmask64 greater = _mm512_cmpgt_epi8_mask(value, best);
        best = _mm512_max_epi8(best, value);
        bestColumn = _mm512_mask_blend_epi8(greater, bestColumn, column);
    }
};

}  // namespace

PLEXO_AVX512 void AlignAvx512x8(const AlignKernelArgs8& args, int8_t* rows) {
    wide::AlignAllWide<Bytes64, 4>(args, rows);
}

}  // namespace Veltra::Plexo::internal

#else

#include <stdexcept>

namespace Veltra::Plexo::internal {

void AlignAvx512x8(const AlignKernelArgs8&, int8_t*) {
    throw std::logic_error{"AVX-512 kernel called on a CPU without AVX-512"};
}

}  // namespace Veltra::Plexo::internal

#endif
