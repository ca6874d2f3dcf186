// BioSampleInfo: the biosample a user loaded with one barcode pair, and the biosample map that
// holds these records by barcode pair.
//
// The map is filled on the main thread before the producer starts (from the input dataset, a CSV
// file or MakeBioSampleInfo) and is only read afterwards, by the producer, the writer thread and
// the dataset writers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Veltra::Plexo {

using BarcodeIndexPair = std::pair<int32_t, int32_t>;

struct BioSampleInfo {
    // The smaller index first.
    BarcodeIndexPair BarcodePair;
    // Empty for automatic biosamples.
    std::string FirstBarcodeName;
    std::string SecondBarcodeName;
    std::string UniqueId;
    std::string Name;
};

// Every biosample sits under (smaller, larger) and (larger, smaller), both keys sharing one
// record; an entered key keeps its record, so the first biosample of a pair wins.
using BioSampleMap = std::map<BarcodeIndexPair, std::shared_ptr<BioSampleInfo>>;

// Automatic biosamples "BioSample_<n>" with new random version-4 UUIDs, n counting the pairs
// (a, b) with a <= b in order, also those whose keys were already taken; pairs with a > b are
// skipped. Throws the random source's error when no random bytes can be had.
BioSampleMap MakeBioSampleInfo(const std::vector<BarcodeIndexPair>& pairs);

// The biosample of a pair, null when it has none.
std::shared_ptr<BioSampleInfo> FindBioSample(const BioSampleMap& biosamples,
                                             const BarcodeIndexPair& pair);

}  // namespace Veltra::Plexo
