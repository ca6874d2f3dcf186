/*
 * Scores how well each barcode, forward and reverse complement, ends inside a window of read
 * bases, by a dynamic-programming alignment that may start anywhere in the window. FillAlignMatrix
 * and BestFinalRowCell make up the scalar reference, AlignBarcode. BarcodeAligner's constructor
 * turns the active barcodes into length groups of 16-lane blocks, byte classes and per-class score
 * profiles. AlignGroup picks a kernel through KernelFor and either runs the reference once per
 * lane or runs a profile kernel over the whole group. Results land in the caller's AlignScratch at
 * each barcode's lanes, where Forward and Reverse read them back.
 */
#include "align/BarcodeAligner.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <type_traits>

#include "align/Barcode.h"
#include "align/BarcodeAlignerKernels.h"

namespace Veltra::Plexo {

// Stores the five scores unchanged and checks no signs; the aligner's constructor derives from
// them which kernels may run.
AlignParameters::AlignParameters(int32_t match, int32_t mismatch, int32_t deletion,
                                 int32_t insertion, int32_t branch)
    : Match{match}, Mismatch{mismatch}, Deletion{deletion}, Insertion{insertion}, Branch{branch} {}

// Row 0 and column 0 stay 0, so the barcode may start at any window column and skip leading bases
// for free. Example with match 2, mismatch -1, deletion -1, insertion -1, branch 0, barcode AC and
// window AC: row 1 is 0 2 2, because the C costs branch 0 after A. Row 2 is 0 1 4, so the best
// final cell is (4, 2).
void FillAlignMatrix(const char* barcode, int32_t rows, const char* window, int32_t columns,
                     std::vector<int32_t>& matrix, const AlignParameters& params) {
    // Nothing to fill; the matrix is left untouched, size included.
    if (rows <= 0 || columns <= 0) {
        return;
    }
    const auto width = static_cast<std::size_t>(columns);
    const std::size_t cells = static_cast<std::size_t>(rows) * width;
    // The matrix only grows, so a reused matrix stops allocating once it has held the largest
    // alignment; cells past rows * columns are ignored.
    if (matrix.size() < cells) {
        matrix.resize(cells);
    }
    int32_t* m = matrix.data();
    // The borders are zeroed on every call because a reused matrix still holds another alignment's
    // values at these positions.
    std::fill(m, m + columns, 0);
    for (int32_t r = 1; r < rows; ++r) {
        m[static_cast<std::size_t>(r) * width] = 0;
    }
    const int32_t lastRow = rows - 1;
    for (int32_t r = 1; r < rows; ++r) {
        int32_t* row = m + static_cast<std::size_t>(r) * width;
        // Rows are contiguous, so the row above starts columns cells earlier.
        const int32_t* above = row - columns;
        const char consumed = barcode[r - 1];
        const bool last = r == lastRow;
        // The barcode base the alignment has not consumed yet; none in the last row.
        const char next = last ? '\0' : barcode[r];
        for (int32_t c = 1; c < columns; ++c) {
            const char base = window[c - 1];
            // Up consumes the barcode base without a window base.
            const int32_t up = above[c] + params.Deletion;
            // Diagonal pairs barcode base r - 1 with window base c - 1.
            const int32_t diagonal =
                above[c - 1] + (consumed == base ? params.Match : params.Mismatch);
            // Left takes a window base without a barcode base, at the branch score when it repeats
            // the barcode base that comes next. The !last test keeps a NUL window byte from
            // matching the placeholder of the last row.
            const int32_t left =
                row[c - 1] + (!last && next == base ? params.Branch : params.Insertion);
            // Ties need no rule: only the value is kept, never the move that produced it.
            row[c] = std::max({up, diagonal, left});
        }
    }
}

// Relies on the matrix having been filled for these lengths with windowLength + 1 columns; nothing
// is checked.
AlignResult BestFinalRowCell(const std::vector<int32_t>& matrix, int32_t barcodeLength,
                             int32_t windowLength) {
    // Column 0 of a filled matrix holds 0 and beats this start, so the score is never negative;
    // later columns must be strictly greater, so ties keep the leftmost end.
    int32_t best = -1;
    int32_t column = 0;
    const int32_t columns = windowLength + 1;
    const int32_t* row =
        matrix.data() + static_cast<std::size_t>(barcodeLength) * static_cast<std::size_t>(columns);
    for (int32_t c = 0; c < columns; ++c) {
        if (row[c] > best) {
            best = row[c];
            column = c;
        }
    }
    return {best, column};
}

// Example: an 8-base barcode over a 20-base window fills a 9 by 21 matrix and scans its row 8.
AlignResult AlignBarcode(const std::string& barcode, const char* window, int32_t windowLength,
                         std::vector<int32_t>& matrix, const AlignParameters& params) {
    const auto length = static_cast<int32_t>(barcode.size());
    FillAlignMatrix(barcode.data(), length + 1, window, windowLength + 1, matrix, params);
    return BestFinalRowCell(matrix, length, windowLength);
}

// --- BarcodeAligner ---------------------------------------------------------------------------

namespace {

constexpr int32_t kLanes = BarcodeAligner::kLanes;
// The profile layout below uses the kernels' block width; the assertion stops a build where the
// two differ.
static_assert(kLanes == internal::kKernelLanes);

// Each score is widened before std::abs, so INT32_MIN gives 2147483648 instead of overflowing.
int64_t MaxAbsScore(const AlignParameters& p) {
    int64_t result = 0;
    for (const int32_t v : {p.Match, p.Mismatch, p.Deletion, p.Insertion, p.Branch}) {
        result = std::max(result, std::abs(static_cast<int64_t>(v)));
    }
    return result;
}

// Profiles store scores as int16 and int8, so every score must fit before a profile of that width
// is built.
bool FitsInt16(int32_t v) {
    return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
}

bool FitsInt8(int32_t v) {
    return v >= std::numeric_limits<int8_t>::min() && v <= std::numeric_limits<int8_t>::max();
}

bool IsAvx2Kernel(AlignKernel k) {
    return k == AlignKernel::Avx2x16 || k == AlignKernel::Avx2x32 || k == AlignKernel::Avx2x8;
}

// Only these kernels need the Fits8 check and the 8-bit profile.
bool Is8BitKernel(AlignKernel k) {
    return k == AlignKernel::Avx2x8 || k == AlignKernel::Avx512x8;
}

// The bias of the 8-bit kernels for barcodes of this length: as much room below 0 as the cells
// above it leave (see BarcodeAlignerKernels.h).
int8_t Bias8(int32_t match, uint32_t length) {
    // Example: match 4 and length 32 give 127 - 128 = -1. It is used only after Fits8 has passed,
    // which keeps the result within int8.
    return static_cast<int8_t>(127 - static_cast<int64_t>(match) * length);
}

}  // namespace

// Empty aligner: with no groups AlignAll does nothing, and classOf_ still has 256 entries so
// window bytes can be looked up.
BarcodeAligner::BarcodeAligner() : params_{0, 0, 0, 0, 0}, classOf_(256, 0) {}

// When the scores do not fit int16, the lane, group and class tables are still built but no
// profile is, and every alignment runs on the scalar reference.
BarcodeAligner::BarcodeAligner(const std::vector<Barcode>& barcodes,
                               const std::vector<bool>& active, const AlignParameters& params)
    : params_{params},
      maxAbsScore_{MaxAbsScore(params)},
      profileFits_{FitsInt16(params.Match) && FitsInt16(params.Mismatch) &&
                   FitsInt16(params.Deletion) && FitsInt16(params.Insertion) &&
                   FitsInt16(params.Branch)},
      signsAsUsed_{params.Match >= 0 && params.Mismatch <= 0 && params.Deletion <= 0 &&
                   params.Insertion <= 0 && params.Branch <= 0},
      profile8Fits_{signsAsUsed_ && FitsInt8(params.Match) && FitsInt8(params.Mismatch) &&
                    FitsInt8(params.Deletion) && FitsInt8(params.Insertion) &&
                    FitsInt8(params.Branch)},
      forwardLane_(barcodes.size(), -1),
      classOf_(256, 0) {
    // Barcodes of one length share their windows in every mode, so they are aligned together.
    std::map<uint32_t, std::vector<std::size_t>> byLength;
    // The map keeps lengths sorted, so groups, lanes and blocks come in increasing barcode length.
    for (std::size_t j = 0; j < barcodes.size(); ++j) {
        // A clear or missing active bit leaves forwardLane_ at -1.
        if (j < active.size() && active[j]) {
            byLength[barcodes[j].Length].push_back(j);
        }
    }

    // Every byte of a prepared barcode gets its own class; any other byte matches nothing.
    for (const auto& [length, members] : byLength) {
        for (const std::size_t j : members) {
            for (const std::string* s : {&barcodes[j].Bases, &barcodes[j].ReverseComplement}) {
                for (const char ch : *s) {
                    // Classes follow the byte exactly, case included, so two bases share a class
                    // only when the reference would call them equal. Class 0 is never handed out
                    // because numClasses_ starts at 1, and at most 256 classes are added, which
                    // uint16_t holds.
                    uint16_t& cls = classOf_[static_cast<unsigned char>(ch)];
                    if (cls == 0) {
                        cls = static_cast<uint16_t>(numClasses_++);
                    }
                }
            }
        }
    }

    // Each member takes two adjacent lanes, forward then reverse complement, which Reverse relies
    // on.
    for (const auto& [length, members] : byLength) {
        const auto firstLane = static_cast<int32_t>(laneBases_.size());
        for (const std::size_t j : members) {
            forwardLane_[j] = static_cast<int32_t>(laneBases_.size());
            laneBases_.push_back(barcodes[j].Bases);
            laneBases_.push_back(barcodes[j].ReverseComplement);
        }
        // Padding with empty strings to a whole block keeps every group starting on a block
        // boundary, so firstLane / kLanes below is exact. Example: 5 barcodes of length 8 take 10
        // lanes, padded to 16, which is one block.
        while (laneBases_.size() % kLanes != 0) {
            laneBases_.emplace_back();
        }
        const auto numBlocks = (static_cast<int32_t>(laneBases_.size()) - firstLane) / kLanes;
        // Rounded up, so the last 8-bit block may reach past the group's lanes.
        const int32_t numWideBlocks =
            (numBlocks * kLanes + internal::kWideLanes - 1) / internal::kWideLanes;
        // WideProfile is set only when the 8-bit profile is built.
        groups_.push_back(Group{length, firstLane / kLanes, numBlocks, numWideBlocks, 0});
    }

    // Without an int16 profile KernelFor always answers Scalar, so no profile is needed.
    if (!profileFits_) {
        return;
    }
    // A class's profile values of one row: the diagonal scores of the lanes, then their left
    // scores.
    const auto fillRow = [&](auto* entry, std::size_t lanes, std::size_t firstLaneOfBlock,
                             std::size_t lanesOfGroup, std::size_t firstLaneOfGroup,
                             uint32_t length, uint32_t r, int32_t k) {
        // index counts lanes from the group's first lane.
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            const std::size_t index = firstLaneOfBlock + lane;
            // Testing index first keeps lanes past the group, which an 8-bit block may cover, from
            // reading the next group's bases. Padding lanes get mismatch and insertion everywhere.
            const bool padding =
                index >= lanesOfGroup || laneBases_[firstLaneOfGroup + index].empty();
            const auto classAt = [&](uint32_t i) {
                return classOf_[static_cast<unsigned char>(
                    laneBases_[firstLaneOfGroup + index][i])];
            };
            // Comparing classes gives the same answer as comparing bytes in FillAlignMatrix.
            const bool consumed = !padding && classAt(r - 1) == k;
            // In row length no base follows, so the left score is insertion, as in the reference's
            // last row.
            const bool next = !padding && r < length && classAt(r) == k;
            using Value = std::remove_reference_t<decltype(*entry)>;
            // The casts stay in range because this runs only when the scores fit the entry type.
            entry[lane] = static_cast<Value>(consumed ? params_.Match : params_.Mismatch);
            entry[lanes + lane] = static_cast<Value>(next ? params_.Branch : params_.Insertion);
        }
    };

