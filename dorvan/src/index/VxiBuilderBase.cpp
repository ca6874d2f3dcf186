/*
 * Collects one row of values per BAM record in column buffers, spills full columns to a side temp
 * file, and on Close writes them as a BGZF-compressed VXI index. A record passes through
 * CheckOpenForRow, a read-group lookup cached by RG text, RowOf and AppendRow. AppendRow also
 * feeds an optional ReferenceDataBuilder, which is dropped when records break its ordering rules.
 * RowAdded then spills columns as they fill. Close spills the rest, reloads every column chunk by
 * chunk into the index after a 32-byte header, and removes the temp file. Any failure saves its
 * message and removes partial files, and later calls rethrow that message.
 */
#include <dorvan/index/VxiBuilderBase.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include <sys/sysinfo.h>

#include <htslib/sam.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/RecordType.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/utility/ErrnoReason.h>

#include "index/VxiRowValues.h"
#include "io/HtslibLog.h"
#include "utility/CloseOrLog.h"
#include "utility/DorvanErrors.h"
#include "utility/HtslibOwners.h"
#include "utility/SiblingNames.h"

namespace Veltra {
namespace BAM {
namespace {

constexpr std::string_view kComponent{"VXI index builder"};
constexpr std::size_t kHeaderSize = 32;
// CheckOpenForRow refuses a row once numRecords_ reaches this count, so every row number passed on
// as uint32_t stays in range.
constexpr uint32_t kMaxRecords = std::numeric_limits<uint32_t>::max();

// "<reason>:\n  file: <quoted name>" followed by the system's reason for 'err' when not 0.
std::string FileDetail(std::string_view reason, const std::filesystem::path& file, int err) {
    std::ostringstream detail;
    detail << reason << ":\n  file: " << internal::QuotedPath(file.string());
    // The code reaches PrintErrnoReason through errno, so the reason printed is the one the caller
    // captured, not whatever a later call left behind.
    errno = err;
    PrintErrnoReason(detail);
    return detail.str();
}

[[noreturn]] void ThrowFileError(std::string_view reason, const std::filesystem::path& file,
                                 int err) {
    internal::ThrowError(kComponent, FileDetail(reason, file, err));
}

template <typename T>
void ToLittleEndian(T* values, const std::size_t count) {
    // Bytes are swapped in place only on big-endian hosts and only for types wider than one byte.
    // On little-endian hosts, memory already has the file's byte order.
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
        for (std::size_t i = 0; i < count; ++i) {
            auto* bytes = reinterpret_cast<unsigned char*>(values + i);
            std::reverse(bytes, bytes + sizeof(T));
        }
    } else {
        (void)values;
        (void)count;
    }
}

template <typename T>
void PutLittleEndian(const T value, unsigned char* bytes) {
    // Going through the unsigned type makes each right shift logical, so negative values come out
    // as two's complement. For example, an int32_t of -1 writes FF FF FF FF, and 0x01020304 writes
    // 04 03 02 01.
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<unsigned char>(bits & 0xFFU);
        bits = static_cast<std::make_unsigned_t<T>>(bits >> 8U);
    }
}

// The 'bc' pair as int16 bit patterns: the stored "no barcode" value 65535 reads as -1, which the
// index keeps as such. A tag of another form goes through the record's own accessor, which
// reports it.
std::pair<int16_t, int16_t> BarcodePair(const BamRecord& record) {
    const uint8_t* tag = bam_aux_get(record.Impl().RawData(), "bc");
    if (tag != nullptr && tag[0] == 'B' && (tag[1] == 'S' || tag[1] == 's') &&
        bam_auxB_len(tag) == 2) {
        return {static_cast<int16_t>(bam_auxB2i(tag, 0)), static_cast<int16_t>(bam_auxB2i(tag, 1))};
    }
    return record.Barcodes();
}

// The record may have changed since it was read: its derived data must reflect it now.
void RefreshDerivedData(const BamRecord& record) {
    // The record arrives const, but its tag map and cached positions are rebuilt, hence the
    // const_cast. Both AddRecord and MakeVxiRow call this before reading any value.
    auto& mutableRecord = const_cast<BamRecord&>(record);
    mutableRecord.Impl().UpdateTagMap();
    record.ResetCachedPositions();
}

// The record's read-group number and type without a builder's memory of earlier read groups.
// 'remember' tells whether the pair depends on the RG text alone: an empty base ID is derived
// from the read group's movie name, which depends on the header; an RG tag that is no string
// has no text.
std::pair<int32_t, RecordType> UncachedReadGroupNumberAndType(const BamRecord& record,
                                                              bool& remember) {
    const RecordType type = record.Type();
    std::string baseId = record.ReadGroupBaseId();
    const uint8_t* tag = bam_aux_get(record.Impl().RawData(), "RG");
    // Example: an RG "abc" stored as a Z string with a non-empty base ID gives remember true. The
    // same record with RG stored as another type, or with an empty base ID, gives false, and its
    // pair is worked out again for every such record.
    remember = !baseId.empty() && tag != nullptr && *tag == 'Z';
    if (baseId.empty()) {
        baseId = MakeReadGroupId(record.MovieName(), RecordTypeName(type));
    }
    return {internal::IndexReadGroupNumber(baseId), type};
}

// Every value of the record's row; nothing is appended before all of them are known.
VxiRow RowOf(const BamRecord& record, const int32_t readGroup, const RecordType type) {
    const internal::VxiBasicValues basic = internal::BasicIndexValues(record, type);
    const internal::VxiMappedValues mapped = internal::MappedIndexValues(record);
    VxiRow row;
    row.readGroup = readGroup;
    row.queryStart = basic.queryStart;
    row.queryEnd = basic.queryEnd;
    row.holeNumber = basic.holeNumber;
    row.readAccuracy = basic.readAccuracy;
    row.contextFlags = basic.contextFlags;
    row.referenceId = mapped.referenceId;
    row.position = record.ReferenceStart();
    row.referenceStart = mapped.referenceStart;
    row.referenceEnd = mapped.referenceEnd;
    row.alignedStart = mapped.alignedStart;
    row.alignedEnd = mapped.alignedEnd;
    row.reverse = mapped.reverse;
    row.matches = mapped.matches;
    row.mismatches = mapped.mismatches;
    row.mapQuality = mapped.mapQuality;
    row.insertionOps = mapped.insertionOps;
    row.deletionOps = mapped.deletionOps;
    // Barcodes count only when both tags exist and at least one of forward, reverse and quality is
    // non-negative. A pair of stored 65535 values (read as -1) with a quality that casts to -1
    // leaves the row's barcode fields untouched and validBarcodes false.
    if (record.HasBarcodes() && record.HasBarcodeQuality()) {
        const auto [first, second] = BarcodePair(record);
        const auto quality = static_cast<int8_t>(record.BarcodeQuality());
        if (first >= 0 || second >= 0 || quality >= 0) {
            row.barcodeForward = first;
            row.barcodeReverse = second;
            row.barcodeQuality = quality;
            row.validBarcodes = true;
        }
    }
    return row;
}

int ResolveThreads(const int threads) {
    // 0 asks for one thread per processor that get_nprocs reports. Any other value, negative
    // included, is used as given, and WriteIndex starts its own threads only above 1.
    return threads == 0 ? get_nprocs() : threads;
}

}  // namespace

