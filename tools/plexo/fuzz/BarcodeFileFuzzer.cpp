// The barcode file through ParseBarcodes: FASTA text, with Kelpra mode when the first byte is odd.
// A parsed list keeps the promises the scorer relies on: one mask flag per barcode (and one 5'
// flag in Kelpra mode), and every barcode with bases and a reverse complement as long.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include <marnel/alarms/AlarmException.h>

#include "align/Barcode.h"
#include "input/BarcodeFileParser.h"
#include "support/FuzzInput.h"

namespace {

using Veltra::Fuzz::Require;

Veltra::Fuzz::ScratchFile scratch{".barcodes.fasta"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, const std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool kelpraMode = (data[0] & 1) != 0;
    const std::string& path = scratch.Write({data + 1, size - 1});
    std::vector<Veltra::Plexo::Barcode> barcodes;
    std::vector<bool> mask;
    std::vector<bool> fivePrime;
    int32_t sharedPrefixLength = 0;
    try {
        Veltra::Plexo::ParseBarcodes(path, kelpraMode, barcodes, mask, fivePrime,
                                     sharedPrefixLength);
    } catch (const std::exception&) {
        return 0;
    } catch (const Veltra::Utility::AlarmException&) {
        return 0;
    }
    Require(mask.size() == barcodes.size(), "not one mask flag per barcode");
    Require(!kelpraMode || fivePrime.size() == barcodes.size(), "not one 5' flag per barcode");
    Require(sharedPrefixLength >= 0, "a negative shared prefix");
    for (const Veltra::Plexo::Barcode& barcode : barcodes) {
        Require(barcode.Length > 0 && barcode.Length == barcode.Bases.size() &&
                    barcode.ReverseComplement.size() == barcode.Bases.size(),
                "a barcode without bases, or with a reverse complement of another length");
    }
    return 0;
}