    // The 16-bit profile below is built as well, since KernelFor falls back to it when Fits8 fails
    // for a window.
    if (profile8Fits_) {
        constexpr auto kWide = static_cast<std::size_t>(internal::kWideLanes);
        // Per row and class: kWide diagonal bytes, then kWide left bytes.
        const std::size_t rowStride8 = static_cast<std::size_t>(numClasses_) * 2 * kWide;
        std::size_t size = 0;
        // The first pass lays the groups out back to back and records where each one starts.
        for (Group& group : groups_) {
            group.WideProfile = size;
            size += group.Length * rowStride8 * static_cast<std::size_t>(group.NumWideBlocks);
        }
        profile8_.resize(size);
        for (const Group& group : groups_) {
            const std::size_t blockStride = group.Length * rowStride8;
            const auto groupLanes = static_cast<std::size_t>(group.NumBlocks) * kLanes;
            const auto groupFirstLane = static_cast<std::size_t>(group.FirstBlock) * kLanes;
            // The entry offset is the group start, then the block, then row r - 1, then the
            // class's slot.
            for (int32_t b = 0; b < group.NumWideBlocks; ++b) {
                for (uint32_t r = 1; r <= group.Length; ++r) {
                    for (int32_t k = 0; k < numClasses_; ++k) {
                        int8_t* entry = profile8_.data() + group.WideProfile +
                                        static_cast<std::size_t>(b) * blockStride +
                                        (r - 1) * rowStride8 +
                                        static_cast<std::size_t>(k) * 2 * kWide;
                        fillRow(entry, kWide, static_cast<std::size_t>(b) * kWide, groupLanes,
                                groupFirstLane, group.Length, r, k);
                    }
                }
            }
        }
    }

