/*
 * Builds the per-ZMW report text with std::to_chars rather than streams, appending into
 * caller-owned strings so that a reused line or row keeps its storage. AssignZmwReportLine writes
 * the ZMW name and then the pair's 26 fields through AppendPairReportFields. AppendZmwReportRow
 * then appends that stored line, a tab-led field for each filter statistic, the verdict, the
 * barcode names and a newline. ZmwReportHeader names the 44 columns in the order the two parts
 * write them, so a column added on one side must be added to the header as well.
 */
#include "score/ZmwReport.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

#include <dorvan/bam/BamRecord.h>

namespace Veltra::Plexo {
namespace {

// Writes the decimal digits of `value`. 24 characters hold any int64_t (at most 19 digits and a
// sign), so the conversion cannot run out of room, which is why its error code is dropped.
void AppendNumber(std::string& out, const int64_t value) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    static_cast<void>(error);
    out.append(digits, end);
}

// A double as a stream writes it by default: at most 6 significant digits, "%g" style.
void AppendShortest6(std::string& out, const double value) {
    // 32 characters are more than a 6-digit general form needs, even with a sign and a three-digit
    // exponent. For example, 1.0/3 gives 0.333333, 2.5 gives 2.5 and 1e6 gives 1e+06.
    char digits[32];
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
    static_cast<void>(error);
    out.append(digits, end);
}

// "-" for no values; values not counted show as -1.
void AppendList(std::string& out, const std::vector<int32_t>& values,
                const std::vector<bool>* counted) {
    // An empty list prints a single dash rather than an empty column, so the tab-separated row
    // keeps its column count.
    if (values.empty()) {
        out += '-';
        return;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        // A value shows when no mask is given, or when the mask has a true entry at its position;
        // positions past the mask's end count as not counted. Example: values {5,7,9} with mask
        // {true,false} give 5,-1,-1.
        const bool shown = counted == nullptr || (i < counted->size() && (*counted)[i]);
        AppendNumber(out, shown ? values[i] : -1);
    }
}

// The pair's 26 columns appended to `out`.
void AppendPairReportFields(std::string& out, const BarcodeHitPair& pair) {
    // An empty combined hit turns each combined-only column (ScoreCombined, ScoreCombinedFirst,
    // ScoreCombinedSecond and ScoreLead) into -1.
    const bool mixedEmpty = pair.Mixed.IsEmpty();
    // Each field here ends with its tab. Only the final SignalIncrease is written without one, so
    // the line ends on a value and the row's later fields, each of which begins with a tab, join
    // it cleanly.
    const auto field = [&out](const int64_t value) {
        AppendNumber(out, value);
        out += '\t';
    };
    const auto indexOf = [](const BarcodeHit& hit) {
        return hit.IsEmpty() ? int32_t{-1} : int32_t{hit.Index};
    };
    const auto meanOf = [](const BarcodeHit& hit) { return hit.IsEmpty() ? -1 : hit.MeanScore; };
    // This hit order (First, Combined, SecondCandidate, FirstAlt, SecondAlt) is shared by the
    // score lists and the clips lists, and it matches the header's column order.
    const BarcodeHit* const hits[] = {&pair.First, &pair.Mixed, &pair.Second, &pair.FirstAlt,
                                      &pair.SecondAlt};

    field(indexOf(pair.First));
    field(indexOf(pair.Mixed));
    field(indexOf(pair.Second));
    field(indexOf(pair.FirstAlt));
    field(indexOf(pair.SecondAlt));
    field(meanOf(pair.First));
    field(mixedEmpty ? -1 : int32_t{pair.ScoreCombined});
    field(meanOf(pair.Second));
    field(meanOf(pair.FirstAlt));
    field(meanOf(pair.SecondAlt));
    field(mixedEmpty ? -1 : pair.Mixed.ScoreCombinedFirst);
    field(mixedEmpty ? -1 : pair.Mixed.ScoreCombinedSecond);
    // Five score lists come first, each masked by its hit's own counted flags. The read lengths
    // follow unmasked, then the combined hit's indices masked by its counted flags.
    for (const BarcodeHit* hit : hits) {
        AppendList(out, hit->Scores, &hit->Counted);
        out += '\t';
    }
    AppendList(out, pair.ReadLengths, nullptr);
    out += '\t';
    AppendList(out, pair.Mixed.Idxs, &pair.Mixed.Counted);
    out += '\t';
    // Clip lists are written without a mask, so every clip value shows.
    for (const BarcodeHit* hit : hits) {
        AppendList(out, hit->Clips, nullptr);
        out += '\t';
    }
    field(mixedEmpty ? -1 : pair.ScoreLead);
    AppendNumber(out, pair.SignalIncrease);
}

}  // namespace

