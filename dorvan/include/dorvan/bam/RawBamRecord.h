// RawBamRecord owns one htslib record (bam1_t) for the record model: typed access to the fixed
// fields and flag bits, in-place replacement of the name, CIGAR, sequence with qualities and
// the whole tag block, and single tags read, added, edited and removed by their two-character
// names or by BamRecordTag. An index of the tags' offsets in the auxiliary block spares every
// lookup a walk over the block; the class keeps it exact after each change it makes.
//
// Code that writes the htslib record directly (a BAM reader filling RawData()) must call
// UpdateTagMap() afterwards. Tag data read from files are bounds-checked: a malformed tag
// block raises std::runtime_error instead of being read out of bounds.
//
// Copies are deep (the htslib record is duplicated); moves hand the record over and leave the
// source holding none, after which it may only be destroyed or assigned to. One record is used
// by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <dorvan/bam/BamRecordTag.h>
#include <dorvan/bam/Tag.h>
#include <marnel/data/Cigar.h>
#include <marnel/data/QualityValues.h>

struct bam1_t;

namespace Veltra {
namespace BAM {

// One field of the auxiliary block: its name packed as first * 256 + second character, and
// the position of its type character counted from the start of the block.
struct TagOffsetEntry {
    uint16_t code;
    int32_t offset;
};

class RawBamRecord {
  public:
    // An unmapped record without name, CIGAR, sequence, qualities or tags.
    RawBamRecord();
    // A copy of 'rawRecord'; the tag index is built on the first lookup.
    explicit RawBamRecord(const bam1_t& rawRecord);

    RawBamRecord(const RawBamRecord& other);
    RawBamRecord(RawBamRecord&& other) noexcept;
    RawBamRecord& operator=(const RawBamRecord& other);
    RawBamRecord& operator=(RawBamRecord&& other) noexcept;
    ~RawBamRecord();

    // Copies the other record's data into this record's htslib record (copy assignment).
    void CopyData(const RawBamRecord& other);
    // Replaces the record by a new default one and empties the tag index.
    void InitializeData();
    // Estimate of the memory held by this object, its index and its htslib record.
    uint32_t EstimatedBytesUsed() const;

    // The htslib record itself, for readers and writers. After changing its data call
    // UpdateTagMap().
    bam1_t* RawData() { return record_.get(); }
    const bam1_t* RawData() const { return record_.get(); }

    // Fixed fields. Positions and ids are given as 32-bit values and stored sign-extended.
    int64_t Position() const;
    void SetPosition(int32_t position);
    int32_t ReferenceId() const;
    void SetReferenceId(int32_t id);
    int64_t MatePosition() const;
    void SetMatePosition(int32_t position);
    int32_t MateReferenceId() const;
    void SetMateReferenceId(int32_t id);
    int64_t InsertSize() const;
    void SetInsertSize(int32_t insertSize);
    uint8_t MapQuality() const;
    void SetMapQuality(uint8_t mapQuality);
    uint16_t Bin() const;
    void SetBin(uint16_t bin);
    uint16_t Flag() const;
    void SetFlag(uint16_t flag);

    // Flag bits. IsMapped, IsMateMapped and IsPrimaryAlignment read bits that are set when
    // the answer is false (0x4, 0x8, 0x100).
    bool IsPaired() const;
    void SetPaired(bool ok);
    bool IsProperPair() const;
    void SetProperPair(bool ok);
    bool IsMapped() const;
    void SetMapped(bool ok);
    bool IsMateMapped() const;
    void SetMateMapped(bool ok);
    bool IsReverseStrand() const;
    void SetReverseStrand(bool ok);
    bool IsMateReverseStrand() const;
    void SetMateReverseStrand(bool ok);
    bool IsFirstMate() const;
    void SetFirstMate(bool ok);
    bool IsSecondMate() const;
    void SetSecondMate(bool ok);
    bool IsPrimaryAlignment() const;
    void SetPrimaryAlignment(bool ok);
    bool IsFailedQC() const;
    void SetFailedQC(bool ok);
    bool IsDuplicate() const;
    void SetDuplicate(bool ok);
    bool IsSupplementaryAlignment() const;
    void SetSupplementaryAlignment(bool ok);

    // The read name (QNAME); the view lasts until the record's data change.
    std::string Name() const;
    std::string_view NameView() const;
    // Throws std::runtime_error for a name longer than the 254 characters BAM can carry.
    void SetName(std::string_view name);

    // The bases as letters of "=ACMGRSVTWYHKDBN".
    std::string Sequence() const;
    int32_t SequenceLength() const;
    // Empty when the record stores no qualities (first QUAL byte 0xFF).
    Data::QualityValues Qualities() const;

    // 'qualities' is FASTQ text, empty for none; a non-empty one of another length than
    // 'sequence' throws std::runtime_error and leaves the record unchanged.
    void SetSequenceAndQualities(std::string_view sequence, std::string_view qualities = {});
    // As above from (baseCount + 1) / 2 bytes of packed 4-bit base codes and NUL-terminated
    // FASTQ text (empty or exactly baseCount characters, else std::runtime_error).
    void SetPreencodedSequenceAndQualities(const uint8_t* encodedSequence, std::size_t baseCount,
                                           const char* qualities);

