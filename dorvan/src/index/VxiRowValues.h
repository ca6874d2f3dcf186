// The values one record gives a row of the index, shared by the index builder and the in-memory
// index (VxiRaw*Data). Callers take all of them before the first column grows, so a record whose
// accessors throw leaves every column the same length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/RecordType.h>

namespace Veltra::BAM::internal {

// A read group ID as the index stores it: the 32-bit pattern of the hex ID (ffffffff is -1).
inline int32_t IndexReadGroupNumber(const std::string& readGroupId) {
    return static_cast<int32_t>(static_cast<uint32_t>(std::stoul(readGroupId, nullptr, 16)));
}

struct VxiBasicValues {
    int32_t queryStart = 0;
    int32_t queryEnd = 0;
    int32_t holeNumber = 0;
    float readAccuracy = 0.0F;
    uint8_t contextFlags = 0;
};

// CCS and transcript records span their whole sequence; missing tags give zero.
inline VxiBasicValues BasicIndexValues(const BamRecord& record, const RecordType type) {
    VxiBasicValues values;
    if (IsCcsOrTranscript(type)) {
        values.queryEnd = record.Impl().SequenceLength();
    } else {
        values.queryStart = record.QueryStart();
        values.queryEnd = record.QueryEnd();
    }
    values.holeNumber = record.HasHoleNumber() ? record.HoleNumber() : 0;
    values.readAccuracy = record.HasReadAccuracy() ? float{record.ReadAccuracy()} : 0.0F;
    values.contextFlags = record.HasLocalContextFlags() ? record.ContextFlags() : 0;
    return values;
}

struct VxiMappedValues {
    int32_t referenceId;
    uint32_t referenceStart;
    uint32_t referenceEnd;
    uint32_t alignedStart;
    uint32_t alignedEnd;
    uint8_t reverse;
    uint32_t matches;
    uint32_t mismatches;
    uint8_t mapQuality;
    uint32_t insertionOps;
    uint32_t deletionOps;
};

inline VxiMappedValues MappedIndexValues(const BamRecord& record) {
    VxiMappedValues values;
    values.referenceId = record.ReferenceId();
    values.referenceStart = static_cast<uint32_t>(record.ReferenceStart());
    values.referenceEnd = static_cast<uint32_t>(record.ReferenceEnd());
    values.alignedStart = static_cast<uint32_t>(record.AlignedStart());
    values.alignedEnd = static_cast<uint32_t>(record.AlignedEnd());
    values.reverse = record.AlignedStrand() == Data::Strand::REVERSE ? 1 : 0;
    const auto [matches, mismatches] = record.NumMatchesAndMismatches();
    values.matches = static_cast<uint32_t>(matches);
    values.mismatches = static_cast<uint32_t>(mismatches);
    values.mapQuality = record.MapQuality();
    const auto [insertions, deletions] = record.NumInsertionAndDeletionOperations();
    values.insertionOps = static_cast<uint32_t>(insertions);
    values.deletionOps = static_cast<uint32_t>(deletions);
    return values;
}

}  // namespace Veltra::BAM::internal