// errno is read at construction, so it must still hold the failing call's code. The builder
// constructor clears errno before fopen for this reason.
VxiBuilderException::VxiBuilderException(const std::filesystem::path& filename,
                                         const std::string& message)
    : text_{internal::ErrorText(kComponent, FileDetail(message, filename, errno))} {}

// --- ReferenceDataBuilder ---

ReferenceDataBuilder::ReferenceDataBuilder(const std::size_t numReferences) {
    // There is one entry per reference ID, plus one under kNoRow for records without a reference,
    // whose tId is -1.
    for (std::size_t id = 0; id < numReferences; ++id) {
        entries_.emplace(static_cast<uint32_t>(id), VxiReferenceEntry{static_cast<int32_t>(id)});
    }
    entries_.emplace(VxiReferenceEntry::kNoRow, VxiReferenceEntry{-1});
}

bool ReferenceDataBuilder::AddRecord(const BamRecord& record, const uint32_t row) {
    return AddRecord(record.ReferenceId(), record.ReferenceStart(), row);
}

bool ReferenceDataBuilder::AddRecord(const int32_t referenceId, const int32_t position,
                                     const uint32_t row) {
    // Within one mapped reference, positions must not decrease. Switching to a mapped reference is
    // refused once rows without a reference have begun, or when that reference already has rows.
    // Example: reference IDs 0, 0, 1, 0 fail on the fourth record because entry 0 already has a
    // beginRow. A false result tells the caller the order is broken.
    if (referenceId == lastReferenceId_) {
        if (referenceId >= 0 && position < lastPosition_) {
            return false;
        }
    } else if (referenceId >= 0) {
        if (entries_.at(VxiReferenceEntry::kNoRow).beginRow != VxiReferenceEntry::kNoRow) {
            return false;
        }
        if (entries_.at(static_cast<uint32_t>(referenceId)).beginRow != VxiReferenceEntry::kNoRow) {
            return false;
        }
    }
    // Looked up before any change, so an unknown reference leaves the tracker as it was.
    VxiReferenceEntry& entry = entries_.at(static_cast<uint32_t>(referenceId));
    lastReferenceId_ = referenceId;
    if (entry.beginRow == VxiReferenceEntry::kNoRow) {
        entry.beginRow = row;
    }
    // endRow is one past the last row: rows 5 to 9 on one reference give beginRow 5 and endRow 10.
    entry.endRow = row + 1;
    lastPosition_ = position;
    return true;
}

