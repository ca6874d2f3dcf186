/*
 * Holds a FASTA record's name and bases. The constructor trims both, while the chaining setters
 * store their argument as given.
 */
#include <dorvan/fastx/FastaSequence.h>

#include <utility>

#include "fastx/Trim.h"

namespace Veltra {
namespace Fastx {

FastaSequence::FastaSequence(std::string name, std::string bases)
    : name_{std::move(name)}, bases_{std::move(bases)} {
    internal::TrimInPlace(name_);
    internal::TrimInPlace(bases_);
}

FastaSequence& FastaSequence::Name(std::string name) {
    name_ = std::move(name);
    return *this;
}

FastaSequence& FastaSequence::Bases(std::string bases) {
    bases_ = std::move(bases);
    return *this;
}

}  // namespace Fastx
}  // namespace Veltra
