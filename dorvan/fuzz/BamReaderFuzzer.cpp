// BAM input through BamReader: the header, every record, and the record accessors that input
// records are read with (names, bases, qualities, CIGAR, tags, read group, query range, kinetics,
// the index rows, a clip to the middle of the query).
//
// The first byte chooses how the rest is stored: as the file itself, or as the uncompressed BAM
// stream that the target compresses into BGZF blocks, so that mutations reach the header and
// record parsing instead of stopping at the blocks' checksums.
//
// The reader checks the lengths the header claims against the data before htslib allocates them:
// a header claiming more than the data holds must be refused. htslib allocates each record's data
// as large as the stream claims before reading it; a claim beyond the data fails as a short read
// does (or, past the memory there is, as a failed allocation, which htslib reports as an error
// too). Inputs whose records claim more than they hold are left out: they would only trip the
// fuzzer's malloc limit, which is kept to catch the project's own allocations.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <htslib/bgzf.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/index/VxiRawData.h>
#include <dorvan/io/BamReader.h>

#include "support/FuzzInput.h"

namespace {

using Veltra::Fuzz::Tolerate;
namespace BAM = Veltra::BAM;
namespace Data = Veltra::Data;

void ReadRecord(const BAM::BamRecord& record, const int64_t offset) {
    Tolerate([&] { (void)record.FullName(); });
    Tolerate([&] { (void)record.Sequence(); });
    Tolerate([&] { (void)record.Sequence(Data::Orientation::GENOMIC, true, true); });
    Tolerate([&] { (void)record.Qualities(Data::Orientation::GENOMIC, true, true); });
    Tolerate([&] { (void)record.CigarData(); });
    Tolerate([&] { (void)record.Impl().Tags(); });
    Tolerate([&] { (void)record.ReadGroup(); });
    Tolerate([&] { (void)record.Type(); });
    Tolerate([&] { (void)record.HoleNumber(); });
    Tolerate([&] { (void)record.MovieName(); });
    Tolerate([&] { (void)record.QueryStart(); });
    Tolerate([&] { (void)record.QueryEnd(); });
    Tolerate([&] { (void)record.AlignedStart(); });
    Tolerate([&] { (void)record.ReferenceName(); });
    Tolerate([&] { (void)record.NumPasses(); });
    Tolerate([&] { (void)record.ReadAccuracy(); });
    Tolerate([&] { (void)record.Barcodes(); });
    Tolerate([&] { (void)record.ContextFlags(); });
    Tolerate([&] { (void)record.Ipd(Data::Orientation::GENOMIC); });
    Tolerate([&] { (void)record.PulseWidth(); });
    Tolerate([&] { (void)record.ReadGroupNumericId(); });
    Tolerate([&] {
        BAM::VxiRawBasicData basic;
        basic.AddRecord(record, offset);
        BAM::VxiRawMappedData mapped;
        mapped.AddRecord(record);
        BAM::VxiRawBarcodeData barcodes;
        barcodes.AddRecord(record);
    });
    Tolerate([&] {
        // The query range is read as stored, any 32-bit values: the middle third lies between
        // its ends, so only the difference needs more bits.
        const int64_t start = record.QueryStart();
        const int64_t end = record.QueryEnd();
        const int64_t third = (end - start) / 3;
        (void)record.Clipped(BAM::ClipType::CLIP_TO_QUERY, static_cast<int32_t>(start + third),
                             static_cast<int32_t>(end - third), false);
    });
}

// Whether the lengths the uncompressed stream claims fit in the bytes that follow them: those of
// the header (text, reference list, reference names), and the block sizes of the records. A
// stream that ends inside a length field fits: nothing is allocated for it.
struct Claims {
    bool headerFits = true;
    bool recordsFit = true;
};

Claims WalkClaims(const std::span<const uint8_t> stream) {
    std::size_t pos = 0;
    const auto left = [&] { return stream.size() - pos; };
    const auto next = [&](uint32_t& value) {
        if (left() < 4) {
            return false;
        }
        value = uint32_t{stream[pos]} | uint32_t{stream[pos + 1]} << 8 |
                uint32_t{stream[pos + 2]} << 16 | uint32_t{stream[pos + 3]} << 24;
        pos += 4;
        return true;
    };
    const auto skip = [&](const uint32_t count) {
        if (count > left()) {
            return false;
        }
        pos += count;
        return true;
    };
    Claims claims;
    uint32_t value = 0;
    if (!next(value) || !next(value)) {  // magic, text length
        return claims;
    }
    if (!skip(value)) {
        claims.headerFits = false;
        return claims;
    }
    uint32_t references = 0;
    if (!next(references)) {
        return claims;
    }
    for (uint32_t i = 0; i < references; ++i) {
        // A reference cut short leaves the count beyond the data.
        if (!next(value) || !skip(value) || !next(value)) {
            claims.headerFits = false;
            return claims;
        }
    }
    while (next(value)) {  // record block sizes
        if (!skip(value)) {
            claims.recordsFit = false;
            return claims;
        }
    }
    return claims;
}

// The uncompressed content of the file as far as it decompresses.
std::vector<uint8_t> Inflate(const std::string& path) {
    std::vector<uint8_t> content;
    BGZF* in = bgzf_open(path.c_str(), "r");
    if (in == nullptr) {
        return content;
    }
    uint8_t buffer[4096];
    for (ssize_t got = 0; (got = bgzf_read(in, buffer, sizeof buffer)) > 0;) {
        content.insert(content.end(), buffer, buffer + got);
    }
    bgzf_close(in);
    return content;
}

Veltra::Fuzz::ScratchFile scratch{".bam"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, const std::size_t size) {
    const auto [packing, bytes] = Veltra::Fuzz::SplitPacking(data, size, Veltra::Fuzz::kBgzfFile);
    const std::string& path = scratch.Write(bytes, packing);
    const Claims claims =
        packing == Veltra::Fuzz::Packing::Bgzf ? WalkClaims(bytes) : WalkClaims(Inflate(path));
    if (claims.headerFits && !claims.recordsFit) {
        return -1;  // not added to the corpus
    }
    bool refused = true;
    Tolerate([&] {
        BAM::BamReader reader{path};
        BAM::BamRecord record;
        for (int64_t offset = reader.VirtualTell(); reader.GetNext(record);
             offset = reader.VirtualTell()) {
            ReadRecord(record, offset);
        }
        refused = false;
    });
    Veltra::Fuzz::Require(claims.headerFits || refused,
                          "a header claiming more than the data holds was read");
    return 0;
}
