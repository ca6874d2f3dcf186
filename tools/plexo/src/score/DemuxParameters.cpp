/*
 * Copies the settings and input facts into the core's parameter block and takes over both barcode
 * masks. The constructor body runs after the masks are moved in, so the active count is taken from
 * the member mask rather than from the emptied arguments.
 */
#include "score/DemuxParameters.h"

#include <algorithm>
#include <utility>

#include "settings/PlexoSettings.h"

namespace Veltra::Plexo {

// Each penalty is cast to int32_t and negated, so a mismatch penalty of 3 becomes -3 in
// AlignParams, while the match score is kept as given. PerRead is set when the user asked for it
// or when the input is segmented.
DemuxParameters::DemuxParameters(const PlexoSettings& settings, std::vector<bool>&& barcodeMask,
                                 std::vector<bool>&& fivePrimeMask, const InputFacts& facts)
    : AlignParams{settings.MatchScore, -static_cast<int32_t>(settings.MismatchPenalty),
                  -static_cast<int32_t>(settings.DeletionPenalty),
                  -static_cast<int32_t>(settings.InsertionPenalty),
                  -static_cast<int32_t>(settings.BranchPenalty)},
      BarcodeMask{std::move(barcodeMask)},
      FivePrimeMask{std::move(fivePrimeMask)},
      FullPass{settings.FullPass},
      MaxAdapters{settings.MaxAdapters},
      MaxBarcodes{settings.MaxBarcodes},
      MaxInputLength{settings.MaxInputLength},
      MaxScoredReads{settings.MaxScoredReads},
      SingleSide{settings.SingleSide},
      VariableBarcodeRegionLength{facts.variableBarcodeRegionLength},
      WindowSizeMult{settings.WindowSizeMult},
      WindowSize{settings.WindowSize},
      EnforceFirstBarcode{settings.EnforceFirstBarcode},
      MinSignalIncrease{settings.MinSignalIncrease},
      MinLength{settings.MinLength},
      MinPasses{settings.MinPasses},
      MinScore{settings.MinScore},
      MinEndScore{settings.MinEndScore},
      MinScoreLead{settings.MinScoreLead},
      NoReports{settings.NoReports},
      PerRead{settings.PerRead || facts.segmentedReads},
      DumpClips{settings.DumpClips},
      DumpRemoved{settings.DumpRemoved},
      NoBam{settings.NoBam},
      NoTagSort{settings.NoTagSort},
      SharedPrefix{settings.SharedPrefix},
      KelpraMode{settings.KelpraMode},
      ScoredAdapterRatio{settings.ScoredAdapterRatio},
      MinRefSpan{settings.MinRefSpan},
      MinScoringRegions{settings.MinScoringRegions},
      SharedPrefixLength{facts.sharedPrefixLength},
      NumActiveBarcodes{0},
      BadAdapterRatio{settings.BadAdapterRatio},
      Neighbors{settings.Neighbors},
      ClipEnabled{settings.Clip},
      IgnoreMissingAdapters{settings.IgnoreMissingAdapters},
      SingleEnd{settings.SingleEnd} {
    // A moved-from vector is only guaranteed to be valid; the sources are documented as empty.
    barcodeMask.clear();
    fivePrimeMask.clear();
    // Counting the member mask gives the number of barcodes that take part in scoring; for
    // example, a mask of five bits with three set gives 3.
    NumActiveBarcodes =
        static_cast<int32_t>(std::count(BarcodeMask.begin(), BarcodeMask.end(), true));
}

}  // namespace Veltra::Plexo
