#include "score/ScoreBarcodes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include <dorvan/bam/BamRecord.h>
#include <marnel/data/Sequence.h>
#include "score/DemuxAlarms.h"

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

// The pair of a ZMW without any barcode to choose.
BarcodeHitPair ZeroPair(std::vector<int32_t> readLengths) {
    return BarcodeHitPair{
        BarcodeHit{},           BarcodeHit{}, BarcodeHit{},        BarcodeHit{}, BarcodeHit{},
        std::move(readLengths), -1,           std::vector<bool>{}, false,        false};
}

// Per-thread alignment buffers, reused by every call on the thread.
AlignScratch& ThreadScratch() {
    thread_local AlignScratch scratch;
    return scratch;
}

}  // namespace

BarcodeHit PlaceholderHit(const BarcodeHit& reference) {
    BarcodeHit hit;
    hit.Scores.assign(reference.Scores.size(), -1);
    hit.Idxs.assign(reference.Scores.size(), -1);
    hit.Clips.assign(reference.Clips.size(), 0);
    hit.NormFactors.assign(reference.NormFactors.size(), 1);
    hit.Counted.assign(reference.Counted.size(), false);
    return hit;
}

namespace internal {

ReadEndScores ScoreReadEnds(const DemuxContext& context,
                            const std::vector<BAM::BamRecord>& records) {
    const DemuxParameters& params = context.Params;
    const std::vector<Barcode>& barcodes = context.Barcodes;
    const BarcodeAligner& aligner = context.Aligner;
    AlignScratch& scratch = ThreadScratch();
    const std::size_t numEnds = 2 * records.size();

    std::vector<BarcodeHit> hits;
    hits.reserve(barcodes.size());
    for (std::size_t j = 0; j < barcodes.size(); ++j) {
        hits.emplace_back(numEnds);
        hits.back().Index = static_cast<uint16_t>(j);
    }
    std::vector<bool> usedEnds;
    usedEnds.reserve(numEnds);
    std::vector<int32_t> readLengths;
    readLengths.reserve(records.size());

    int32_t countedLeft = 0;
    int32_t countedRight = 0;
    int32_t scoredLeft = 0;
    int32_t scoredRight = 0;
    int32_t countedEnds = 0;
    int32_t adaptersUsed = 0;
    bool adapterTaken = false;
    bool missingAdapterSeen = false;

    std::size_t longestBarcode = 0;
    for (const Barcode& barcode : barcodes) {
        longestBarcode = std::max(longestBarcode, barcode.bases.size());
    }
    const int64_t windowSize =
        params.WindowSize > 0
            ? int64_t{params.WindowSize} + params.SharedPrefixLength
            : TruncatedWindow(static_cast<double>(longestBarcode) * params.WindowSizeMult +
                              params.SharedPrefixLength);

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
            for (std::size_t g = 0; g < aligner.NumGroups(); ++g) {
                const int64_t t = TruncatedWindow(aligner.GroupLength(g) * params.WindowSizeMult);
                const auto w = static_cast<std::size_t>(
                    std::clamp<int64_t>(t, 0, static_cast<int64_t>(variableSource.size())));
                aligner.AlignGroup(g, variableSource.substr(0, w), scratch);
            }
        } else {
            aligner.AlignAll(endWindow, scratch);
        }
        for (std::size_t j = 0; j < barcodes.size(); ++j) {
            BarcodeHit& hit = hits[j];
            if (!params.BarcodeMask.at(j)) {
                hit.AddScore(-1, leftEnd ? 0 : length, 1);
                continue;
            }
            const int32_t factor =
                params.AlignParams.Match * static_cast<int32_t>(barcodes[j].length);
            const AlignResult forward = aligner.Forward(scratch, j);
            const AlignResult reverse = aligner.Reverse(scratch, j);
            double forwardScore = forward.first;
            double reverseScore = reverse.first;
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
            const int32_t clip = leftEnd ? endColumn : length - endColumn;
            if (counted) {
                hit.AddCountedScore(score, clip, factor);
            } else {
                hit.AddScore(score, clip, factor);
            }
        }
    };

    std::string rightWindow;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const BAM::BamRecord& record = records[i];
        const std::string bases = record.Sequence(Data::Orientation::NATIVE, false, false);
        const auto length = static_cast<int32_t>(bases.size());
        const bool lastRecord = i + 1 == records.size();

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
        if (params.IgnoreMissingAdapters && !(leftExcluded && rightExcluded) &&
            record.Impl().HasTag("ma")) {
            const int8_t missing = record.Impl().TagValue("ma").ToInt8();
            leftExcluded = leftExcluded || (missing & kMissingBefore) != 0;
            rightExcluded = rightExcluded || (missing & kMissingAfter) != 0;
        }

        const bool withinLengthLimit = params.MaxInputLength == 0 || length < params.MaxInputLength;
        const auto endWindowLength = static_cast<int32_t>(std::min<int64_t>(length, windowSize));
        const std::string_view readBases{bases};

        // Left end.
        if (!leftExcluded && leftAdapter && endWindowLength > 0) {
            const bool counted = countable(countedLeft, rightAdapter);
            usedEnds.push_back(counted);
            if (counted) {
                ++countedEnds;
            }
            scoreEnd(true, readBases.substr(0, static_cast<std::size_t>(endWindowLength)),
                     readBases, length, counted && withinLengthLimit);
            if (counted) {
                ++countedLeft;
            }
            ++scoredLeft;
        } else {
            for (BarcodeHit& hit : hits) {
                hit.AddScore(-1, 0, 1);
            }
            usedEnds.push_back(false);
        }
        if (params.MaxAdapters > 0) {
            adapterTaken = false;
        }

        // Right end.
        if (!rightExcluded && rightAdapter && endWindowLength > 0) {
            rightWindow = Data::ReverseComplement(
                readBases.substr(static_cast<std::size_t>(length - endWindowLength)));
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
            scoreEnd(false, rightWindow, rightWindow, length, counted && withinLengthLimit);
            if (counted) {
                ++countedRight;
            }
            ++scoredRight;
        } else {
            for (BarcodeHit& hit : hits) {
                hit.AddScore(-1, length, 1);
            }
            usedEnds.push_back(false);
        }

        readLengths.push_back(length);
        if (params.IgnoreMissingAdapters && (leftExcluded || rightExcluded)) {
            missingAdapterSeen = true;
        }
    }

    const bool limited = params.MaxScoredReads > 0 || params.MaxBarcodes > 0 ||
                         params.MaxAdapters > 0 || params.FullPass;
    return ReadEndScores{std::move(hits), std::move(usedEnds), std::move(readLengths),
                         limited ? countedLeft + countedRight : scoredLeft + scoredRight,
                         missingAdapterSeen};
}

}  // namespace internal

