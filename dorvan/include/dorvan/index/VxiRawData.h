// VxiRawData: the '.vxi' index of a BAM file in memory, one row per record in file order, held
// column by column so that a filter touching one or two columns reads contiguous arrays.
//
//     const VxiRawData index{"movie.subreads.bam.vxi"};
//     const std::vector<int32_t>& holes = index.BasicData().holeNumber;
//     if (index.HasBarcodeData()) { ... index.BarcodeData().bc_forward[row] ... }
//
// The basic section is always present; the mapped, reference and barcode sections only when their
// VxiFileSections bit is set. Every column of a present section has NumReads() entries, the
// columns of absent sections are empty, and nInsOps/nDelOps are empty unless hasIndelOps.
//
// A loaded VxiRawData is not changed afterwards; it may then be shared read-only between threads
// (see VxiIndexCache in VxiFileIO.h). The section constructors and AddRecord operations build
// sections in memory from records; index files themselves are written by the index builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

namespace Veltra {
namespace BAM {

class BamRecord;
class DataSet;

// Bits of the section flags word of an index file. The basic section has no bit: it is always
// present. Other bits are carried along unchanged.
struct VxiFileSections {
    static constexpr uint16_t MAPPED = 0x0001;
    static constexpr uint16_t REFERENCE = 0x0002;
    static constexpr uint16_t BARCODE = 0x0004;
};

// The index format version of every file the builder writes. Files of earlier versions lack the
// mapped section's nInsOps and nDelOps columns.
inline constexpr uint32_t kVxiCurrentVersion = 0x40000;

// Whether a version word carries the indel columns. Compared as a signed value, so a word with the
// top bit set counts as older.
constexpr bool VxiVersionHasIndelOps(const uint32_t version) {
    return static_cast<int32_t>(version) >= static_cast<int32_t>(kVxiCurrentVersion);
}

struct VxiRawBasicData {
    VxiRawBasicData() = default;
    // Empty columns with room for numReads rows (fileNumber included).
    explicit VxiRawBasicData(uint32_t numReads);

    // Appends the row of 'record' at BGZF virtual offset 'offset', fileNumber 0. A read-group ID
    // without a leading hex digit throws std::invalid_argument, one beyond unsigned long
    // std::out_of_range; errors of the record's accessors pass through. Nothing is appended then.
    void AddRecord(const BamRecord& record, int64_t offset);

    std::vector<int32_t> rgId;
    std::vector<int32_t> qStart;
    std::vector<int32_t> qEnd;
    std::vector<int32_t> holeNumber;
    std::vector<float> readQual;
    std::vector<uint8_t> ctxt_flag;
    std::vector<int64_t> fileOffset;
    // In memory only: the position of the row's BAM file in an aggregate of several files; empty
    // for an index loaded from one file.
    std::vector<uint16_t> fileNumber;
};

struct VxiRawMappedData {
    VxiRawMappedData() = default;
    // Empty columns with room for numReads rows; hasIndelOps set.
    explicit VxiRawMappedData(uint32_t numReads);

    // Appends the alignment row of 'record' (an unmapped record gives tId -1 and the 32-bit
    // patterns of its -1 positions); nInsOps and nDelOps are appended only with hasIndelOps.
    void AddRecord(const BamRecord& record);

    // (deleted bases, inserted bases) of a row: tEnd - tStart - nM - nMM and
    // aEnd - aStart - nM - nMM in unsigned 32-bit arithmetic. A row beyond any of those six
    // columns throws std::out_of_range.
    std::pair<uint32_t, uint32_t> NumDeletedAndInsertedBasesAt(std::size_t row) const;
    uint32_t NumDeletedBasesAt(std::size_t row) const;
    uint32_t NumInsertedBasesAt(std::size_t row) const;

    std::vector<int32_t> tId;
    std::vector<uint32_t> tStart;
    std::vector<uint32_t> tEnd;
    std::vector<uint32_t> aStart;
    std::vector<uint32_t> aEnd;
    std::vector<uint8_t> revStrand;
    std::vector<uint32_t> nM;
    std::vector<uint32_t> nMM;
    std::vector<uint8_t> mapQV;
    std::vector<uint32_t> nInsOps;
    std::vector<uint32_t> nDelOps;
    // False for an index loaded from a file older than kVxiCurrentVersion.
    bool hasIndelOps = true;
};

// The rows [beginRow, endRow) of one reference; both 0xffffffff when no row has it.
struct VxiReferenceEntry {
    static constexpr uint32_t kNoRow = 0xffffffff;

