/*
 * Reads and writes BGZF-compressed VXI index files and merges per-file indexes into one aggregate.
 * A file is a 32-byte header followed by sections in a fixed order: basic, then mapped, reference
 * and barcode as the header's section flags say. Each column holds numReads little-endian values,
 * except the reference section, which is a 32-bit count followed by 12-byte entries. The
 * ForEach*Column visitors fix the column order, and load, save and the size checks all go through
 * them so they agree. Save writes to a sibling temporary and renames it over the target only once
 * the whole file has been written and closed.
 */
#include <dorvan/index/VxiFileIO.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include <htslib/bgzf.h>

#include <dorvan/utility/ErrnoReason.h>

#include "utility/DorvanErrors.h"
#include "utility/HtslibOwners.h"
#include "utility/SiblingNames.h"

namespace Veltra {
namespace BAM {
namespace {

// The component name given to every error thrown from this file.
constexpr std::string_view kComponent{"VXI index I/O"};
// The first four bytes of an index. LoadHeader rejects any file that does not begin with them
// before reading further.
constexpr std::array<char, 4> kMagic{'V', 'X', 'I', '\x01'};
// Only bytes 0 to 13 carry fields: magic 0-3, version 4-7, section flags 8-9 and read count 10-13.
// The remaining bytes are written as zeros and skipped on read.
constexpr std::size_t kHeaderSize = 32;
// Matched case-insensitively against the end of the path, so "reads.VXI" is accepted.
constexpr std::string_view kExtension{".vxi"};

// The first read of a column; later reads double what has arrived so far. A file claiming
// billions of rows thus fails after reading what it really holds, with at most twice that in
// memory.
constexpr std::size_t kFirstChunkBytes = std::size_t{1} << 20;

// 65535. With at most this many files, the last file number, 65534, still fits the 16-bit
// fileNumber column.
constexpr std::size_t kMaxFiles = std::numeric_limits<uint16_t>::max();

// "<reason>:\n  file: <quoted path>", followed by the system's reason for 'err' when it is not 0.
[[noreturn]] void ThrowFileError(const std::string_view reason, const std::filesystem::path& file,
                                 const int err) {
    std::ostringstream detail;
    detail << reason << ":\n  file: " << internal::QuotedPath(file.string());
    // PrintErrnoReason reports from errno, so the code the caller saved right after the failing
    // call is put back first.
    errno = err;
    PrintErrnoReason(detail);
    internal::ThrowError(kComponent, detail.str());
}

[[noreturn]] void ThrowUnknownFormat() {
    internal::ThrowError(kComponent, "expected VXI file, found unknown format instead");
}

[[noreturn]] void ThrowReadError(const std::filesystem::path& file) {
    // A short or failed bgzf_read gives no system code, so no reason line is added.
    ThrowFileError("could not read from file", file, 0);
}

bool HasIndexExtension(const std::string& path) {
    // A path shorter than the extension is rejected before std::equal could walk past its start.
    // The comparison runs from the last character backwards.
    if (path.size() < kExtension.size()) {
        return false;
    }
    return std::equal(kExtension.rbegin(), kExtension.rend(), path.rbegin(),
                      [](const char expected, const char actual) {
                          return std::toupper(static_cast<unsigned char>(expected)) ==
                                 std::toupper(static_cast<unsigned char>(actual));
                      });
}

// Index files are little-endian; on a big-endian host every 'width'-byte word is turned around.
void SwapToOrFromLittleEndian(void* data, const std::size_t count, const std::size_t width) {
    // On a little-endian host nothing is done, and the parameters are voided only to keep them
    // from being reported as unused.
    if constexpr (std::endian::native == std::endian::big) {
        auto* bytes = static_cast<unsigned char*>(data);
        for (std::size_t i = 0; i < count; ++i) {
            // Example: width 4 and count 2 reverse bytes 0-3 and then bytes 4-7 in place.
            std::reverse(bytes + i * width, bytes + (i + 1) * width);
        }
    } else {
        (void)data;
        (void)count;
        (void)width;
    }
}

// The width of the words an element is made of: the reference entries are three 32-bit words.
template <typename T>
constexpr std::size_t WordWidth() {
    // A reference entry is swapped as three 4-byte words rather than as one 12-byte value. Callers
    // therefore pass a byte size divided by this width, e.g. 10 entries give 120 bytes, which is
    // 30 words.
    if constexpr (std::is_same_v<T, VxiReferenceEntry>) {
        return sizeof(uint32_t);
    } else {
        return sizeof(T);
    }
}

static_assert(sizeof(VxiReferenceEntry) == 12 && std::is_trivially_copyable_v<VxiReferenceEntry> &&
                  std::is_standard_layout_v<VxiReferenceEntry>,
              "reference entries are read and written as their 12 file bytes");

template <typename T>
T FromLittleEndian(const unsigned char* bytes) {
    // Builds the value by arithmetic, from the last byte down to the first, so the result is the
    // same on any host and needs no alignment. Example: uint16 bytes {0x01, 0x02} give 0x0201.
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) {
        value = static_cast<std::make_unsigned_t<T>>((value << 8) | bytes[i]);
    }
    return static_cast<T>(value);
}

template <typename T>
void ToLittleEndian(const T value, unsigned char* bytes) {
    // The inverse of FromLittleEndian: the lowest byte goes first, e.g. 0x0201 is written as
    // {0x01, 0x02}.
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<unsigned char>(bits & 0xFF);
        bits = static_cast<std::make_unsigned_t<T>>(bits >> 8);
    }
}

void ReadExactly(BGZF* in, void* data, const std::size_t bytes, const std::filesystem::path& file) {
    const ssize_t got = bgzf_read(in, data, bytes);
    // A negative result or a short count both mean the file ended early or could not be read, and
    // either one throws.
    if (got < 0 || static_cast<std::size_t>(got) != bytes) {
        ThrowReadError(file);
    }
}

// Reads 'count' values into 'column', straight into its storage. The column grows with the data
// that arrives instead of trusting the count up front; its capacity ends at exactly 'count'.
template <typename T>
void ReadColumn(BGZF* in, std::vector<T>& column, const uint64_t count,
                const std::filesystem::path& file) {
    static_assert(std::is_trivially_copyable_v<T>);
    column.clear();
    // Example: for uint32 the first read is 1 MiB / 4 = 262144 values. Elements larger than 1 MiB
    // still read at least one per chunk.
    const std::size_t firstChunk = std::max<std::size_t>(1, kFirstChunkBytes / sizeof(T));
    while (column.size() < count) {
        const std::size_t have = column.size();
        // Example: with count 1000000 of uint32, the reads are 262144, then 262144, then
        // min(475712, 524288) = 475712, three reads in all.
        const auto want =
            static_cast<std::size_t>(std::min<uint64_t>(count - have, std::max(firstChunk, have)));
        // The reserve requests exactly the new size before resize grows the vector into it.
        column.reserve(have + want);
        column.resize(have + want);
        ReadExactly(in, column.data() + have, want * sizeof(T), file);
    }
    // Byte order is fixed once, after every chunk has arrived, over the column's whole byte length
    // divided into words.
    SwapToOrFromLittleEndian(column.data(), column.size() * sizeof(T) / WordWidth<T>(),
                             WordWidth<T>());
}

void WriteExactly(BGZF* out, const void* data, const std::size_t bytes,
                  const std::filesystem::path& file) {
    // Cleared so that a write failure which sets no errno is not reported with a stale reason.
    errno = 0;
    const ssize_t written = bgzf_write(out, data, bytes);
    if (written < 0 || static_cast<std::size_t>(written) != bytes) {
        ThrowFileError("could not write to file", file, errno);
    }
}

template <typename T>
void WriteColumn(BGZF* out, const std::vector<T>& column, const std::filesystem::path& file) {
    static_assert(std::is_trivially_copyable_v<T>);
    // The column is const, so on a big-endian host a copy is swapped and written instead.
    // Single-byte columns need no swap.
    if constexpr (std::endian::native == std::endian::big && WordWidth<T>() > 1) {
        std::vector<T> scratch{column};
        SwapToOrFromLittleEndian(scratch.data(), scratch.size() * sizeof(T) / WordWidth<T>(),
                                 WordWidth<T>());
        WriteExactly(out, scratch.data(), scratch.size() * sizeof(T), file);
    } else {
        WriteExactly(out, column.data(), column.size() * sizeof(T), file);
    }
}

void LoadHeader(BGZF* in, VxiRawData& index) {
    std::array<unsigned char, kHeaderSize> header{};
    // The magic is checked before anything else, so a file of another kind reports an unknown
    // format rather than a read error.
    if (bgzf_read(in, header.data(), kMagic.size()) != static_cast<ssize_t>(kMagic.size()) ||
        std::memcmp(header.data(), kMagic.data(), kMagic.size()) != 0) {
        ThrowUnknownFormat();
    }
    // A file that ends inside the header is no index either.
    const std::size_t rest = kHeaderSize - kMagic.size();
    if (bgzf_read(in, header.data() + kMagic.size(), rest) != static_cast<ssize_t>(rest)) {
        ThrowUnknownFormat();
    }
    // Offsets match those WriteHeader uses.
    const auto version = FromLittleEndian<uint32_t>(header.data() + 4);
    index.SetVersion(version);
    index.SetFileSections(FromLittleEndian<uint16_t>(header.data() + 8));
    index.SetNumReads(FromLittleEndian<uint32_t>(header.data() + 10));
    // Whether the mapped section carries indel-op columns follows from the version alone.
    index.MappedData().hasIndelOps = VxiVersionHasIndelOps(version);
}

void WriteHeader(BGZF* out, const VxiRawData& index, const std::filesystem::path& file) {
    // Value-initialised so the unused header bytes are written as zeros.
    std::array<unsigned char, kHeaderSize> header{};
    std::memcpy(header.data(), kMagic.data(), kMagic.size());
    ToLittleEndian(index.Version(), header.data() + 4);
    ToLittleEndian(index.FileSections(), header.data() + 8);
    ToLittleEndian(index.NumReads(), header.data() + 10);
    WriteExactly(out, header.data(), header.size(), file);
}

// Visits every column of a section in file order with its name in messages.
template <typename Basic, typename Visit>
void ForEachBasicColumn(Basic& basic, Visit&& visit) {
    // This order is the file layout. Load, Save and the size checks all visit through here, so any
    // reordering changes the format for all of them at once.
    visit("BasicData.rgId", basic.rgId);
    visit("BasicData.qStart", basic.qStart);
    visit("BasicData.qEnd", basic.qEnd);
    visit("BasicData.holeNumber", basic.holeNumber);
    visit("BasicData.readQual", basic.readQual);
    visit("BasicData.ctxt_flag", basic.ctxt_flag);
    visit("BasicData.fileOffset", basic.fileOffset);
}

template <typename Mapped, typename Visit>
void ForEachMappedColumn(Mapped& mapped, const bool withIndelOps, Visit&& visit) {
    visit("MappedData.tId", mapped.tId);
    visit("MappedData.tStart", mapped.tStart);
    visit("MappedData.tEnd", mapped.tEnd);
    visit("MappedData.aStart", mapped.aStart);
    visit("MappedData.aEnd", mapped.aEnd);
    visit("MappedData.revStrand", mapped.revStrand);
    visit("MappedData.nM", mapped.nM);
    visit("MappedData.nMM", mapped.nMM);
    visit("MappedData.mapQV", mapped.mapQV);
    // Versions without indel ops have no nInsOps or nDelOps in the file, and a reader of such a
    // version expects none.
    if (withIndelOps) {
        visit("MappedData.nInsOps", mapped.nInsOps);
        visit("MappedData.nDelOps", mapped.nDelOps);
    }
}

template <typename Barcode, typename Visit>
void ForEachBarcodeColumn(Barcode& barcode, Visit&& visit) {
    visit("BarcodeData.bc_forward", barcode.bc_forward);
    visit("BarcodeData.bc_reverse", barcode.bc_reverse);
    visit("BarcodeData.bc_qual", barcode.bc_qual);
}

// Loads a section's columns, then checks their counts in column order.
template <typename Section, typename ForEach>
void LoadSection(BGZF* in, Section& section, const uint32_t numReads,
                 const std::filesystem::path& file, ForEach&& forEach) {
    // Every column is read before any size is checked, in the same order both times.
    forEach(section,
            [&](std::string_view, auto& column) { ReadColumn(in, column, numReads, file); });
    forEach(section, [&](const std::string_view field, const auto& column) {
        VxiFileIO::CheckExpectedSize(field, numReads, column.size());
    });
}

// Checks every column of a section before its first byte is written, then writes them.
template <typename Section, typename ForEach>
void SaveSection(BGZF* out, const Section& section, const uint32_t numReads,
                 const std::filesystem::path& file, ForEach&& forEach) {
    // A column with the wrong length throws before any byte of this section is written. Earlier
    // sections may already be in the temporary file, which Save then removes.
    forEach(section, [&](const std::string_view field, const auto& column) {
        VxiFileIO::CheckExpectedSize(field, numReads, column.size());
    });
    forEach(section, [&](std::string_view, const auto& column) { WriteColumn(out, column, file); });
}

void SaveBody(BGZF* out, const VxiRawData& index, const std::filesystem::path& file) {
    const uint32_t numReads = index.NumReads();
    // Sections are written in the same order Load reads them.
    SaveSection(out, index.BasicData(), numReads, file,
                [](const auto& section, auto&& visit) { ForEachBasicColumn(section, visit); });
    if (index.HasMappedData()) {
        // The version decides which columns a reader expects, so it decides what is written.
        const bool withIndelOps = VxiVersionHasIndelOps(index.Version());
        SaveSection(out, index.MappedData(), numReads, file,
                    [withIndelOps](const auto& section, auto&& visit) {
                        ForEachMappedColumn(section, withIndelOps, visit);
                    });
    }
    if (index.HasReferenceData()) {
        const std::vector<VxiReferenceEntry>& entries = index.ReferenceData().entries;
        // The count prefix is 32 bits. With more entries, the expected size of the uint32 maximum
        // cannot equal the observed size, so this call throws.
        if (entries.size() > std::numeric_limits<uint32_t>::max()) {
            VxiFileIO::CheckExpectedSize("ReferenceData.entries",
                                         std::numeric_limits<uint32_t>::max(), entries.size());
        }
        // The reference section is the only one sized by its own count rather than by numReads.
        std::array<unsigned char, 4> count{};
        ToLittleEndian(static_cast<uint32_t>(entries.size()), count.data());
        WriteExactly(out, count.data(), count.size(), file);
        WriteColumn(out, entries, file);
    }
    if (index.HasBarcodeData()) {
        SaveSection(
            out, index.BarcodeData(), numReads, file,
            [](const auto& section, auto&& visit) { ForEachBarcodeColumn(section, visit); });
    }
}

template <typename T>
void Append(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

void AppendIndex(VxiRawData& aggregate, const VxiRawData& index, const uint16_t fileNumber,
                 const bool withIndelOps) {
    // The number of rows this file adds to every aggregate column.
    const uint32_t rows = index.NumReads();

    VxiRawBasicData& basic = aggregate.BasicData();
    const VxiRawBasicData& from = index.BasicData();
    Append(basic.rgId, from.rgId);
    Append(basic.qStart, from.qStart);
    Append(basic.qEnd, from.qEnd);
    Append(basic.holeNumber, from.holeNumber);
    Append(basic.readQual, from.readQual);
    Append(basic.ctxt_flag, from.ctxt_flag);
    Append(basic.fileOffset, from.fileOffset);
    // fileNumber is not stored in index files. Every row from this file is tagged with its
    // position in the BAM list.
    basic.fileNumber.insert(basic.fileNumber.end(), rows, fileNumber);

    VxiRawBarcodeData& barcode = aggregate.BarcodeData();
    if (index.HasBarcodeData()) {
        Append(barcode.bc_forward, index.BarcodeData().bc_forward);
        Append(barcode.bc_reverse, index.BarcodeData().bc_reverse);
        Append(barcode.bc_qual, index.BarcodeData().bc_qual);
    } else {
        // A file without barcodes gets -1 placeholders, so the barcode columns stay as long as the
        // basic ones.
        barcode.bc_forward.insert(barcode.bc_forward.end(), rows, -1);
        barcode.bc_reverse.insert(barcode.bc_reverse.end(), rows, -1);
        barcode.bc_qual.insert(barcode.bc_qual.end(), rows, -1);
    }

    VxiRawMappedData& mapped = aggregate.MappedData();
    if (index.HasMappedData()) {
        const VxiRawMappedData& source = index.MappedData();
        Append(mapped.tId, source.tId);
        Append(mapped.tStart, source.tStart);
        Append(mapped.tEnd, source.tEnd);
        Append(mapped.aStart, source.aStart);
        Append(mapped.aEnd, source.aEnd);
        Append(mapped.revStrand, source.revStrand);
        Append(mapped.nM, source.nM);
        Append(mapped.nMM, source.nMM);
        Append(mapped.mapQV, source.mapQV);
        // Indel columns are copied only when the aggregate's version has them, so all of them keep
        // the same length.
        if (withIndelOps) {
            Append(mapped.nInsOps, source.nInsOps);
            Append(mapped.nDelOps, source.nDelOps);
        }
    } else {
        // Placeholder rows for an unmapped file: tId -1, coordinates 0xffffffff, zero counts and a
        // mapQV of 255, keeping the mapped columns aligned with the basic ones.
        constexpr uint32_t kUnset = 0xffffffff;
        mapped.tId.insert(mapped.tId.end(), rows, -1);
        mapped.tStart.insert(mapped.tStart.end(), rows, kUnset);
        mapped.tEnd.insert(mapped.tEnd.end(), rows, kUnset);
        mapped.aStart.insert(mapped.aStart.end(), rows, kUnset);
        mapped.aEnd.insert(mapped.aEnd.end(), rows, kUnset);
        mapped.revStrand.insert(mapped.revStrand.end(), rows, 0);
        mapped.nM.insert(mapped.nM.end(), rows, 0);
        mapped.nMM.insert(mapped.nMM.end(), rows, 0);
        mapped.mapQV.insert(mapped.mapQV.end(), rows, 255);
        if (withIndelOps) {
            mapped.nInsOps.insert(mapped.nInsOps.end(), rows, 0);
            mapped.nDelOps.insert(mapped.nDelOps.end(), rows, 0);
        }
    }
}

}  // namespace

void VxiFileIO::CheckExpectedSize(const std::string_view field, const std::size_t expected,
                                  const std::size_t observed) {
    if (expected != observed) {
        // Example message: "expected 5 records in BasicData.qEnd field, but found 4 instead".
        internal::ThrowError(kComponent, "expected " + std::to_string(expected) + " records in " +
                                             std::string{field} + " field, but found " +
                                             std::to_string(observed) + " instead");
    }
}

void VxiFileIO::Load(VxiRawData& index, const std::filesystem::path& filename) {
    // The extension is checked before the file is opened, so a misnamed file fails without any
    // I/O.
    if (!HasIndexExtension(filename.string())) {
        ThrowFileError("unsupported file extension", filename, 0);
    }
    // Cleared so that an open failure reports its own errno and not an earlier one.
    errno = 0;
    const internal::BgzfOwner in{bgzf_open(filename.c_str(), "rb")};
    if (!in) {
        ThrowFileError("could not open file for reading", filename, errno);
    }
    // The header comes first because its version, section flags and read count decide every read
    // that follows.
    LoadHeader(in.get(), index);

    // Whatever the target held before, only the sections of this file are filled.
    index.BasicData() = VxiRawBasicData{};
    index.MappedData() = VxiRawMappedData{};
    // Set again because the fresh MappedData replaced the flag LoadHeader had set.
    index.MappedData().hasIndelOps = VxiVersionHasIndelOps(index.Version());
    index.ReferenceData() = VxiRawReferenceData{};
    index.BarcodeData() = VxiRawBarcodeData{};

    const uint32_t numReads = index.NumReads();
    // With no reads, the file ends after its header, which is what Save writes in that case. The
    // reference section is skipped as well, even when its flag is set.
    if (numReads == 0) {
        return;
    }
    LoadSection(in.get(), index.BasicData(), numReads, filename,
                [](auto& section, auto&& visit) { ForEachBasicColumn(section, visit); });
    if (index.HasMappedData()) {
        const bool withIndelOps = index.MappedData().hasIndelOps;
        LoadSection(in.get(), index.MappedData(), numReads, filename,
                    [withIndelOps](auto& section, auto&& visit) {
                        ForEachMappedColumn(section, withIndelOps, visit);
                    });
    }
    if (index.HasReferenceData()) {
        std::array<unsigned char, 4> count{};
        ReadExactly(in.get(), count.data(), count.size(), filename);
        // The entry count comes from the file's own 32-bit prefix, not from numReads.
        ReadColumn(in.get(), index.ReferenceData().entries,
                   FromLittleEndian<uint32_t>(count.data()), filename);
    }
    if (index.HasBarcodeData()) {
        LoadSection(in.get(), index.BarcodeData(), numReads, filename,
                    [](auto& section, auto&& visit) { ForEachBarcodeColumn(section, visit); });
    }
}

void VxiFileIO::Save(const VxiRawData& index, const std::filesystem::path& filename) {
    // An existing index at 'filename' stays untouched until the complete new file is renamed over
    // it.
    const std::filesystem::path temporary = internal::UniqueSiblingName(filename, ".tmp");

    errno = 0;
    internal::BgzfOwner out{bgzf_open(temporary.c_str(), "wb")};
    if (!out) {
        // Errors name the target file rather than the temporary one.
        ThrowFileError("could not open file for writing", filename, errno);
    }
    try {
        WriteHeader(out.get(), index, filename);
        // With no reads only the header is written, matching Load's early return.
        if (index.NumReads() != 0) {
            SaveBody(out.get(), index, filename);
        }
        // Closing flushes the last blocks: its failure is a failed write like any other.
        errno = 0;
        // The handle is released first, so the catch below cannot close it a second time.
        if (bgzf_close(out.release()) != 0) {
            ThrowFileError("could not write to file", filename, errno);
        }
        std::error_code renameError;
        std::filesystem::rename(temporary, filename, renameError);
        if (renameError) {
            // The rename's own error code is passed on as the reason.
            ThrowFileError("could not write to file", filename, renameError.value());
        }
    } catch (...) {
        // Closes a still-open handle before its file is removed. After the release above the owner
        // is empty and this does nothing.
        out.reset();
        internal::RemoveQuietly(temporary);
        throw;
    }
}

namespace {

// The index at 'filename', loaded; a failure whose message does not name the file (an unknown
// format) gets the file added, so that every way of opening an index names it.
std::shared_ptr<VxiRawData> LoadNamed(const std::filesystem::path& filename) {
    try {
        return std::make_shared<VxiRawData>(filename);
    } catch (const std::runtime_error& e) {
        const std::string quoted = internal::QuotedPath(filename.string());
        // Failures from ThrowFileError already contain the quoted path and are rethrown unchanged.
        // Others, such as an unknown format, get ":\n  file: <quoted path>" appended.
        if (std::string_view{e.what()}.find(quoted) != std::string_view::npos) {
            throw;
        }
        throw std::runtime_error{std::string{e.what()} + ":\n  file: " + quoted};
    }
}

}  // namespace

void VxiFileIO::LoadFromBamFiles(VxiRawData& aggregate, const std::vector<BamFile>& bamFiles) {
    // File numbers are 16 bits wide: more files would wrap them onto earlier files' rows.
    if (bamFiles.size() > kMaxFiles) {
        internal::ThrowError(kComponent, "dataset contains " + std::to_string(bamFiles.size()) +
                                             " BAM files, but an aggregate index numbers at most " +
                                             std::to_string(kMaxFiles));
    }
    // The aggregate is reset whatever it held before. MAPPED and BARCODE are always set because
    // AppendIndex fills both for every file, and no reference data is merged.
    aggregate.SetNumReads(0);
    aggregate.SetFileSections(VxiFileSections::MAPPED | VxiFileSections::BARCODE);
    aggregate.BasicData() = VxiRawBasicData{};
    aggregate.MappedData() = VxiRawMappedData{};
    aggregate.ReferenceData() = VxiRawReferenceData{};
    aggregate.BarcodeData() = VxiRawBarcodeData{};

    // Kept only when the list is empty, which yields an aggregate of zero reads at the current
    // version.
    uint32_t version = kVxiCurrentVersion;
    uint64_t numReads = 0;
    for (std::size_t i = 0; i < bamFiles.size(); ++i) {
        const std::shared_ptr<const VxiRawData> loaded = LoadNamed(bamFiles[i].VxiFilename());
        const VxiRawData& index = *loaded;
        if (i == 0) {
            // The first file sets the version. Later files must agree only on whether they carry
            // indel ops, and the aggregate keeps the first file's version.
            version = index.Version();
        } else if (VxiVersionHasIndelOps(version) != VxiVersionHasIndelOps(index.Version())) {
            internal::ThrowError(
                kComponent,
                "dataset contains incompatible VXI index versions. Please rerun BAM files "
                "through 'vxindex' to ensure compatibility.");
        }
        // Summed in 64 bits, so a total past the 32-bit maximum is caught here instead of
        // wrapping.
        numReads += index.NumReads();
        if (numReads > std::numeric_limits<uint32_t>::max()) {
            internal::ThrowError(kComponent,
                                 "dataset contains more records than an index holds (at most " +
                                     std::to_string(std::numeric_limits<uint32_t>::max()) + ")");
        }
        // Narrowing is exact because i is below kMaxFiles.
        AppendIndex(aggregate, index, static_cast<uint16_t>(i), VxiVersionHasIndelOps(version));
    }
    aggregate.SetNumReads(static_cast<uint32_t>(numReads));
    aggregate.SetVersion(version);
    // Set after the loop to match the version the aggregate now carries.
    aggregate.MappedData().hasIndelOps = VxiVersionHasIndelOps(version);
}

VxiIndexCache MakeVxiIndexCache(const std::vector<BamFile>& bamFiles) {
    // Holds one loaded index per BAM file, in list order. A file that fails to load throws before
    // the cache is returned.
    auto cache = std::make_shared<std::vector<std::shared_ptr<VxiRawData>>>();
    cache->reserve(bamFiles.size());
    for (const BamFile& bamFile : bamFiles) {
        cache->push_back(LoadNamed(bamFile.VxiFilename()));
    }
    return cache;
}

VxiIndexCache MakeVxiIndexCache(const BamFile& bamFile) {
    // The file's own index name is all a load needs: no copy of the BamFile, which would open
    // the BAM file again.
    auto cache = std::make_shared<std::vector<std::shared_ptr<VxiRawData>>>();
    cache->push_back(LoadNamed(bamFile.VxiFilename()));
    return cache;
}

}  // namespace BAM
}  // namespace Veltra
