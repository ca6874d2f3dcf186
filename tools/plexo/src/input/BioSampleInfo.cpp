/*
 * Builds the automatic biosample map from barcode index pairs and looks pairs up in it. Each pair
 * with first <= second gets one record shared by both key orders. Because emplace keeps an
 * existing key, an earlier pair's record wins.
 */
#include "input/BioSampleInfo.h"

#include <dorvan/dataset/EntityTypes.h>

namespace Veltra::Plexo {

BioSampleMap MakeBioSampleInfo(const std::vector<BarcodeIndexPair>& pairs) {
    BioSampleMap biosamples;
    int32_t number = 1;
    for (const auto& [first, second] : pairs) {
        if (first > second) {
            continue;
        }
        auto info = std::make_shared<BioSampleInfo>();
        info->BarcodePair = {first, second};
        info->UniqueId = BAM::internal::GenerateUuid();
        info->Name = "BioSample_" + std::to_string(number);
        biosamples.emplace(BarcodeIndexPair{first, second}, info);
        biosamples.emplace(BarcodeIndexPair{second, first}, info);
        // The counter advances even when both keys were already taken: pairs (1,2), (1,2) give
        // BioSample_1, then a discarded BioSample_2.
        ++number;
    }
    return biosamples;
}

std::shared_ptr<BioSampleInfo> FindBioSample(const BioSampleMap& biosamples,
                                             const BarcodeIndexPair& pair) {
    const auto found = biosamples.find(pair);
    return found == biosamples.end() ? nullptr : found->second;
}

}  // namespace Veltra::Plexo
