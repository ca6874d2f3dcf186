#include "align/BarcodeAligner.h"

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
class KernelDifferentialTest : public testing::TestWithParam<int> {};

constexpr int kDifferentialParts = 8;

TEST_P(KernelDifferentialTest, EveryKernelMatchesTheReferenceOnRandomCases) {
    constexpr int kCases = 100000 / kDifferentialParts;
    std::mt19937 rng{static_cast<std::mt19937::result_type>(20240611 + GetParam())};
    const auto uniform = [&rng](int lo, int hi) {
        return std::uniform_int_distribution<int>{lo, hi}(rng);
    };
    const std::string barcodeBases = "ACGTACGTACGTACGTNacgtnRY*";
    // Reads may hold any byte; most are bases.
    const std::string windowBases = "ACGTACGTACGTACGTACGTNNacgtnRXY\x01*";
    const auto randomBases = [&](const std::string& alphabet, int length) {
        std::string s;
        for (int i = 0; i < length; ++i) {
            s += alphabet[static_cast<std::size_t>(
                uniform(0, static_cast<int>(alphabet.size()) - 1))];
        }
        return s;
    };
    // The scalar kernel is the reference itself; the table test covers its plumbing.
    std::vector<AlignKernel> kernels = KernelsToCompare();
    std::erase(kernels, AlignKernel::Scalar);
    std::vector<int32_t> matrix;
    AlignScratch scratch;
    int64_t comparisons = 0;

    for (int n = 0; n < kCases; ++n) {
        // Scores over the whole range of the settings, and often small ones that make
        // alignments compete.
        const int scoreLimit = uniform(0, 1) ? 255 : 20;
        const AlignParameters params{uniform(0, scoreLimit), -uniform(0, scoreLimit),
                                     -uniform(0, scoreLimit), -uniform(0, scoreLimit),
                                     -uniform(0, scoreLimit)};
        const int shape = uniform(0, 999);
        int numBarcodes = uniform(1, 6);
        // Two lengths per case: one or two groups.
        std::vector<int> lengths{uniform(0, 16), uniform(0, 16)};
        int maxWindow = 32;
        if (shape < 2) {
            // Long barcodes and windows near the 16-bit bound.
            numBarcodes = 1;
            lengths = {uniform(120, 136)};
            maxWindow = 140;
        } else if (shape < 60) {
            // Several blocks of one length.
            numBarcodes = uniform(9, 24);
            lengths = {uniform(1, 12)};
            maxWindow = 24;
        }
        std::vector<Barcode> barcodes;
        std::vector<bool> active;
        for (int b = 0; b < numBarcodes; ++b) {
            const int length = lengths[static_cast<std::size_t>(b) % lengths.size()];
            barcodes.emplace_back("bc", randomBases(barcodeBases, length));
            active.push_back(uniform(0, 7) != 0);
        }
        std::string window = randomBases(windowBases, uniform(0, maxWindow));
        if (!window.empty() && uniform(0, 1)) {
            // Plant a damaged copy of a barcode so that high scores occur.
            const Barcode& planted =
                barcodes[static_cast<std::size_t>(uniform(0, numBarcodes - 1))];
            std::string copy = uniform(0, 1) ? planted.Bases : planted.ReverseComplement;
            for (char& ch : copy) {
                if (uniform(0, 9) == 0) {
                    ch = windowBases[static_cast<std::size_t>(uniform(0, 3))];
                }
            }
            const auto at =
                static_cast<std::size_t>(uniform(0, static_cast<int>(window.size()) - 1));
            window.replace(at, std::min(copy.size(), window.size() - at), copy);
        }

        const auto w = static_cast<int32_t>(window.size());
        std::vector<AlignResult> expected;
        for (const Barcode& barcode : barcodes) {
            expected.push_back(AlignBarcode(barcode.Bases, window.data(), w, matrix, params));
            expected.push_back(
                AlignBarcode(barcode.ReverseComplement, window.data(), w, matrix, params));
        }
        const BarcodeAligner aligner{barcodes, active, params};
        for (const AlignKernel kernel : kernels) {
            aligner.AlignAll(window, scratch, kernel);
            for (std::size_t j = 0; j < barcodes.size(); ++j) {
                if (!active[j]) {
                    continue;
                }
                const AlignResult forward = aligner.Forward(scratch, j);
                const AlignResult reverse = aligner.Reverse(scratch, j);
                if (forward != expected[2 * j] || reverse != expected[2 * j + 1]) {
                    FAIL() << "case " << n << " kernel " << static_cast<int>(kernel) << " barcode "
                           << barcodes[j].Bases << " window " << window << " scores "
                           << params.Match << "/" << params.Mismatch << "/" << params.Deletion
                           << "/" << params.Insertion << "/" << params.Branch << ": expected ("
                           << expected[2 * j].first << "," << expected[2 * j].second << ") ("
                           << expected[2 * j + 1].first << "," << expected[2 * j + 1].second
                           << "), got (" << forward.first << "," << forward.second << ") ("
                           << reverse.first << "," << reverse.second << ")";
                }
                ++comparisons;
            }
        }
    }
    EXPECT_GT(comparisons, int64_t{kCases});
}

INSTANTIATE_TEST_SUITE_P(Seeds, KernelDifferentialTest, testing::Range(0, kDifferentialParts));

}  // namespace
}  // namespace Veltra::Plexo