    // Replaces SEQ, QUAL and the whole tag block by data in their stored form, one after the
    // other in 'encoded': (baseCount + 1) / 2 bytes of packed 4-bit base codes, baseCount quality
    // bytes (0xFF for a record without qualities) and a complete tag block, whose fields the
    // caller has encoded (they are walked, not checked beyond what an index needs). Throws
    // std::runtime_error, record unchanged, when 'encoded' cannot hold the bases or the data would
    // outgrow a BAM record.
    void SetEncodedSequenceAndTags(std::span<const uint8_t> encoded, std::size_t baseCount);

    // The CIGAR; throws std::runtime_error for an 'M' operation while the CIGAR validation
    // switch is on.
    Data::Cigar CigarData() const;
    // Replaces the CIGAR and removes a "CG" tag.
    void SetCigar(const Data::Cigar& cigar);
    void SetCigar(std::string_view cigarText);
    // Replaces the CIGAR by packed operations (length << 4 | type).
    void SetCigarOps(std::span<const uint32_t> operations);

    // All tags decoded; throws std::runtime_error for a malformed tag block.
    TagMap Tags() const;
    // Replaces the whole tag block by the encoding of 'tags' (name order, none values left
    // out). A failed encoding throws and leaves the record unchanged.
    void SetTags(const TagMap& tags);

    // The offset of the field's type character in the tag block, -1 when absent. Throws
    // std::runtime_error for a name that is not two characters.
    int32_t TagOffset(std::string_view name) const;

    // Queries answer false / a none Tag for a name that is not two characters or absent.
    bool HasTag(std::string_view name) const;
    bool HasTag(BamRecordTag tag) const;
    Tag TagValue(std::string_view name) const;
    Tag TagValue(BamRecordTag tag) const;
    // Element count of a 'B' field, length of a 'Z'/'H' string; empty for other types and
    // absent tags. Throws for a name that is not two characters.
    std::optional<std::size_t> TagLength(std::string_view name) const;
    std::optional<std::size_t> TagLength(BamRecordTag tag) const;

    // Appends a tag. False, record unchanged, for a bad name or a tag already present. A value
    // that cannot be encoded throws std::runtime_error and leaves the record unchanged.
    bool AddTag(std::string_view name, const Tag& value,
                TagModifier additionalModifier = TagModifier::NONE);
    bool AddTag(BamRecordTag tag, const Tag& value,
                TagModifier additionalModifier = TagModifier::NONE);
    // Replaces a present tag; the new field goes to the end of the block. False for a bad name
    // or an absent tag. The new value is encoded first: if that throws, nothing changed.
    bool EditTag(std::string_view name, const Tag& value,
                 TagModifier additionalModifier = TagModifier::NONE);
    bool EditTag(BamRecordTag tag, const Tag& value,
                 TagModifier additionalModifier = TagModifier::NONE);
    // AddTag and EditTag (same rules and errors) for a value at hand without a Tag: 'text' as a
    // 'Z' string, 'values' as a 'B' array of their element type (any of Tag's array element
    // types). Nothing is allocated once the record's data have room.
    bool AddStringTag(std::string_view name, std::string_view text);
    bool EditStringTag(std::string_view name, std::string_view text);
    template <typename T>
    bool AddArrayTag(std::string_view name, std::span<const T> values);
    template <typename T>
    bool EditArrayTag(std::string_view name, std::span<const T> values);
    // Removes the first field of that name. False for a bad name or an absent tag.
    bool RemoveTag(std::string_view name);
    bool RemoveTag(BamRecordTag tag);

    // Rebuilds the tag index from the tag block. Throws std::runtime_error for a malformed
    // block (the index is then left empty).
    void UpdateTagMap();

  private:
    struct HtslibRecordDeleter {
        void operator()(bam1_t* record) const;
    };

    std::span<const uint8_t> TagBlock() const;
    void BuildTagIndex() const;
    std::size_t TagBlockStart() const;
    // Position in tagIndex_ of the first field named 'name' (two characters), or -1.
    int FindTagEntry(std::string_view name) const;
    // For records whose lengths (written behind the class's back) exceed their data.
    [[noreturn]] void ThrowMalformed() const;
    // Writes the name and type of a new last field with room for valueSize value bytes, to
    // which it returns the pointer: appended (the field must be absent), or replacing the
    // field of index entry 'entry' (moved to the end of the block). Only the value is left to
    // the caller, which has checked it and cannot fail.
    uint8_t* AppendField(std::string_view name, char type, std::size_t valueSize);
    uint8_t* ReplaceField(int entry, std::string_view name, char type, std::size_t valueSize);
    // Throws std::runtime_error when the data would outgrow a BAM record.
    void CheckDataLength(std::size_t length) const;
    // Room for 'length' bytes of data, growing to a power of two; never shrinks.
    void ReserveData(std::size_t length);
    // Resizes the part [offset, offset + oldLength) of the data to newLength bytes, moving
    // what follows it; returns the part's start. Only the length fields of the part are
    // left to the caller.
    uint8_t* ReplaceData(std::size_t offset, std::size_t oldLength, std::size_t newLength);
    void SetFlagBit(uint16_t bit, bool on);
    void WriteSequenceAndQualities(std::size_t baseCount, const uint8_t* encodedSequence,
                                   std::string_view sequence, std::string_view qualities);

    std::unique_ptr<bam1_t, HtslibRecordDeleter> record_;
    // Empty (not built yet, or no tags) or exact for the current block. Lookups on a const
    // record may build it: like the record itself, it is used by one thread at a time.
    mutable std::vector<TagOffsetEntry> tagIndex_;
};

}  // namespace BAM
}  // namespace Veltra
