/*
 * Implements BamRecord's construction, plain field access, CIGAR statistics and mapping, almost
 * all of it as calls on impl_, the RawBamRecord that holds the record's data. Reference end and
 * the insertion, deletion and match counts come from walking the packed CIGAR words through
 * ForEachCigarOp, without building a Data::Cigar. header_ supplies reference names, and
 * alignedStart_, alignedEnd_ and pulseToBase_ are caches tied to the current data. Every method
 * that replaces the data (assignment, SetHeader, ResetAfterRead, Map) puts -1 in both cached
 * positions or resets the pulse map, or both, so stale values do not survive.
 */
#include <dorvan/bam/BamRecord.h>

#include <algorithm>
#include <string>
#include <utility>

#include <htslib/sam.h>

#include <marnel/data/Sequence.h>

#include "BamErrors.h"
#include "BamRecordCigar.h"
#include "PulseToBaseMap.h"

namespace Veltra {
namespace BAM {
namespace {

using internal::ForEachCigarOp;

// Sums 1 (countOperations) or the length of the operations of the two types.
std::pair<std::size_t, std::size_t> CountCigarOps(const bam1_t* record,
                                                  const Data::CigarOpType first,
                                                  const Data::CigarOpType second,
                                                  const bool countOperations) {
    // With countOperations each matching operation adds 1, otherwise its length: for 3I2D4I the
    // counts are (2, 1) and the lengths (7, 2).
    std::pair<std::size_t, std::size_t> result{0, 0};
    ForEachCigarOp(record, [&](const Data::CigarOpType type, const std::size_t length) {
        const std::size_t amount = countOperations ? 1 : length;
        if (type == first) {
            result.first += amount;
        } else if (type == second) {
            result.second += amount;
        }
    });
    return result;
}

}  // namespace

// --- construction, copy and release ---

BamRecord::BamRecord() = default;

BamRecord::BamRecord(BamHeader header) : header_{std::move(header)} {}

BamRecord::BamRecord(RawBamRecord impl) : impl_{std::move(impl)} {}

// pulseToBase_ is not copied; the copy starts with the member as declared.
BamRecord::BamRecord(const BamRecord& other)
    : impl_{other.impl_},
      header_{other.header_},
      alignedStart_{other.alignedStart_},
      alignedEnd_{other.alignedEnd_} {}

BamRecord::BamRecord(BamRecord&& other) noexcept = default;

BamRecord& BamRecord::operator=(const BamRecord& other) {
    // Keeps CopyData from copying a record's data onto itself.
    if (this == &other) {
        return *this;
    }
    impl_.CopyData(other.impl_);
    header_ = other.header_;
    alignedStart_ = other.alignedStart_;
    alignedEnd_ = other.alignedEnd_;
    // The pulse map described the data just replaced.
    pulseToBase_.reset();
    return *this;
}

BamRecord& BamRecord::operator=(BamRecord&& other) noexcept = default;

BamRecord::~BamRecord() = default;

// --- core fields ---

Data::Strand BamRecord::AlignedStrand() const {
    return impl_.IsReverseStrand() ? Data::Strand::REVERSE : Data::Strand::FORWARD;
}

bool BamRecord::IsMapped() const {
    return impl_.IsMapped();
}

uint8_t BamRecord::MapQuality() const {
    return impl_.MapQuality();
}

int32_t BamRecord::ReferenceId() const {
    return impl_.ReferenceId();
}

int32_t BamRecord::ReferenceStart() const {
    return static_cast<int32_t>(impl_.Position());
}

int32_t BamRecord::ReferenceEnd() const {
    // An unmapped record has no reference end; -1 is returned instead.
    if (!impl_.IsMapped()) {
        return -1;
    }
    // Only M, D, N, = and X consume the reference; insertions, clips and pads add nothing. For
    // start 100 and 5S10M2I3D the length is 13 and the end 113.
    std::size_t referenceLength = 0;
    ForEachCigarOp(impl_.RawData(), [&](const Data::CigarOpType type, const std::size_t length) {
        switch (type) {
            case Data::CigarOpType::ALIGNMENT_MATCH:
            case Data::CigarOpType::DELETION:
            case Data::CigarOpType::REFERENCE_SKIP:
            case Data::CigarOpType::SEQUENCE_MATCH:
            case Data::CigarOpType::SEQUENCE_MISMATCH:
                referenceLength += length;
                break;
            default:
                break;
        }
    });
    const int32_t start = ReferenceStart();
    // A mapped record whose CIGAR consumes no reference still spans one position, so the end is
    // start + 1.
    return start + static_cast<int32_t>(std::max<std::size_t>(referenceLength, 1));
}

std::string BamRecord::ReferenceName() const {
    if (!impl_.IsMapped()) {
        // Unmapped records throw "[dorvan] BAM record ERROR: ..." rather than looking up a
        // reference id.
        internal::ThrowError(internal::kRecordComponent,
                             "unmapped record has no associated reference name");
    }
    return header_.SequenceName(ReferenceId());
}

std::string BamRecord::FullName() const {
    return impl_.Name();
}

BamHeader BamRecord::Header() const {
    return header_;
}

Data::Cigar BamRecord::CigarData(const bool exciseAllClips) const {
    Data::Cigar cigar = impl_.CigarData();
    if (exciseAllClips) {
        // Removes every soft and hard clip operation, wherever it stands in the CIGAR.
        std::erase_if(cigar, [](const Data::CigarOp& op) {
            return op.Type() == Data::CigarOpType::SOFT_CLIP ||
                   op.Type() == Data::CigarOpType::HARD_CLIP;
        });
    }
    return cigar;
}

void BamRecord::ResetCachedPositions() const {
    alignedStart_ = -1;
    alignedEnd_ = -1;
}

void BamRecord::SetHeader(BamHeader header) {
    header_ = std::move(header);
    ResetCachedPositions();
}

// Called once the reader has filled impl_: the tag map is rebuilt from the new tag bytes, and the
// caches of the previous record are cleared.
void BamRecord::ResetAfterRead(const BamHeader& header) {
    header_ = header;
    ResetCachedPositions();
    pulseToBase_.reset();
    impl_.UpdateTagMap();
}

int32_t BamRecord::EstimatedBytesUsed() const {
    // An estimate: 32 bytes on top of the raw record, and 32 more plus the map's capacity when a
    // pulse map exists. A raw estimate of 400 without a map gives 432.
    std::size_t bytes = std::size_t{impl_.EstimatedBytesUsed()} + 32;
    if (pulseToBase_) {
        bytes += 32 + pulseToBase_->CapacityBytes();
    }
    return static_cast<int32_t>(bytes);
}

// --- CIGAR statistics ---

std::pair<std::size_t, std::size_t> BamRecord::NumInsertedAndDeletedBases() const {
    return CountCigarOps(impl_.RawData(), Data::CigarOpType::INSERTION, Data::CigarOpType::DELETION,
                         false);
}

std::size_t BamRecord::NumInsertedBases() const {
    return NumInsertedAndDeletedBases().first;
}

std::size_t BamRecord::NumDeletedBases() const {
    return NumInsertedAndDeletedBases().second;
}

std::pair<std::size_t, std::size_t> BamRecord::NumInsertionAndDeletionOperations() const {
    // Numbers of operations, not of bases.
    return CountCigarOps(impl_.RawData(), Data::CigarOpType::INSERTION, Data::CigarOpType::DELETION,
                         true);
}

std::size_t BamRecord::NumInsertionOperations() const {
    return NumInsertionAndDeletionOperations().first;
}

std::size_t BamRecord::NumDeletionOperations() const {
    return NumInsertionAndDeletionOperations().second;
}

std::pair<std::size_t, std::size_t> BamRecord::NumMatchesAndMismatches() const {
    return CountCigarOps(impl_.RawData(), Data::CigarOpType::SEQUENCE_MATCH,
                         Data::CigarOpType::SEQUENCE_MISMATCH, false);
}

std::size_t BamRecord::NumMatches() const {
    return NumMatchesAndMismatches().first;
}

std::size_t BamRecord::NumMismatches() const {
    return NumMatchesAndMismatches().second;
}

// --- mapping ---

BamRecord& BamRecord::Map(const int32_t referenceId, const int32_t referenceStart,
                          const Data::Strand strand, const Data::Cigar& cigar,
                          const uint8_t mappingQuality) {
    impl_.SetPosition(referenceStart);
    impl_.SetReferenceId(referenceId);
    impl_.SetCigar(cigar);
    impl_.SetMapQuality(mappingQuality);
    impl_.SetMapped(true);

    // The flag alone changes for the forward strand; the stored bases are left as they are.
    if (strand == Data::Strand::FORWARD) {
        impl_.SetReverseStrand(false);
    } else {
        impl_.SetReverseStrand(true);
        // Bases are complemented and reversed, and qualities reversed, so AAC with qualities 1,2,3
        // is stored as GTT with 3,2,1.
        std::string bases = impl_.Sequence();
        for (char& base : bases) {
            base = Data::ComplementTable[static_cast<unsigned char>(base)];
        }
        std::reverse(bases.begin(), bases.end());
        Data::QualityValues qualities = impl_.Qualities();
        std::reverse(qualities.begin(), qualities.end());
        // Qualities go back to impl_ as FASTQ text together with the new bases.
        impl_.SetSequenceAndQualities(bases, qualities.Fastq());
    }
    // Position and CIGAR changed, so any cached aligned positions no longer hold.
    ResetCachedPositions();
    return *this;
}

BamRecord BamRecord::Mapped(const BamRecord& record, const int32_t referenceId,
                            const int32_t referenceStart, const Data::Strand strand,
                            const Data::Cigar& cigar, const uint8_t mappingQuality) {
    // Maps a copy; 'record' itself is unchanged.
    BamRecord result{record};
    result.Map(referenceId, referenceStart, strand, cigar, mappingQuality);
    return result;
}

BamRecord BamRecord::Mapped(const int32_t referenceId, const int32_t referenceStart,
                            const Data::Strand strand, const Data::Cigar& cigar,
                            const uint8_t mappingQuality) const {
    return Mapped(*this, referenceId, referenceStart, strand, cigar, mappingQuality);
}

}  // namespace BAM
}  // namespace Veltra
