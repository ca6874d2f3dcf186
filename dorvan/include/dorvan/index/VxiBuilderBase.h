// VxiBuilderBase: builds the '.vxi' index of one BAM file from its records, handed over one by one
// in file order, each with its file offset. Memory stays fixed whatever the number of records:
// each of the 21 columns buffers B bytes and spills to a side file beside the index when full;
// Close() writes the index file from the spilled columns and removes the side file.
//
//     VxiBuilder builder{"reads.bam.vxi", -1, 4};          // a concrete builder
//     for (...) builder.AddRecord(record, virtualOffset);
//     builder.Close();                                      // throws on any failure
//
// Concrete builders differ only in how the fileOffset column is written (WriteFileOffsets) and in
// whether they track the row range of every reference (ReferenceDataBuilder).
//
// Failures: AddRecord computes a whole row before appending it, so a record whose accessors throw
// leaves every column as it was and the builder usable. A failed spill write, a failed Close or a
// record beyond the 32-bit row count makes the builder failed: it removes its side file and any
// partial index and every later AddRecord or Close throws. Close() is idempotent once it has
// succeeded. A builder destroyed without Close() closes itself and logs a failure at ERROR.
//
// A builder is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <dorvan/bam/RecordType.h>
#include <dorvan/index/VxiRawData.h>

struct htsThreadPool;

namespace Veltra {
namespace BAM {

class BamRecord;

// "[dorvan] VXI index builder ERROR: <message>:\n  file: <quoted name>" plus the system's reason.
class VxiBuilderException : public std::exception {
  public:
    VxiBuilderException(const std::filesystem::path& filename, const std::string& message);
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    std::string text_;
};

// One spill of a column: where it starts in the side file and how many values it holds.
struct TempFieldChunk {
    int64_t position = 0;
    std::size_t count = 0;
};

// The values of one column not yet spilled, and the chunks already spilled.
template <typename T>
struct TempFieldBuffer {
    // The values grow as rows arrive, up to 'capacity': a writer of few records, one of the
    // hundreds a split run holds open, takes memory for its rows alone.
    explicit TempFieldBuffer(std::size_t bufferBytes) : capacity{bufferBytes / sizeof(T)} {}

    std::size_t capacity;
    std::vector<T> values;
    std::vector<TempFieldChunk> chunks;
};

// The row range of every reference of a file sorted by reference, unmapped records last; gives up
// (AddRecord returns false) as soon as the records are not in that order.
class ReferenceDataBuilder {
  public:
    // One unset entry per reference 0 .. numReferences-1 and one for unmapped records (tId -1).
    explicit ReferenceDataBuilder(std::size_t numReferences);

    // Extends the range of the record's reference by 'row'. False when the order is broken: a
    // position going back within a reference, a reference that returns after another, or a
    // mapped record after unmapped ones. A reference id without an entry throws
    // std::out_of_range.
    bool AddRecord(const BamRecord& record, uint32_t row);
    // The same from the record's reference id and start.
    bool AddRecord(int32_t referenceId, int32_t position, uint32_t row);

    // The entries in ascending reference id, the unmapped entry last.
    std::vector<VxiReferenceEntry> Result() const;

  private:
    int32_t lastReferenceId_ = -1;
    int32_t lastPosition_ = -1;
    // Keyed by the reference id's 32-bit pattern, so the unmapped entry (-1) comes last.
    std::map<uint32_t, VxiReferenceEntry> entries_;
};

// The index row of one record, its file offset aside. Made where the record is, on any thread
// (MakeVxiRow), and appended later by the builder of the record's file, so that the thread that
// writes the file does not work the row out itself.
struct VxiRow {
    int32_t readGroup = 0;
    int32_t queryStart = 0;
    int32_t queryEnd = 0;
    int32_t holeNumber = 0;
    float readAccuracy = 0.0F;
    uint8_t contextFlags = 0;
    int32_t referenceId = -1;
    // The record's reference start as it reads (-1 unmapped), and as the index stores it.
    int32_t position = -1;
    uint32_t referenceStart = 0;
    uint32_t referenceEnd = 0;
    uint32_t alignedStart = 0;
    uint32_t alignedEnd = 0;
    uint8_t reverse = 0;
    uint32_t matches = 0;
    uint32_t mismatches = 0;
    uint8_t mapQuality = 0;
    uint32_t insertionOps = 0;
    uint32_t deletionOps = 0;
    int16_t barcodeForward = -1;
    int16_t barcodeReverse = -1;
    int8_t barcodeQuality = -1;
    bool validBarcodes = false;
};

// The row a builder appends for the record as it is now (its tag index and cached positions
// refreshed first, as AddRecord does). Any thread; the record is used by this thread alone
// meanwhile. Errors of the record's accessors pass through.
VxiRow MakeVxiRow(const BamRecord& record);

class VxiBuilderBase {
  public:
    // An open builder writing its index to 'indexFilename' at Close(), compressed at 'level' on
    // 'threads' BGZF threads (0: one per processor) or on 'sharedPool' when given (which must
    // outlive the builder). Each column buffers 'bufferBytes' bytes (callers pass a multiple of
    // 8; 0 keeps every column in memory until Close). The side file is named uniquely beside
    // the index, ending in ".build". Throws VxiBuilderException when it cannot be created.
    VxiBuilderBase(std::filesystem::path indexFilename, int level, int threads,
                   std::size_t bufferBytes, htsThreadPool* sharedPool = nullptr);

    VxiBuilderBase(const VxiBuilderBase&) = delete;
    VxiBuilderBase& operator=(const VxiBuilderBase&) = delete;
    virtual ~VxiBuilderBase();