    // Same layout with kLanes lanes of int16; the blocks of all groups follow one another in group
    // order.
    const std::size_t rowStride = static_cast<std::size_t>(numClasses_) * 2 * kLanes;
    std::size_t profileSize = 0;
    for (const Group& group : groups_) {
        profileSize += group.Length * rowStride * static_cast<std::size_t>(group.NumBlocks);
    }
    profile_.resize(profileSize);
    std::size_t base = 0;
    for (const Group& group : groups_) {
        const std::size_t blockStride = group.Length * rowStride;
        for (int32_t b = 0; b < group.NumBlocks; ++b, base += blockStride) {
            // Blocks are numbered globally in the same order, so blockProfile_[FirstBlock + b] is
            // block b of a group. A group of length 0 gets a stride of 0, and AlignGroup never
            // runs a kernel for it.
            blockProfile_.push_back(base);
            for (uint32_t r = 1; r <= group.Length; ++r) {
                for (int32_t k = 0; k < numClasses_; ++k) {
                    int16_t* entry = profile_.data() + base + (r - 1) * rowStride +
                                     static_cast<std::size_t>(k) * 2 * kLanes;
                    fillRow(entry, kLanes, static_cast<std::size_t>(b) * kLanes,
                            static_cast<std::size_t>(group.NumBlocks) * kLanes,
                            static_cast<std::size_t>(group.FirstBlock) * kLanes, group.Length, r,
                            k);
                }
            }
        }
    }
}

