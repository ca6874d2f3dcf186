#include "align/BarcodeAligner.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "align/Barcode.h"

namespace Veltra::Plexo {
namespace {

const AlignParameters kDefaults{4, -13, -7, -7, -4};

std::vector<AlignKernel> KernelsToCompare() {
    std::vector<AlignKernel> kernels{AlignKernel::Auto, AlignKernel::Scalar,
                                     AlignKernel::Portable16, AlignKernel::Portable32};
    if (BarcodeAligner::Avx2Available()) {
        kernels.push_back(AlignKernel::Avx2x16);
        kernels.push_back(AlignKernel::Avx2x32);
        kernels.push_back(AlignKernel::Avx2x8);
    }
    if (BarcodeAligner::Avx512Available()) {
        kernels.push_back(AlignKernel::Avx512x8);
    }
    return kernels;
}

TEST(BarcodeAlignerTest, ScoresAndEndColumnsWithDefaultScores) {
    struct Case {
        std::string barcode;
        std::string window;
        AlignResult expected;
    };
    const Case cases[] = {
        {"ACGT", "TTACGTTT", {16, 6}},
        // The first two barcode bases lie before the window and are skipped for free.
        {"ACGT", "GTTT", {8, 2}},
        // One G is inserted and repeats the next barcode base: branch score.
        {"ACGT", "AACGGT", {12, 6}},
        // The inserted A is not the next barcode base: insertion score.
        {"ACGT", "ACAGT", {9, 5}},
        {"ACGT", "AGT", {5, 3}},
        {"ACGT", "NNNNNN", {0, 0}},
        // Two occurrences: the first end column wins.
        {"ACGT", "ACGTTACGT", {16, 4}},
        {"ACGT", "", {0, 0}},
        {"", "ACGT", {0, 0}},
        // Bytes are compared as they are: no case folding, N matches only N.
        {"acgt", "ACGT", {0, 0}},
        {"ANGT", "TANGTT", {16, 5}},
        {"ACGT", "T", {4, 1}},
    };
    std::vector<int32_t> matrix;
    for (const Case& c : cases) {
        EXPECT_EQ(AlignBarcode(c.barcode, c.window.data(), static_cast<int32_t>(c.window.size()),
                               matrix, kDefaults),
                  c.expected)
            << c.barcode << " in " << c.window;
        const std::vector<Barcode> barcodes{Barcode{"b", c.barcode}};
        const BarcodeAligner aligner{barcodes, {true}, kDefaults};
        AlignScratch scratch;
        for (const AlignKernel kernel : KernelsToCompare()) {
            aligner.AlignAll(c.window, scratch, kernel);
            EXPECT_EQ(aligner.Forward(scratch, 0), c.expected)
                << c.barcode << " in " << c.window << " kernel " << static_cast<int>(kernel);
        }
    }
}

TEST(BarcodeAlignerTest, FillsTheWholeMatrixAndNothingBeyond) {
    // ACGT against AGT with default scores, row by row.
    const std::vector<int32_t> expected{
        0, 0,  0,  0,    //
        0, 4,  -3, -7,   //
        0, -3, -7, -14,  //
        0, -7, 1,  -3,   //
        0, -7, -6, 5,    //
    };
    std::vector<int32_t> matrix(expected.size() + 3, 99);
    FillAlignMatrix("ACGT", 5, "AGT", 4, matrix, kDefaults);
    EXPECT_EQ(std::vector<int32_t>(matrix.begin(), matrix.begin() + 20), expected);
    EXPECT_EQ(std::vector<int32_t>(matrix.begin() + 20, matrix.end()),
              (std::vector<int32_t>{99, 99, 99}));
    EXPECT_EQ(BestFinalRowCell(matrix, 4, 3), (AlignResult{5, 3}));

    std::vector<int32_t> none;
    EXPECT_EQ(BestFinalRowCell(none, 0, -1), (AlignResult{-1, 0}));
}

TEST(BarcodeAlignerTest, ChoosesTheNarrowestKernelWhoseLanesHoldEveryScore) {
    struct Case {
        AlignParameters params;
        uint32_t length;
        std::size_t window;
        AlignKernel requested;
        AlignKernel expected;
    };
    const AlignParameters maxed{255, -255, -255, -255, -255};
    // Positive penalties lose the tighter bound: scores may grow with r + c.
    const AlignParameters unusual{10, 5, -3, 2, 1};
    const Case cases[] = {
        {kDefaults, 16, 48, AlignKernel::Portable16, AlignKernel::Portable16},
        {kDefaults, 16, 48, AlignKernel::Scalar, AlignKernel::Scalar},
        // 255 * (127 + 1) fits 16 bits, 255 * (128 + 1) does not.
        {maxed, 127, 5000, AlignKernel::Portable16, AlignKernel::Portable16},
        {maxed, 128, 5000, AlignKernel::Portable16, AlignKernel::Portable32},
        {maxed, 5000, 127, AlignKernel::Portable16, AlignKernel::Portable16},
        {maxed, 5000, 128, AlignKernel::Portable16, AlignKernel::Portable32},
        // End columns must fit 16 bits too.
        {kDefaults, 1, 32767, AlignKernel::Portable16, AlignKernel::Portable16},
        {kDefaults, 1, 32768, AlignKernel::Portable16, AlignKernel::Portable32},
        {unusual, 1000, 2276, AlignKernel::Portable16, AlignKernel::Portable16},
        {unusual, 1000, 2277, AlignKernel::Portable16, AlignKernel::Portable32},
        {AlignParameters{1 << 20, 0, 0, 0, 0}, 1000, 3000, AlignKernel::Portable32,
         AlignKernel::Scalar},
        // Scores that do not fit the 16-bit profile run only on the scalar reference.
        {AlignParameters{40000, 0, 0, 0, 0}, 4, 4, AlignKernel::Portable16, AlignKernel::Scalar},
    };
    const std::vector<Barcode> barcodes{Barcode{"b", "ACGT"}};
    for (const Case& c : cases) {
        const BarcodeAligner aligner{barcodes, {true}, c.params};
        EXPECT_EQ(aligner.KernelFor(c.requested, c.length, c.window), c.expected)
            << c.length << " x " << c.window;
        if (BarcodeAligner::Avx2Available() && c.requested == AlignKernel::Portable16 &&
            c.expected != AlignKernel::Scalar) {
            EXPECT_EQ(aligner.KernelFor(AlignKernel::Avx2x16, c.length, c.window),
                      c.expected == AlignKernel::Portable16 ? AlignKernel::Avx2x16
                                                            : AlignKernel::Avx2x32);
        }
    }
}

TEST(BarcodeAlignerTest, RunsOnEightBitLanesOnlyWhereNoScoreCanSaturate) {
    if (!BarcodeAligner::Avx2Available()) {
        GTEST_SKIP() << "this CPU has no AVX2";
    }
    struct Case {
        AlignParameters params;
        uint32_t length;
        std::size_t window;
        bool eightBit;
    };
    const Case cases[] = {
        // match * (2L - 1) must stay within 255, the window within 255 columns.
        {kDefaults, 16, 48, true},
        {kDefaults, 32, 96, true},
        {kDefaults, 33, 99, false},
        {kDefaults, 16, 255, true},
        {kDefaults, 16, 256, false},
        {AlignParameters{127, -1, -1, -1, -1}, 1, 40, true},
        {AlignParameters{127, -1, -1, -1, -1}, 2, 40, false},
        {AlignParameters{85, -1, -1, -1, -1}, 2, 40, true},
        {AlignParameters{0, -128, -128, -128, -128}, 255, 255, true},
        // Every score must fit a signed byte, with the signs the tool gives them.
        {AlignParameters{255, -1, -1, -1, -1}, 1, 40, false},
        {AlignParameters{4, -129, -7, -7, -4}, 8, 24, false},
        {AlignParameters{4, -13, -7, -129, -4}, 8, 24, false},
        {AlignParameters{4, 13, -7, -7, -4}, 8, 24, false},
    };
    const std::vector<Barcode> barcodes{Barcode{"b", "ACGT"}};
    for (const Case& c : cases) {
        const BarcodeAligner aligner{barcodes, {true}, c.params};
        for (const AlignKernel kernel : {AlignKernel::Avx2x8, AlignKernel::Avx512x8}) {
            if (kernel == AlignKernel::Avx512x8 && !BarcodeAligner::Avx512Available()) {
                // Without AVX-512 the request runs on AVX2.
                EXPECT_EQ(aligner.KernelFor(kernel, c.length, c.window),
                          aligner.KernelFor(AlignKernel::Avx2x8, c.length, c.window));
                continue;
            }
            const AlignKernel resolved = aligner.KernelFor(kernel, c.length, c.window);
            EXPECT_EQ(resolved, c.eightBit ? kernel : AlignKernel::Avx2x16)
                << c.params.Match << " " << c.length << " x " << c.window;
        }
    }
    // Auto takes the widest 8-bit kernel of the CPU.
    const BarcodeAligner aligner{barcodes, {true}, kDefaults};
    EXPECT_EQ(aligner.KernelFor(AlignKernel::Auto, 16, 48),
              BarcodeAligner::Avx512Available() ? AlignKernel::Avx512x8 : AlignKernel::Avx2x8);
}

TEST(BarcodeAlignerTest, GroupsBarcodesByLengthAndSkipsInactiveOnes) {
    const std::vector<Barcode> barcodes{Barcode{"a", "ACGTAC"}, Barcode{"b", "TTGA"},
                                        Barcode{"c", "GGCCAA"}, Barcode{"d", "CATG"},
                                        Barcode{"e", "AAAA"}};
    // The mask may be shorter than the list: missing bits count as clear.
    const BarcodeAligner aligner{barcodes, {true, true, true, false}, kDefaults};
    ASSERT_EQ(aligner.NumGroups(), 2U);
    EXPECT_EQ(aligner.GroupLength(0), 4U);
    EXPECT_EQ(aligner.GroupLength(1), 6U);
    EXPECT_EQ(aligner.GroupOf(0), 1);
    EXPECT_EQ(aligner.GroupOf(1), 0);
    EXPECT_EQ(aligner.GroupOf(2), 1);
    EXPECT_EQ(aligner.GroupOf(3), -1);
    EXPECT_EQ(aligner.GroupOf(4), -1);

    AlignScratch scratch;
    const std::string window = "TCAAGGCCTTCA";
    aligner.AlignGroup(0, window, scratch);
    std::vector<int32_t> matrix;
    EXPECT_EQ(aligner.Forward(scratch, 1),
              AlignBarcode("TTGA", window.data(), 12, matrix, kDefaults));
    EXPECT_EQ(aligner.Reverse(scratch, 1),
              AlignBarcode("TCAA", window.data(), 12, matrix, kDefaults));
    aligner.AlignGroup(1, window.substr(0, 8), scratch);
    EXPECT_EQ(aligner.Reverse(scratch, 2),
              AlignBarcode("TTGGCC", window.data(), 8, matrix, kDefaults));
}

// Random barcode sets, windows and scores: every kernel must match the reference exactly. The
// cases are split into parts of their own seed, so that CTest runs the parts side by side.
class KernelDifferentialTest : public testing::TestWithParam<int> {
  protected:
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>{lo, hi}(rng_); }