std::vector<VxiReferenceEntry> ReferenceDataBuilder::Result() const {
    std::vector<VxiReferenceEntry> result;
    result.reserve(entries_.size());
    for (const auto& [key, entry] : entries_) {
        result.push_back(entry);
    }
    return result;
}

// --- VxiBuilderBase ---

struct VxiBuilderBase::Files {
    // temp holds spilled column chunks during the build; index is the BGZF output, opened only
    // inside WriteIndex.
    internal::CFileOwner temp;
    internal::BgzfOwner index;
};

VxiBuilderBase::VxiBuilderBase(std::filesystem::path indexFilename, const int level,
                               const int threads, const std::size_t bufferBytes,
                               htsThreadPool* sharedPool)
    : indexFilename_{std::move(indexFilename)},
      tempFilename_{internal::UniqueSiblingName(indexFilename_, ".build")},
      files_{std::make_unique<Files>()},
      level_{level},
      threads_{threads},
      sharedPool_{sharedPool},
      rgId_{bufferBytes},
      qStart_{bufferBytes},
      qEnd_{bufferBytes},
      holeNumber_{bufferBytes},
      readQual_{bufferBytes},
      ctxtFlag_{bufferBytes},
      fileOffset_{bufferBytes},
      tId_{bufferBytes},
      tStart_{bufferBytes},
      tEnd_{bufferBytes},
      aStart_{bufferBytes},
      aEnd_{bufferBytes},
      revStrand_{bufferBytes},
      nM_{bufferBytes},
      nMM_{bufferBytes},
      mapQV_{bufferBytes},
      nInsOps_{bufferBytes},
      nDelOps_{bufferBytes},
      bcForward_{bufferBytes},
      bcReverse_{bufferBytes},
      bcQual_{bufferBytes} {
    // With every column still empty, this is the smallest positive capacity: the number of rows
    // before the first spill.
    untilFull_ = RecordsUntilFull();
    internal::SilenceHtslibLog();
    // errno is cleared so VxiBuilderException reports fopen's code. "w+b" is needed because chunks
    // are read back from the same file at Close.
    errno = 0;
    files_->temp.reset(std::fopen(tempFilename_.c_str(), "w+b"));
    if (!files_->temp) {
        throw VxiBuilderException{tempFilename_, "could not open temp file"};
    }
}

VxiBuilderBase::~VxiBuilderBase() {
    // A failed builder is not closed again, since Close would only rethrow its saved message.
    // Abandon then removes leftover files unless Close succeeded.
    if (!closed_ && !IsFailed()) {
        internal::CloseOrLog(__func__, [this] { Close(); });
    }
    Abandon();
}

void VxiBuilderBase::TrackReferences(const std::size_t numReferences) {
    references_ = std::make_unique<ReferenceDataBuilder>(numReferences);
}

template <typename Visit>
void VxiBuilderBase::ForEachColumn(Visit&& visit) {
    visit(rgId_);
    visit(qStart_);
    visit(qEnd_);
    visit(holeNumber_);
    visit(readQual_);
    visit(ctxtFlag_);
    visit(fileOffset_);
    visit(tId_);
    visit(tStart_);
    visit(tEnd_);
    visit(aStart_);
    visit(aEnd_);
    visit(revStrand_);
    visit(nM_);
    visit(nMM_);
    visit(mapQV_);
    visit(nInsOps_);
    visit(nDelOps_);
    visit(bcForward_);
    visit(bcReverse_);
    visit(bcQual_);
}

