// DemuxContext: the demultiplexing parameters joined with the barcode list, and the aligner
// tables prepared from both.
//
// The producer builds one per pass over the input, before any batch is queued; every worker then
// reads it by constant reference and nothing changes it, so it needs no lock (the scratch pool,
// the one part that changes, locks itself). Invariant:
// Params.BarcodeMask has one bit per barcode (the scoring reads bit j for barcode j with a
// range check).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "align/Barcode.h"
#include "align/BarcodeAligner.h"
#include "score/DemuxParameters.h"
#include "score/ScoreScratch.h"

namespace Veltra::Plexo {

struct DemuxContext {
    // The most barcodes a run can tell apart: the output's barcode tags and read-group labels
    // carry each index as a signed 16-bit value, so indices run from 0 to 32767.
    static constexpr std::size_t kMaxBarcodes = std::size_t{1} << 15;

    // Takes both over and prepares Aligner for the active barcodes. Throws a BarcodeError
    // AlarmException naming the count when there are more than kMaxBarcodes barcodes.
    DemuxContext(DemuxParameters params, std::vector<Barcode> barcodes);

    DemuxParameters Params;
    std::vector<Barcode> Barcodes;
    // The active barcodes (mask bit set) prepared for alignment with Params.AlignParams.
    BarcodeAligner Aligner;
    // The working memory of the calls scoring a ZMW; held by pointer so the context stays
    // movable. Never null.
    std::unique_ptr<ScratchPool> Scratch = std::make_unique<ScratchPool>();
};

}  // namespace Veltra::Plexo
