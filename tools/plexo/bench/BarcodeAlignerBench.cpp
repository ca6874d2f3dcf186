// Barcode alignment throughput: DP cells per second of the scalar reference and of each kernel
// of the aligner, forced (--benchmark_filter=Avx2x16 and so on), for barcode sets of 16 bases
// aligned in both orientations against 48-base windows.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "align/Barcode.h"
#include "align/BarcodeAligner.h"

namespace {

using namespace Veltra::Plexo;

// Every barcode is 16 bases. Each window is 48 bases, and the timed loops cycle through 64
// windows.
constexpr int kBarcodeLength = 16;
constexpr int kWindowLength = 48;
constexpr int kNumWindows = 64;

// One parameter set shared by the scalar reference and every aligner kernel, so each benchmark
// does the same alignment work.
const AlignParameters kDefaults{4, -13, -7, -7, -4};

// rng() % 4 picks one of the four letters and never reaches the terminating null of kBases.
std::string RandomBases(std::mt19937& rng, int length) {
    static const char kBases[] = "ACGT";
    std::string s;
    for (int i = 0; i < length; ++i) {
        s += kBases[rng() % 4];
    }
    return s;
}

struct Workload {
    explicit Workload(int numBarcodes) {
        // The fixed seed gives every benchmark with the same barcode count identical barcodes and
        // windows.
        std::mt19937 rng{7};
        for (int b = 0; b < numBarcodes; ++b) {
            Barcodes.emplace_back("bc" + std::to_string(b), RandomBases(rng, kBarcodeLength));
        }
        for (int w = 0; w < kNumWindows; ++w) {
            // Half of the windows hold a barcode, as read ends do.
            std::string window = RandomBases(rng, kWindowLength);
            if (w % 2 == 0) {
                // rng() % (48 - 16) yields a start from 0 to 31, so the inserted barcode always
                // fits inside the window.
                window.replace(rng() % (kWindowLength - kBarcodeLength), kBarcodeLength,
                               Barcodes[rng() % Barcodes.size()].Bases);
            }
            Windows.push_back(window);
        }
    }

    // Two orientations times barcodes times a 16 by 48 matrix. For example, 96 barcodes give 2 ·
    // 96 · 16 · 48 = 147,456 cells.
    int64_t CellsPerWindow() const {
        return int64_t{2} * static_cast<int64_t>(Barcodes.size()) * kBarcodeLength * kWindowLength;
    }

    std::vector<Barcode> Barcodes;
    std::vector<std::string> Windows;
};

// Each iteration aligns one window, so iterations times cells per window, as a rate, gives DP
// cells per second.
void SetCounters(benchmark::State& state, const Workload& work) {
    const auto cells =
        static_cast<double>(state.iterations()) * static_cast<double>(work.CellsPerWindow());
    state.counters["cells/s"] = benchmark::Counter(cells, benchmark::Counter::kIsRate);
}

void BM_ScalarReference(benchmark::State& state) {
    const Workload work{static_cast<int>(state.range(0))};
    // A 17 by 49 matrix of 833 ints, allocated once and reused by every AlignBarcode call, keeps
    // allocation out of the timed loop.
    std::vector<int32_t> matrix(
        static_cast<std::size_t>((kBarcodeLength + 1) * (kWindowLength + 1)));
    std::size_t w = 0;
    for (auto _ : state) {
        // The counter w wraps modulo 64, so the windows repeat in a fixed order.
        const std::string& window = work.Windows[w++ % kNumWindows];
        for (const Barcode& barcode : work.Barcodes) {
            // Both orientations are aligned, matching the factor of 2 in CellsPerWindow.
            benchmark::DoNotOptimize(
                AlignBarcode(barcode.Bases, window.data(), kWindowLength, matrix, kDefaults));
            benchmark::DoNotOptimize(AlignBarcode(barcode.ReverseComplement, window.data(),
                                                  kWindowLength, matrix, kDefaults));
        }
    }
    SetCounters(state, work);
}

void RunAligner(benchmark::State& state, AlignKernel kernel) {
    const Workload work{static_cast<int>(state.range(0))};
    // The all-true mask enables every barcode, so the aligner scores the same set as the
    // reference.
    const BarcodeAligner aligner{work.Barcodes, std::vector<bool>(work.Barcodes.size(), true),
                                 kDefaults};
    // The scratch is reused across iterations, as a worker would reuse it.
    AlignScratch scratch;
    std::size_t w = 0;
    for (auto _ : state) {
        aligner.AlignAll(work.Windows[w++ % kNumWindows], scratch, kernel);
        // Reading a result and clobbering memory keep the compiler from dropping AlignAll's work.
        benchmark::DoNotOptimize(aligner.Forward(scratch, 0));
        benchmark::ClobberMemory();
    }
    SetCounters(state, work);
}

// Each kernel forced in turn; Auto is what a run uses. A kernel hands windows whose scores could
// overflow its lanes to the next wider one, which these workloads never need.
void BM_Aligner(benchmark::State& state, AlignKernel kernel) {
    // The three AVX2 kernels share one CPU check.
    const bool avx2 = kernel == AlignKernel::Avx2x16 || kernel == AlignKernel::Avx2x32 ||
                      kernel == AlignKernel::Avx2x8;
    // On a CPU without the instructions the run is reported as skipped instead of running a
    // different kernel.
    if (avx2 && !BarcodeAligner::Avx2Available()) {
        state.SkipWithError("this CPU has no AVX2");
        return;
    }
    if (kernel == AlignKernel::Avx512x8 && !BarcodeAligner::Avx512Available()) {
        state.SkipWithError("this CPU has no AVX-512BW");
        return;
    }
    RunAligner(state, kernel);
}

}  // namespace

// The argument is the number of barcodes, 96 or 384.
BENCHMARK(BM_ScalarReference)->Arg(96)->Arg(384);
BENCHMARK_CAPTURE(BM_Aligner, Auto, AlignKernel::Auto)->Arg(96)->Arg(384);
BENCHMARK_CAPTURE(BM_Aligner, Scalar, AlignKernel::Scalar)->Arg(96)->Arg(384);
BENCHMARK_CAPTURE(BM_Aligner, Portable16, AlignKernel::Portable16)->Arg(96)->Arg(384);
BENCHMARK_CAPTURE(BM_Aligner, Portable32, AlignKernel::Portable32)->Arg(96)->Arg(384);
BENCHMARK_CAPTURE(BM_Aligner, Avx2x16, AlignKernel::Avx2x16)->Arg(96)->Arg(384);
BENCHMARK_CAPTURE(BM_Aligner, Avx2x32, AlignKernel::Avx2x32)->Arg(96)->Arg(384);
BENCHMARK_CAPTURE(BM_Aligner, Avx2x8, AlignKernel::Avx2x8)->Arg(96)->Arg(384);
BENCHMARK_CAPTURE(BM_Aligner, Avx512x8, AlignKernel::Avx512x8)->Arg(96)->Arg(384);
