// One FASTA record: a name and its bases, as read by FastaReader and written by the FASTA writers.
//     const FastaSequence seq{" read1 ", "ACGT\n"};   // "read1", "ACGT"
#pragma once

#include <string>

namespace Veltra {
namespace Fastx {

class FastaSequence {
  public:
    FastaSequence() = default;

    // Stores both texts with leading and trailing whitespace removed; inner whitespace stays.
    // The bases are neither checked nor changed in case.
    FastaSequence(std::string name, std::string bases);

    const std::string& Name() const noexcept { return name_; }
    const std::string& Bases() const noexcept { return bases_; }

    // The setters store their argument as given (no trimming) and return the record.
    FastaSequence& Name(std::string name);
    FastaSequence& Bases(std::string bases);

  private:
    std::string name_;
    std::string bases_;
};

}  // namespace Fastx
}  // namespace Veltra
