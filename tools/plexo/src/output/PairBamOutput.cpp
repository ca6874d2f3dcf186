#include "output/PairBamOutput.h"

#include <algorithm>
#include <utility>

#include <dorvan/io/IndexedBamWriter.h>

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
        context.readGroups.Set(pair, input.BaseId(), readGroup.Id());
        readGroups.push_back(std::move(readGroup));
    }
    output.header.SetReadGroups(std::move(readGroups));
    context.headers.insert_or_assign(pair, output.header);
    return output;
}

std::unique_ptr<BAM::IRecordWriter> OpenPairBamWriter(const PairWriterContext& context,
                                                      const int32_t first, const int32_t second) {
    const PairBamOutput output = PreparePairBamOutput(context, first, second);
    return std::make_unique<BAM::IndexedBamWriter>(
        output.path, output.header, -1, std::min(context.settings.NumThreads, 5), -1, 1, 4, 65536);
}

std::unique_ptr<BAM::IRecordWriter> OpenPairBamWriter(const PairWriterContext& context,
                                                      const int32_t first, const int32_t second,
                                                      htsThreadPool& pool) {
    const PairBamOutput output = PreparePairBamOutput(context, first, second);
    return std::make_unique<BAM::IndexedBamWriter>(output.path, output.header, -1, pool, -1, 65536);
}

}  // namespace Veltra::Plexo
