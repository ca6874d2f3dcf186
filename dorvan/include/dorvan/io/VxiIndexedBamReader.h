// VxiIndexedBamReader: the records of one BAM file whose '.vxi' index rows a VxiFilter accepts.
// The filter is evaluated once over all rows; the accepted rows become runs of consecutive rows
// (seek blocks), and each run is read as a stream from the virtual offset of its first row:
//     auto filter = std::make_unique<VxiFilter>(VxiZmwFilter{std::vector<int32_t>{7, 9},
//                                                            Compare::CONTAINS});
//     VxiIndexedBamReader reader{std::move(filter), "reads.bam"};
//     BamRecord record;
//     while (reader.GetNext(record)) { ... }
// A reader made without a filter selects nothing until SetFilter. A filter without children
// selects every record without testing a row.
//
// The reader checks that the index belongs to the file as far as reading can tell, whatever the
// selection: before the first record it reads the record of the index's last row, which must be
// the file's last record (with no rows, the file must have none), and every record read must
// carry its row's hole number (when it has a 'zm' tag); a file that ends before a selected row
// fails too. Errors: the BamReader's, "[dorvan] indexed BAM reader ERROR: index does not match
// BAM file:\n  file: <quoted name>\n  index: <quoted index name>\n  row: <row, or none>\n
// reason: <what differs>", and a failed seek.
// A reader is used by one thread at a time; several readers may share one loaded index.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>

#include <htslib/hts.h>

#include <dorvan/index/VxiFilter.h>
#include <dorvan/index/VxiRawData.h>
#include <dorvan/io/BamFile.h>
#include <dorvan/io/BamReader.h>

namespace Veltra {
namespace BAM {

// A run of consecutive selected index rows.
struct VxiSeekBlock {
    uint64_t firstRow = 0;
    uint64_t numRows = 0;
    // BGZF virtual offset of the run's first record.
    int64_t virtualOffset = -1;

    bool operator==(const VxiSeekBlock&) const = default;
};

class VxiIndexedBamReader : public BamReader {
  public:
    // Without a filter: nothing is selected until SetFilter. The forms without an index load the
    // file's '.vxi' (failures of loading propagate); a given index must not be null and is not
    // compared with the file. A path is opened as a BamFile first.
    explicit VxiIndexedBamReader(const BamFile& file);
    explicit VxiIndexedBamReader(const std::filesystem::path& filename);
    VxiIndexedBamReader(const BamFile& file, std::shared_ptr<VxiRawData> index);
    VxiIndexedBamReader(const std::filesystem::path& filename, std::shared_ptr<VxiRawData> index);

    // With the filter's selection made.
    VxiIndexedBamReader(std::unique_ptr<VxiFilter> filter, const BamFile& file);
    VxiIndexedBamReader(std::unique_ptr<VxiFilter> filter, const std::filesystem::path& filename);
    VxiIndexedBamReader(std::unique_ptr<VxiFilter> filter, const BamFile& file,
                        std::shared_ptr<VxiRawData> index);
    VxiIndexedBamReader(std::unique_ptr<VxiFilter> filter, const std::filesystem::path& filename,
                        std::shared_ptr<VxiRawData> index);

    // The same, decompressing on a pool the caller owns (see BamReader); used by the readers of
    // one query so that they share one pool.
    VxiIndexedBamReader(std::unique_ptr<VxiFilter> filter, const std::filesystem::path& filename,
                        htsThreadPool& sharedPool);
    VxiIndexedBamReader(std::unique_ptr<VxiFilter> filter, const BamFile& file,
                        std::shared_ptr<VxiRawData> index, htsThreadPool& sharedPool);

    VxiIndexedBamReader(VxiIndexedBamReader&& other) noexcept;
    VxiIndexedBamReader& operator=(VxiIndexedBamReader&& other) noexcept;
    ~VxiIndexedBamReader() override;

    // Makes 'filter' the reader's filter and selects anew; the next read starts at the first
    // selected record. A null filter throws.
    void SetFilter(std::unique_ptr<VxiFilter> filter);

    // Number of index rows the filter selected.
    int NumReads() const;
    const BamFile& File() const;
    const VxiFilter& Filter() const;
    // The runs not yet finished, the one being read first.
    const std::deque<VxiSeekBlock>& SeekBlocks() const;

  protected:
    int32_t ReadRawData(htsFile* file, bam1_t* record) override;

  private:
    struct VxiIndexedBamReaderPrivate;

    static std::unique_ptr<VxiFilter> CheckedFilter(std::unique_ptr<VxiFilter> filter);

    VxiIndexedBamReader(BamFile file, std::shared_ptr<VxiRawData> index, bool loadIndex,
                        std::unique_ptr<VxiFilter> filter, htsThreadPool* sharedPool);

    std::unique_ptr<VxiIndexedBamReaderPrivate> d_;
};

}  // namespace BAM
}  // namespace Veltra
