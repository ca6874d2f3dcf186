/*
 * Wraps an htslib bam1_t and edits its single data buffer in place, whose regions are, in order,
 * the read name, the packed CIGAR, the packed sequence with its qualities, and the tag block.
 * Every resize goes through ReplaceData, which splices bytes and slides everything after them, so
 * each region's length must be worked out from the core fields before the splice. A cached index
 * of tag codes with offsets relative to the tag block start speeds lookups; because offsets are
 * block-relative, resizing the name, CIGAR or sequence leaves it valid, tag edits adjust it in
 * step, and an empty index is rebuilt on the next lookup.
 */
#include <dorvan/bam/RawBamRecord.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include <htslib/sam.h>

#include <dorvan/bam/BinaryTagCodec.h>

#include "BamErrors.h"
#include "TagEncoding.h"
#include "utility/HtslibOwners.h"

namespace Veltra {
namespace BAM {
namespace {

using internal::kRecordComponent;

// Minimum tag-index capacity kept by construction, copying and AppendField growth.
constexpr std::size_t kReservedTagEntries = 32;
constexpr std::size_t kMaxNameLength = 254;
// Largest total data length, because bam1_t::l_data is an int.
constexpr std::size_t kMaxDataLength = std::numeric_limits<int32_t>::max();
// BAM's 4-bit base codes indexed by value: code 1 is 'A', 2 'C', 4 'G', 8 'T' and 15 'N'.
constexpr char kBaseLetters[] = "=ACMGRSVTWYHKDBN";

// Packs a two-letter tag name into one code, first letter in the high byte; callers ensure the
// name has two characters.
uint16_t TagCode(std::string_view name) {
    return static_cast<uint16_t>(static_cast<uint8_t>(name[0]) << 8 |
                                 static_cast<uint8_t>(name[1]));
}

// BAM CIGAR word: length in the upper 28 bits, operation code in the low 4; length 10 with op code
// 0 gives 160.
uint32_t PackedOp(const Data::CigarOp& op) {
    return op.Length() << 4 | static_cast<uint32_t>(op.Type());
}

[[noreturn]] void ThrowBadName(std::string_view name) {
    internal::ThrowError(kRecordComponent, std::string{"tag name ("}.append(name).append(
                                               ") must have 2 characters only"));
}

}  // namespace

void RawBamRecord::HtslibRecordDeleter::operator()(bam1_t* record) const {
    internal::BamRecordDestroyer{}(record);
}

// --- construction, copy and release ---

RawBamRecord::RawBamRecord() {
    InitializeData();
}

// bam_copy1 needs an allocated destination, so a default record is created first.
RawBamRecord::RawBamRecord(const bam1_t& rawRecord) {
    InitializeData();
    if (bam_copy1(record_.get(), &rawRecord) == nullptr) {
        internal::ThrowError(kRecordComponent,
                             "could not create record, copying from raw BAM contents");
    }
}

// A source without a record, as after a move, gives a copy that also has none.
RawBamRecord::RawBamRecord(const RawBamRecord& other) {
    if (!other.record_) {
        return;
    }
    record_.reset(bam_dup1(other.record_.get()));
    if (!record_) {
        internal::ThrowError(kRecordComponent,
                             "could not copy data from record '" + other.Name() + "'");
    }
    tagIndex_.reserve(std::max(kReservedTagEntries, other.tagIndex_.size()));
    tagIndex_ = other.tagIndex_;
}

RawBamRecord::RawBamRecord(RawBamRecord&& other) noexcept = default;

RawBamRecord& RawBamRecord::operator=(const RawBamRecord& other) {
    CopyData(other);
    return *this;
}

RawBamRecord& RawBamRecord::operator=(RawBamRecord&& other) noexcept = default;

RawBamRecord::~RawBamRecord() = default;

// Unlike the copy constructor, assigning from a source without a record leaves this object holding
// a fresh default record rather than none.
void RawBamRecord::CopyData(const RawBamRecord& other) {
    if (this == &other) {
        return;
    }
    if (!record_ || !other.record_) {
        InitializeData();
        if (!other.record_) {
            return;
        }
    }
    // An empty index is always valid (it is rebuilt on the next lookup), so it is emptied
    // before the data change and refilled only once they are complete.
    tagIndex_.clear();
    if (bam_copy1(record_.get(), other.record_.get()) == nullptr) {
        internal::ThrowError(kRecordComponent,
                             "could not copy data from record '" + other.Name() + "'");
    }
    tagIndex_ = other.tagIndex_;
}

// Replaces any current record with an empty bam1_t and gives it unplaced, unmapped defaults with
// map quality 255 and an empty name, which SetName stores as four NUL bytes.
void RawBamRecord::InitializeData() {
    bam1_t* fresh = bam_init1();
    if (fresh == nullptr) {
        throw std::bad_alloc{};
    }
    record_.reset(fresh);
    tagIndex_.clear();
    if (tagIndex_.capacity() < kReservedTagEntries) {
        tagIndex_.reserve(kReservedTagEntries);
    }
    SetPosition(-1);
    SetMatePosition(-1);
    SetReferenceId(-1);
    SetMateReferenceId(-1);
    SetMapped(false);
    SetMapQuality(255);
    SetName({});
}

// Sums the index capacity and the htslib buffer capacity m_data with fixed allowances; an object
// without a record counts only fixed parts.
uint32_t RawBamRecord::EstimatedBytesUsed() const {
    uint32_t bytes = 24 + static_cast<uint32_t>(tagIndex_.capacity() * sizeof(TagOffsetEntry));
    bytes += record_ ? 88 + record_->m_data : 8;
    return bytes;
}

// --- fixed fields ---

int64_t RawBamRecord::Position() const {
    return record_->core.pos;
}
void RawBamRecord::SetPosition(int32_t position) {
    record_->core.pos = position;
}
int32_t RawBamRecord::ReferenceId() const {
    return record_->core.tid;
}
void RawBamRecord::SetReferenceId(int32_t id) {
    record_->core.tid = id;
}
int64_t RawBamRecord::MatePosition() const {
    return record_->core.mpos;
}
void RawBamRecord::SetMatePosition(int32_t position) {
    record_->core.mpos = position;
}
int32_t RawBamRecord::MateReferenceId() const {
    return record_->core.mtid;
}
void RawBamRecord::SetMateReferenceId(int32_t id) {
    record_->core.mtid = id;
}
int64_t RawBamRecord::InsertSize() const {
    return record_->core.isize;
}
void RawBamRecord::SetInsertSize(int32_t insertSize) {
    record_->core.isize = insertSize;
}
uint8_t RawBamRecord::MapQuality() const {
    return record_->core.qual;
}
void RawBamRecord::SetMapQuality(uint8_t mapQuality) {
    record_->core.qual = mapQuality;
}
uint16_t RawBamRecord::Bin() const {
    return record_->core.bin;
}
void RawBamRecord::SetBin(uint16_t bin) {
    record_->core.bin = bin;
}
uint16_t RawBamRecord::Flag() const {
    return record_->core.flag;
}
void RawBamRecord::SetFlag(uint16_t flag) {
    record_->core.flag = flag;
}

// ~bit promotes to int, so the cast keeps the mask to 16 bits.
void RawBamRecord::SetFlagBit(uint16_t bit, bool on) {
    if (on) {
        record_->core.flag |= bit;
    } else {
        record_->core.flag &= static_cast<uint16_t>(~bit);
    }
}

bool RawBamRecord::IsPaired() const {
    return (Flag() & BAM_FPAIRED) != 0;
}
void RawBamRecord::SetPaired(bool ok) {
    SetFlagBit(BAM_FPAIRED, ok);
}
bool RawBamRecord::IsProperPair() const {
    return (Flag() & BAM_FPROPER_PAIR) != 0;
}
void RawBamRecord::SetProperPair(bool ok) {
    SetFlagBit(BAM_FPROPER_PAIR, ok);
}
// Mapped, mate-mapped and primary are stored inverted as the unmapped, mate-unmapped and secondary
// bits, so their getters test for a clear bit and their setters pass !ok.
bool RawBamRecord::IsMapped() const {
    return (Flag() & BAM_FUNMAP) == 0;
}
void RawBamRecord::SetMapped(bool ok) {
    SetFlagBit(BAM_FUNMAP, !ok);
}
bool RawBamRecord::IsMateMapped() const {
    return (Flag() & BAM_FMUNMAP) == 0;
}
void RawBamRecord::SetMateMapped(bool ok) {
    SetFlagBit(BAM_FMUNMAP, !ok);
}
bool RawBamRecord::IsReverseStrand() const {
    return (Flag() & BAM_FREVERSE) != 0;
}
void RawBamRecord::SetReverseStrand(bool ok) {
    SetFlagBit(BAM_FREVERSE, ok);
}
bool RawBamRecord::IsMateReverseStrand() const {
    return (Flag() & BAM_FMREVERSE) != 0;
}
void RawBamRecord::SetMateReverseStrand(bool ok) {
    SetFlagBit(BAM_FMREVERSE, ok);
}
bool RawBamRecord::IsFirstMate() const {
    return (Flag() & BAM_FREAD1) != 0;
}
void RawBamRecord::SetFirstMate(bool ok) {
    SetFlagBit(BAM_FREAD1, ok);
}
bool RawBamRecord::IsSecondMate() const {
    return (Flag() & BAM_FREAD2) != 0;
}
void RawBamRecord::SetSecondMate(bool ok) {
    SetFlagBit(BAM_FREAD2, ok);
}
bool RawBamRecord::IsPrimaryAlignment() const {
    return (Flag() & BAM_FSECONDARY) == 0;
}
void RawBamRecord::SetPrimaryAlignment(bool ok) {
    SetFlagBit(BAM_FSECONDARY, !ok);
}
bool RawBamRecord::IsFailedQC() const {
    return (Flag() & BAM_FQCFAIL) != 0;
}
void RawBamRecord::SetFailedQC(bool ok) {
    SetFlagBit(BAM_FQCFAIL, ok);
}
bool RawBamRecord::IsDuplicate() const {
    return (Flag() & BAM_FDUP) != 0;
}
void RawBamRecord::SetDuplicate(bool ok) {
    SetFlagBit(BAM_FDUP, ok);
}
bool RawBamRecord::IsSupplementaryAlignment() const {
    return (Flag() & BAM_FSUPPLEMENTARY) != 0;
}
void RawBamRecord::SetSupplementaryAlignment(bool ok) {
    SetFlagBit(BAM_FSUPPLEMENTARY, ok);
}

// --- variable-length data ---

void RawBamRecord::ReserveData(std::size_t length) {
    // Grows the buffer to the next power of two at or above length and never shrinks it; 100 bytes
    // asks for 128. Bytes up to l_data are kept, and m_data changes only once the new buffer
    // exists.
    bam1_t* b = record_.get();
    if (length <= b->m_data) {
        return;
    }
    // length <= INT32_MAX, so its power-of-two ceiling fits the 32-bit capacity.
    const std::size_t capacity = std::bit_ceil(length);
    uint8_t* grown = nullptr;
    // When htslib marks the data as owned elsewhere it cannot be passed to realloc, so it is
    // copied into a new malloc block, and the flag is cleared only if that allocation succeeded.
    if ((bam_get_mempolicy(b) & BAM_USER_OWNS_DATA) != 0) {
        // The buffer is not ours to reallocate or free: move to one of our own.
        grown = static_cast<uint8_t*>(std::malloc(capacity));
        if (grown != nullptr && b->l_data > 0) {
            std::memcpy(grown, b->data, static_cast<std::size_t>(b->l_data));
        }
        if (grown != nullptr) {
            bam_set_mempolicy(b, bam_get_mempolicy(b) & ~static_cast<uint32_t>(BAM_USER_OWNS_DATA));
        }
    } else {
        grown = static_cast<uint8_t*>(std::realloc(b->data, capacity));
    }
    // On failure the old buffer and capacity are untouched.
    if (grown == nullptr) {
        throw std::bad_alloc{};
    }
    b->data = grown;
    b->m_data = static_cast<uint32_t>(capacity);
}

void RawBamRecord::ThrowMalformed() const {
    internal::ThrowError(
        kRecordComponent,
        "record '" + Name() + "' is malformed: its fixed fields describe more data than it holds");
}

void RawBamRecord::CheckDataLength(std::size_t length) const {
    if (length > kMaxDataLength) {
        internal::ThrowError(kRecordComponent, "record '" + Name() + "' would grow to " +
                                                   std::to_string(length) +
                                                   " bytes, beyond the size a BAM record can have");
    }
}

// Splices the buffer: the oldLength bytes at offset become newLength bytes, the tail slides, and
// l_data follows. Returns where the new bytes go, uninitialized for the caller to fill. With
// l_data 50, offset 10, oldLength 4 and newLength 8, the result is 54 bytes with the 36-byte tail
// moved from 14 to 18. The pointer is stale after any later call that can grow the buffer.
uint8_t* RawBamRecord::ReplaceData(std::size_t offset, std::size_t oldLength,
                                   std::size_t newLength) {
    bam1_t* b = record_.get();
    const auto oldTotal = static_cast<std::size_t>(std::max(0, b->l_data));
    // A region reaching past l_data means the core fields disagree with the buffer.
    if (offset + oldLength > oldTotal) {
        ThrowMalformed();
    }
    const std::size_t newTotal = oldTotal - oldLength + newLength;
    CheckDataLength(newTotal);
    ReserveData(newTotal);
    const std::size_t tail = oldTotal - offset - oldLength;
    if (tail > 0 && oldLength != newLength) {
        std::memmove(b->data + offset + newLength, b->data + offset + oldLength, tail);
    }
    b->l_data = static_cast<int>(newTotal);
    return b->data + offset;
}

std::string RawBamRecord::Name() const {
    return std::string{NameView()};
}

// strnlen is bounded by both l_qname and l_data, so a name without its NUL, or a short buffer, is
// not read past.
std::string_view RawBamRecord::NameView() const {
    const bam1_t* b = record_.get();
    const auto limit =
        static_cast<std::size_t>(std::max(0, std::min<int>(b->core.l_qname, b->l_data)));
    const char* name = bam_get_qname(b);
    return {name, strnlen(name, limit)};
}

void RawBamRecord::SetName(std::string_view name) {
    if (name.size() > kMaxNameLength) {
        internal::ThrowError(kRecordComponent,
                             "record name of " + std::to_string(name.size()) +
                                 " characters is longer than the 254 a BAM record can carry: " +
                                 std::string{name.substr(0, 40)} + "...");
    }
    // The name plus at least one NUL, rounded up to a multiple of 4 to keep the CIGAR words after
    // it 4-byte aligned: 5 characters store 8 bytes with l_extranul 2, 3 characters store 4 with
    // l_extranul 0, and an empty name stores 4.
    const std::size_t stored = (name.size() + 4) & ~std::size_t{3};
    uint8_t* dst = ReplaceData(0, record_->core.l_qname, stored);
    if (!name.empty()) {
        std::memcpy(dst, name.data(), name.size());
    }
    std::memset(dst + name.size(), 0, stored - name.size());
    record_->core.l_qname = static_cast<uint16_t>(stored);
    record_->core.l_extranul = static_cast<uint8_t>(stored - name.size() - 1);
}

int32_t RawBamRecord::SequenceLength() const {
    return record_->core.l_qseq;
}

// Decodes the packed bases high nibble first, two letters per byte, through a table built at
// compile time; an odd length takes only the high nibble of the last byte. Byte 0x12 gives "AC".
std::string RawBamRecord::Sequence() const {
    // Both letters of every packed byte at once.
    static constexpr auto kLetterPairs = [] {
        std::array<std::array<char, 2>, 256> pairs{};
        for (std::size_t code = 0; code < pairs.size(); ++code) {
            pairs[code] = {kBaseLetters[code >> 4], kBaseLetters[code & 15]};
        }
        return pairs;
    }();
    const bam1_t* b = record_.get();
    const auto length = static_cast<std::size_t>(std::max(0, b->core.l_qseq));
    std::string bases(length, '\0');
    const uint8_t* packed = bam_get_seq(b);
    char* out = bases.data();
    for (std::size_t i = 0; i < length / 2; ++i) {
        std::memcpy(out + 2 * i, kLetterPairs[packed[i]].data(), 2);
    }
    if (length % 2 != 0) {
        out[length - 1] = kLetterPairs[packed[length / 2]][0];
    }
    return bases;
}

Data::QualityValues RawBamRecord::Qualities() const {
    const bam1_t* b = record_.get();
    const uint8_t* qual = bam_get_qual(b);
    // A first quality byte of 0xFF is BAM's mark for absent qualities and gives an empty list, as
    // does a record without bases.
    if (b->core.l_qseq <= 0 || qual[0] == 0xFF) {
        return {};
    }
    return Data::QualityValues{qual, qual + b->core.l_qseq};
}

// Rewrites the region after name and CIGAR, which holds (n+1)/2 packed bytes plus n quality bytes;
// 5 bases take 3 + 5 = 8. Bases come packed from encodedSequence or as text, and qualities as
// Phred+33 text or, when empty, as 0xFF fill. Callers check the quality length first.
void RawBamRecord::WriteSequenceAndQualities(std::size_t baseCount, const uint8_t* encodedSequence,
                                             std::string_view sequence,
                                             std::string_view qualities) {
    bam1_t* b = record_.get();
    const std::size_t offset = b->core.l_qname + 4 * std::size_t{b->core.n_cigar};
    const auto oldBases = static_cast<std::size_t>(std::max(0, b->core.l_qseq));
    const std::size_t packedLength = (baseCount + 1) / 2;
    if (baseCount > kMaxDataLength) {
        internal::ThrowError(kRecordComponent, "sequence of " + std::to_string(baseCount) +
                                                   " bases is longer than a BAM record can carry");
    }
    uint8_t* dst = ReplaceData(offset, (oldBases + 1) / 2 + oldBases, packedLength + baseCount);
    if (encodedSequence != nullptr) {
        std::memcpy(dst, encodedSequence, packedLength);
    } else {
        std::memset(dst, 0, packedLength);
        // Each letter maps through htslib's seq_nt16_table; even positions fill the high nibble
        // and odd ones the low, OR-ed into bytes zeroed first.
        for (std::size_t i = 0; i < baseCount; ++i) {
            const uint8_t code = seq_nt16_table[static_cast<uint8_t>(sequence[i])];
            dst[i / 2] |= static_cast<uint8_t>((i % 2 == 0) ? code << 4 : code);
        }
    }
    uint8_t* qual = dst + packedLength;
    if (qualities.empty()) {
        std::memset(qual, 0xFF, baseCount);
    } else {
        for (std::size_t i = 0; i < baseCount; ++i) {
            // Phred+33 text: '5' (53) is stored as 20.
            qual[i] = static_cast<uint8_t>(static_cast<uint8_t>(qualities[i]) - 33);
        }
    }
    b->core.l_qseq = static_cast<int32_t>(baseCount);
}

namespace {

// Empty qualities are allowed; otherwise there must be exactly one per base.
void CheckQualityLength(std::size_t sequenceLength, std::size_t qualityLength) {
    if (qualityLength != 0 && qualityLength != sequenceLength) {
        internal::ThrowError(
            kRecordComponent,
            "if qualities are provided, the length must match the sequence length:\n"
            "  sequence length: " +
                std::to_string(sequenceLength) +
                "\n  qualities length: " + std::to_string(qualityLength));
    }
}

}  // namespace

void RawBamRecord::SetSequenceAndQualities(std::string_view sequence, std::string_view qualities) {
    CheckQualityLength(sequence.size(), qualities.size());
    WriteSequenceAndQualities(sequence.size(), nullptr, sequence, qualities);
}

void RawBamRecord::SetPreencodedSequenceAndQualities(const uint8_t* encodedSequence,
                                                     std::size_t baseCount, const char* qualities) {
    // A shorter quality text would be read past its end, so its length is checked too.
    const std::string_view qualityText = qualities == nullptr ? std::string_view{} : qualities;
    CheckQualityLength(baseCount, qualityText.size());
    WriteSequenceAndQualities(baseCount, encodedSequence, {}, qualityText);
}

// Replaces everything from the sequence onward, meaning packed bases, qualities and tags, with
// encoded, then sets l_qseq and rebuilds the tag index from the bytes after the first (n+1)/2 + n.
// For 5 bases, encoded must hold at least 8 bytes, and the rest is parsed as the tag block.
void RawBamRecord::SetEncodedSequenceAndTags(const std::span<const uint8_t> encoded,
                                             const std::size_t baseCount) {
    if (baseCount > kMaxDataLength || encoded.size() < (baseCount + 1) / 2 + baseCount) {
        internal::ThrowError(kRecordComponent, "encoded data of " + std::to_string(encoded.size()) +
                                                   " bytes cannot hold " +
                                                   std::to_string(baseCount) + " bases");
    }
    bam1_t* b = record_.get();
    const std::size_t offset = b->core.l_qname + 4 * std::size_t{b->core.n_cigar};
    const auto total = static_cast<std::size_t>(std::max(0, b->l_data));
    if (offset > total) {
        ThrowMalformed();
    }
    // Cleared before the splice, since the old offsets describe a block being replaced.
    tagIndex_.clear();
    uint8_t* dst = ReplaceData(offset, total - offset, encoded.size());
    if (!encoded.empty()) {
        std::memcpy(dst, encoded.data(), encoded.size());
    }
    b->core.l_qseq = static_cast<int32_t>(baseCount);
    BuildTagIndex();
}

// Each 32-bit word is read with memcpy so no aligned load is assumed, then split into op code (low
// 4 bits) and length (upper 28).
Data::Cigar RawBamRecord::CigarData() const {
    const bam1_t* b = record_.get();
    const uint8_t* words = reinterpret_cast<const uint8_t*>(bam_get_cigar(b));
    Data::Cigar cigar;
    cigar.reserve(b->core.n_cigar);
    for (uint32_t i = 0; i < b->core.n_cigar; ++i) {
        uint32_t word = 0;
        std::memcpy(&word, words + 4 * std::size_t{i}, sizeof(word));
        cigar.emplace_back(static_cast<Data::CigarOpType>(word & 0xFu), word >> 4);
    }
    return cigar;
}

void RawBamRecord::SetCigar(const Data::Cigar& cigar) {
    // A CG tag, which BAM uses to carry CIGARs too long for the core field, is dropped so it
    // cannot disagree with the operations written here.
    RemoveTag("CG");
    bam1_t* b = record_.get();
    uint8_t* dst = ReplaceData(b->core.l_qname, 4 * std::size_t{b->core.n_cigar}, 4 * cigar.size());
    for (const Data::CigarOp& op : cigar) {
        const uint32_t word = PackedOp(op);
        std::memcpy(dst, &word, sizeof(word));
        dst += sizeof(word);
    }
    b->core.n_cigar = static_cast<uint32_t>(cigar.size());
}

void RawBamRecord::SetCigar(std::string_view cigarText) {
    SetCigar(Data::Cigar{cigarText});
}

void RawBamRecord::SetCigarOps(std::span<const uint32_t> operations) {
    bam1_t* b = record_.get();
    uint8_t* dst =
        ReplaceData(b->core.l_qname, 4 * std::size_t{b->core.n_cigar}, operations.size_bytes());
    if (!operations.empty()) {
        std::memcpy(dst, operations.data(), operations.size_bytes());
    }
    b->core.n_cigar = static_cast<uint32_t>(operations.size());
}

// --- tags ---

std::size_t RawBamRecord::TagBlockStart() const {
    // Offset of the tag block in data: name, 4 bytes per CIGAR op, (n+1)/2 packed base bytes and n
    // quality bytes; l_qname 8, 2 ops and 5 bases give 8 + 8 + 3 + 5 = 24.
    const bam1_core_t& core = record_->core;
    const auto bases = static_cast<std::size_t>(std::max(0, core.l_qseq));
    return core.l_qname + 4 * std::size_t{core.n_cigar} + (bases + 1) / 2 + bases;
}

std::span<const uint8_t> RawBamRecord::TagBlock() const {
    const std::size_t start = TagBlockStart();
    const auto length = static_cast<std::size_t>(std::max(0, record_->l_data));
    // TagBlockStart counts a negative l_qseq as no bases, so such a record is rejected here
    // instead of being read as having an empty sequence.
    if (start > length || record_->core.l_qseq < 0) {
        ThrowMalformed();
    }
    return {record_->data + start, length - start};
}

TagMap RawBamRecord::Tags() const {
    return BinaryTagCodec::Decode(TagBlock());
}

void RawBamRecord::SetTags(const TagMap& tags) {
    const std::size_t size = internal::TagBlockSize(tags);  // every check before any change
    const std::span<const uint8_t> block = TagBlock();
    // Cleared before the splice and rebuilt from the written bytes by UpdateTagMap.
    tagIndex_.clear();
    uint8_t* dst = ReplaceData(TagBlockStart(), block.size(), size);
    internal::WriteTagBlock(tags, dst);
    UpdateTagMap();
}

void RawBamRecord::UpdateTagMap() {
    BuildTagIndex();
}

// Walks the block one field at a time: 2 name bytes, 1 type byte, then a value whose size
// CheckedValueSize validates against the bytes left. For each field it records the code and the
// block offset of its type byte, so a first field NM:C takes 4 bytes, is recorded at 2, and the
// next field starts at 4. The method is const yet rewrites the index, which acts as a cache.
void RawBamRecord::BuildTagIndex() const {
    tagIndex_.clear();
    const std::span<const uint8_t> block = TagBlock();
    const uint8_t* data = block.data();
    const std::size_t length = block.size();
    std::size_t pos = 0;
    try {
        while (pos < length) {
            if (length - pos < 3) {
                internal::ThrowError(kRecordComponent,
                                     "record '" + Name() + "' ends with an incomplete tag field (" +
                                         std::to_string(length - pos) + " bytes)");
            }
            const std::string_view name{reinterpret_cast<const char*>(data + pos), 2};
            tagIndex_.push_back({TagCode(name), static_cast<int32_t>(pos + 2)});
            pos += 3 + internal::CheckedValueSize(data + pos + 2, length - pos - 3,
                                                  kRecordComponent, name);
        }
    } catch (...) {
        // An index of part of a block would describe fields that are not there.
        tagIndex_.clear();
        throw;
    }
}

// Returns the index position of the first entry with the name's code, or -1, and throws for a
// wrong-length name. An empty index is taken as not yet built, so a record without tags rebuilds
// it on each lookup.
int RawBamRecord::FindTagEntry(std::string_view name) const {
    if (name.size() != 2) {
        ThrowBadName(name);
    }
    if (tagIndex_.empty()) {
        BuildTagIndex();
    }
    const uint16_t code = TagCode(name);
    for (std::size_t i = 0; i < tagIndex_.size(); ++i) {
        if (tagIndex_[i].code == code) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int32_t RawBamRecord::TagOffset(std::string_view name) const {
    const int entry = FindTagEntry(name);
    return entry < 0 ? -1 : tagIndex_[static_cast<std::size_t>(entry)].offset;
}

// Checking the length first gives false for a wrong-length name instead of the throw TagOffset
// would raise.
bool RawBamRecord::HasTag(std::string_view name) const {
    return name.size() == 2 && TagOffset(name) != -1;
}

bool RawBamRecord::HasTag(BamRecordTag tag) const {
    return HasTag(BamRecordTagTable::At(tag).label);
}

// Offsets point at the type byte, which DecodeTagValue reads first.
Tag RawBamRecord::TagValue(std::string_view name) const {
    if (name.size() != 2) {
        return {};
    }
    const int32_t offset = TagOffset(name);
    if (offset < 0) {
        return {};
    }
    const std::span<const uint8_t> block = TagBlock();
    const auto at = static_cast<std::size_t>(offset);
    return BinaryTagCodec::DecodeTagValue(block.data() + at, block.size() - at);
}

Tag RawBamRecord::TagValue(BamRecordTag tag) const {
    return TagValue(BamRecordTagTable::At(tag).label);
}

// Gives an element count for 'B' tags, a character count for 'Z' and 'H' tags, and nullopt for
// other types or an absent tag. CheckedValueSize first confirms the field fits, which also makes
// the four little-endian count bytes after the array subtype safe to read. A 'Z' value "abc" takes
// 4 bytes with its NUL and reports 3.
std::optional<std::size_t> RawBamRecord::TagLength(std::string_view name) const {
    const int32_t offset = TagOffset(name);
    if (offset < 0) {
        return std::nullopt;
    }
    const std::span<const uint8_t> block = TagBlock();
    const auto at = static_cast<std::size_t>(offset);
    const uint8_t* typeChar = block.data() + at;
    const std::size_t valueSize =
        internal::CheckedValueSize(typeChar, block.size() - at - 1, kRecordComponent, name);
    switch (static_cast<char>(*typeChar)) {
        case 'B':
            return std::size_t{typeChar[2]} | std::size_t{typeChar[3]} << 8 |
                   std::size_t{typeChar[4]} << 16 | std::size_t{typeChar[5]} << 24;
        case 'Z':
        case 'H':
            return valueSize - 1;
        default:
            return std::nullopt;
    }
}

std::optional<std::size_t> RawBamRecord::TagLength(BamRecordTag tag) const {
    return TagLength(BamRecordTagTable::At(tag).label);
}

// A wrong-length name or an existing tag returns false with the record unchanged; otherwise the
// field goes at the end of the block.
bool RawBamRecord::AddTag(std::string_view name, const Tag& value, TagModifier additionalModifier) {
    if (name.size() != 2 || HasTag(name)) {
        return false;
    }
    // Encode first: a value that cannot be written throws before the record changes.
    const bool asAscii =
        value.HasModifier(TagModifier::ASCII_CHAR) || additionalModifier == TagModifier::ASCII_CHAR;
    const std::size_t valueSize = internal::TagValueSize(value, asAscii, name);
    const char type = BinaryTagCodec::TagTypeCode(value, additionalModifier);
    internal::WriteTagValue(value, asAscii, AppendField(name, type, valueSize));
    return true;
}

// Appends a 3-byte header plus valueSize bytes at the end of data, writes name and type, records
// the field, and returns where the caller writes the value. The entry holds the type byte's block
// offset: with the block starting at 40 and l_data 60, the header lands at 60 and the entry reads
// 22.
uint8_t* RawBamRecord::AppendField(const std::string_view name, const char type,
                                   const std::size_t valueSize) {
    if (tagIndex_.size() == tagIndex_.capacity()) {
        // Grown before the data change, so that extending the index below cannot fail.
        tagIndex_.reserve(std::max(kReservedTagEntries, 2 * tagIndex_.capacity()));
    }
    const std::size_t blockStart = TagBlockStart();
    const auto end = static_cast<std::size_t>(record_->l_data);
    uint8_t* dst = ReplaceData(end, 0, 3 + valueSize);
    dst[0] = static_cast<uint8_t>(name[0]);
    dst[1] = static_cast<uint8_t>(name[1]);
    dst[2] = static_cast<uint8_t>(type);
    // The caller's HasTag built the index of the block before this field; the new field
    // extends it.
    tagIndex_.push_back({TagCode(name), static_cast<int32_t>(end - blockStart + 2)});
    return dst + 3;
}

bool RawBamRecord::AddTag(BamRecordTag tag, const Tag& value, TagModifier additionalModifier) {
    return AddTag(BamRecordTagTable::At(tag).label, value, additionalModifier);
}

// Wrong-length or absent names return false; an existing field is rewritten by ReplaceField, which
// moves it to the end of the block.
bool RawBamRecord::EditTag(std::string_view name, const Tag& value,
                           TagModifier additionalModifier) {
    if (name.size() != 2) {
        return false;
    }
    const int entry = FindTagEntry(name);
    if (entry < 0) {
        return false;
    }
    // Encode first: a value that cannot be written throws before the record changes.
    const bool asAscii =
        value.HasModifier(TagModifier::ASCII_CHAR) || additionalModifier == TagModifier::ASCII_CHAR;
    const std::size_t valueSize = internal::TagValueSize(value, asAscii, name);
    const char type = BinaryTagCodec::TagTypeCode(value, additionalModifier);
    internal::WriteTagValue(value, asAscii, ReplaceField(entry, name, type, valueSize));
    return true;
}

// Removes the old field and appends the new one at the block end, so an edited tag changes
// position; later entries shift down by the old field size and the edited one is re-added last.
// With fields at 2 (4 bytes), 6 (7 bytes) and 13, editing the second moves the third to 6 and
// places the edited one after it.
uint8_t* RawBamRecord::ReplaceField(const int entry, const std::string_view name, const char type,
                                    const std::size_t valueSize) {
    const std::span<const uint8_t> block = TagBlock();
    const std::size_t blockStart = TagBlockStart();
    const auto offset = static_cast<std::size_t>(tagIndex_[static_cast<std::size_t>(entry)].offset);
    const std::size_t oldFieldSize =
        3 + internal::CheckedValueSize(block.data() + offset, block.size() - offset - 1,
                                       kRecordComponent, name);
    const std::size_t newFieldSize = 3 + valueSize;
    // Check and grow before removing, so that nothing below can fail half-way.
    const auto total = static_cast<std::size_t>(record_->l_data);
    const std::size_t newTotal = total - oldFieldSize + newFieldSize;
    CheckDataLength(newTotal);
    // With max(total, newTotal) reserved, the shrinking splice allocates nothing and the append
    // fits the reserved capacity.
    ReserveData(std::max(total, newTotal));

    // blockStart + offset - 2 is the field's first name byte, because offsets point at the type
    // byte after the 2-byte name.
    ReplaceData(blockStart + offset - 2, oldFieldSize, 0);
    const auto end = static_cast<std::size_t>(record_->l_data);
    uint8_t* dst = ReplaceData(end, 0, newFieldSize);
    dst[0] = static_cast<uint8_t>(name[0]);
    dst[1] = static_cast<uint8_t>(name[1]);
    dst[2] = static_cast<uint8_t>(type);

    tagIndex_.erase(tagIndex_.begin() + entry);
    for (std::size_t i = static_cast<std::size_t>(entry); i < tagIndex_.size(); ++i) {
        tagIndex_[i].offset -= static_cast<int32_t>(oldFieldSize);
    }
    tagIndex_.push_back({TagCode(name), static_cast<int32_t>(end - blockStart + 2)});
    return dst + 3;
}

bool RawBamRecord::AddStringTag(const std::string_view name, const std::string_view text) {
    if (name.size() != 2 || HasTag(name)) {
        return false;
    }
    const std::size_t valueSize = internal::StringValueSize(text, name);
    internal::WriteStringValue(text, AppendField(name, 'Z', valueSize));
    return true;
}

bool RawBamRecord::EditStringTag(const std::string_view name, const std::string_view text) {
    if (name.size() != 2) {
        return false;
    }
    const int entry = FindTagEntry(name);
    if (entry < 0) {
        return false;
    }
    const std::size_t valueSize = internal::StringValueSize(text, name);
    internal::WriteStringValue(text, ReplaceField(entry, name, 'Z', valueSize));
    return true;
}

// Appends a 'B' array field; the usable element types are the ones instantiated below.
template <typename T>
bool RawBamRecord::AddArrayTag(const std::string_view name, const std::span<const T> values) {
    if (name.size() != 2 || HasTag(name)) {
        return false;
    }
    const std::size_t valueSize = internal::ArrayValueSize<T>(values.size(), name);
    internal::WriteArrayValue(values, AppendField(name, 'B', valueSize));
    return true;
}

template <typename T>
bool RawBamRecord::EditArrayTag(const std::string_view name, const std::span<const T> values) {
    if (name.size() != 2) {
        return false;
    }
    const int entry = FindTagEntry(name);
    if (entry < 0) {
        return false;
    }
    const std::size_t valueSize = internal::ArrayValueSize<T>(values.size(), name);
    internal::WriteArrayValue(values, ReplaceField(entry, name, 'B', valueSize));
    return true;
}

// Instantiations for signed and unsigned 8-, 16- and 32-bit integers and float, so callers link
// against these definitions.
template bool RawBamRecord::AddArrayTag<int8_t>(std::string_view, std::span<const int8_t>);
template bool RawBamRecord::EditArrayTag<int8_t>(std::string_view, std::span<const int8_t>);
template bool RawBamRecord::AddArrayTag<uint8_t>(std::string_view, std::span<const uint8_t>);
template bool RawBamRecord::EditArrayTag<uint8_t>(std::string_view, std::span<const uint8_t>);
template bool RawBamRecord::AddArrayTag<int16_t>(std::string_view, std::span<const int16_t>);
template bool RawBamRecord::EditArrayTag<int16_t>(std::string_view, std::span<const int16_t>);
template bool RawBamRecord::AddArrayTag<uint16_t>(std::string_view, std::span<const uint16_t>);
template bool RawBamRecord::EditArrayTag<uint16_t>(std::string_view, std::span<const uint16_t>);
template bool RawBamRecord::AddArrayTag<int32_t>(std::string_view, std::span<const int32_t>);
template bool RawBamRecord::EditArrayTag<int32_t>(std::string_view, std::span<const int32_t>);
template bool RawBamRecord::AddArrayTag<uint32_t>(std::string_view, std::span<const uint32_t>);
template bool RawBamRecord::EditArrayTag<uint32_t>(std::string_view, std::span<const uint32_t>);
template bool RawBamRecord::AddArrayTag<float>(std::string_view, std::span<const float>);
template bool RawBamRecord::EditArrayTag<float>(std::string_view, std::span<const float>);

bool RawBamRecord::EditTag(BamRecordTag tag, const Tag& value, TagModifier additionalModifier) {
    return EditTag(BamRecordTagTable::At(tag).label, value, additionalModifier);
}

// Cuts the whole field out of the block and shifts later index entries down by its size, so
// removing a 5-byte field moves an entry at 12 to 7. Wrong-length or absent names return false.
bool RawBamRecord::RemoveTag(std::string_view name) {
    if (name.size() != 2) {
        return false;
    }
    const int entry = FindTagEntry(name);
    if (entry < 0) {
        return false;
    }
    const std::span<const uint8_t> block = TagBlock();
    const auto offset = static_cast<std::size_t>(tagIndex_[static_cast<std::size_t>(entry)].offset);
    const std::size_t fieldSize =
        3 + internal::CheckedValueSize(block.data() + offset, block.size() - offset - 1,
                                       kRecordComponent, name);
    ReplaceData(TagBlockStart() + offset - 2, fieldSize, 0);
    tagIndex_.erase(tagIndex_.begin() + entry);
    for (std::size_t i = static_cast<std::size_t>(entry); i < tagIndex_.size(); ++i) {
        tagIndex_[i].offset -= static_cast<int32_t>(fieldSize);
    }
    return true;
}

bool RawBamRecord::RemoveTag(BamRecordTag tag) {
    return RemoveTag(BamRecordTagTable::At(tag).label);
}

}  // namespace BAM
}  // namespace Veltra
