// What the tool's tests observe of a run besides results: the lines logged meanwhile and the
// summary's counters by name.
//
//     test::CapturedLog log;                       // WARN and above, until Text()
//     ...
//     EXPECT_EQ(test::CountOf(log.Text(), "Deprecated basemod tags"), 1U);
//
// Link plexo_test_support.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include <marnel/logging/Logging.h>
#include <support/CapturedLog.h>

#include "score/Summary.h"

namespace Veltra::Plexo::test {

// Makes itself the current logger until Text() or destruction, then restores the previous one.
using TestSupport::CapturedLog;

using Counters = std::map<std::string, int64_t>;

// Every counter of the summary by its field name.
inline Counters Snapshot(const Summary& s) {
    return {{"Input", s.Input},
            {"BelowMinPasses", s.BelowMinPasses},
            {"BelowMinLength", s.BelowMinLength},
            {"BelowMinScore", s.BelowMinScore},
            {"BelowMinEndScore", s.BelowMinEndScore},
            {"BelowMinRefSpan", s.BelowMinRefSpan},
            {"AboveThresholds", s.AboveThresholds},
            {"ReadsBelowLength", s.ReadsBelowLength},
            {"ReadsAboveLength", s.ReadsAboveLength},
            {"BelowMinScoreLead", s.BelowMinScoreLead},
            {"WithoutAdapter", s.WithoutAdapter},
            {"AllowSamePair", s.AllowSamePair},
            {"AllowDiffPair", s.AllowDiffPair},
            {"UndesiredHybrids", s.UndesiredHybrids},
            {"UndesiredSamePairs", s.UndesiredSamePairs},
            {"UndesiredDiffPairs", s.UndesiredDiffPairs},
            {"Undesired5p5pPairs", s.Undesired5p5pPairs},
            {"Undesired3p3pPairs", s.Undesired3p3pPairs},
            {"UndesiredSingleSide", s.UndesiredSingleSide},
            {"UndesiredNoHit", s.UndesiredNoHit},
            {"WithBadAdapter", s.WithBadAdapter},
            {"BadAdapterYieldLoss", s.BadAdapterYieldLoss},
            {"NotDirectNeighbors", s.NotDirectNeighbors},
            {"ScoreTotal", s.ScoreTotal}};
}

// How often 'part' occurs in 'text', overlapping occurrences included.
inline std::size_t CountOf(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace Veltra::Plexo::test
