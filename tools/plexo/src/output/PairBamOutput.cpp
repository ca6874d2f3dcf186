/*
 * Builds each pair's BAM output from a PairHeaderSource made once per run. The source clones the
 * input header and strips its read groups. PreparePairBamOutput clones that stripped header,
 * claims the BAM and index names, and fills in only the pair's read groups. OpenPairBamWriter then
 * wraps the result in an indexed writer, either starting its own threads or compressing on a
 * shared pool.
 */
#include "output/PairBamOutput.h"

#include <algorithm>
#include <utility>

#include <dorvan/io/IndexedBamWriter.h>

namespace Veltra::Plexo {

PairHeaderSource::PairHeaderSource(const BAM::BamHeader& inputHeader)
    : header{inputHeader.Clone()}, readGroups{inputHeader.ReadGroups()} {
    // The clone is emptied so each pair's copy starts with no input read groups, while the
    // originals stay in readGroups for AddPairReadGroups to draw from.
    header.SetReadGroups(std::vector<BAM::ReadGroupInfo>{});
}

PairBamOutput PreparePairBamOutput(const PairWriterContext& context, const int32_t first,
                                   const int32_t second) {
    const BarcodeIndexPair pair{first, second};
    PairBamOutput output{PairBamPath(context.naming, first, second), context.input.header.Clone()};
    // Both names are claimed before AddPairReadGroups runs, so a clash throws before anything is
    // added to the shared read-group table.
    context.outputGuard.Claim(output.path);
    context.outputGuard.Claim(output.path.string() + ".vxi");

    std::vector<BAM::ReadGroupInfo> readGroups;
    AddPairReadGroups(
        PairReadGroupContext{context.settings, context.biosamples, context.input.readGroups,
                             context.barcodes, context.barcodeFile, context.barcodeHash,
                             context.readGroups, readGroups},
        pair);
    output.header.SetReadGroups(std::move(readGroups));
    return output;
}

std::unique_ptr<BAM::IRecordWriter> OpenPairBamWriter(const PlexoSettings& settings,
                                                      const PairBamOutput& output) {
    return std::make_unique<BAM::IndexedBamWriter>(
        output.path, output.header, -1, std::min(settings.NumThreads, 5), -1, 1, 4, 65536);
}

std::unique_ptr<BAM::IRecordWriter> OpenPairBamWriter(const PairBamOutput& output,
                                                      htsThreadPool& pool) {
    return std::make_unique<BAM::IndexedBamWriter>(output.path, output.header, -1, pool, -1, 65536);
}

}  // namespace Veltra::Plexo
