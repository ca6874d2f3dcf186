// The summary report: the run totals of a pass as text, in the ZMW layout or, per read, the read
// layout.
//
//     summary.CoefficientOfVariation = ComputeCountsMeanCv(counts).first;
//     report.Stream() << summary;
#pragma once

#include <ostream>
#include <string>

namespace Veltra::Plexo {

struct Summary;

// The whole text. The ZMW layout (labels 32 wide with their " : ", percentages with two
// decimals) ends with its last line; the read layout (labels 33 wide, values only) ends with a
// blank line. Divisions are not guarded: a zero denominator prints the stream's text for NaN or
// infinity.
std::string WriteSummary(const Summary& summary);

std::ostream& operator<<(std::ostream& out, const Summary& summary);

}  // namespace Veltra::Plexo
