// Binary BAM tag blocks through BinaryTagCodec: a whole block, and one field by its type
// character. What decodes must encode again, and decoding that encoding must give the same
// bytes once more.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <dorvan/bam/BinaryTagCodec.h>
#include <dorvan/bam/SamTagCodec.h>

#include "support/FuzzInput.h"

namespace {

using Veltra::BAM::BinaryTagCodec;
using Veltra::Fuzz::Tolerate;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, const std::size_t size) {
    const std::span<const uint8_t> block{data, size};
    Tolerate([&] {
        const Veltra::BAM::TagMap tags = BinaryTagCodec::Decode(block);
        Tolerate([&] { (void)Veltra::BAM::SamTagText::Encode(tags); });
        // What the encoder takes back (not every decoded value: an 'A' outside the printable
        // characters, say) decodes to a map that encodes to the same bytes.
        const std::vector<uint8_t> encoded = BinaryTagCodec::Encode(tags);
        const std::vector<uint8_t> again = BinaryTagCodec::Encode(BinaryTagCodec::Decode(encoded));
        Veltra::Fuzz::Require(again == encoded, "re-encoding a decoded tag block changed it");
    });
    if (size > 0) {
        Tolerate([&] { (void)BinaryTagCodec::DecodeTagValue(data, size); });
    }
    return 0;
}