void VxiBuilderBase::CheckOpenForRow() const {
    // The saved failure is checked first, so a failed builder keeps reporting the original
    // message.
    if (IsFailed()) {
        ThrowFailed();
    }
    if (closed_) {
        internal::ThrowError(kComponent, FileDetail("record added after close", indexFilename_, 0));
    }
    // numRecords_ counts rows already added, so at this value the next row number would not fit in
    // uint32_t.
    if (numRecords_ == kMaxRecords) {
        internal::ThrowError(kComponent, "too many records for one index (at most " +
                                             std::to_string(kMaxRecords) + ")");
    }
}

void VxiBuilderBase::AddRecord(const BamRecord& record, const int64_t fileOffset) {
    CheckOpenForRow();
    RefreshDerivedData(record);
    // Every value is computed before the first append, so a record whose accessors throw leaves
    // all columns equal in length.
    const auto [readGroup, type] = ReadGroupNumberAndType(record);
    AppendRow(RowOf(record, readGroup, type), fileOffset);
    RowAdded();
}

void VxiBuilderBase::AddRecord(const BamRecord& record, const VxiRow& row,
                               const int64_t fileOffset) {
    // This overload takes a row built beforehand, such as the one MakeVxiRow returns. The record
    // is not read, and no read-group cache is consulted.
    static_cast<void>(record);
    CheckOpenForRow();
    AppendRow(row, fileOffset);
    RowAdded();
}

void VxiBuilderBase::RowAdded() {
    // untilFull_ counts rows until the first column becomes full. Since every column grows by one
    // per row, the onlyFull flush then spills just the columns that reached capacity. Example:
    // capacities of 8 and 12 spill the first column after 8 rows, and the count restarts at min(8
    // - 0, 12 - 8) = 4.
    if (--untilFull_ == 0) {
        try {
            FlushTempBuffers(true);
        } catch (const std::exception& e) {
            // Fail removes the partial files and rethrows. numRecords_ is then not incremented,
            // although the row is already in the columns.
            Fail(e);
        }
        untilFull_ = RecordsUntilFull();
    }
    ++numRecords_;
}

const VxiBuilderBase::ReadGroupFacts* VxiBuilderBase::CachedReadGroup(const BamRecord& record) {
    const uint8_t* tag = bam_aux_get(record.Impl().RawData(), "RG");
    if (tag == nullptr || *tag != 'Z') {
        return nullptr;
    }
    const std::string_view text{reinterpret_cast<const char*>(tag + 1)};
    // The last read group used is compared first, which skips the map lookup when records with the
    // same RG text follow each other.
    if (lastReadGroup_ != nullptr && lastReadGroup_->text == text) {
        return lastReadGroup_;
    }
    const auto found = readGroups_.find(text);
    if (found == readGroups_.end()) {
        return nullptr;
    }
    lastReadGroup_ = &found->second;
    return lastReadGroup_;
}

std::pair<int32_t, RecordType> VxiBuilderBase::ReadGroupNumberAndType(const BamRecord& record) {
    if (const ReadGroupFacts* facts = CachedReadGroup(record)) {
        // The cached type applies only when the header's read group decided it; otherwise each
        // record's own Type() is used.
        return {facts->number, facts->typeFromReadGroup ? facts->type : record.Type()};
    }

    bool remember = false;
    const auto [number, type] = UncachedReadGroupNumberAndType(record, remember);
    // Only pairs that depend on the RG text alone are cached, so a record whose number came from
    // its movie name is recomputed every time.
    if (remember) {
        const uint8_t* tag = bam_aux_get(record.Impl().RawData(), "RG");
        ReadGroupFacts facts;
        facts.text = reinterpret_cast<const char*>(tag + 1);
        facts.number = number;
        // If the header lookup or the type conversion throws, the number is still cached, but on
        // each hit the type comes from the record.
        try {
            // As BamRecord::Type decides, but only when the read group decides it.
            facts.type = RecordTypeFromString(record.Header().ReadGroup(facts.text).ReadType());
            facts.typeFromReadGroup = true;
        } catch (const std::exception&) {
            facts.typeFromReadGroup = false;
        }
        std::string key = facts.text;
        lastReadGroup_ =
            &readGroups_.insert_or_assign(std::move(key), std::move(facts)).first->second;
    }
    return {number, type};
}