    std::string RandomBases(const std::string& alphabet, int length) {
        std::string s;
        for (int i = 0; i < length; ++i) {
            s += alphabet[static_cast<std::size_t>(
                Uniform(0, static_cast<int>(alphabet.size()) - 1))];
        }
        return s;
    }

    // Scores over the whole range of the settings, and often small ones that make alignments
    // compete.
    AlignParameters RandomScores() {
        const int limit = Uniform(0, 1) ? 255 : 20;
        return AlignParameters{Uniform(0, limit), -Uniform(0, limit), -Uniform(0, limit),
                               -Uniform(0, limit), -Uniform(0, limit)};
    }

    // Every kernel but the scalar one (the reference itself; the table tests cover its plumbing)
    // against the reference, both orientations of every active barcode.
    void ExpectKernelsMatch(int n, const std::vector<Barcode>& barcodes,
                            const std::vector<bool>& active, const std::string& window,
                            const AlignParameters& params) {
        const auto w = static_cast<int32_t>(window.size());
        expected_.clear();
        for (const Barcode& barcode : barcodes) {
            expected_.push_back(AlignBarcode(barcode.Bases, window.data(), w, matrix_, params));
            expected_.push_back(
                AlignBarcode(barcode.ReverseComplement, window.data(), w, matrix_, params));
        }
        const BarcodeAligner aligner{barcodes, active, params};
        for (const AlignKernel kernel : KernelsToCompare()) {
            if (kernel == AlignKernel::Scalar) {
                continue;
            }
            aligner.AlignAll(window, scratch_, kernel);
            for (std::size_t j = 0; j < barcodes.size(); ++j) {
                if (!active[j]) {
                    continue;
                }
                const AlignResult forward = aligner.Forward(scratch_, j);
                const AlignResult reverse = aligner.Reverse(scratch_, j);
                if (forward != expected_[2 * j] || reverse != expected_[2 * j + 1]) {
                    ADD_FAILURE() << "case " << n << " kernel " << static_cast<int>(kernel)
                                  << " barcode " << barcodes[j].Bases << " window " << window
                                  << " scores " << params.Match << "/" << params.Mismatch << "/"
                                  << params.Deletion << "/" << params.Insertion << "/"
                                  << params.Branch << ": expected (" << expected_[2 * j].first
                                  << "," << expected_[2 * j].second << ") ("
                                  << expected_[2 * j + 1].first << ","
                                  << expected_[2 * j + 1].second << "), got (" << forward.first
                                  << "," << forward.second << ") (" << reverse.first << ","
                                  << reverse.second << ")";
                    return;
                }
                ++comparisons_;
            }
        }
    }

