#include "output/PairReadGroups.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include <boost/algorithm/string/predicate.hpp>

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

void PrepareAllPairReadGroups(const PairReadGroupContext& context, bool skipSame) {
    const PlexoSettings& settings = context.settings;
    const auto size = static_cast<int32_t>(context.barcodeMask.size());
    const bool fromZero = settings.NoTagSort || settings.NoSplitSort;
    const BAM::BarcodeMode mode =
        settings.KeepSymmetric ? BAM::BarcodeMode::Symmetric : BAM::BarcodeMode::Asymmetric;
    for (int32_t i = 0; i < size; ++i) {
        if (!context.barcodeMask[static_cast<std::size_t>(i)]) {
            continue;
        }
        for (int32_t j = fromZero ? 0 : i; j < size; ++j) {
            if (!context.barcodeMask[static_cast<std::size_t>(j)] || (skipSame && i == j)) {
                continue;
            }
            const BarcodeIndexPair pair{i, j};
            const std::shared_ptr<BioSampleInfo> biosample =
                FindBioSample(context.biosamples, pair);
            for (const BAM::ReadGroupInfo& input : context.inputReadGroups) {
                BAM::ReadGroupInfo output = MakeBarcodedReadGroup(
                    input, context.barcodes, pair, ResolveSampleName(settings, biosample, input),
                    settings, context.barcodeFile, context.barcodeHash);
                output.SetBarcodeData(context.barcodeFile, context.barcodeHash,
                                      context.barcodes.size(), mode,
                                      BAM::BarcodeQualityKind::Score);
                context.readGroups[pair][input.BaseId()] = output;
                context.outputReadGroups.push_back(std::move(output));
            }
        }
    }
}

}  // namespace Veltra::Plexo