bool BarcodeAligner::Avx512Available() {
    // A function-local static is initialised once, thread-safely, on the first call.
    static const bool available = [] {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        // __builtin_cpu_init runs first because __builtin_cpu_supports reads the CPU data it sets
        // up.
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
#else
        return false;
#endif
    }();
    return available;
}

bool BarcodeAligner::Avx2Available() {
    static const bool available = [] {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
#else
        return false;
#endif
    }();
    return available;
}

int32_t BarcodeAligner::GroupOf(std::size_t barcode) const {
    // at throws std::out_of_range for an index past the barcode list.
    const int32_t lane = forwardLane_.at(barcode);
    if (lane < 0) {
        return -1;
    }
    // A linear scan over the groups; each owns the lanes [FirstBlock * kLanes, (FirstBlock +
    // NumBlocks) * kLanes).
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        const int32_t first = groups_[g].FirstBlock * kLanes;
        if (lane >= first && lane < first + groups_[g].NumBlocks * kLanes) {
            return static_cast<int32_t>(g);
        }
    }
    return -1;
}

// Example with Auto on a CPU that has AVX2 but no AVX-512, match 4, 40-base barcodes and a
// 100-base window. Auto becomes Avx2x8, and Fits8 fails (4 * 79 = 316 > 255), so the request
// becomes Avx2x16. With signs as used and maxAbsScore_ 4 the bound is 4 * 41 = 164, so Avx2x16
// runs.
AlignKernel BarcodeAligner::KernelFor(AlignKernel requested, uint32_t length,
                                      std::size_t windowLength) const {
    // Auto is decided from the CPU alone; the length checks below may still change the width.
    if (requested == AlignKernel::Auto) {
        requested = Avx512Available() ? AlignKernel::Avx512x8
                    : Avx2Available() ? AlignKernel::Avx2x8
                                      : AlignKernel::Portable16;
    }
    // The request falls to Avx2x8, which the next test turns into Portable16 when AVX2 is missing
    // too.
    if (requested == AlignKernel::Avx512x8 && !Avx512Available()) {
        requested = AlignKernel::Avx2x8;
    }
    // Avx2x8 and Avx2x16 both fall to Portable16 here.
    if (IsAvx2Kernel(requested) && !Avx2Available()) {
        requested =
            requested == AlignKernel::Avx2x32 ? AlignKernel::Portable32 : AlignKernel::Portable16;
    }
    // Without the int16 profile no kernel has data to read.
    if (requested == AlignKernel::Scalar || !profileFits_) {
        return AlignKernel::Scalar;
    }
    // Only 8-bit requests on a CPU that runs them reach this point.
    if (Is8BitKernel(requested)) {
        if (Fits8(length, windowLength)) {
            return requested;
        }
        // Only CPUs with AVX2 get here (AVX-512 ones have it too).
        requested = AlignKernel::Avx2x16;
    }
    constexpr auto kMax32 = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
    const auto l = static_cast<int64_t>(length);
    // The window length is clamped so the int64 value stays exact; fits32 rejects such windows
    // separately.
    const auto w = static_cast<int64_t>(std::min(windowLength, kMax32));
    // Bound on the magnitude of every cell and of every sum leading to one. With a match score
    // of 0 or more and penalties of 0 or less, cell (r, c) lies within
    // [-P * min(r, c), match * min(r, c)] (P the largest penalty), so a sum lies within
    // P * (min(L, W) + 1); with other signs a cell is bounded by maxAbsScore_ * (r + c).
    const int64_t bound =
        signsAsUsed_ ? maxAbsScore_ * (std::min(l, w) + 1) : maxAbsScore_ * (l + w);
    // Example with signs as used and maxAbsScore_ 100: length 40 and window 400 give 100 * 41 =
    // 4100, which is within int16.
    const bool fits16 =
        w <= std::numeric_limits<int16_t>::max() && bound <= std::numeric_limits<int16_t>::max();
    const bool fits32 = windowLength <= kMax32 && bound <= std::numeric_limits<int32_t>::max();
    // Only 16-bit kernels widen; a 32-bit request stays 32-bit even when 16 bits would do.
    if (!fits16) {
        if (requested == AlignKernel::Portable16) {
            requested = AlignKernel::Portable32;
        } else if (requested == AlignKernel::Avx2x16) {
            requested = AlignKernel::Avx2x32;
        }
    }
    return fits32 ? requested : AlignKernel::Scalar;
}

