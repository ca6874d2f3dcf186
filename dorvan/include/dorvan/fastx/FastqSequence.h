// One FASTQ record: a FASTA record plus per-base qualities, as read by FastqReader and written by
// the FASTQ writers. The number of qualities is not tied to the number of bases.
//     const FastqSequence seq{"read1", "ACGT", "II#!"};   // qualities 40, 40, 2, 0
#pragma once

#include <string>

#include <dorvan/fastx/FastaSequence.h>
#include <marnel/data/QualityValues.h>

namespace Veltra {
namespace Fastx {

class FastqSequence : public FastaSequence {
  public:
    FastqSequence() = default;

    // Name and bases are trimmed as by FastaSequence; the qualities are stored as given.
    FastqSequence(std::string name, std::string bases, Data::QualityValues qualities);

    // Name and bases trimmed; the qualities are QualityValues::FromFastq(qualities).
    FastqSequence(std::string name, std::string bases, const std::string& qualities);

    const Data::QualityValues& Qualities() const noexcept { return qualities_; }
    FastqSequence& Qualities(Data::QualityValues qualities);

    // The mean of the quality values (divided by their number, not the number of bases). Throws
    // std::runtime_error when there are none.
    float AverageBaseQuality() const;

  private:
    Data::QualityValues qualities_;
};

}  // namespace Fastx
}  // namespace Veltra
