/*
 * Scores every barcode at both ends of each record of a ZMW and chooses the barcode pair from
 * those scores. ScoreBarcodes leases a scratch from the context's pool. ScoreReadEnds fills one
 * hit per barcode, with one entry per read end (2i left, 2i + 1 right), plus the used-end bits,
 * the read lengths and the end count. The hits then go one of three ways. With no counted ends
 * they become an unscored pair. In single-side mode they are clustered. Otherwise
 * GenerateBHPBothInto picks a first barcode, the best second to combine with it, and the closest
 * competitors. Each path fills the caller's BarcodeHitPair in place and reuses the scratch buffers
 * from ZMW to ZMW.
 */
#include "score/ScoreBarcodes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <htslib/sam.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/RawBamRecord.h>
#include <marnel/data/Sequence.h>
#include "alarms/Alarms.h"
#include "score/ContextFlags.h"

#include "score/DemuxContext.h"

namespace Veltra::Plexo {

namespace {

// Local context flags ("cx") that decide which read ends are scored.
using ContextFlag::kAdapterAfter;
using ContextFlag::kAdapterAfterBad;
using ContextFlag::kAdapterBefore;
using ContextFlag::kAdapterBeforeBad;
// Missing-adapter marks ("ma").
constexpr int8_t kMissingBefore = 0x01;
constexpr int8_t kMissingAfter = 0x02;

// The truncated mean of a sum over count entries; 0 when nothing was counted.
int32_t TruncatedMean(double sum, int32_t count) {
    // The cast truncates toward zero, so a sum of 25 over 2 gives 12.
    return count == 0 ? 0 : static_cast<int32_t>(sum / count);
}

// The truncation of a window length computed in floating point. Held within +-2^40, so that an
// extreme window multiple gives a window longer than any read rather than an undefined
// conversion; NaN gives 0.
int64_t TruncatedWindow(double length) {
    constexpr double kLimit = 1099511627776.0;
    if (std::isnan(length)) {
        return 0;
    }
    return static_cast<int64_t>(std::clamp(length, -kLimit, kLimit));
}

// The pair of a ZMW without any barcode to choose: five new hits, no signal increase, no flags.
void ZeroPairInto(const std::vector<int32_t>& readLengths, BarcodeHitPair& out) {
    // Settle gets no used ends: after Reset, Mixed has a mean of 0 and all five score vectors have
    // equal length, so Settle stops before reading any end and leaves ScoreCombined 0 and
    // ScoreLead -1.
    for (BarcodeHit* hit : {&out.First, &out.Second, &out.Mixed, &out.FirstAlt, &out.SecondAlt}) {
        hit->Reset(0);
    }
    out.ReadLengths = readLengths;
    out.SignalIncrease = -1;
    out.MissingAdapterSeen = false;
    out.Settle({}, false);
}

// PlaceholderHit(reference) into `out`, keeping its storage.
void PlaceholderInto(const BarcodeHit& reference, BarcodeHit& out) {
    out.Reset(0);
    // Idxs is sized from Scores, not from the reference's Idxs, so a placeholder always has one
    // index per scored end.
    out.Scores.assign(reference.Scores.size(), -1);
    out.Idxs.assign(reference.Scores.size(), -1);
    out.Clips.assign(reference.Clips.size(), 0);
    out.NormFactors.assign(reference.NormFactors.size(), 1);
    out.Counted.assign(reference.Counted.size(), false);
}

// The two ends of a record's bases, as Sequence(NATIVE, false, false) gives them.
struct ReadEnds {
    int32_t Length;
    // The first and the last bases, each at most as many as asked for.
    std::string_view Head;
    std::string_view Tail;
};

// Decodes only the bases of the two ends: the middle of a read is never aligned.
ReadEnds NativeEnds(const BAM::BamRecord& record, int64_t headLength, int64_t tailLength,
                    ScoreScratch& scratch) {
    // This path fills scratch.Bases with the whole read, and Head and Tail are both views into it.
    // They stay valid only until scratch.Bases is next written.
    if (record.Impl().IsReverseStrand()) {
        // A mapped reverse-strand read is turned back to its native orientation; rare in
        // demultiplexing input, so the record's own conversion does it.
        scratch.Bases = record.Sequence(Data::Orientation::NATIVE, false, false);
        const std::string_view bases{scratch.Bases};
        const auto length = static_cast<int64_t>(bases.size());
        const auto tail = static_cast<std::size_t>(std::clamp<int64_t>(tailLength, 0, length));
        return {
            static_cast<int32_t>(length),
            bases.substr(0, static_cast<std::size_t>(std::clamp<int64_t>(headLength, 0, length))),
            bases.substr(bases.size() - tail)};
    }
    // These are the sixteen letters that the 4-bit codes of bam_seqi index, in code order.
    static constexpr char kBaseLetters[] = "=ACMGRSVTWYHKDBN";
    const bam1_t* raw = record.Impl().RawData();
    // A negative stored length is treated as an empty read, so both ends come out empty.
    const int32_t length = std::max(0, raw->core.l_qseq);
    const uint8_t* packed = bam_get_seq(raw);
    // Head and Tail are decoded into separate scratch strings, so the two views never alias even
    // when the read is shorter than the window.
    const auto decode = [&](int32_t from, int32_t to, std::string& out) {
        out.resize(static_cast<std::size_t>(to - from));
        for (int32_t i = from; i < to; ++i) {
            out[static_cast<std::size_t>(i - from)] = kBaseLetters[bam_seqi(packed, i)];
        }
        return std::string_view{out};
    };
    // For example, a 50-base read with a 120-base window gives a head and a tail of 50 bases each:
    // the whole read, twice.
    const auto head = static_cast<int32_t>(std::clamp<int64_t>(headLength, 0, length));
    const auto tail = static_cast<int32_t>(std::clamp<int64_t>(tailLength, 0, length));
    return {length, decode(0, head, scratch.Bases), decode(length - tail, length, scratch.Tail)};
}

// The reverse complement of `bases`, written into `out`; the same error as
// Data::ReverseComplement for a character without a complement.
void ReverseComplementInto(std::string_view bases, std::string& out) {
    // Writing from the back turns the bases around while they are complemented, so the first
    // base's complement lands in the last position.
    out.resize(bases.size());
    auto target = out.rbegin();
    for (const char base : bases) {
        const char complement = Data::ComplementTable[static_cast<unsigned char>(base)];
        // A zero entry in the table means the character has no complement. The throw leaves out
        // partly written.
        if (complement == '\0') {
            throw std::invalid_argument{std::string{base} + " is an invalid base!"};
        }
        *target++ = complement;
    }
}

// End e of the combination of the first barcode f with another barcode: no score when f does
// not count the end or neither barcode scored it, else the higher score's entries (a tie goes to
// the other barcode). Appends the entries to `combined` when given; returns the score.
int32_t CombinedEnd(const BarcodeHit& f, const BarcodeHit& other, const std::size_t e,
                    BarcodeHit* combined) {
    const int32_t fScore = f.Scores.at(e);
    const int32_t oScore = other.Scores[e];
    int32_t score = -1;
    int32_t index = -1;
    int32_t clip = 0;
    int32_t factor = 1;
    bool counted = false;
    // An end that the first barcode does not count, or that neither barcode scored, gets score -1
    // and index -1 but keeps f's clip. An end's counted flag is therefore never true unless f
    // counted it.
    if (!f.Counted.at(e) || (fScore == -1 && oScore == -1)) {
        clip = f.Clips.at(e);
    } else if (fScore > oScore) {
        score = fScore;
        index = f.Index;
        clip = f.Clips.at(e);
        factor = f.NormFactors.at(e);
        counted = f.Counted[e];
    } else {
        score = oScore;
        index = other.Index;
        clip = other.Clips.at(e);
        factor = other.NormFactors.at(e);
        counted = other.Counted.at(e);
    }
    if (combined != nullptr) {
        combined->Scores.push_back(score);
        combined->Idxs.push_back(index);
        combined->Clips.push_back(clip);
        combined->NormFactors.push_back(factor);
        combined->Counted.push_back(counted);
    }
    return score;
}

}  // namespace

BarcodeHit PlaceholderHit(const BarcodeHit& reference) {
    BarcodeHit hit;
    PlaceholderInto(reference, hit);
    return hit;
}

namespace internal {

ReadEndScores ScoreReadEnds(const DemuxContext& context,
                            const std::vector<BAM::BamRecord>& records) {
    // The scratch is leased for this call. The returned ReadEndScores is a copy of the scratch's
    // member, made before the lease goes out of scope.
    const ScratchPool::Lease scratch = context.Scratch->Acquire();
    ScoreReadEnds(context, records, *scratch);
    return scratch->Ends;
}

void ScoreReadEnds(const DemuxContext& context, const std::vector<BAM::BamRecord>& records,
                   ScoreScratch& scratch) {
    const DemuxParameters& params = context.Params;
    const std::vector<Barcode>& barcodes = context.Barcodes;
    const BarcodeAligner& aligner = context.Aligner;
    AlignScratch& alignScratch = scratch.Align;

    // The context holds at most DemuxContext::kMaxBarcodes barcodes, so every index fits.
    std::vector<BarcodeHit>& hits = scratch.Ends.Hits;
    // Resetting every hit, rather than building new ones, keeps the per-end vectors' capacity from
    // the last ZMW while clearing the index and scores.
    hits.resize(barcodes.size());
    for (std::size_t j = 0; j < barcodes.size(); ++j) {
        hits[j].Reset(static_cast<uint16_t>(j));
    }
    std::vector<bool>& usedEnds = scratch.Ends.UsedEnds;
    usedEnds.clear();
    std::vector<int32_t>& readLengths = scratch.Ends.ReadLengths;
    readLengths.clear();

    int32_t countedLeft = 0;
    int32_t countedRight = 0;
    int32_t scoredLeft = 0;
    int32_t scoredRight = 0;
    int32_t countedEnds = 0;
    int32_t adaptersUsed = 0;
    bool adapterTaken = false;
    bool missingAdapterSeen = false;

    // The window is set by the longest barcode in the list, including masked-out ones.
    std::size_t longestBarcode = 0;
    for (const Barcode& barcode : barcodes) {
        longestBarcode = std::max(longestBarcode, barcode.Bases.size());
    }
    // For example, WindowSize 0, multiplier 1.5, longest barcode 16 and a shared prefix of 4 give
    // 16 * 1.5 + 4 = 28 bases. WindowSize 30 with the same prefix gives 34.
    const int64_t windowSize =
        params.WindowSize > 0
            ? int64_t{params.WindowSize} + params.SharedPrefixLength
            : TruncatedWindow(static_cast<double>(longestBarcode) * params.WindowSizeMult +
                              params.SharedPrefixLength);

    // An end is counted only when every limit that is set allows it: the side's own count
    // (MaxScoredReads), an adapter on the other side (FullPass), the ZMW-wide end count
    // (MaxBarcodes), and, with MaxAdapters, an adapter taken by the previous record's right end.
    const auto countable = [&](int32_t countedSide, bool otherSideHasAdapter) {
        return (params.MaxScoredReads <= 0 || countedSide < params.MaxScoredReads) &&
               (!params.FullPass || otherSideHasAdapter) &&
               (params.MaxBarcodes <= 0 || countedEnds < params.MaxBarcodes) &&
               (params.MaxAdapters <= 0 || adapterTaken);
    };

    // Scores every barcode at one scored end. endWindow is the end's window (Wr characters);
    // in variable-length mode each length group cuts its own from `variableSource`.
    const auto scoreEnd = [&](bool leftEnd, std::string_view endWindow,
                              std::string_view variableSource, int32_t length, bool counted) {
        if (params.VariableBarcodeRegionLength) {
            // Each length group is aligned on a prefix cut from the source, of its own length
            // times the multiplier and clamped to the source. For example, a group of length 12
            // with multiplier 2.0 gets 24 bases.
            for (std::size_t g = 0; g < aligner.NumGroups(); ++g) {
                const int64_t t = TruncatedWindow(aligner.GroupLength(g) * params.WindowSizeMult);
                const auto w = static_cast<std::size_t>(
                    std::clamp<int64_t>(t, 0, static_cast<int64_t>(variableSource.size())));
                aligner.AlignGroup(g, variableSource.substr(0, w), alignScratch);
            }
        } else {
            aligner.AlignAll(endWindow, alignScratch);
        }
        for (std::size_t j = 0; j < barcodes.size(); ++j) {
            BarcodeHit& hit = hits[j];
            // A masked-out barcode still gets an entry for every end, so all hits keep one entry
            // per read end. Its clip sits where nothing is trimmed: 0 at a left end, the read
            // length at a right end.
            if (!params.BarcodeMask.at(j)) {
                hit.AddScore(-1, leftEnd ? 0 : length, 1);
                continue;
            }
            // The best possible raw score. For example, match score 4 and a 16-base barcode give
            // 64, so a raw score of 48 becomes 75.
            const int32_t factor =
                params.AlignParams.Match * static_cast<int32_t>(barcodes[j].Length);
            const AlignResult forward = aligner.Forward(alignScratch, j);
            const AlignResult reverse = aligner.Reverse(alignScratch, j);
            double forwardScore = forward.first;
            double reverseScore = reverse.first;
            // With a shared prefix, the raw scores are kept here and turned into percentages later
            // by NormalizedMean.
            if (!params.SharedPrefix) {
                // A barcode without a best possible score (match score 0, empty barcode)
                // scores 0.
                forwardScore = factor == 0 ? 0.0 : forward.first * 100.0 / factor;
                reverseScore = factor == 0 ? 0.0 : reverse.first * 100.0 / factor;
            }
            // On a tie the reverse complement wins.
            const bool useForward = forwardScore > reverseScore;
            const auto score = static_cast<int32_t>(useForward ? forwardScore : reverseScore);
            const int32_t endColumn = useForward ? forward.second : reverse.second;
            // The right window was reverse-complemented, so its end column counts from the read's
            // end. For example, a 1000-base read with an end column of 18 clips at 982.
            const int32_t clip = leftEnd ? endColumn : length - endColumn;
            // A read at or above MaxInputLength still uses up the end's counting quota and its
            // used-end bit, but its scores do not add to the mean.
            if (counted) {
                hit.AddCountedScore(score, clip, factor);
            } else {
                hit.AddScore(score, clip, factor);
            }
        }
    };

    // In variable-length mode a left end may reach past the window, up to the longest
    // barcode's own window.
    int64_t headLength = windowSize;
    // Only the left end is decoded this far; the right end's tail stays windowSize long.
    if (params.VariableBarcodeRegionLength) {
        for (std::size_t g = 0; g < aligner.NumGroups(); ++g) {
            headLength = std::max(headLength,
                                  TruncatedWindow(aligner.GroupLength(g) * params.WindowSizeMult));
        }
    }

    std::string& rightWindow = scratch.RightWindow;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const BAM::BamRecord& record = records[i];
        const ReadEnds ends = NativeEnds(record, headLength, windowSize, scratch);
        const int32_t length = ends.Length;
        const bool lastRecord = i + 1 == records.size();

        // Without context flags, both adapters are assumed present. When BadAdapterRatio is above
        // 0, however, a record without flags has both ends excluded.
        const bool hasFlags = record.HasLocalContextFlags();
        const uint8_t flags = hasFlags ? record.ContextFlags() : 0;
        const bool leftAdapter = !hasFlags || (flags & kAdapterBefore) != 0;
        const bool rightAdapter = !hasFlags || (flags & kAdapterAfter) != 0;

        bool leftExcluded = false;
        bool rightExcluded = false;
        if (params.BadAdapterRatio > 0) {
            leftExcluded = !hasFlags || (flags & kAdapterBeforeBad) != 0;
            rightExcluded = !hasFlags || (flags & kAdapterAfterBad) != 0;
        }
        // The tag is read only while at least one end is still in play. A mark can only add
        // exclusions, never lift one.
        if (params.IgnoreMissingAdapters && !(leftExcluded && rightExcluded) &&
            record.Impl().HasTag("ma")) {
            const int8_t missing = record.Impl().TagValue("ma").ToInt8();
            leftExcluded = leftExcluded || (missing & kMissingBefore) != 0;
            rightExcluded = rightExcluded || (missing & kMissingAfter) != 0;
        }

        const bool withinLengthLimit = params.MaxInputLength == 0 || length < params.MaxInputLength;
        // A read shorter than the window is scored over its whole length: a 20-base read with a
        // 28-base window uses 20.
        const auto endWindowLength = static_cast<int32_t>(std::min<int64_t>(length, windowSize));

        // Left end.
        if (!leftExcluded && leftAdapter && endWindowLength > 0) {
            const bool counted = countable(countedLeft, rightAdapter);
            // The used-end bit records whether the end counted, not merely whether it was scored.
            usedEnds.push_back(counted);
            if (counted) {
                ++countedEnds;
            }
            scoreEnd(true, ends.Head.substr(0, static_cast<std::size_t>(endWindowLength)),
                     ends.Head, length, counted && withinLengthLimit);
            if (counted) {
                ++countedLeft;
            }
            ++scoredLeft;
        } else {
            // An excluded or empty left end gets -1, clip 0 and factor 1 in every hit, keeping the
            // per-end vectors aligned.
            for (BarcodeHit& hit : hits) {
                hit.AddScore(-1, 0, 1);
            }
            usedEnds.push_back(false);
        }
        // The flag is cleared after the left end has used it, so each right end's adapter serves
        // only the next record's left end. With MaxAdapters set, this means the first record's
        // left end is never counted.
        if (params.MaxAdapters > 0) {
            adapterTaken = false;
        }

        // Right end.
        if (!rightExcluded && rightAdapter && endWindowLength > 0) {
            // The tail holds exactly the end window's bases.
            ReverseComplementInto(ends.Tail, rightWindow);
            // The last record's right adapter leads to no further record, so it is not taken.
            if (params.MaxAdapters > 0 && adaptersUsed < params.MaxAdapters && !lastRecord) {
                // The adapter between this record and the next one is taken.
                ++adaptersUsed;
                adapterTaken = true;
            }
            const bool counted = countable(countedRight, leftAdapter);
            usedEnds.push_back(counted);
            if (counted) {
                ++countedEnds;
            }
            // The reverse-complemented tail serves as both window and variable source, so in
            // variable-length mode each group's cut is limited to windowSize bases.
            scoreEnd(false, rightWindow, rightWindow, length, counted && withinLengthLimit);
            if (counted) {
                ++countedRight;
            }
            ++scoredRight;
        } else {
            for (BarcodeHit& hit : hits) {
                // The no-trim clip of an unscored right end is the read's length.
                hit.AddScore(-1, length, 1);
            }
            usedEnds.push_back(false);
        }

        readLengths.push_back(length);
        if (params.IgnoreMissingAdapters && (leftExcluded || rightExcluded)) {
            missingAdapterSeen = true;
        }
    }

