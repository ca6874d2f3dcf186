// ParseBarcodes: the barcode file (FASTA, or a BarcodeSet document listing FASTA files) as the
// ordered barcode list of a run. A barcode's position in the list is its barcode index; entries
// marked "/IGNORE" keep their index but are left out of the barcode mask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "align/Barcode.h"

namespace Veltra::Plexo {

// Appends one barcode, one mask flag (false = ignored) and, in Kelpra mode, one 5' flag per entry;
// names have every character other than [A-Za-z0-9_] replaced by '_', bases are upper-cased.
// Unless in Kelpra mode, a prefix shared by all entries is removed and its length written to
// 'sharedPrefixLength'. Returns true when at least two barcodes are used and the entries differ
// in length.
// Throws a BarcodeError alarm for a name with "--", a Kelpra name without a 3p/5p suffix, an
// empty sequence, repeated sequences (reverse complements included; the message names both
// barcodes and their file), names not unique after the replacement (the message names the first
// two barcodes of one name and their file), no used barcode, or a barcode equal to the shared
// prefix; std::invalid_argument "<c> is an invalid base!"; and the reader errors of a file that
// cannot be read.
bool ParseBarcodes(const std::string& barcodeFile, bool kelpraMode, std::vector<Barcode>& barcodes,
                   std::vector<bool>& barcodeMask, std::vector<bool>& fivePrime,
                   int32_t& sharedPrefixLength);

}  // namespace Veltra::Plexo