void VxiBuilderBase::AppendRow(const VxiRow& row, const int64_t fileOffset) {
    // The tracker receives numRecords_, which is the row number this row will get. A refused row
    // drops the tracker for the rest of the build, so the index gets no reference section.
    if (references_ && !references_->AddRecord(row.referenceId, row.position, numRecords_)) {
        references_.reset();
    }

    rgId_.values.push_back(row.readGroup);
    qStart_.values.push_back(row.queryStart);
    qEnd_.values.push_back(row.queryEnd);
    holeNumber_.values.push_back(row.holeNumber);
    readQual_.values.push_back(row.readAccuracy);
    ctxtFlag_.values.push_back(row.contextFlags);
    fileOffset_.values.push_back(fileOffset);
    tId_.values.push_back(row.referenceId);
    tStart_.values.push_back(row.referenceStart);
    tEnd_.values.push_back(row.referenceEnd);
    aStart_.values.push_back(row.alignedStart);
    aEnd_.values.push_back(row.alignedEnd);
    revStrand_.values.push_back(row.reverse);
    nM_.values.push_back(row.matches);
    nMM_.values.push_back(row.mismatches);
    mapQV_.values.push_back(row.mapQuality);
    nInsOps_.values.push_back(row.insertionOps);
    nDelOps_.values.push_back(row.deletionOps);
    bcForward_.values.push_back(row.barcodeForward);
    bcReverse_.values.push_back(row.barcodeReverse);
    bcQual_.values.push_back(row.barcodeQuality);

    // Both flags only ever turn on. They decide which optional sections WriteIndex writes and
    // which section bits go into the header.
    hasMapped_ = hasMapped_ || row.referenceId >= 0;
    hasBarcodes_ = hasBarcodes_ || row.validBarcodes;
}

VxiRow MakeVxiRow(const BamRecord& record) {
    // No builder cache is involved, so each call works out the read group from scratch.
    RefreshDerivedData(record);
    bool remember = false;
    const auto [readGroup, type] = UncachedReadGroupNumberAndType(record, remember);
    return RowOf(record, readGroup, type);
}

template <typename T>
void VxiBuilderBase::Spill(TempFieldBuffer<T>& column) {
    errno = 0;
    // The position is taken before writing so the chunk records where its values begin.
    const long position = std::ftell(files_->temp.get());
    if (position < 0) {
        ThrowFileError("could not write to temp file", tempFilename_, errno);
    }
    const std::size_t written =
        std::fwrite(column.values.data(), sizeof(T), column.values.size(), files_->temp.get());
    if (written != column.values.size()) {
        // A short spill would shift every later chunk of the side file.
        ThrowFileError("could not write to temp file", tempFilename_, errno);
    }
    // Chunks are appended in spill order, which is row order, and the buffer is emptied for the
    // next rows.
    column.chunks.push_back(TempFieldChunk{position, written});
    column.values.clear();
}

void VxiBuilderBase::FlushTempBuffers(const bool onlyFull) {
    ForEachColumn([this, onlyFull](auto& column) {
        // With onlyFull false, every non-empty column is spilled. Close relies on this because
        // WriteColumn reads values back only from chunks.
        if (!column.values.empty() && (!onlyFull || column.values.size() == column.capacity)) {
            Spill(column);
        }
    });
}

std::size_t VxiBuilderBase::RecordsUntilFull() {
    // A column of capacity 0 never fills: it stays in memory until Close.
    std::size_t records = std::numeric_limits<std::size_t>::max();
    // This is the room left in each column, minimised over columns with positive capacity. If
    // every capacity is 0, the result is size_t's maximum and RowAdded practically never spills.
    ForEachColumn([&records](const auto& column) {
        if (column.capacity > 0) {
            records = std::min(records, column.capacity - column.values.size());
        }
    });
    return records;
}