    // With any counting limit set, NumEnds is the number of counted ends. For example, three
    // records with MaxScoredReads 1 give 1 + 1 = 2, against 6 scored ends without limits.
    const bool limited = params.MaxScoredReads > 0 || params.MaxBarcodes > 0 ||
                         params.MaxAdapters > 0 || params.FullPass;
    scratch.Ends.NumEnds = limited ? countedLeft + countedRight : scoredLeft + scoredRight;
    scratch.Ends.MissingAdapterSeen = missingAdapterSeen;
}

}  // namespace internal

BarcodeHitPair ScoreBarcodes(const DemuxContext& context,
                             const std::vector<BAM::BamRecord>& records) {
    BarcodeHitPair pair;
    ScoreBarcodes(context, records, pair);
    return pair;
}

void ScoreBarcodes(const DemuxContext& context, const std::vector<BAM::BamRecord>& records,
                   BarcodeHitPair& pair) {
    const ScratchPool::Lease scratch = context.Scratch->Acquire();
    internal::ScoreReadEnds(context, records, *scratch);
    internal::ReadEndScores& scored = scratch->Ends;
    // The pair gets its own copy of the read lengths; the scratch keeps its buffers.
    if (scored.NumEnds == 0) {
        // The unscored hit lives in the scratch, so its storage is reused. Only Scores and
        // NormFactors are filled, one entry per read end.
        BarcodeHit& none = scratch->Unscored;
        none.Reset(0);
        none.Scores.assign(2 * records.size(), -1);
        none.NormFactors.assign(2 * records.size(), 1);
        pair.AssignUnscored(none, scored.ReadLengths);
        return;
    }
    if (context.Params.SingleSide) {
        internal::ScoreSingleSideInto(context, scored.Hits, scored.ReadLengths, scored.UsedEnds,
                                      pair);
        return;
    }
    // NumEnds becomes the divisor n of every hit's mean.
    internal::GenerateBHPBothInto(context, scored.Hits, scored.NumEnds, context.Barcodes.size(),
                                  scored.ReadLengths, scored.UsedEnds, scored.MissingAdapterSeen,
                                  pair);
}