const std::string& ZmwReportHeader() {
    // Built once, on first use. C++ initializes a function-local static only once, even when
    // several threads call this at the same time.
    static const std::string header = [] {
        const char* const names[] = {"ZMW",
                                     "IdxFirst",
                                     "IdxCombined",
                                     "IdxSecondCandidate",
                                     "IdxFirstAlt",
                                     "IdxSecondAlt",
                                     "ScoreFirst",
                                     "ScoreCombined",
                                     "ScoreSecondCandidate",
                                     "ScoreFirstAlt",
                                     "ScoreSecondAlt",
                                     "ScoreCombinedFirst",
                                     "ScoreCombinedSecond",
                                     "ScoresFirst",
                                     "ScoresCombined",
                                     "ScoresSecondCandidate",
                                     "ScoresFirstAlt",
                                     "ScoresSecondAlt",
                                     "ReadLengths",
                                     "IdxsCombined",
                                     "ClipsFirst",
                                     "ClipsCombined",
                                     "ClipsSecondCandidate",
                                     "ClipsFirstAlt",
                                     "ClipsSecondAlt",
                                     "ScoreLead",
                                     "SignalIncrease",
                                     "NumPasses",
                                     "NumAdapters",
                                     "NumBadAdapters",
                                     "NumBadAdapterRatio",
                                     "NumScoredAdapters",
                                     "NumBarcodedRegions",
                                     "NumBarcodedRegionsPassed",
                                     "PassedFilters",
                                     "IdxFirstNamed",
                                     "IdxCombinedNamed",
                                     "IdxSecondCandidateNamed",
                                     "IdxFirstAltNamed",
                                     "IdxSecondAltNamed",
                                     "IdxLowest",
                                     "IdxHighest",
                                     "IdxLowestNamed",
                                     "IdxHighestNamed"};
        std::string text;
        for (const char* name : names) {
            // Joins the names with a tab between them, with none before the first name and no
            // trailing newline.
            text += (text.empty() ? "" : "\t") + std::string{name};
        }
        return text;
    }();
    return header;
}

std::string PairReportFields(const BarcodeHitPair& pair) {
    std::string out;
    AppendPairReportFields(out, pair);
    return out;
}

std::string ZmwReportLine(const std::vector<BAM::BamRecord>& records, const BarcodeHitPair& pair) {
    std::string line;
    // A fresh cache is made on each call, so nothing carries over between calls. A caller that
    // builds many lines should keep its own cache and call AssignZmwReportLine instead.
    MovieNameCache movies;
    AssignZmwReportLine(line, records, pair, movies);
    return line;
}

void AssignZmwReportLine(std::string& line, const std::vector<BAM::BamRecord>& records,
                         const BarcodeHitPair& pair, MovieNameCache& movies) {
    // Clearing keeps the line's capacity. With no records the ZMW column stays empty and the line
    // begins with the tab. Otherwise the first record supplies the movie and hole number; for
    // example, movie m1 and hole 42 make m1/42.
    line.clear();
    if (!records.empty()) {
        line += movies.MovieName(records.front());
        line += '/';
        AppendNumber(line, records.front().HoleNumber());
    }
    line += '\t';
    AppendPairReportFields(line, pair);
}

void AppendZmwReportRow(std::string& row, const TaskResult& result,
                        const std::vector<Barcode>& barcodes, const bool barcoded) {
    const BarcodeHitPair& pair = result.HitPair;
    // The lowest and highest of the first and combined indices; for example, First 7 and Combined
    // 3 give 3 and 7. The lowest column shows -1 when First is empty, and the highest column shows
    // -1 when Combined is empty.
    const int32_t lo = std::min<int32_t>(pair.First.Index, pair.Mixed.Index);
    const int32_t hi = std::max<int32_t>(pair.First.Index, pair.Mixed.Index);
    const auto tab = [&row] { row += '\t'; };
    const auto number = [&row, &tab](const int64_t value) {
        tab();
        AppendNumber(row, value);
    };
    const auto ratio = [&row, &tab](const double value) {
        tab();
        AppendShortest6(row, value);
    };
    // An empty hit prints -1 where the name would go. Otherwise barcodes.at throws
    // std::out_of_range for an index outside the barcode list.
    const auto name = [&barcodes, &row, &tab](const BarcodeHit& hit, const int32_t index) {
        tab();
        if (hit.IsEmpty()) {
            row += "-1";
        } else {
            row += barcodes.at(static_cast<std::size_t>(index)).Name;
        }
    };
    // The worker's stored line goes in as it is. The row is appended to without being cleared, so
    // a caller can gather several rows in one string.
    row += result.ReportLine;
    number(result.NumPasses);
    ratio(result.NumAdapters);
    ratio(result.NumBadAdapters);
    ratio(result.NumBadAdapterRatio);
    ratio(result.NumScoredAdapters);
    number(result.NumBarcodedRegions);
    number(result.NumBarcodedRegionsPassed);
    number(barcoded ? 1 : 0);
    name(pair.First, pair.First.Index);
    name(pair.Mixed, pair.Mixed.Index);
    name(pair.First, pair.Second.Index);
    name(pair.FirstAlt, pair.FirstAlt.Index);
    name(pair.SecondAlt, pair.SecondAlt.Index);
    number(pair.First.IsEmpty() ? -1 : lo);
    number(pair.Mixed.IsEmpty() ? -1 : hi);
    name(pair.First, lo);
    name(pair.Mixed, hi);
    row += '\n';
}

}  // namespace Veltra::Plexo
