// DemuxContext: the demultiplexing parameters joined with the barcode list, and the aligner
// tables prepared from both.
//
// The producer builds one per pass over the input, before any batch is queued; every worker then
// reads it by constant reference and nothing changes it, so it needs no lock. Invariant:
// Params.BarcodeMask has one bit per barcode (the scoring reads bit j for barcode j with a
// range check).
#pragma once

#include <vector>

#include "align/Barcode.h"
#include "align/BarcodeAligner.h"
#include "score/DemuxParameters.h"

namespace Veltra::Plexo {

struct DemuxContext {
    // Takes both over and prepares Aligner for the active barcodes.
    DemuxContext(DemuxParameters params, std::vector<Barcode> barcodes);

    DemuxParameters Params;
    std::vector<Barcode> Barcodes;
    // The active barcodes (mask bit set) prepared for alignment with Params.AlignParams.
    BarcodeAligner Aligner;
};

}  // namespace Veltra::Plexo
