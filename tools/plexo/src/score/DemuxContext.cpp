#include "score/DemuxContext.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "alarms/Alarms.h"

namespace Veltra::Plexo {

namespace {

// Checked before anything is built from the list: past kMaxBarcodes an index would be cut
// silently on its way into the hits and the output tags.
std::vector<Barcode> RequireRepresentableCount(std::vector<Barcode> barcodes) {
    if (barcodes.size() > DemuxContext::kMaxBarcodes) {
        throw internal::Alarm(Utility::AlarmType::BarcodeError,
                              "Too many barcodes: " + std::to_string(barcodes.size()) +
                                  "; the barcode tags of the output hold at most " +
                                  std::to_string(DemuxContext::kMaxBarcodes) + " barcodes.",
                              "DemuxContext");
    }
    return barcodes;
}

}  // namespace

DemuxContext::DemuxContext(DemuxParameters params, std::vector<Barcode> barcodes)
    : Params{std::move(params)},
      Barcodes{RequireRepresentableCount(std::move(barcodes))},
      Aligner{Barcodes, Params.BarcodeMask, Params.AlignParams} {}

}  // namespace Veltra::Plexo
