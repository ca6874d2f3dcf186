/*
 * Adds quality values to a FASTA record, taken either ready-made or parsed from FASTQ quality
 * text, and computes their mean.
 */
#include <dorvan/fastx/FastqSequence.h>

#include <utility>

#include "utility/DorvanErrors.h"

namespace Veltra {
namespace Fastx {

FastqSequence::FastqSequence(std::string name, std::string bases, Data::QualityValues qualities)
    : FastaSequence{std::move(name), std::move(bases)}, qualities_{std::move(qualities)} {}

FastqSequence::FastqSequence(std::string name, std::string bases, const std::string& qualities)
    : FastaSequence{std::move(name), std::move(bases)},
      qualities_{Data::QualityValues::FromFastq(qualities)} {}

FastqSequence& FastqSequence::Qualities(Data::QualityValues qualities) {
    qualities_ = std::move(qualities);
    return *this;
}

float FastqSequence::AverageBaseQuality() const {
    // An empty quality list throws instead of dividing by a zero count.
    if (qualities_.empty()) {
        BAM::internal::ThrowError("FASTQ sequence",
                                  "cannot calculate average base quality from empty sequence");
    }
    float sum = 0.0F;
    for (const Data::QualityValue qv : qualities_) {
        // Each quality is summed as its byte value. For example, values 30, 40 and 20 give a sum
        // of 90 and an average of 30.0.
        sum += static_cast<float>(static_cast<uint8_t>(qv));
    }
    return sum / static_cast<float>(qualities_.size());
}

}  // namespace Fastx
}  // namespace Veltra