BarcodeHitPair ScoreBarcodes(const DemuxContext& context,
                             const std::vector<BAM::BamRecord>& records) {
    internal::ReadEndScores scored = internal::ScoreReadEnds(context, records);
    if (scored.NumEnds == 0) {
        BarcodeHit none;
        none.Scores.assign(2 * records.size(), -1);
        none.NormFactors.assign(2 * records.size(), 1);
        return BarcodeHitPair{none, std::move(scored.ReadLengths)};
    }
    if (context.Params.SingleSide) {
        return ScoreSingleSide(context, scored.Hits, std::move(scored.ReadLengths),
                               scored.UsedEnds);
    }
    return GenerateBHPBoth(context, scored.Hits, scored.NumEnds, context.Barcodes.size(),
                           std::move(scored.ReadLengths), scored.UsedEnds,
                           scored.MissingAdapterSeen);
}

BarcodeHitPair GenerateBHPBoth(const DemuxContext& context, std::vector<BarcodeHit>& hits,
                               int32_t n, std::size_t numBarcodes, std::vector<int32_t> readLengths,
                               const std::vector<bool>& usedEnds, bool missingAdapterSeen) {
    const DemuxParameters& params = context.Params;
    const auto active = [&](std::size_t j) { return static_cast<bool>(params.BarcodeMask.at(j)); };
    const std::size_t numHits = std::min(hits.size(), numBarcodes);

    if (n == 0) {
        n = 1;
    }
    for (std::size_t j = 0; j < numHits; ++j) {
        if (active(j)) {
            hits[j].ComputeMean(n);
        }
    }
    if (numHits == 0) {
        return ZeroPair(std::move(readLengths));
    }

    // The first barcode.
    std::optional<std::size_t> first;
    const bool singleEndMissing = params.SingleEnd && missingAdapterSeen;
    if (params.EnforceFirstBarcode) {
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
            if (active(j) && hits[j].MeanScore > best) {
                best = hits[j].MeanScore;
                first = j;
            }
        }
    }
    if (!first) {
        return ZeroPair(std::move(readLengths));
    }

    BarcodeHit& f = hits[*first];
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
    BarcodeHit combined = f;

    // Every other barcode combined end by end with the first: the best mean makes the second
    // barcode; the closest scores make the first alternative.
    std::optional<std::size_t> second;
    std::optional<std::size_t> firstAlt;
    int32_t bestMean = 0;
    int32_t firstAltDistance = 0;
    BarcodeHit candidate;
    for (std::size_t j = 0; j < numHits; ++j) {
        if (j == *first || !active(j)) {
            continue;
        }
        const BarcodeHit& other = hits[j];
        const std::size_t ends = other.Scores.size();
        candidate.Scores.clear();
        candidate.Idxs.clear();
        candidate.Clips.clear();
        candidate.NormFactors.clear();
        candidate.Counted.clear();
        double sum = 0.0;
        int32_t count = 0;
        double distanceSum = 0.0;
        int32_t distanceCount = 0;
        for (std::size_t e = 0; e < ends; ++e) {
            const int32_t fScore = f.Scores.at(e);
            const int32_t oScore = other.Scores[e];
            if (!f.Counted.at(e) || (fScore == -1 && oScore == -1)) {
                candidate.Scores.push_back(-1);
                candidate.Idxs.push_back(-1);
                candidate.Clips.push_back(f.Clips.at(e));
                candidate.NormFactors.push_back(1);
                candidate.Counted.push_back(false);
            } else if (fScore > oScore) {
                candidate.Scores.push_back(fScore);
                candidate.Idxs.push_back(f.Index);
                candidate.Clips.push_back(f.Clips.at(e));
                candidate.NormFactors.push_back(f.NormFactors.at(e));
                candidate.Counted.push_back(f.Counted[e]);
            } else {
                // A tie goes to the other barcode.
                candidate.Scores.push_back(oScore);
                candidate.Idxs.push_back(other.Index);
                candidate.Clips.push_back(other.Clips.at(e));
                candidate.NormFactors.push_back(other.NormFactors.at(e));
                candidate.Counted.push_back(other.Counted.at(e));
            }
            if (candidate.Scores.back() != -1 && usedEnds.at(e)) {
                sum += candidate.Scores.back();
                ++count;
            }
            if (fScore != -1 && oScore != -1) {
                distanceSum += std::abs(fScore - oScore);
                ++distanceCount;
            }
        }
        if (count > 0) {
            const auto mean = static_cast<int32_t>(sum / count);
            if (mean > bestMean) {
                combined.Index = other.Index;
                combined.MeanScore = mean;
                combined.Scores = candidate.Scores;
                combined.Idxs = candidate.Idxs;
                combined.Clips = candidate.Clips;
                combined.NormFactors = candidate.NormFactors;
                combined.Counted = candidate.Counted;
                combined.ScoreSum = 0.0;
                combined.NumCounted = 0;
                combined.ScoreCombinedFirst = -1;
                combined.ScoreCombinedSecond = -1;
                combined.Normalized = false;
                second = j;
                bestMean = mean;
            }
        }
        // Without a common scored end (a masked-out first barcode) the distance is 0.
        const int32_t distance = TruncatedMean(distanceSum, distanceCount);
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

    const BarcodeHit placeholder = PlaceholderHit(f);
    BarcodeHit firstHit = f;
    BarcodeHit secondHit = placeholder;
    BarcodeHit mixedHit = f;
    BarcodeHit firstAltHit = placeholder;
    BarcodeHit secondAltHit = placeholder;
    int32_t signalIncrease = -1;
    if (params.NumActiveBarcodes == 1 || singleEndMissing) {
        // Every sub-hit but the first stays a placeholder.
    } else if (!second) {
        if (firstAlt) {
            firstAltHit = hits[*firstAlt];
        }
    } else {
        signalIncrease = bestMean - f.MeanScore;
        secondHit = hits[*second];
        if (signalIncrease > params.MinSignalIncrease) {
            mixedHit = std::move(combined);
        }
        if (firstAlt) {
            firstAltHit = hits[*firstAlt];
        }
        if (secondAlt) {
            secondAltHit = hits[*secondAlt];
        }
    }

    if (params.SharedPrefix) {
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
                throw Utility::AlarmException{
                    __FILE__,
                    "GenerateBHPBoth",
                    __LINE__,
                    Utility::AlarmType::BarcodeError,
                    "More than two barcodes used! Please report this run to techsupport!",
                    "FATAL",
                    "",
                    ""};
            }
            otherSum += mixedHit.Scores[e];
            ++otherCount;
        }
        if (firstCount != 0) {
            mixedHit.ScoreCombinedFirst = static_cast<int32_t>(firstSum / firstCount);
        }
        if (otherCount != 0) {
            mixedHit.ScoreCombinedSecond = static_cast<int32_t>(otherSum / otherCount);
        }
    }

    return BarcodeHitPair{std::move(firstHit),
                          std::move(secondHit),
                          std::move(mixedHit),
                          std::move(firstAltHit),
                          std::move(secondAltHit),
                          std::move(readLengths),
                          signalIncrease,
                          usedEnds,
                          params.NumActiveBarcodes == 1,
                          missingAdapterSeen};
}

