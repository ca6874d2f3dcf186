// FASTA files through FastaReader, plain or compressed: the first byte chooses whether the rest is
// stored as it is or compressed by the target with gzip or BGZF, so that mutations reach the
// record scanner behind the decompressor as well as the decompressor itself.
#include <cstddef>
#include <cstdint>

#include <dorvan/fastx/FastaReader.h>
#include <dorvan/fastx/FastaSequence.h>

#include "support/FuzzInput.h"

namespace {

Veltra::Fuzz::ScratchFile scratch{".fasta"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, const std::size_t size) {
    const auto [packing, bytes] = Veltra::Fuzz::SplitPacking(data, size, Veltra::Fuzz::kTextFile);
    const std::string& path = scratch.Write(bytes, packing);
    Veltra::Fuzz::Tolerate([&] {
        Veltra::Fastx::FastaReader reader{path};
        for (Veltra::Fastx::FastaSequence sequence; reader.GetNext(sequence);) {
            (void)sequence.Name();
            (void)sequence.Bases();
        }
    });
    return 0;
}