template <typename T>
void VxiBuilderBase::LoadChunk(TempFieldBuffer<T>& column, const TempFieldChunk& chunk) {
    errno = 0;
    // A seek is needed because chunks of different columns interleave in the file and the position
    // is left wherever the last read or write ended.
    if (std::fseek(files_->temp.get(), static_cast<long>(chunk.position), SEEK_SET) != 0) {
        std::ostringstream detail;
        detail << "could not seek in temp file:\n  file: "
               << internal::QuotedPath(tempFilename_.string()) << "\n  offset: " << chunk.position;
        PrintErrnoReason(detail);
        internal::ThrowError(kComponent, detail.str());
    }
    // assign replaces whatever the buffer held with chunk.count default values, which fread then
    // overwrites.
    column.values.assign(chunk.count, T{});
    const std::size_t read =
        std::fread(column.values.data(), sizeof(T), chunk.count, files_->temp.get());
    if (read != chunk.count) {
        std::ostringstream detail;
        detail << "could not read element count from temp file\n  expected: " << chunk.count
               << "\n  observed: " << read
               << "\n  file: " << internal::QuotedPath(tempFilename_.string()) << '\n';
        PrintErrnoReason(detail);
        internal::ThrowError("VXI builder", detail.str());
    }
}

void VxiBuilderBase::LoadTempField(TempFieldBuffer<int64_t>& column, const TempFieldChunk& chunk) {
    LoadChunk(column, chunk);
}

void VxiBuilderBase::WriteBgzfData(const void* data, const std::size_t bytes) {
    errno = 0;
    // bgzf_write returns the number of bytes accepted or a negative value; anything short of all
    // bytes is treated as an error.
    const ssize_t written = bgzf_write(files_->index.get(), data, bytes);
    if (written < 0 || static_cast<std::size_t>(written) != bytes) {
        std::ostringstream detail;
        detail << "could not write to BGZF file";
        PrintErrnoReason(detail);
        internal::ThrowError(kComponent, detail.str());
    }
}

template <typename T>
void VxiBuilderBase::WriteVector(std::vector<T>& values) {
    // The conversion happens in place, so after this call the vector holds file-order bytes and
    // must be reloaded or cleared before it is used as numbers again.
    ToLittleEndian(values.data(), values.size());
    WriteBgzfData(values.data(), values.size() * sizeof(T));
}

void VxiBuilderBase::WriteValues(std::vector<int64_t>& values) {
    WriteVector(values);
}

template <typename T>
void VxiBuilderBase::WriteColumn(TempFieldBuffer<T>& column) {
    // Each chunk is reloaded into the same buffer and written before the next one, so memory holds
    // at most one chunk of a column at a time.
    for (const TempFieldChunk& chunk : column.chunks) {
        LoadChunk(column, chunk);
        WriteVector(column.values);
    }
    column.values.clear();
}

void VxiBuilderBase::WriteFileOffsets() {
    WriteColumn(fileOffset_);
}

void VxiBuilderBase::WriteHeader() {
    // The array is value-initialised, so bytes not set below stay zero. After the 4-byte magic,
    // the version, section bits and record count go little-endian at offsets 4, 8 and 10.
    std::array<unsigned char, kHeaderSize> header{};
    header[0] = 'V';
    header[1] = 'X';
    header[2] = 'I';
    header[3] = 0x01;
    uint16_t sections = 0;
    if (hasMapped_)
        sections |= VxiFileSections::MAPPED;
    if (references_)
        sections |= VxiFileSections::REFERENCE;
    if (hasBarcodes_)
        sections |= VxiFileSections::BARCODE;
    PutLittleEndian(kVxiCurrentVersion, header.data() + 4);
    PutLittleEndian(sections, header.data() + 8);
    PutLittleEndian(numRecords_, header.data() + 10);
    WriteBgzfData(header.data(), header.size());
}

void VxiBuilderBase::WriteReferenceData() {
    const std::vector<VxiReferenceEntry> entries = references_->Result();
    // Layout: a uint32_t entry count, then 12 bytes per entry holding tId, beginRow and endRow at
    // offsets 0, 4 and 8. Example: 3 references plus the no-reference entry give 4 + 12 * 4 = 52
    // bytes.
    std::vector<unsigned char> bytes(4 + 12 * entries.size());
    PutLittleEndian(static_cast<uint32_t>(entries.size()), bytes.data());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        unsigned char* at = bytes.data() + 4 + 12 * i;
        PutLittleEndian(entries[i].tId, at);
        PutLittleEndian(entries[i].beginRow, at + 4);
        PutLittleEndian(entries[i].endRow, at + 8);
    }
    WriteBgzfData(bytes.data(), bytes.size());
}

