// The optional fields of a SAM line through SamTagText: decoding, and the text written back, which
// must decode to a map that writes the same text again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <dorvan/bam/BinaryTagCodec.h>
#include <dorvan/bam/SamTagCodec.h>

#include "support/FuzzInput.h"

namespace {

using Veltra::BAM::SamTagText;
using Veltra::Fuzz::Tolerate;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, const std::size_t size) {
    const std::string_view text{reinterpret_cast<const char*>(data), size};
    Tolerate([&] {
        const Veltra::BAM::TagMap tags = SamTagText::Decode(text);
        Tolerate([&] { (void)Veltra::BAM::BinaryTagCodec::Encode(tags); });
        const std::string encoded = SamTagText::Encode(tags);
        const std::string again = SamTagText::Encode(SamTagText::Decode(encoded));
        Veltra::Fuzz::Require(again == encoded, "re-encoding decoded SAM tags changed them");
    });
    return 0;
}
