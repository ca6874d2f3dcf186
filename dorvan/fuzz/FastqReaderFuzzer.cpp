// FASTQ files through FastqReader, plain or compressed: the first byte chooses whether the rest is
// stored as it is or compressed by the target with gzip or BGZF, so that mutations reach the
// record scanner behind the decompressor as well as the decompressor itself. A record handed out
// has as many qualities as bases, or none.
#include <cstddef>
#include <cstdint>

#include <dorvan/fastx/FastqReader.h>
#include <dorvan/fastx/FastqSequence.h>

#include "support/FuzzInput.h"

namespace {

Veltra::Fuzz::ScratchFile scratch{".fastq"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, const std::size_t size) {
    const auto [packing, bytes] = Veltra::Fuzz::SplitPacking(data, size, Veltra::Fuzz::kTextFile);
    const std::string& path = scratch.Write(bytes, packing);
    Veltra::Fuzz::Tolerate([&] {
        Veltra::Fastx::FastqReader reader{path};
        for (Veltra::Fastx::FastqSequence sequence; reader.GetNext(sequence);) {
            // FASTA content gives records without qualities.
            Veltra::Fuzz::Require(sequence.Qualities().empty() ||
                                      sequence.Qualities().size() == sequence.Bases().size(),
                                  "a FASTQ record's qualities are not as long as its bases");
        }
    });
    return 0;
}