void VxiBuilderBase::WriteIndex() {
    // htslib takes the first digit of the mode as the level: "wb-1" compresses at level 1.
    const std::string mode = "wb" + std::to_string(level_);
    errno = 0;
    files_->index.reset(bgzf_open(indexFilename_.c_str(), mode.c_str()));
    if (!files_->index) {
        internal::ThrowError(kComponent, "could not open file for writing:\n  file: " +
                                             internal::QuotedPath(indexFilename_.string()) + "\n");
    }
    // This is set as soon as the file exists, so Abandon deletes a partly written index but never
    // a file this builder did not open.
    indexCreated_ = true;
    // A shared pool takes precedence over the builder's own thread count.
    if (sharedPool_ != nullptr) {
        if (bgzf_thread_pool(files_->index.get(), sharedPool_->pool, sharedPool_->qsize) != 0) {
            ThrowFileError("could not start compression threads", indexFilename_, errno);
        }
    } else if (const int threads = ResolveThreads(threads_); threads > 1) {
        if (bgzf_mt(files_->index.get(), threads, 256) != 0) {
            ThrowFileError("could not start compression threads", indexFilename_, errno);
        }
    }

    // The write order here is the file layout: the fixed columns first, then the mapped columns,
    // reference data and barcode columns, each only when its section bit is set in the header.
    WriteHeader();
    WriteColumn(rgId_);
    WriteColumn(qStart_);
    WriteColumn(qEnd_);
    WriteColumn(holeNumber_);
    WriteColumn(readQual_);
    WriteColumn(ctxtFlag_);
    WriteFileOffsets();
    if (hasMapped_) {
        WriteColumn(tId_);
        WriteColumn(tStart_);
        WriteColumn(tEnd_);
        WriteColumn(aStart_);
        WriteColumn(aEnd_);
        WriteColumn(revStrand_);
        WriteColumn(nM_);
        WriteColumn(nMM_);
        WriteColumn(mapQV_);
        WriteColumn(nInsOps_);
        WriteColumn(nDelOps_);
    }
    if (references_) {
        WriteReferenceData();
    }
    if (hasBarcodes_) {
        WriteColumn(bcForward_);
        WriteColumn(bcReverse_);
        WriteColumn(bcQual_);
    }

    errno = 0;
    // release hands the handle to bgzf_close, so the owner does not close it a second time even
    // when closing fails.
    if (bgzf_close(files_->index.release()) != 0) {
        ThrowFileError("could not close file", indexFilename_, errno);
    }
}

void VxiBuilderBase::Close() {
    // Close does nothing after a success; a failed builder rethrows its saved message instead.
    if (closed_) {
        return;
    }
    if (IsFailed()) {
        ThrowFailed();
    }
    try {
        FlushTempBuffers(false);
        // fflush pushes buffered spills into the file and reports a write error before the index
        // is built from it.
        errno = 0;
        if (std::fflush(files_->temp.get()) != 0) {
            ThrowFileError("could not write to temp file", tempFilename_, errno);
        }
        WriteIndex();
        files_->temp.reset();
        std::filesystem::remove(tempFilename_);
    } catch (const std::exception& e) {
        // Fail rethrows, so closed_ is set only once the index was written and the temp file
        // removed.
        Fail(e);
    }
    closed_ = true;
}

void VxiBuilderBase::Fail(const std::exception& error) {
    // Fail must run inside a catch handler, because the bare throw rethrows the exception being
    // handled; with none active it calls std::terminate.
    failure_ = error.what();
    if (failure_.empty()) {
        failure_ = internal::ErrorText(kComponent, "index abandoned");
    }
    Abandon();
    throw;
}

void VxiBuilderBase::ThrowFailed() const {
    // Later calls get a std::runtime_error carrying the saved text, not the original exception
    // type.
    throw std::runtime_error{failure_};
}

void VxiBuilderBase::Abandon() noexcept {
    // Nothing is removed after a successful Close. The first saved failure message is kept, and
    // later abandons do not overwrite it.
    if (closed_) {
        return;
    }
    if (failure_.empty()) {
        failure_ =
            internal::ErrorText(kComponent, FileDetail("index abandoned", indexFilename_, 0));
    }
    files_->index.reset();
    files_->temp.reset();
    if (indexCreated_) {
        internal::RemoveQuietly(indexFilename_);
    }
    internal::RemoveQuietly(tempFilename_);
}

}  // namespace BAM
}  // namespace Veltra
