#include "score/DemuxContext.h"

#include <utility>

namespace Veltra::Plexo {

DemuxContext::DemuxContext(DemuxParameters params, std::vector<Barcode> barcodes)
    : Params{std::move(params)},
      Barcodes{std::move(barcodes)},
      Aligner{Barcodes, Params.BarcodeMask, Params.AlignParams} {}

}  // namespace Veltra::Plexo