// Example: match 4 allows length 32 (4 * 63 = 252) but not length 33 (4 * 65 = 260).
bool BarcodeAligner::Fits8(uint32_t length, std::size_t windowLength) const {
    // The bias of the 8-bit kernels needs match * (2L - 1) <= 255 (BarcodeAlignerKernels.h); the
    // end column is counted in a byte.
    return profile8Fits_ && windowLength <= std::numeric_limits<uint8_t>::max() &&
           static_cast<int64_t>(params_.Match) * (2 * static_cast<int64_t>(length) - 1) <=
               std::numeric_limits<uint8_t>::max();
}

// Writes only this group's lanes of scratch; the other groups keep their last results.
void BarcodeAligner::AlignGroup(std::size_t group, std::string_view window, AlignScratch& scratch,
                                AlignKernel kernel) const {
    const Group& g = groups_.at(group);
    // The buffers are sized for every lane of the aligner, so Forward and Reverse can index by
    // global lane; they only grow.
    if (scratch.scores_.size() < laneBases_.size()) {
        scratch.scores_.resize(laneBases_.size());
        scratch.columns_.resize(laneBases_.size());
    }
    const std::size_t firstLane = static_cast<std::size_t>(g.FirstBlock) * kLanes;
    const std::size_t numLanes = static_cast<std::size_t>(g.NumBlocks) * kLanes;
    int32_t* scores = scratch.scores_.data() + firstLane;
    int32_t* columns = scratch.columns_.data() + firstLane;
    const auto windowLength = static_cast<int64_t>(window.size());

    if (g.Length == 0 || windowLength == 0) {
        // Only row 0 or column 0: every cell is 0.
        std::fill(scores, scores + numLanes, 0);
        std::fill(columns, columns + numLanes, 0);
        return;
    }

    // The kernel is resolved on each call, since the window length decides the lane width.
    const AlignKernel resolved = KernelFor(kernel, g.Length, window.size());
    if (resolved == AlignKernel::Scalar) {
        for (std::size_t lane = 0; lane < numLanes; ++lane) {
            const std::string& bases = laneBases_[firstLane + lane];
            // Padding lanes get (0, 0) here; no barcode's lane points at them.
            if (bases.empty()) {
                scores[lane] = 0;
                columns[lane] = 0;
                continue;
            }
            // All lanes share scratch.matrix_, and each call overwrites the last.
            const auto [score, column] = AlignBarcode(
                bases, window.data(), static_cast<int32_t>(windowLength), scratch.matrix_, params_);
            scores[lane] = score;
            columns[lane] = column;
        }
        return;
    }

    if (Is8BitKernel(resolved)) {
        constexpr auto kWide = static_cast<std::size_t>(internal::kWideLanes);
        // Resizing keeps the capacity, so later windows of at most this size do not allocate.
        scratch.windowOffsets_.resize(window.size());
        for (std::size_t c = 0; c < window.size(); ++c) {
            // The offset of the window byte's class slot inside a profile row; bytes in no barcode
            // point at class 0.
            scratch.windowOffsets_[c] =
                static_cast<uint16_t>(classOf_[static_cast<unsigned char>(window[c])] * 2 * kWide);
        }
        const std::size_t rowStride8 = static_cast<std::size_t>(numClasses_) * 2 * kWide;
        const std::size_t wideLanes = static_cast<std::size_t>(g.NumWideBlocks) * kWide;
        // The kernel writes whole wide blocks from index 0, so its results go to separate buffers
        // and only the group's lanes are copied out below.
        if (scratch.wideScores_.size() < wideLanes) {
            scratch.wideScores_.resize(wideLanes);
            scratch.wideColumns_.resize(wideLanes);
        }
        const std::size_t rowBytes = internal::KernelRowBytes8(static_cast<int32_t>(windowLength));
        if (scratch.rows8_.size() < rowBytes) {
            scratch.rows8_.resize(rowBytes);
        }
        // Deletion fits int8 because profile8Fits_ holds whenever an 8-bit kernel is resolved.
        const internal::AlignKernelArgs8 args{profile8_.data() + g.WideProfile,
                                              g.Length * rowStride8,
                                              g.NumWideBlocks,
                                              static_cast<int32_t>(g.Length),
                                              static_cast<int32_t>(rowStride8),
                                              scratch.windowOffsets_.data(),
                                              static_cast<int32_t>(windowLength),
                                              static_cast<int8_t>(params_.Deletion),
                                              Bias8(params_.Match, g.Length),
                                              scratch.wideScores_.data(),
                                              scratch.wideColumns_.data()};
        // Avx512x8 is resolved only when the CPU has AVX-512.
        if (resolved == AlignKernel::Avx512x8) {
            internal::AlignAvx512x8(args, scratch.rows8_.data());
        } else {
            internal::AlignAvx2x8(args, scratch.rows8_.data());
        }
        // The wide results start at the group's first lane, so their first numLanes entries line
        // up with scores.
        std::copy_n(scratch.wideScores_.data(), numLanes, scores);
        std::copy_n(scratch.wideColumns_.data(), numLanes, columns);
        return;
    }

    // The same class offsets, scaled for kLanes-wide slots.
    scratch.windowOffsets_.resize(window.size());
    for (std::size_t c = 0; c < window.size(); ++c) {
        scratch.windowOffsets_[c] =
            static_cast<uint16_t>(classOf_[static_cast<unsigned char>(window[c])] * 2 * kLanes);
    }
    const std::size_t rowStride = static_cast<std::size_t>(numClasses_) * 2 * kLanes;
    // Scores and columns point straight at the group's lanes; the kernel fills NumBlocks * kLanes
    // entries of each.
    const internal::AlignKernelArgs args{
        profile_.data() + blockProfile_[static_cast<std::size_t>(g.FirstBlock)],
        g.Length * rowStride,
        g.NumBlocks,
        static_cast<int32_t>(g.Length),
        static_cast<int32_t>(rowStride),
        scratch.windowOffsets_.data(),
        static_cast<int32_t>(windowLength),
        params_.Deletion,
        scores,
        columns};
    const std::size_t rowElements = internal::KernelRowElements(args.WindowLength);
    // Only 16- and 32-bit kernels remain here: Scalar and the 8-bit ones returned above, and
    // KernelFor never answers Auto.
    switch (resolved) {
        case AlignKernel::Portable16:
        case AlignKernel::Avx2x16:
            if (scratch.rows16_.size() < rowElements) {
                scratch.rows16_.resize(rowElements);
            }
            if (resolved == AlignKernel::Avx2x16) {
                internal::AlignAvx2x16(args, scratch.rows16_.data());
            } else {
                internal::AlignPortable16(args, scratch.rows16_.data());
            }
            break;
        // Portable32 and Avx2x32.
        default:
            if (scratch.rows32_.size() < rowElements) {
                scratch.rows32_.resize(rowElements);
            }
            if (resolved == AlignKernel::Avx2x32) {
                internal::AlignAvx2x32(args, scratch.rows32_.data());
            } else {
                internal::AlignPortable32(args, scratch.rows32_.data());
            }
            break;
    }
}

