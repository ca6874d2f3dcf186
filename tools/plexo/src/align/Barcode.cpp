/*
 * Builds a barcode from a name and bases, storing the bases' reverse complement and their count as
 * Length.
 */
#include "align/Barcode.h"

#include <utility>

namespace Veltra::Plexo {

Barcode::Barcode(std::string name, const std::string& bases)
    : Name{std::move(name)},
      Bases{bases},
      ReverseComplement{Data::ReverseComplement(bases)},
      Length{static_cast<uint32_t>(bases.size())} {}

}  // namespace Veltra::Plexo
