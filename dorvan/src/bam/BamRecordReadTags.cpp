/*
 * Implements BamRecord getters that must find their tag. Each one reads through the RequiredTag
 * helper or an explicit IsNull check, and throws a record error instead of returning a default.
 * The sc and sz getters map the stored character to a code through lookup tables. Snr unpacks the
 * sn float array, and the read-group accessors go through the header's read group for
 * ReadGroupId().
 */
#include <dorvan/bam/BamRecord.h>

#include <string>
#include <utility>
#include <vector>

#include <dorvan/utility/TagCodeTables.h>

#include "BamErrors.h"

namespace Veltra {
namespace BAM {
namespace {

// The value of 'tag'; throws "tag <label> was requested but is missing" when absent.
Tag RequiredTag(const RawBamRecord& impl, const BamRecordTag tag) {
    // A null Tag from TagValue is what counts as the tag being absent here.
    Tag value = impl.TagValue(tag);
    if (value.IsNull()) {
        internal::ThrowError(internal::kRecordComponent,
                             "tag " + BamRecordTagLabel(tag) + " was requested but is missing");
    }
    return value;
}

}  // namespace

uint8_t BamRecord::ContextFlags() const {
    return RequiredTag(impl_, BamRecordTag::CX).ToUInt8();
}

float BamRecord::EffectiveCoverage() const {
    // The type check runs first, so a record of any other type throws for its type even when an ec
    // tag is present.
    const RecordType type = Type();
    if (type != RecordType::CCS && type != RecordType::SEGMENT) {
        internal::ThrowError(internal::kRecordComponent,
                             "effective coverage tag (ec) was requested but is not available "
                             "for read type: " +
                                 RecordTypeName(type));
    }
    const Tag value = impl_.TagValue(BamRecordTag::EC);
    if (value.IsNull()) {
        internal::ThrowError(internal::kRecordComponent,
                             "effective coverage tag (ec) was requested but is missing");
    }
    return value.ToFloat();
}

Data::SNR BamRecord::Snr() const {
    const std::vector<float> values = RequiredTag(impl_, BamRecordTag::SN).ToFloatArray();
    // Only the first four values are used, in the A, C, G, T order that SetSnr writes. Extra
    // values are ignored, and an array of 3 throws.
    if (values.size() < 4) {
        internal::ThrowError(internal::kRecordComponent,
                             "tag sn holds " + std::to_string(values.size()) +
                                 " values, fewer than the 4 signal-to-noise ratios A, C, G, T");
    }
    return Data::SNR{values[0], values[1], values[2], values[3]};
}

int32_t BamRecord::RegionTypeCode() const {
    // The sc value is read as one byte and reinterpreted as a character before the table lookup.
    const auto c = static_cast<char>(RequiredTag(impl_, BamRecordTag::SC).ToUInt8());
    return static_cast<int32_t>(LookupScTagCode(c));
}

uint8_t BamRecord::ZmwTypeCode() const {
    const auto c = static_cast<char>(RequiredTag(impl_, BamRecordTag::SZ).ToUInt8());
    return static_cast<uint8_t>(LookupSzTagCode(c));
}

std::string BamRecord::ReadGroupBaseId() const {
    return header_.ReadGroup(ReadGroupId()).BaseId();
}

uint32_t BamRecord::ReadGroupNumericId() const {
    return ReadGroupInfo::IdToInt(ReadGroupBaseId());
}

bool BamRecord::HasSegmentReadGroup() const {
    return header_.ReadGroup(ReadGroupId()).IsSegment();
}

}  // namespace BAM
}  // namespace Veltra
