#include "output/PairReadGroups.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include <boost/algorithm/string/predicate.hpp>

#include "alarms/Alarms.h"
#include "output/PairPolicy.h"
#include "run/OutOfMemory.h"

namespace Veltra::Plexo {
namespace {

BAM::BarcodeMode ModeOf(const PlexoSettings& settings) {
    if (settings.KeepSymmetric && !settings.KeepDifferent) {
        return BAM::BarcodeMode::Symmetric;
    }
    if (settings.KeepDifferent && !settings.KeepSymmetric) {
        return BAM::BarcodeMode::Asymmetric;
    }
    return BAM::BarcodeMode::None;
}

std::string PairIdentifier(const BAM::ReadGroupInfo& input, const BarcodeIndexPair& pair) {
    return BAM::MakeReadGroupId(input.MovieName(), input.ReadType(), input.Strand(),
                                std::pair<int16_t, int16_t>{static_cast<int16_t>(pair.first),
                                                            static_cast<int16_t>(pair.second)});
}

}  // namespace

BAM::ReadGroupInfo MakeBarcodedReadGroup(
    const BAM::ReadGroupInfo& input, const std::vector<Barcode>& barcodes,
    const BarcodeIndexPair& pair, const std::string& sampleName, const PlexoSettings& settings,
    const std::filesystem::path& barcodeFile, const std::string& barcodeHash) {
    const Barcode& first = barcodes.at(static_cast<std::size_t>(pair.first));
    const Barcode& second = barcodes.at(static_cast<std::size_t>(pair.second));

    // Only the identifier field changes; every other field travels through the @RG text as the
    // input header had it.
    const std::string samText = input.ToSamText();
    std::string rebuilt;
    rebuilt.reserve(samText.size() + 16);
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = samText.find('\t', start);
        const std::string_view field =
            std::string_view{samText}.substr(start, tab == std::string::npos ? tab : tab - start);
        if (start != 0) {
            rebuilt += '\t';
        }
        if (boost::algorithm::istarts_with(field, "ID")) {
            rebuilt += "ID:" + PairIdentifier(input, pair);
        } else {
            rebuilt += field;
        }
        if (tab == std::string::npos) {
            break;
        }
        start = tab + 1;
    }

    BAM::ReadGroupInfo result = BAM::ReadGroupInfo::FromSamText(rebuilt);
    if (!sampleName.empty()) {
        result.SetSample(sampleName);
    }
    result.SetBarcodeSequenceTag(pair.first == pair.second ? first.Bases
                                                           : first.Bases + "-" + second.Bases);
    result.SetBarcodeData(barcodeFile, barcodeHash, barcodes.size(), ModeOf(settings),
                          BAM::BarcodeQualityKind::Score);
    return result;
}

std::string ResolveSampleName(const PlexoSettings& settings,
                              const std::shared_ptr<BioSampleInfo>& biosample,
                              const BAM::ReadGroupInfo& readGroup) {
    if (settings.KelpraMode) {
        std::string own = readGroup.Sample();
        if (!own.empty() && !settings.OverwriteBiosampleNames) {
            return own;
        }
        return biosample ? biosample->Name : std::string{};
    }
    return biosample ? biosample->Name : readGroup.Sample();
}

uint64_t ReadGroupTable::Key(const BarcodeIndexPair& pair) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(pair.first)) << 32) |
           static_cast<uint32_t>(pair.second);
}

void ReadGroupTable::Set(const BarcodeIndexPair& pair, const std::string& inputBaseId,
                         std::string id) {
    std::vector<Entry>& entries = entries_[Key(pair)];
    for (Entry& entry : entries) {
        if (entry.inputBaseId == inputBaseId) {
            entry.id = std::move(id);
            return;
        }
    }
    entries.push_back(Entry{inputBaseId, std::move(id)});
}

const std::string& ReadGroupTable::Id(const BarcodeIndexPair& pair,
                                      const std::string_view inputBaseId) const {
    const auto found = entries_.find(Key(pair));
    if (found != entries_.end()) {
        for (const Entry& entry : found->second) {
            if (entry.inputBaseId == inputBaseId) {
                return entry.id;
            }
        }
    }
    throw internal::InternalError(
        "Internal error: no output read group for barcode pair " + std::to_string(pair.first) +
            "--" + std::to_string(pair.second) + " and read group " + std::string{inputBaseId},
        "WriteBatchResults");
}

void PrepareAllPairReadGroups(const PairReadGroupContext& context, const PairPolicy& policy) {
    const PlexoSettings& settings = context.settings;
    const BAM::BarcodeMode mode = policy.UnsplitMode();
    std::size_t count = 0;
    try {
        const std::vector<BarcodeIndexPair> pairs = policy.Pairs();
        count = pairs.size() * context.inputReadGroups.size();
        context.outputReadGroups.reserve(context.outputReadGroups.size() + count);
        for (const BarcodeIndexPair& pair : pairs) {
            const std::shared_ptr<BioSampleInfo> biosample =
                FindBioSample(context.biosamples, pair);
            for (const BAM::ReadGroupInfo& input : context.inputReadGroups) {
                BAM::ReadGroupInfo output = MakeBarcodedReadGroup(
                    input, context.barcodes, pair, ResolveSampleName(settings, biosample, input),
                    settings, context.barcodeFile, context.barcodeHash);
                output.SetBarcodeData(context.barcodeFile, context.barcodeHash,
                                      context.barcodes.size(), mode,
                                      BAM::BarcodeQualityKind::Score);
                context.readGroups.Set(pair, input.BaseId(), output.Id());
                context.outputReadGroups.push_back(std::move(output));
            }
        }
    } catch (const std::bad_alloc&) {
        throw OutOfMemory{std::to_string(count) +
                          " output read groups (one per barcode pair and input read group, " +
                          std::to_string(context.barcodes.size()) + " barcodes)"};
    }
}

}  // namespace Veltra::Plexo
