// Barcode: one barcode sequence of the barcode file, with its reverse complement.
//
// The barcode-file parsing builds one Barcode per entry, in file order; the position of a barcode
// in that list is its barcode index. The list is moved into the demultiplexing context and only
// read afterwards, by every worker thread at once.
#pragma once

#include <cstdint>
#include <string>

#include <marnel/data/Sequence.h>

namespace Veltra::Plexo {

// The base complement table (256 entries indexed by the unsigned byte; 0 marks an invalid base):
// the one table shared by the barcodes and the reverse complement of read ends.
using Data::ComplementTable;

struct Barcode {
    // Takes the name over and copies the bases. Throws std::invalid_argument
    // "<c> is an invalid base!" for the first base without a complement.
    Barcode(std::string name, const std::string& bases);

    std::string Name;
    // As given, upper or lower case.
    std::string Bases;
    // Always upper case.
    std::string ReverseComplement;
    uint32_t Length = 0;
};

}  // namespace Veltra::Plexo