// The lengths are taken by value only to be copied into the pair by the in-place version.
BarcodeHitPair GenerateBHPBoth(const DemuxContext& context, std::vector<BarcodeHit>& hits,
                               int32_t n, std::size_t numBarcodes, std::vector<int32_t> readLengths,
                               const std::vector<bool>& usedEnds, bool missingAdapterSeen) {
    BarcodeHitPair pair;
    internal::GenerateBHPBothInto(context, hits, n, numBarcodes, readLengths, usedEnds,
                                  missingAdapterSeen, pair);
    return pair;
}

BarcodeHitPair ScoreSingleSide(const DemuxContext& context, std::vector<BarcodeHit>& hits,
                               std::vector<int32_t> readLengths,
                               const std::vector<bool>& usedEnds) {
    BarcodeHitPair pair;
    internal::ScoreSingleSideInto(context, hits, readLengths, usedEnds, pair);
    return pair;
}

namespace internal {

void GenerateBHPBothInto(const DemuxContext& context, std::vector<BarcodeHit>& hits, int32_t n,
                         std::size_t numBarcodes, const std::vector<int32_t>& readLengths,
                         const std::vector<bool>& usedEnds, bool missingAdapterSeen,
                         BarcodeHitPair& out) {
    const DemuxParameters& params = context.Params;
    const auto active = [&](std::size_t j) { return static_cast<bool>(params.BarcodeMask.at(j)); };
    // Only barcodes that have both a hit and a place in the list are considered.
    const std::size_t numHits = std::min(hits.size(), numBarcodes);

    // A divisor of at least 1 keeps ComputeMean from dividing by zero.
    if (n == 0) {
        n = 1;
    }
    for (std::size_t j = 0; j < numHits; ++j) {
        if (active(j)) {
            hits[j].ComputeMean(n);
        }
    }
    // With no hits at all there is nothing to choose, so the zero pair is returned.
    if (numHits == 0) {
        ZeroPairInto(readLengths, out);
        return;
    }

    // The first barcode.
    std::optional<std::size_t> first;
    const bool singleEndMissing = params.SingleEnd && missingAdapterSeen;
    if (params.EnforceFirstBarcode) {
        // Barcode 0 is taken whatever its mask bit or score.
        first = 0;
    } else if (singleEndMissing) {
        int32_t best = -1;
        for (std::size_t j = 0; j < numHits; ++j) {
            if (!active(j)) {
                continue;
            }
            for (const int32_t score : hits[j].Scores) {
                if (score > best) {
                    best = score;
                    first = j;
                }
            }
        }
    } else {
        int32_t best = -1;
        for (std::size_t j = 0; j < numHits; ++j) {
            // Starting from -1 lets a mean of 0 win. On equal means, the earlier barcode stays.
            if (active(j) && hits[j].MeanScore > best) {
                best = hits[j].MeanScore;
                first = j;
            }
        }
    }
    // No active barcode, or no scored end in single-end mode, gives the zero pair.
    if (!first) {
        ZeroPairInto(readLengths, out);
        return;
    }

    BarcodeHit& f = hits[*first];
    // Every end is attributed to f except the outermost two, which get -1 when unscored. Inner
    // unscored ends keep f's index.
    f.Idxs.assign(f.Scores.size(), f.Index);
    if (!f.Scores.empty()) {
        if (f.Scores.front() == -1) {
            f.Idxs.front() = -1;
        }
        if (f.Scores.back() == -1) {
            f.Idxs.back() = -1;
        }
    }
    f.ScoreCombinedFirst = f.MeanScore;
    f.ScoreCombinedSecond = f.MeanScore;

    // Every other barcode combined end by end with the first: the best mean makes the second
    // barcode; the closest scores make the first alternative. Only the winning combination is
    // built, once, after the search.
    std::optional<std::size_t> second;
    std::optional<std::size_t> firstAlt;
    int32_t bestMean = 0;
    int32_t firstAltDistance = 0;
    for (std::size_t j = 0; j < numHits; ++j) {
        if (j == *first || !active(j)) {
            continue;
        }
        const BarcodeHit& other = hits[j];
        const std::size_t ends = other.Scores.size();
        double sum = 0.0;
        int32_t count = 0;
        double distanceSum = 0.0;
        int32_t distanceCount = 0;
        for (std::size_t e = 0; e < ends; ++e) {
            // Only the score is needed during the search. It counts toward the mean only on used
            // ends.
            const int32_t score = CombinedEnd(f, other, e, nullptr);
            if (score != -1 && usedEnds.at(e)) {
                sum += score;
                ++count;
            }
            const int32_t fScore = f.Scores[e];
            const int32_t oScore = other.Scores[e];
            // The distance is taken over every end both barcodes scored, used or not.
            if (fScore != -1 && oScore != -1) {
                distanceSum += std::abs(fScore - oScore);
                ++distanceCount;
            }
        }
        if (count > 0) {
            const auto mean = static_cast<int32_t>(sum / count);
            // Strict comparison from 0 means a combination needs a mean above 0 to become the
            // second barcode, and on a tie the earlier barcode stays.
            if (mean > bestMean) {
                second = j;
                bestMean = mean;
            }
        }
        // Without a common scored end (a masked-out first barcode) the distance is 0.
        const int32_t distance = TruncatedMean(distanceSum, distanceCount);
        // The first candidate is always taken, then only a strictly smaller distance replaces it.
        if (!firstAlt || distance < firstAltDistance) {
            firstAlt = j;
            firstAltDistance = distance;
        }
    }

    // The barcode closest to the second one.
    std::optional<std::size_t> secondAlt;
    if (second) {
        const BarcodeHit& s = hits[*second];
        int32_t secondAltDistance = 0;
        for (std::size_t k = 0; k < numHits; ++k) {
            if (k == *first || k == *second || !active(k)) {
                continue;
            }
            double distanceSum = 0.0;
            int32_t distanceCount = 0;
            for (std::size_t e = 0; e < s.Scores.size(); ++e) {
                const int32_t a = s.Scores[e];
                const int32_t b = hits[k].Scores.at(e);
                // Unlike the first alternative's distance, this one looks only at used ends.
                if (usedEnds.at(e) && a != -1 && b != -1) {
                    distanceSum += std::abs(a - b);
                    ++distanceCount;
                }
            }
            const int32_t distance = TruncatedMean(distanceSum, distanceCount);
            if (!secondAlt || distance < secondAltDistance) {
                secondAlt = k;
                secondAltDistance = distance;
            }
        }
    }

    BarcodeHit& firstHit = out.First;
    BarcodeHit& secondHit = out.Second;
    BarcodeHit& mixedHit = out.Mixed;
    BarcodeHit& firstAltHit = out.FirstAlt;
    BarcodeHit& secondAltHit = out.SecondAlt;
    firstHit = f;
    int32_t signalIncrease = -1;
    // With one active barcode, or a missing adapter in single-end mode, no second barcode is
    // reported, even when the search found one.
    if (params.NumActiveBarcodes == 1 || singleEndMissing) {
        // Every sub-hit but the first stays a placeholder.
        PlaceholderInto(f, secondHit);
        mixedHit = f;
        PlaceholderInto(f, firstAltHit);
        PlaceholderInto(f, secondAltHit);
    } else if (!second) {
        PlaceholderInto(f, secondHit);
        mixedHit = f;
        if (firstAlt) {
            firstAltHit = hits[*firstAlt];
        } else {
            PlaceholderInto(f, firstAltHit);
        }
        PlaceholderInto(f, secondAltHit);
    } else {
        // For example, a combined mean of 78 against a first mean of 70 gives 8. With
        // MinSignalIncrease 5, the combination is built under the second barcode's index with mean
        // 78.
        signalIncrease = bestMean - f.MeanScore;
        secondHit = hits[*second];
        if (signalIncrease > params.MinSignalIncrease) {
            const BarcodeHit& other = hits[*second];
            mixedHit.Reset(other.Index);
            mixedHit.MeanScore = bestMean;
            for (std::size_t e = 0; e < other.Scores.size(); ++e) {
                // Reset emptied Mixed, so these appends give exactly one entry per end.
                CombinedEnd(f, other, e, &mixedHit);
            }
        } else {
            // Below the required increase, the second barcode is still reported, but Mixed stays
            // the first barcode alone.
            mixedHit = f;
        }
        if (firstAlt) {
            firstAltHit = hits[*firstAlt];
        } else {
            PlaceholderInto(f, firstAltHit);
        }
        if (secondAlt) {
            secondAltHit = hits[*secondAlt];
        } else {
            PlaceholderInto(f, secondAltHit);
        }
    }

    if (params.SharedPrefix) {
        // Turns each hit's raw scores into percentages of their factors and recomputes its mean
        // from its counted scores. Mixed's built mean is therefore replaced here.
        for (BarcodeHit* hit : {&firstHit, &secondHit, &mixedHit, &firstAltHit, &secondAltHit}) {
            hit->NormalizedMean();
        }
    }

    if (mixedHit.Index == firstHit.Index) {
        mixedHit.ScoreCombinedFirst = mixedHit.MeanScore;
        mixedHit.ScoreCombinedSecond = mixedHit.MeanScore;
    } else {
        if (mixedHit.Scores.size() != mixedHit.Idxs.size()) {
            std::ostringstream message;
            message << "|Scores| != |Idxs| : " << mixedHit.Scores.size() << " vs. "
                    << mixedHit.Idxs.size() << '\t' << mixedHit.Index << ' ' << firstHit.Index;
            throw internal::InternalError(message.str(), "GenerateBHPBoth");
        }
        const int32_t firstIndex = firstHit.Index;
        std::optional<int32_t> otherIndex;
        int64_t firstSum = 0;
        int64_t otherSum = 0;
        int32_t firstCount = 0;
        int32_t otherCount = 0;
        // Splits Mixed's ends by attribution. For example, with first index 3, Idxs [3, 7, 3, -1]
        // and Scores [80, 60, 70, -1] give a first mean of 75 and a second mean of 60.
        for (std::size_t e = 0; e < mixedHit.Idxs.size(); ++e) {
            const int32_t idx = mixedHit.Idxs[e];
            if (idx == -1) {
                continue;
            }
            if (idx == firstIndex) {
                firstSum += mixedHit.Scores[e];
                ++firstCount;
                continue;
            }
            if (!otherIndex) {
                otherIndex = idx;
            } else if (idx != *otherIndex) {
                // Mixed is built from exactly two barcodes, so a third index stops the ZMW with a
                // BarcodeError.
                throw internal::Alarm(
                    Utility::AlarmType::BarcodeError,
                    "More than two barcodes used! Please report this run to techsupport!",
                    "GenerateBHPBoth");
            }
            otherSum += mixedHit.Scores[e];
            ++otherCount;
        }
        // A side with no attributed end keeps the -1 that the built hit started with.
        if (firstCount != 0) {
            mixedHit.ScoreCombinedFirst = static_cast<int32_t>(firstSum / firstCount);
        }
        if (otherCount != 0) {
            mixedHit.ScoreCombinedSecond = static_cast<int32_t>(otherSum / otherCount);
        }
    }

    out.ReadLengths = readLengths;
    out.SignalIncrease = signalIncrease;
    out.MissingAdapterSeen = missingAdapterSeen;
    // The lengths and flags are set before Settle, which reads the whole pair.
    out.Settle(usedEnds, params.NumActiveBarcodes == 1);
}

void ScoreSingleSideInto(const DemuxContext& context, std::vector<BarcodeHit>& hits,
                         const std::vector<int32_t>& readLengths, const std::vector<bool>& usedEnds,
                         BarcodeHitPair& out) {
    const DemuxParameters& params = context.Params;
    if (hits.empty()) {
        ZeroPairInto(readLengths, out);
        return;
    }
    // A single barcode goes through the same clustering as many: its high cluster is where it
    // sits, and the alternative is the placeholder.
    const auto active = [&](std::size_t j) { return static_cast<bool>(params.BarcodeMask.at(j)); };
    std::optional<std::size_t> first;
    int32_t bestMean = -1;
    for (std::size_t j = 0; j < hits.size(); ++j) {
        if (!active(j)) {
            continue;
        }
        BarcodeHit& hit = hits[j];
        // Without a shared prefix, ScoreReadEnds has already stored percentages, so the hit is
        // only marked to keep NormalizeScores from scaling them again.
        if (params.SharedPrefix) {
            // Raw alignment scores: cluster their percentages.
            hit.NormalizeScores();
        } else {
            hit.Normalized = true;
        }
        // Clustering replaces Counted with the high cluster. The mean that follows is therefore
        // the mean of the high-cluster scores only.
        hit.ClusterCounted();
        hit.NormalizedMean();
        if (hit.MeanScore > bestMean) {
            bestMean = hit.MeanScore;
            first = j;
        }
    }
    if (!first) {
        ZeroPairInto(readLengths, out);
        return;
    }
    BarcodeHit& f = hits[*first];
    // A best barcode with no end in its high cluster is treated as no barcode.
    if (std::find(f.Counted.begin(), f.Counted.end(), true) == f.Counted.end()) {
        ZeroPairInto(readLengths, out);
        return;
    }

    // Ends outside the high cluster are not clipped.
    for (std::size_t i = 0; i < readLengths.size(); ++i) {
        if (!f.Counted.at(2 * i)) {
            f.Clips.at(2 * i) = 0;
        }
        if (!f.Counted.at(2 * i + 1)) {
            f.Clips.at(2 * i + 1) = readLengths[i];
        }
    }
    f.Idxs.clear();
    for (const bool counted : f.Counted) {
        f.Idxs.push_back(counted ? 1 : 0);
    }
    if (!f.Scores.empty() && !f.Idxs.empty()) {
        if (f.Scores.front() == -1) {
            f.Idxs.front() = -1;
        }
        if (f.Scores.back() == -1) {
            f.Idxs.back() = -1;
        }
    }

    std::optional<std::size_t> alternative;
    int32_t alternativeDistance = 0;
    for (std::size_t k = 0; k < hits.size(); ++k) {
        if (k == *first || !active(k)) {
            continue;
        }
        double distanceSum = 0.0;
        int32_t distanceCount = 0;
        for (std::size_t e = 0; e < f.Scores.size(); ++e) {
            const int32_t a = f.Scores[e];
            const int32_t b = hits[k].Scores.at(e);
            // The competitor is measured only on used ends inside f's high cluster.
            if (usedEnds.at(e) && f.Counted.at(e) && a != -1 && b != -1) {
                distanceSum += std::abs(a - b);
                ++distanceCount;
            }
        }
        const int32_t distance = TruncatedMean(distanceSum, distanceCount);
        if (!alternative || distance < alternativeDistance) {
            alternative = k;
            alternativeDistance = distance;
        }
    }

    // The single-side placeholder: scores of -1 and clips of 0, nothing else.
    const auto placeholder = [&f](BarcodeHit& hit) {
        hit.Reset(0);
        hit.Scores.assign(f.Scores.size(), -1);
        hit.Clips.assign(f.Clips.size(), 0);
    };
    // The chosen barcode fills both First and Mixed, so Settle measures its lead against FirstAlt
    // on every used end.
    out.First = f;
    placeholder(out.Second);
    out.Mixed = f;
    if (alternative) {
        out.FirstAlt = hits[*alternative];
    } else {
        placeholder(out.FirstAlt);
    }
    placeholder(out.SecondAlt);
    out.ReadLengths = readLengths;
    out.SignalIncrease = -1;
    out.MissingAdapterSeen = false;
    // A lone active barcode has no competitor to lead: as on both sides, its lead is full
    // rather than unmeasured, which every score-lead threshold would reject.
    out.Settle(usedEnds, params.NumActiveBarcodes == 1);
}

}  // namespace internal

}  // namespace Veltra::Plexo
