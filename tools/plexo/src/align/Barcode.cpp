#include "align/Barcode.h"

#include <utility>

namespace Veltra::Plexo {

Barcode::Barcode(std::string name, const std::string& bases)
    : name{std::move(name)},
      bases{bases},
      reverseComplement{Data::ReverseComplement(bases)},
      length{static_cast<uint32_t>(bases.size())} {}

}  // namespace Veltra::Plexo