// After this call every prepared barcode has a result in scratch for this window.
void BarcodeAligner::AlignAll(std::string_view window, AlignScratch& scratch,
                              AlignKernel kernel) const {
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        AlignGroup(g, window, scratch, kernel);
    }
}

// There is no bounds check: the barcode must be prepared and scratch must have been through an
// alignment, or the lane or index is out of range.
AlignResult BarcodeAligner::Forward(const AlignScratch& scratch, std::size_t barcode) const {
    const auto lane = static_cast<std::size_t>(forwardLane_[barcode]);
    return {scratch.scores_[lane], scratch.columns_[lane]};
}

AlignResult BarcodeAligner::Reverse(const AlignScratch& scratch, std::size_t barcode) const {
    // The reverse complement sits in the lane after the forward bases, as the constructor pushed
    // them.
    const auto lane = static_cast<std::size_t>(forwardLane_[barcode]) + 1;
    return {scratch.scores_[lane], scratch.columns_[lane]};
}

// --- Portable kernels ---------------------------------------------------------------------------

namespace internal {
namespace {

// One block at a time, the lane loops written for the compiler's vectoriser.
template <typename T>
void AlignPortable(const AlignKernelArgs& a, T* rows) {
    const int32_t w = a.WindowLength;
    const auto rowStride = static_cast<std::size_t>(a.RowStride);
    const auto deletion = static_cast<T>(a.Deletion);
    // rows holds two rows of (w + 1) * kLanes values, reused for every block.
    for (int32_t b = 0; b < a.NumBlocks; ++b) {
        const int16_t* profile = a.Profile + static_cast<std::size_t>(b) * a.BlockStride;
        T* above = rows;
        T* row = rows + static_cast<std::size_t>(w + 1) * kLanes;
        // Zeroed as row 0, so the barcode may start at any window column.
        std::fill(above, above + static_cast<std::size_t>(w + 1) * kLanes, T{0});
        for (int32_t r = 1; r <= a.Length; ++r) {
            const int16_t* profileRow = profile + static_cast<std::size_t>(r - 1) * rowStride;
            // left and diagonal start at 0 and stand for column 0 of the current and previous
            // rows, so column 0 of the buffers is never read.
            T left[kLanes] = {};
            T diagonal[kLanes] = {};
            for (int32_t c = 1; c <= w; ++c) {
                // Offsets select the window base's class; p[0..kLanes) holds the diagonal scores
                // and p[kLanes..2 * kLanes) the left scores.
                const int16_t* p = profileRow + a.Offsets[c - 1];
                const T* up = above + static_cast<std::size_t>(c) * kLanes;
                T* out = row + static_cast<std::size_t>(c) * kLanes;
#if !defined(__clang__)
#pragma GCC ivdep
#endif
                // Each k touches only its own lane, which the ivdep hint tells GCC.
                for (int32_t k = 0; k < kLanes; ++k) {
                    const T u = up[k];
                    // Sums are taken in int and narrowed to T, and KernelFor's bound keeps them
                    // within T. Since max does not depend on order, the result equals the
                    // reference's max of up, diagonal and left.
                    T v =
                        std::max(static_cast<T>(diagonal[k] + p[k]), static_cast<T>(u + deletion));
                    v = std::max(v, static_cast<T>(left[k] + p[kLanes + k]));
                    // This cell becomes the left neighbour of the next column.
                    left[k] = v;
                    out[k] = v;
                    // The up value of column c is the diagonal value for column c + 1.
                    diagonal[k] = u;
                }
            }
            // After the last row, above holds row Length.
            std::swap(above, row);
        }
        // The last row, from column 0 (always 0) on; a later column wins only when greater.
        int32_t* scores = a.Scores + static_cast<std::size_t>(b) * kLanes;
        int32_t* columns = a.Columns + static_cast<std::size_t>(b) * kLanes;
        // Starting at (0, 0) and taking only strictly greater cells matches BestFinalRowCell,
        // which takes column 0 first and keeps the leftmost tie.
        for (int32_t k = 0; k < kLanes; ++k) {
            scores[k] = 0;
            columns[k] = 0;
        }
        for (int32_t c = 1; c <= w; ++c) {
            const T* cell = above + static_cast<std::size_t>(c) * kLanes;
            for (int32_t k = 0; k < kLanes; ++k) {
                if (cell[k] > scores[k]) {
                    scores[k] = cell[k];
                    columns[k] = c;
                }
            }
        }
    }
}

}  // namespace

// Rows are int16 here and int32 in AlignPortable32; the profile is int16 in both.
void AlignPortable16(const AlignKernelArgs& args, int16_t* rows) {
    AlignPortable(args, rows);
}

void AlignPortable32(const AlignKernelArgs& args, int32_t* rows) {
    AlignPortable(args, rows);
}

}  // namespace internal

}  // namespace Veltra::Plexo
