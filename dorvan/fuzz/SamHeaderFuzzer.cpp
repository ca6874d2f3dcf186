// SAM header text through BamHeader: parsing, the read groups' values (barcodes, codecs, strand,
// platform), the htslib header made from it as writers make theirs, and the text written back,
// which must read again to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include <dorvan/header/BamHeader.h>

#include "support/FuzzInput.h"

namespace {

using Veltra::Fuzz::Tolerate;
namespace BAM = Veltra::BAM;

void ReadReadGroup(const BAM::ReadGroupInfo& readGroup) {
    Tolerate([&] { (void)readGroup.BarcodeIds(); });
    Tolerate([&] { (void)readGroup.ComputedId(); });
    Tolerate([&] { (void)readGroup.PlatformModel(); });
    Tolerate([&] { (void)readGroup.SourceReadType(); });
    Tolerate([&] { (void)readGroup.Strand(); });
    Tolerate([&] { (void)readGroup.IpdFrameEncoder(); });
    Tolerate([&] { (void)readGroup.PulseWidthFrameEncoder(); });
    Tolerate([&] { (void)readGroup.BarcodeCount(); });
    Tolerate([&] { (void)readGroup.BarcodeMode(); });
    Tolerate([&] { (void)readGroup.BarcodeQuality(); });
    Tolerate([&] { (void)readGroup.CustomTags(); });
    Tolerate([&] { (void)readGroup.ToSamText(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, const std::size_t size) {
    const std::string text{reinterpret_cast<const char*>(data), size};
    Tolerate([&] {
        const BAM::BamHeader header{text};
        for (const BAM::ReadGroupInfo& readGroup : header.ReadGroups()) {
            ReadReadGroup(readGroup);
        }
        Tolerate([&] { (void)header.Sequences(); });
        Tolerate([&] { (void)header.Programs(); });
        Tolerate([&] { (void)BAM::MakeRawHeader(header); });
        // What the header writes, it reads back to the same text.
        const std::string written = header.ToSamText();
        std::string again;
        Tolerate([&] { again = BAM::BamHeader{written}.ToSamText(); });
        Veltra::Fuzz::Require(again == written, "a written header does not read back the same");
    });
    return 0;
}