BarcodeHitPair ScoreSingleSide(const DemuxContext& context, std::vector<BarcodeHit>& hits,
                               std::vector<int32_t> readLengths,
                               const std::vector<bool>& usedEnds) {
    const DemuxParameters& params = context.Params;
    if (hits.empty()) {
        return ZeroPair(std::move(readLengths));
    }
    if (hits.size() == 1) {
        // The other four sub-hits are empty; built without the pair's length check, which
        // empty sub-hits beside a scored one would fail.
        BarcodeHitPair pair{hits.front(), std::move(readLengths)};
        pair.Second = BarcodeHit{};
        pair.Mixed = BarcodeHit{};
        pair.FirstAlt = BarcodeHit{};
        return pair;
    }

    const auto active = [&](std::size_t j) { return static_cast<bool>(params.BarcodeMask.at(j)); };
    std::optional<std::size_t> first;
    int32_t bestMean = -1;
    for (std::size_t j = 0; j < hits.size(); ++j) {
        if (!active(j)) {
            continue;
        }
        BarcodeHit& hit = hits[j];
        if (params.SharedPrefix) {
            // Raw alignment scores: cluster their percentages.
            hit.NormalizeScores();
        } else {
            hit.Normalized = true;
        }
        hit.ClusterCounted();
        hit.NormalizedMean();
        if (hit.MeanScore > bestMean) {
            bestMean = hit.MeanScore;
            first = j;
        }
    }
    if (!first) {
        return ZeroPair(std::move(readLengths));
    }
    BarcodeHit& f = hits[*first];
    if (std::find(f.Counted.begin(), f.Counted.end(), true) == f.Counted.end()) {
        return ZeroPair(std::move(readLengths));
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

    BarcodeHit placeholder;
    placeholder.Scores.assign(f.Scores.size(), -1);
    placeholder.Clips.assign(f.Clips.size(), 0);
    BarcodeHit alternativeHit = alternative ? hits[*alternative] : placeholder;
    return BarcodeHitPair{f,           placeholder,
                          f,           std::move(alternativeHit),
                          placeholder, std::move(readLengths),
                          -1,          usedEnds,
                          false,       false};
}

}  // namespace Veltra::Plexo