    VxiReferenceEntry() = default;
    explicit VxiReferenceEntry(int32_t id) : tId{id} {}
    VxiReferenceEntry(int32_t id, uint32_t begin, uint32_t end)
        : tId{id}, beginRow{begin}, endRow{end} {}

    int32_t tId = -1;
    uint32_t beginRow = kNoRow;
    uint32_t endRow = kNoRow;

    friend bool operator==(const VxiReferenceEntry&, const VxiReferenceEntry&) = default;
};

struct VxiRawReferenceData {
    VxiRawReferenceData() = default;
    // No entries, room for numEntries.
    explicit VxiRawReferenceData(uint32_t numEntries);

    std::vector<VxiReferenceEntry> entries;
};

struct VxiRawBarcodeData {
    VxiRawBarcodeData() = default;
    // Empty columns with room for numReads rows.
    explicit VxiRawBarcodeData(uint32_t numReads);

    // Appends (forward, reverse, quality) when the record has both 'bc' and 'bq' and both
    // barcodes are 0 or more, else (-1, -1, -1). A quality above 127 throws
    // boost::numeric::positive_overflow and appends nothing.
    void AddRecord(const BamRecord& record);

    std::vector<int16_t> bc_forward;
    std::vector<int16_t> bc_reverse;
    std::vector<int8_t> bc_qual;
};

class VxiRawData {
  public:
    // An empty index with no file: version kVxiCurrentVersion, sections MAPPED | BARCODE, no rows.
    // The starting point of an aggregate of several files, or of an index built in memory.
    VxiRawData();
    // Loads the index file at 'filename' (VxiFileIO::Load) into an index of version 0x40000 and
    // sections MAPPED | REFERENCE | BARCODE; every failure of the load propagates.
    explicit VxiRawData(std::filesystem::path filename);
    // The aggregate of the indices of the dataset's BAM files (VxiFileIO::LoadFromDataSet), with
    // no file name; every failure of the load propagates.
    explicit VxiRawData(const DataSet& dataset);

    std::filesystem::path Filename() const { return filename_; }

    uint32_t Version() const { return version_; }
    void SetVersion(uint32_t version) { version_ = version; }

    uint16_t FileSections() const { return sections_; }
    void SetFileSections(uint16_t sections) { sections_ = sections; }
    // True when any bit of 'sections' is set.
    bool HasSection(uint16_t sections) const { return (sections_ & sections) != 0; }
    bool HasMappedData() const { return HasSection(VxiFileSections::MAPPED); }
    bool HasReferenceData() const { return HasSection(VxiFileSections::REFERENCE); }
    bool HasBarcodeData() const { return HasSection(VxiFileSections::BARCODE); }

    uint32_t NumReads() const { return numReads_; }
    void SetNumReads(uint32_t numReads) { numReads_ = numReads; }

    VxiRawBasicData& BasicData() { return basicData_; }
    const VxiRawBasicData& BasicData() const { return basicData_; }
    VxiRawMappedData& MappedData() { return mappedData_; }
    const VxiRawMappedData& MappedData() const { return mappedData_; }
    VxiRawReferenceData& ReferenceData() { return referenceData_; }
    const VxiRawReferenceData& ReferenceData() const { return referenceData_; }
    VxiRawBarcodeData& BarcodeData() { return barcodeData_; }
    const VxiRawBarcodeData& BarcodeData() const { return barcodeData_; }

  private:
    std::filesystem::path filename_;
    uint32_t version_ = kVxiCurrentVersion;
    uint16_t sections_ = VxiFileSections::MAPPED | VxiFileSections::BARCODE;
    uint32_t numReads_ = 0;
    VxiRawBarcodeData barcodeData_;
    VxiRawMappedData mappedData_;
    VxiRawReferenceData referenceData_;
    VxiRawBasicData basicData_;
};

}  // namespace BAM
}  // namespace Veltra