    std::mt19937 rng_{static_cast<std::mt19937::result_type>(20240611 + GetParam())};
    int64_t comparisons_ = 0;

  private:
    std::vector<int32_t> matrix_;
    AlignScratch scratch_;
    std::vector<AlignResult> expected_;
};

constexpr int kDifferentialParts = 8;

TEST_P(KernelDifferentialTest, EveryKernelMatchesTheReferenceOnRandomCases) {
    constexpr int kCases = 100000 / kDifferentialParts;
    const std::string barcodeBases = "ACGTACGTACGTACGTNacgtnRY*";
    // Reads may hold any byte; most are bases.
    const std::string windowBases = "ACGTACGTACGTACGTACGTNNacgtnRXY\x01*";

    for (int n = 0; n < kCases && !HasFailure(); ++n) {
        const AlignParameters params = RandomScores();
        const int shape = Uniform(0, 999);
        int numBarcodes = Uniform(1, 6);
        // Two lengths per case: one or two groups.
        std::vector<int> lengths{Uniform(0, 16), Uniform(0, 16)};
        int maxWindow = 32;
        if (shape < 2) {
            // Long barcodes and windows near the 16-bit bound.
            numBarcodes = 1;
            lengths = {Uniform(120, 136)};
            maxWindow = 140;
        } else if (shape < 60) {
            // Several blocks of one length.
            numBarcodes = Uniform(9, 24);
            lengths = {Uniform(1, 12)};
            maxWindow = 24;
        }
        std::vector<Barcode> barcodes;
        std::vector<bool> active;
        for (int b = 0; b < numBarcodes; ++b) {
            const int length = lengths[static_cast<std::size_t>(b) % lengths.size()];
            barcodes.emplace_back("bc", RandomBases(barcodeBases, length));
            active.push_back(Uniform(0, 7) != 0);
        }
        std::string window = RandomBases(windowBases, Uniform(0, maxWindow));
        if (!window.empty() && Uniform(0, 1)) {
            // Plant a damaged copy of a barcode so that high scores occur.
            const Barcode& planted =
                barcodes[static_cast<std::size_t>(Uniform(0, numBarcodes - 1))];
            std::string copy = Uniform(0, 1) ? planted.Bases : planted.ReverseComplement;
            for (char& ch : copy) {
                if (Uniform(0, 9) == 0) {
                    ch = windowBases[static_cast<std::size_t>(Uniform(0, 3))];
                }
            }
            const auto at =
                static_cast<std::size_t>(Uniform(0, static_cast<int>(window.size()) - 1));
            window.replace(at, std::min(copy.size(), window.size() - at), copy);
        }
        ExpectKernelsMatch(n, barcodes, active, window, params);
    }
    EXPECT_GT(comparisons_, int64_t{kCases});
}

// Barcodes of 8 to 64 bases, on both sides of the bound of the 8-bit lanes (32 bases with the
// default scores), in windows of up to three times their length and now and then past the 255
// columns of the 8-bit kernels; random and low-complexity sequences, planted in either
// orientation, with the default scores, random ones and scores at the 8-bit bound.
TEST_P(KernelDifferentialTest, EveryKernelMatchesTheReferenceOnBarcodesOf8To64Bases) {
    constexpr int kCases = 12000 / kDifferentialParts;
    const std::string acgt = "ACGT";
    const std::string windowBases = "ACGTACGTACGTACGTACGTNNacgtnRXY\x01*";
    // Homopolymers, short repeats and runs: inserted bases that repeat the next barcode base
    // (branch) and ties between end columns become common.
    const auto repetitiveBases = [&](int length) {
        const std::string unit = RandomBases(acgt, Uniform(1, 3));
        const auto run = static_cast<std::size_t>(Uniform(1, 5));
        std::string s;
        while (static_cast<int>(s.size()) < length) {
            for (const char ch : unit) {
                s.append(run, ch);
            }
        }
        s.resize(static_cast<std::size_t>(length));
        return s;
    };

    for (int n = 0; n < kCases && !HasFailure(); ++n) {
        // Several 8-bit blocks now and then.
        const int numBarcodes = Uniform(0, 9) == 0 ? Uniform(20, 40) : Uniform(1, 6);
        const std::vector<int> lengths{Uniform(8, 64), Uniform(8, 64)};
        const int longest = std::max(lengths[0], lengths[1]);
        AlignParameters params = kDefaults;
        const int scoreKind = Uniform(0, 3);
        if (scoreKind == 1) {
            params = RandomScores();
        } else if (scoreKind == 2) {
            // At or just past the bound: match * (2L - 1) around 255, penalties around a byte.
            const auto penalty = [&] { return -127 - Uniform(0, 2); };
            params = AlignParameters{255 / (2 * longest - 1) + Uniform(0, 1), penalty(), penalty(),
                                     penalty(), penalty()};
        }
        const bool repetitive = Uniform(0, 1) != 0;
        std::vector<Barcode> barcodes;
        std::vector<bool> active;
        for (int b = 0; b < numBarcodes; ++b) {
            const int length = lengths[static_cast<std::size_t>(b) % lengths.size()];
            barcodes.emplace_back("bc", repetitive && Uniform(0, 1) ? repetitiveBases(length)
                                                                    : RandomBases(acgt, length));
            active.push_back(Uniform(0, 7) != 0);
        }
        const int windowLength = Uniform(0, Uniform(0, 19) == 0 ? 300 : 3 * longest);
        const Barcode& planted = barcodes[static_cast<std::size_t>(Uniform(0, numBarcodes - 1))];
        const std::string& copy = Uniform(0, 1) ? planted.Bases : planted.ReverseComplement;
        std::string window;
        switch (Uniform(0, 4)) {
            case 0:
                // One base over and over: far below 0 for a barcode without it.
                window.assign(static_cast<std::size_t>(windowLength),
                              acgt[static_cast<std::size_t>(Uniform(0, 3))]);
                break;
            case 1:
                // The barcode again and again, each copy cut differently.
                while (static_cast<int>(window.size()) < windowLength) {
                    window += copy.substr(static_cast<std::size_t>(Uniform(0, 2)));
                }
                break;
            case 2:
                // Bases of the barcode doubled now and then, after a low-complexity lead.
                window = repetitiveBases(Uniform(0, 8));
                for (const char ch : copy) {
                    window.append(Uniform(0, 2) == 0 ? 2 : 1, ch);
                }
                break;
            default:
                // Random bytes with a damaged copy somewhere, maybe cut by either end.
                window = RandomBases(windowBases, windowLength);
                if (!window.empty()) {
                    std::string damaged = copy;
                    for (char& ch : damaged) {
                        if (Uniform(0, 9) == 0) {
                            ch = acgt[static_cast<std::size_t>(Uniform(0, 3))];
                        }
                    }
                    const int at = Uniform(-static_cast<int>(damaged.size()) / 2, windowLength - 1);
                    if (at < 0) {
                        damaged.erase(0, static_cast<std::size_t>(-at));
                    }
                    const auto from = static_cast<std::size_t>(std::max(at, 0));
                    window.replace(from, std::min(damaged.size(), window.size() - from), damaged);
                }
                break;
        }
        window.resize(static_cast<std::size_t>(windowLength), 'T');
        ExpectKernelsMatch(n, barcodes, active, window, params);
    }
    EXPECT_GT(comparisons_, int64_t{kCases});
}

INSTANTIATE_TEST_SUITE_P(Seeds, KernelDifferentialTest, testing::Range(0, kDifferentialParts));

}  // namespace
}  // namespace Veltra::Plexo
