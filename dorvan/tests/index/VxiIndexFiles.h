// Fixtures of the index tests: index file bytes written field by field, BGZF and plain gzip files
// made from them, the decompressed content of a file, a small index with every section filled,
// and a comparison of two indices column by column.
#pragma once

#include <bit>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <zlib.h>

#include <dorvan/index/VxiRawData.h>

namespace Veltra {
namespace BAM {
namespace test {

// Little-endian bytes of an index file, appended field by field.
class IndexBytes {
  public:
    // Each value becomes sizeof(T) bytes, lowest first; for example, uint16_t 0x0102 is written as
    // 0x02, 0x01.
    template <typename T>
    IndexBytes& Put(const T value) {
        uint64_t bits = 0;
        // A float is written through its bit pattern, because a numeric cast would keep only its
        // value rounded to an integer.
        if constexpr (std::is_same_v<T, float>) {
            bits = std::bit_cast<uint32_t>(value);
        } else {
            // A negative signed value sign-extends here, so its low bytes come out right; for
            // example, int16_t -1 writes 0xFF 0xFF.
            bits = static_cast<uint64_t>(value);
        }
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            bytes_.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
        }
        return *this;
    }
    // Columns are written column by column, every row of one field before the next field, and an
    // empty vector writes nothing.
    template <typename T>
    IndexBytes& Column(const std::vector<T>& values) {
        for (const T value : values) {
            Put(value);
        }
        return *this;
    }
    // The header is 32 bytes: 4 magic bytes, a 4-byte version, 2-byte sections, a 4-byte read
    // count, and 18 zero bytes.
    IndexBytes& Header(const uint32_t version, const uint16_t sections, const uint32_t numReads) {
        bytes_.append("VXI\x01", 4);
        Put(version).Put(sections).Put(numReads);
        bytes_.append(18, '\0');
        return *this;
    }
    // Appends bytes as given, so a test can build a file that the field writers could not produce.
    IndexBytes& Raw(const std::string& bytes) {
        bytes_ += bytes;
        return *this;
    }
    const std::string& Bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// Throws if opening, writing or closing fails; the || order means a failed open skips the write
// and the close.
inline void WriteBgzf(const std::filesystem::path& path, const std::string& bytes) {
    BGZF* out = bgzf_open(path.c_str(), "wb");
    if (out == nullptr || bgzf_write(out, bytes.data(), bytes.size()) < 0 || bgzf_close(out) != 0) {
        throw std::runtime_error{"fixture could not write " + path.string()};
    }
}

inline void WriteGzip(const std::filesystem::path& path, const std::string& bytes) {
    // gzwrite takes an unsigned length, hence the cast of the string size.
    gzFile out = gzopen(path.c_str(), "wb");
    if (out == nullptr || gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())) < 0 ||
        gzclose(out) != Z_OK) {
        throw std::runtime_error{"fixture could not write " + path.string()};
    }
}

// The decompressed content of a gzip (or BGZF) file, as `gzip -dc` shows it.
inline std::string Decompressed(const std::filesystem::path& path) {
    // zlib's gzread also reads through the successive gzip members that make up a BGZF file, so
    // this one reader serves both writers.
    gzFile in = gzopen(path.c_str(), "rb");
    if (in == nullptr) {
        throw std::runtime_error{"fixture could not read " + path.string()};
    }
    std::string bytes;
    char buffer[4096];
    // The loop ends at the first read returning zero or less, so a read error ends it just as the
    // end of the file does.
    for (int got = 0; (got = gzread(in, buffer, sizeof(buffer))) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    gzclose(in);
    return bytes;
}

// Three rows with every section and an unknown flag bit; values chosen so that each column
// differs from its neighbours and negative values appear where a column is signed.
inline VxiRawData SampleIndex(const uint32_t version = 0x40000) {
    VxiRawData index;
    index.SetVersion(version);
    index.SetFileSections(VxiFileSections::MAPPED | VxiFileSections::REFERENCE |
                          VxiFileSections::BARCODE | 0x0100);
    index.SetNumReads(3);
    VxiRawBasicData& basic = index.BasicData();
    basic.rgId = {-1, 0x12345678, 1};
    basic.qStart = {0, 100, 2000};
    basic.qEnd = {50, 150, 2500};
    basic.holeNumber = {7, 7, 123456};
    basic.readQual = {0.5F, 0.99F, 0.0F};
    basic.ctxt_flag = {0, 3, 255};
    // The middle offset needs more than 32 bits, so a column cut to 32 bits would not round-trip.
    basic.fileOffset = {0x10000, 0x7fffffff0005, 0x123456789a};
    VxiRawMappedData& mapped = index.MappedData();
    mapped.tId = {0, -1, 1};
    // Row 1 holds the largest uint32_t in the unsigned position columns, testing the top of their
    // range.
    mapped.tStart = {10, 0xffffffff, 20};
    mapped.tEnd = {60, 0xffffffff, 520};
    mapped.aStart = {1, 0xffffffff, 3};
    mapped.aEnd = {49, 0xffffffff, 499};
    mapped.revStrand = {0, 0, 1};
    mapped.nM = {45, 0, 480};
    mapped.nMM = {2, 0, 9};
    mapped.mapQV = {60, 255, 12};
    // The indel columns are filled only for versions from 0x40000 up to, but not including,
    // 0x80000000; otherwise they stay empty, and BytesOf then writes no bytes for them.
    mapped.hasIndelOps = version >= 0x40000 && version < 0x80000000;
    if (mapped.hasIndelOps) {
        mapped.nInsOps = {1, 0, 5};
        mapped.nDelOps = {2, 0, 6};
    }
    // Three entries, with a negative tId in the last, so the signed field of an entry is exercised
    // too.
    index.ReferenceData().entries = {{0, 0, 1}, {1, 2, 3}, {-1, 1, 2}};
    VxiRawBarcodeData& barcodes = index.BarcodeData();
    // Row 0 puts -1 in every barcode column, and row 2 puts 127 in bc_qual, testing both ends of
    // the signed byte.
    barcodes.bc_forward = {-1, 0, 95};
    barcodes.bc_reverse = {-1, 3, 95};
    barcodes.bc_qual = {-1, 0, 127};
    return index;
}

// The file bytes of an index, written field by field in the documented layout.
inline std::string BytesOf(const VxiRawData& index) {
    IndexBytes bytes;
    bytes.Header(index.Version(), index.FileSections(), index.NumReads());
    // An index with no reads is only its header, even when its sections flags name other sections.
    if (index.NumReads() == 0) {
        return bytes.Bytes();
    }
    const VxiRawBasicData& basic = index.BasicData();
    // The basic columns come first, always, in this order, and the sections flags then decide
    // which blocks follow.
    bytes.Column(basic.rgId).Column(basic.qStart).Column(basic.qEnd).Column(basic.holeNumber);
    bytes.Column(basic.readQual).Column(basic.ctxt_flag).Column(basic.fileOffset);
    if (index.HasMappedData()) {
        const VxiRawMappedData& mapped = index.MappedData();
        bytes.Column(mapped.tId).Column(mapped.tStart).Column(mapped.tEnd);
        bytes.Column(mapped.aStart).Column(mapped.aEnd).Column(mapped.revStrand);
        bytes.Column(mapped.nM).Column(mapped.nMM).Column(mapped.mapQV);
        bytes.Column(mapped.nInsOps).Column(mapped.nDelOps);
    }
    if (index.HasReferenceData()) {
        // The reference block is a uint32_t count followed by each entry's tId, beginRow and
        // endRow, each written at the size of its own member.
        bytes.Put(static_cast<uint32_t>(index.ReferenceData().entries.size()));
        for (const VxiReferenceEntry& entry : index.ReferenceData().entries) {
            bytes.Put(entry.tId).Put(entry.beginRow).Put(entry.endRow);
        }
    }
    if (index.HasBarcodeData()) {
        const VxiRawBarcodeData& barcodes = index.BarcodeData();
        bytes.Column(barcodes.bc_forward).Column(barcodes.bc_reverse).Column(barcodes.bc_qual);
    }
    return bytes.Bytes();
}

// Compares every column, fileNumber and hasIndelOps included, even where BytesOf writes nothing
// for them; columns of absent sections therefore have to match too, usually by both being empty.
inline void ExpectSameIndex(const VxiRawData& actual, const VxiRawData& expected) {
    EXPECT_EQ(actual.Version(), expected.Version());
    EXPECT_EQ(actual.FileSections(), expected.FileSections());
    EXPECT_EQ(actual.NumReads(), expected.NumReads());

    const VxiRawBasicData& basic = actual.BasicData();
    const VxiRawBasicData& wantBasic = expected.BasicData();
    EXPECT_EQ(basic.rgId, wantBasic.rgId);
    EXPECT_EQ(basic.qStart, wantBasic.qStart);
    EXPECT_EQ(basic.qEnd, wantBasic.qEnd);
    EXPECT_EQ(basic.holeNumber, wantBasic.holeNumber);
    EXPECT_EQ(basic.readQual, wantBasic.readQual);
    EXPECT_EQ(basic.ctxt_flag, wantBasic.ctxt_flag);
    EXPECT_EQ(basic.fileOffset, wantBasic.fileOffset);
    EXPECT_EQ(basic.fileNumber, wantBasic.fileNumber);

    const VxiRawMappedData& mapped = actual.MappedData();
    const VxiRawMappedData& wantMapped = expected.MappedData();
    EXPECT_EQ(mapped.tId, wantMapped.tId);
    EXPECT_EQ(mapped.tStart, wantMapped.tStart);
    EXPECT_EQ(mapped.tEnd, wantMapped.tEnd);
    EXPECT_EQ(mapped.aStart, wantMapped.aStart);
    EXPECT_EQ(mapped.aEnd, wantMapped.aEnd);
    EXPECT_EQ(mapped.revStrand, wantMapped.revStrand);
    EXPECT_EQ(mapped.nM, wantMapped.nM);
    EXPECT_EQ(mapped.nMM, wantMapped.nMM);
    EXPECT_EQ(mapped.mapQV, wantMapped.mapQV);
    EXPECT_EQ(mapped.nInsOps, wantMapped.nInsOps);
    EXPECT_EQ(mapped.nDelOps, wantMapped.nDelOps);
    EXPECT_EQ(mapped.hasIndelOps, wantMapped.hasIndelOps);

    // Relies on equality being defined for VxiReferenceEntry, so the entries are compared in
    // order, element by element.
    EXPECT_EQ(actual.ReferenceData().entries, expected.ReferenceData().entries);

    const VxiRawBarcodeData& barcodes = actual.BarcodeData();
    const VxiRawBarcodeData& wantBarcodes = expected.BarcodeData();
    EXPECT_EQ(barcodes.bc_forward, wantBarcodes.bc_forward);
    EXPECT_EQ(barcodes.bc_reverse, wantBarcodes.bc_reverse);
    EXPECT_EQ(barcodes.bc_qual, wantBarcodes.bc_qual);
}

}  // namespace test
}  // namespace BAM
}  // namespace Veltra
