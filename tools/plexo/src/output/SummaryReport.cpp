/*
 * Formats a pass's Summary totals as plain text in one of two layouts, chosen by the PerRead flag.
 * The ZMW layout shows each count with its percentage of A, B or C. It prints several rejection
 * reasons only when their count is above zero. The read layout prints bare counts and adds the 5p
 * and 3p lines only in Kelpra mode. Both write into a fresh string stream, so their formatting
 * never reaches the caller's stream.
 */
#include "output/SummaryReport.h"

#include <cstdint>
#include <iomanip>
#include <sstream>

#include "score/Summary.h"

namespace Veltra::Plexo {
namespace {

// "<label><value> (<percent>%)\n", the percentage x * 100.0 / d.
void Line(std::ostream& out, const char* label, const int64_t value, const double denominator) {
    // The percentage takes the stream's current format, which ZmwLayout sets to fixed with two
    // decimals. A zero denominator is not checked.
    out << label << value << " (" << static_cast<double>(value) * 100.0 / denominator << "%)\n";
}

void ZmwLayout(std::ostream& out, const Summary& s) {
    // These settings stay on the stream for every later line. They change how doubles print but
    // not the integer counts.
    out << std::fixed << std::setprecision(2);
    const int64_t a = s.Input;
    const int64_t b = s.AboveThresholds;
    const int64_t c = a - b;
    const auto da = static_cast<double>(a);
    const auto db = static_cast<double>(b);
    const auto dc = static_cast<double>(c);

    out << "ZMWs input                (A) : " << a << '\n';
    Line(out, "ZMWs above all thresholds (B) : ", b, da);
    // C's share is printed as 100 minus B's share, not as c / a. With A = 200 and B = 150, this
    // prints 25.00%.
    out << "ZMWs below any threshold  (C) : " << c << " ("
        << 100.0 - (static_cast<double>(b) * 100.0 / da) << "%)\n";
    out << '\n';
    out << "ZMW marginals for (C):\n";
    // The marginals are shares of C, not of the input.
    Line(out, "Below min length              : ", s.BelowMinLength, dc);
    Line(out, "Below min score               : ", s.BelowMinScore, dc);
    Line(out, "Below min end score           : ", s.BelowMinEndScore, dc);
    Line(out, "Below min passes              : ", s.BelowMinPasses, dc);
    Line(out, "Below min score lead          : ", s.BelowMinScoreLead, dc);
    Line(out, "Below min ref span            : ", s.BelowMinRefSpan, dc);
    Line(out, "Without KAVRbell adapter      : ", s.WithoutAdapter, dc);
    const struct {
        const char* label;
        int64_t value;
    } conditional[] = {
        {"With bad adapter              : ", s.WithBadAdapter},
        {"Undesired hybrids             : ", s.UndesiredHybrids},
        {"Undesired same pairs          : ", s.UndesiredSamePairs},
        {"Undesired diff pairs          : ", s.UndesiredDiffPairs},
        {"Undesired 5p--5p pairs        : ", s.Undesired5p5pPairs},
        {"Undesired 3p--3p pairs        : ", s.Undesired3p3pPairs},
        {"Undesired single side         : ", s.UndesiredSingleSide},
        {"Undesired no hit              : ", s.UndesiredNoHit},
        {"Not direct neighbors          : ", s.NotDirectNeighbors},
    };
    // These lines appear only when their count is above zero. The seven lines above always appear.
    for (const auto& line : conditional) {
        if (line.value > 0) {
            Line(out, line.label, line.value, dc);
        }
    }
    out << '\n';
    out << "ZMWs for (B):\n";
    if (s.WithSamePair > 0) {
        Line(out, "With same pair                : ", s.WithSamePair, db);
    }
    if (s.WithDifferentPair > 0) {
        Line(out, "With different pair           : ", s.WithDifferentPair, db);
    }
    // The value is printed multiplied by 100, so 0.1234 prints as 12.34%.
    out << "Coefficient of correlation    : " << s.CoefficientOfVariation * 10000.0 / 100.0
        << "%\n";
    out << '\n';
    out << "ZMWs for (A):\n";
    Line(out, "Allow diff pair               : ", s.AllowDiffPair, da);
    Line(out, "Allow same pair               : ", s.AllowSamePair, da);
    if (s.BadAdapterYieldLoss > 0) {
        // The label depends on whether any ZMW was counted with a bad adapter.
        Line(out,
             s.WithBadAdapter > 0 ? "Bad adapter yield loss        : "
                                  : "Bad adapter impurity          : ",
             s.BadAdapterYieldLoss, da);
    }
    out << '\n';
    out << "Reads for (B):\n";
    // Brace initialization widens the first term to int64_t, so the sum is taken in 64 bits.
    const int64_t reads = int64_t{s.ReadsBelowLength} + s.ReadsAboveLength;
    Line(out, "Above length                  : ", s.ReadsAboveLength, static_cast<double>(reads));
    Line(out, "Below length                  : ", s.ReadsBelowLength, static_cast<double>(reads));
}

void ReadLayout(std::ostream& out, const Summary& s) {
    const int64_t input = s.Input;
    const int64_t above = s.AboveThresholds;
    out << "Reads input                    : " << input << '\n';
    out << "Reads above all thresholds (A) : " << above << '\n';
    out << "Reads below any threshold  (B) : " << input - above << '\n';
    out << '\n';
    out << "Read marginals for (B):\n";
    out << "Below min length               : " << s.BelowMinLength << '\n';
    out << "Below min score                : " << s.BelowMinScore << '\n';
    out << "Below min end score            : " << s.BelowMinEndScore << '\n';
    out << "Below min passes               : " << s.BelowMinPasses << '\n';
    out << "Below min score lead           : " << s.BelowMinScoreLead << '\n';
    out << "Below min ref span             : " << s.BelowMinRefSpan << '\n';
    out << "Without KAVRbell adapter       : " << s.WithoutAdapter << '\n';
    // The hybrid count appears here under the label "Wrong different pair".
    out << "Wrong different pair           : " << s.UndesiredHybrids << '\n';
    // The 5p--5p and 3p--3p lines appear only in Kelpra mode.
    if (s.KelpraMode) {
        out << "Undesired 5p--5p pairs         : " << s.Undesired5p5pPairs << '\n';
        out << "Undesired 3p--3p pairs         : " << s.Undesired3p3pPairs << '\n';
    }
    out << '\n';
    out << "Reads for (A):\n";
    out << "With same pair                 : " << s.WithSamePair << '\n';
    out << "With different pair            : " << s.WithDifferentPair << '\n';
    out << '\n';
}

}  // namespace

std::string WriteSummary(const Summary& summary) {
    std::ostringstream out;
    if (summary.PerRead) {
        ReadLayout(out, summary);
    } else {
        ZmwLayout(out, summary);
    }
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const Summary& summary) {
    // Formatting goes through WriteSummary's own stream, so the precision and fixed flags never
    // stay on 'out'.
    return out << WriteSummary(summary);
}

}  // namespace Veltra::Plexo
