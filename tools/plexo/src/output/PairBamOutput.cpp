#include "output/PairBamOutput.h"

#include <utility>

namespace Veltra::Plexo {

PairBamOutput PreparePairBamOutput(const PairWriterContext& context, const int32_t first,
                                   const int32_t second) {
    const BarcodeIndexPair pair{first, second};
    PairBamOutput output{PairBamPath(context.naming, first, second), context.inputHeader.Clone()};
    context.outputGuard.Claim(output.path);
    context.outputGuard.Claim(output.path.string() + ".vxi");

    const std::shared_ptr<BioSampleInfo> biosample = FindBioSample(context.biosamples, pair);
    std::vector<BAM::ReadGroupInfo> readGroups;
    for (const BAM::ReadGroupInfo& input : output.header.ReadGroups()) {
        BAM::ReadGroupInfo readGroup = MakeBarcodedReadGroup(
            input, context.barcodes, pair, ResolveSampleName(context.settings, biosample, input),
            context.settings, context.barcodeFile, context.barcodeHash);
        context.readGroups[pair][input.BaseId()] = readGroup;
        readGroups.push_back(std::move(readGroup));
    }
    output.header.SetReadGroups(readGroups);
    context.headers.insert_or_assign(pair, output.header);
    return output;
}

}  // namespace Veltra::Plexo
