// The barcode aligner: how well a barcode occurs inside a window of read bases.
//
// A dynamic-programming alignment with five scores in which the barcode may start anywhere in the
// window, leading barcode bases are skipped for free, an inserted window base that repeats the
// next barcode base costs the branch score instead of the insertion score, and the alignment ends
// on the barcode's last base. The result is the best score of the last row and its first column.
//
// Two forms give bit-identical results:
// - AlignBarcode, the plain reference: one barcode at a time over a caller-owned matrix;
// - BarcodeAligner, which prepares a barcode set once per pass (transposed score profiles) and
//   aligns every barcode in both orientations against one shared window at a time, one SIMD lane
//   per barcode and orientation. Workers share one BarcodeAligner read-only and each brings its
//   own AlignScratch, so no alignment allocates once the scratch has grown. Lanes are as narrow
//   as the scores of an alignment allow: 8 bits for barcodes and windows short enough (with the
//   default scores, barcodes of up to 32 bases in windows of up to 255), else 16, then 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Veltra::Plexo {

struct Barcode;

// The five scores, stored as given: the builder negates the four penalties, so with the tool's
// settings the penalties are 0 or less and the match score 0 or more.
struct AlignParameters {
    AlignParameters(int32_t match, int32_t mismatch, int32_t deletion, int32_t insertion,
                    int32_t branch);

    int32_t Match;
    int32_t Mismatch;
    int32_t Deletion;
    int32_t Insertion;
    int32_t Branch;
};

// (score, end column): the first end-column window bases hold the barcode.
using AlignResult = std::pair<int32_t, int32_t>;

// Fills rows 0..rows-1 and columns 0..columns-1 of the row-major matrix (cell (r, c) at
// r * columns + c), growing it when it is smaller than rows * columns.
void FillAlignMatrix(const char* barcode, int32_t rows, const char* window, int32_t columns,
                     std::vector<int32_t>& matrix, const AlignParameters& params);

// The strictly best cell of row barcodeLength, scanning from column 0 and a best of -1; (-1, 0)
// when the row has no cells.
AlignResult BestFinalRowCell(const std::vector<int32_t>& matrix, int32_t barcodeLength,
                             int32_t windowLength);

// The reference alignment of one barcode against the first windowLength window characters.
AlignResult AlignBarcode(const std::string& barcode, const char* window, int32_t windowLength,
                         std::vector<int32_t>& matrix, const AlignParameters& params);

// The implementations of BarcodeAligner. Auto picks the fastest the CPU runs (decided once per
// process). An alignment whose scores may not fit a kernel's lanes goes to the next wider one: an
// 8-bit kernel hands it to the 16-bit kernel of its CPU, a 16-bit kernel to its 32-bit sibling,
// and a 32-bit kernel to the scalar reference. A kernel the CPU lacks is replaced by the nearest
// one it runs (AVX-512 by AVX2, AVX2 by portable).
enum class AlignKernel : uint8_t {
    Auto,
    Scalar,
    Portable16,
    Portable32,
    Avx2x16,
    Avx2x32,
    Avx2x8,
    Avx512x8
};

// Per-thread buffers of BarcodeAligner and the results of its last call. Not shared.
class AlignScratch {
  public:
    AlignScratch() = default;

  private:
    friend class BarcodeAligner;

    std::vector<uint16_t> windowOffsets_;
    std::vector<int8_t> rows8_;
    std::vector<int16_t> rows16_;
    std::vector<int32_t> rows32_;
    std::vector<int32_t> matrix_;
    // Results of the 8-bit kernels, whose blocks may reach past the group's lanes.
    std::vector<int32_t> wideScores_;
    std::vector<int32_t> wideColumns_;
    // Per lane of the aligner: the score and end column of the last alignment.
    std::vector<int32_t> scores_;
    std::vector<int32_t> columns_;
};

// A barcode set prepared for aligning all its barcodes, forward and reverse complement, against
// one window at a time. Barcodes are grouped by length; each group is aligned as a whole.
class BarcodeAligner {
  public:
    // Lanes per block of the score profile.
    static constexpr int32_t kLanes = 16;

    BarcodeAligner();

    // Prepares barcode j when active[j] is set; a missing bit counts as clear. Copies what it
    // needs, so the barcodes may go away afterwards.
    BarcodeAligner(const std::vector<Barcode>& barcodes, const std::vector<bool>& active,
                   const AlignParameters& params);

    // Whether this CPU runs the AVX2 kernels, and the AVX-512 one (checked once per process).
    static bool Avx2Available();
    static bool Avx512Available();

    const AlignParameters& Params() const { return params_; }
    std::size_t NumGroups() const { return groups_.size(); }
    // The barcode length shared by the group's barcodes.
    uint32_t GroupLength(std::size_t group) const { return groups_[group].Length; }
    // The group of barcode j; -1 when it was not prepared.
    int32_t GroupOf(std::size_t barcode) const;

    // The kernel that a request runs for barcodes of this length on a window of this length.
    AlignKernel KernelFor(AlignKernel requested, uint32_t length, std::size_t windowLength) const;

    // Aligns every barcode of the group in both orientations against the window.
    void AlignGroup(std::size_t group, std::string_view window, AlignScratch& scratch,
                    AlignKernel kernel = AlignKernel::Auto) const;
    // Aligns every group against the same window.
    void AlignAll(std::string_view window, AlignScratch& scratch,
                  AlignKernel kernel = AlignKernel::Auto) const;

    // The last result of barcode j's forward bases and of its reverse complement (after AlignGroup
    // of its group or AlignAll); only for prepared barcodes.
    AlignResult Forward(const AlignScratch& scratch, std::size_t barcode) const;
    AlignResult Reverse(const AlignScratch& scratch, std::size_t barcode) const;

  private:
    struct Group {
        uint32_t Length;
        int32_t FirstBlock;
        int32_t NumBlocks;
        // Blocks of the 8-bit profile, from its offset on; the lanes past the group's are padding.
        int32_t NumWideBlocks;
        std::size_t WideProfile;
    };

    // Whether an alignment of this barcode length and window length runs on 8-bit lanes.
    bool Fits8(uint32_t length, std::size_t windowLength) const;

    AlignParameters params_;
    // Largest absolute value of the five scores: every cell is bounded by it times (L + W).
    int64_t maxAbsScore_ = 0;
    // Whether the five scores fit the 16-bit profile (otherwise only the scalar kernel runs).
    bool profileFits_ = true;
    // Match score 0 or more and every penalty 0 or less, as the tool builds them.
    bool signsAsUsed_ = true;
    // Signs as used and the five scores fit a byte: the 8-bit profile is built.
    bool profile8Fits_ = false;
    std::vector<Group> groups_;
    // Per barcode: the lane of its forward bases (the reverse complement is the next lane); -1
    // when not prepared.
    std::vector<int32_t> forwardLane_;
    // Per lane: the bases it aligns (empty for padding lanes).
    std::vector<std::string> laneBases_;
    // Class of every byte: 0 for bytes in no prepared barcode, so they never match.
    std::vector<uint16_t> classOf_;
    int32_t numClasses_ = 1;
    // Per block: offset of its profile. A block of length L holds, for rows r = 1..L and for
    // every class k, the diagonal score (match or mismatch of base r - 1) and the left score
    // (branch or insertion for base r; insertion in row L), each for kLanes lanes.
    std::vector<std::size_t> blockProfile_;
    std::vector<int16_t> profile_;
    // The same in blocks of internal::kWideLanes lanes and bytes (see Group::WideProfile).
    std::vector<int8_t> profile8_;
};

}  // namespace Veltra::Plexo