    // Appends the row of 'record' at 'fileOffset'. The record's tag index and cached positions
    // are refreshed first. Errors of the record's accessors pass through with nothing appended.
    void AddRecord(const BamRecord& record, int64_t fileOffset);
    // The same with the row made beforehand by MakeVxiRow from the same record, unchanged since.
    void AddRecord(const BamRecord& record, const VxiRow& row, int64_t fileOffset);

    // Writes the whole index file and removes the side file. Does nothing after a successful
    // Close; throws on any failure, after which no index file and no side file remain.
    void Close();

    // Gives the index up: removes the side file and any partial index; later calls throw.
    void Abandon() noexcept;

    bool IsClosed() const noexcept { return closed_; }
    bool IsFailed() const noexcept { return !failure_.empty(); }
    uint32_t NumRecords() const noexcept { return numRecords_; }
    const std::filesystem::path& IndexFilename() const noexcept { return indexFilename_; }
    const std::filesystem::path& TempFilename() const noexcept { return tempFilename_; }

  protected:
    // Installs reference tracking for a header of 'numReferences' references.
    void TrackReferences(std::size_t numReferences);

    // Writes the BasicData.fileOffset column; the base writes the stored offsets unchanged.
    virtual void WriteFileOffsets();

    TempFieldBuffer<int64_t>& FileOffsetBuffer() { return fileOffset_; }

    // Replaces the column's values by the chunk read back from the side file; throws when the
    // side file cannot be read.
    void LoadTempField(TempFieldBuffer<int64_t>& column, const TempFieldChunk& chunk);
    // Writes the values to the index stream as little-endian words (swapped in place on a
    // big-endian host); throws on a failed or short write.
    void WriteValues(std::vector<int64_t>& values);

  private:
    template <typename Visit>
    void ForEachColumn(Visit&& visit);

    // Checks that one more row may be added; throws when not.
    void CheckOpenForRow() const;
    void AppendRow(const VxiRow& row, int64_t fileOffset);
    // After a row was appended: spills full columns and counts the row.
    void RowAdded();
    // The read-group number and the record type of a record, remembered per RG text.
    struct ReadGroupFacts {
        std::string text;
        int32_t number = 0;
        RecordType type = RecordType::UNKNOWN;
        // False when the type comes from the record's name, which differs from record to record.
        bool typeFromReadGroup = false;
    };
    const ReadGroupFacts* CachedReadGroup(const BamRecord& record);
    std::pair<int32_t, RecordType> ReadGroupNumberAndType(const BamRecord& record);
    void FlushTempBuffers(bool onlyFull);
    // Records until the next column fills up (every column takes one value per record).
    std::size_t RecordsUntilFull();
    template <typename T>
    void Spill(TempFieldBuffer<T>& column);
    template <typename T>
    void LoadChunk(TempFieldBuffer<T>& column, const TempFieldChunk& chunk);
    template <typename T>
    void WriteVector(std::vector<T>& values);
    void WriteBgzfData(const void* data, std::size_t bytes);
    template <typename T>
    void WriteColumn(TempFieldBuffer<T>& column);
    void WriteIndex();
    void WriteHeader();
    void WriteReferenceData();
    [[noreturn]] void Fail(const std::exception& error);
    [[noreturn]] void ThrowFailed() const;

    std::filesystem::path indexFilename_;
    std::filesystem::path tempFilename_;
    // The side file and the index stream; their htslib and C handles stay out of this header.
    struct Files;
    std::unique_ptr<Files> files_;
    int level_;
    int threads_;
    htsThreadPool* sharedPool_;

    TempFieldBuffer<int32_t> rgId_;
    TempFieldBuffer<int32_t> qStart_;
    TempFieldBuffer<int32_t> qEnd_;
    TempFieldBuffer<int32_t> holeNumber_;
    TempFieldBuffer<float> readQual_;
    TempFieldBuffer<uint8_t> ctxtFlag_;
    TempFieldBuffer<int64_t> fileOffset_;
    TempFieldBuffer<int32_t> tId_;
    TempFieldBuffer<uint32_t> tStart_;
    TempFieldBuffer<uint32_t> tEnd_;
    TempFieldBuffer<uint32_t> aStart_;
    TempFieldBuffer<uint32_t> aEnd_;
    TempFieldBuffer<uint8_t> revStrand_;
    TempFieldBuffer<uint32_t> nM_;
    TempFieldBuffer<uint32_t> nMM_;
    TempFieldBuffer<uint8_t> mapQV_;
    TempFieldBuffer<uint32_t> nInsOps_;
    TempFieldBuffer<uint32_t> nDelOps_;
    TempFieldBuffer<int16_t> bcForward_;
    TempFieldBuffer<int16_t> bcReverse_;
    TempFieldBuffer<int8_t> bcQual_;

    std::unique_ptr<ReferenceDataBuilder> references_;
    uint32_t numRecords_ = 0;
    std::size_t untilFull_ = 0;
    bool closed_ = false;
    bool hasBarcodes_ = false;
    bool hasMapped_ = false;
    // Set once the index file has been created, so that only a file of this builder is removed.
    bool indexCreated_ = false;
    // The first failure's message; non-empty once the builder has failed.
    std::string failure_;

    // Read-group facts by RG text, so that a record costs no hex parse, ID hashing or header
    // lookup; the records of one index share the read groups of one header.
    // Hashed: a run writing many read groups (one per barcode pair) alternates between them
    // from record to record.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, ReadGroupFacts, TextHash, std::equal_to<>> readGroups_;
    // The entry met last (stable: the map keeps its elements in place), or null.
    const ReadGroupFacts* lastReadGroup_ = nullptr;
};

}  // namespace BAM
}  // namespace Veltra
