// Independent checks of BGZF files for tests of writers: the blocks of a file found by walking
// their headers, and the uncompressed start of every record of a BAM stream. Together they give
// each record's virtual offset without asking the library under test.
//     const std::vector<BgzfBlock> blocks = WalkBgzfBlocks(ReadFile("out.bam"));
//     const int64_t offset = VirtualOffsetOf(blocks, recordStarts[i]);
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <htslib/bgzf.h>

namespace Veltra {
namespace BAM {
namespace test {

// The empty BGZF block that ends every complete BGZF file (the BGZF end-of-file marker).
inline const std::string kBgzfEof{
    "\x1f\x8b\x08\x04\x00\x00\x00\x00\x00\xff\x06\x00\x42\x43\x02\x00\x1b\x00\x03\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00",
    28};

struct BgzfBlock {
    uint64_t compressedOffset;
    uint64_t uncompressedOffset;
    uint32_t uncompressedSize;
};

inline uint32_t LittleEndian32(const std::string& bytes, std::size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// Every block of the file's bytes from its gzip header: the block size from the "BC" extra field,
// the uncompressed size from the trailer. Throws std::logic_error on anything that is not BGZF.
inline std::vector<BgzfBlock> WalkBgzfBlocks(const std::string& file) {
    std::vector<BgzfBlock> blocks;
    uint64_t at = 0;
    uint64_t uncompressed = 0;
    while (at < file.size()) {
        if (file.size() - at < 18 || static_cast<unsigned char>(file[at]) != 0x1f ||
            static_cast<unsigned char>(file[at + 1]) != 0x8b || file[at + 12] != 'B' ||
            file[at + 13] != 'C') {
            throw std::logic_error{"no BGZF block at " + std::to_string(at)};
        }
        const uint32_t blockSize =
            (static_cast<uint32_t>(static_cast<unsigned char>(file[at + 16])) |
             static_cast<uint32_t>(static_cast<unsigned char>(file[at + 17])) << 8) +
            1;
        if (at + blockSize > file.size()) {
            throw std::logic_error{"BGZF block cut short at " + std::to_string(at)};
        }
        const uint32_t size = LittleEndian32(file, at + blockSize - 4);
        blocks.push_back(BgzfBlock{at, uncompressed, size});
        uncompressed += size;
        at += blockSize;
    }
    return blocks;
}

// The virtual offset of an uncompressed position: the block holding it, a position at a block's
// end belonging to the next non-empty block.
inline int64_t VirtualOffsetOf(const std::vector<BgzfBlock>& blocks, uint64_t position) {
    for (const BgzfBlock& block : blocks) {
        if (position >= block.uncompressedOffset &&
            position < block.uncompressedOffset + block.uncompressedSize) {
            return static_cast<int64_t>(block.compressedOffset << 16 |
                                        (position - block.uncompressedOffset));
        }
    }
    throw std::logic_error{"no block holds position " + std::to_string(position)};
}

// The whole decompressed stream of a BGZF file.
inline std::string DecompressBgzf(const std::string& path) {
    BGZF* in = bgzf_open(path.c_str(), "r");
    if (in == nullptr) {
        throw std::logic_error{"cannot open " + path};
    }
    std::string data;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = bgzf_read(in, buffer, sizeof(buffer))) > 0) {
        data.append(buffer, static_cast<std::size_t>(got));
    }
    bgzf_close(in);
    if (got < 0) {
        throw std::logic_error{"cannot read " + path};
    }
    return data;
}

// The uncompressed start of every record of a decompressed BAM stream, in order.
inline std::vector<uint64_t> BamRecordStarts(const std::string& bam) {
    if (bam.size() < 12 || bam.compare(0, 4, "BAM\1") != 0) {
        throw std::logic_error{"not a BAM stream"};
    }
    uint64_t at = 8 + LittleEndian32(bam, 4);
    const uint32_t numReferences = LittleEndian32(bam, at);
    at += 4;
    for (uint32_t i = 0; i < numReferences; ++i) {
        at += 4 + LittleEndian32(bam, at) + 4;
    }
    std::vector<uint64_t> starts;
    while (at < bam.size()) {
        starts.push_back(at);
        at += 4 + LittleEndian32(bam, at);
    }
    if (at != bam.size()) {
        throw std::logic_error{"BAM stream ends inside a record"};
    }
    return starts;
}

}  // namespace test
}  // namespace BAM
}  // namespace Veltra
