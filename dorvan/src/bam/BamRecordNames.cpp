// Identity of a BamRecord: read group, record type, hole number, movie name, query range,
// aligned query positions and the QNAME built from them.

#include <dorvan/bam/BamRecord.h>

#include <array>
#include <charconv>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <htslib/sam.h>

#include <dorvan/utility/StringUtils.h>

#include "BamErrors.h"
#include "BamRecordCigar.h"

namespace Veltra {
namespace BAM {
namespace {

[[noreturn]] void ThrowRecordError(const std::string& detail) {
    internal::ThrowError(internal::kRecordComponent, detail);
}

// Type from the QNAME alone, for records without a usable read group.
RecordType TypeFromName(const std::string_view name) {
    if (name.starts_with("transcript")) {
        return RecordType::TRANSCRIPT;
    }
    if (name.find("ccs") == std::string_view::npos) {
        return RecordType::UNKNOWN;
    }
    if (name.ends_with("ccs") || name.ends_with("fwd") || name.ends_with("rev")) {
        return RecordType::CCS;
    }
    return RecordType::SEGMENT;
}

// Appends the decimal text of an integer tag, "?" when the tag is absent.
void AppendNumberOrPlaceholder(std::string& out, const Tag& value) {
    if (value.IsNull()) {
        out += '?';
        return;
    }
    std::array<char, 16> digits{};
    const auto end =
        std::to_chars(digits.data(), digits.data() + digits.size(), value.ToInt32()).ptr;
    out.append(digits.data(), end);
}

// The text of the record's 'RG' field when it is a string ('Z' or 'H'), without copying it;
// nothing when the field is absent or of another type. Throws as TagValue does for a malformed
// tag block. The view lasts until the record's data change.
std::optional<std::string_view> ReadGroupIdView(const RawBamRecord& raw) {
    const int32_t offset = raw.TagOffset(BamRecordTagTable::At(BamRecordTag::RG).label);
    if (offset < 0) {
        return std::nullopt;
    }
    const uint8_t* typeChar = bam_get_aux(raw.RawData()) + offset;
    if (*typeChar != 'Z' && *typeChar != 'H') {
        return std::nullopt;
    }
    // The tag index is only built over fields whose strings end inside the block.
    return std::string_view{reinterpret_cast<const char*>(typeChar + 1)};
}

// Query start ('qs', word "start") or end ('qe', word "end"): the tag, else the record's name
// for the types whose names carry a query range; 0 when neither tells.
int32_t QueryBound(const BamRecord& record, const BamRecordTag tag, const std::string_view word) {
    const Tag value = record.Impl().TagValue(tag);
    if (!value.IsNull()) {
        return value.ToInt32();
    }
    RecordType type;
    try {
        type = record.Type();
    } catch (const std::exception&) {
        return 0;
    }
    if (type == RecordType::CCS) {
        ThrowRecordError("no query " + std::string{word} + " is available for CCS read type");
    }
    if (type == RecordType::TRANSCRIPT) {
        ThrowRecordError("no query " + std::string{word} +
                         " is available for transcript read type");
    }
    try {
        const auto range = BamRecord::QueryStartEndFromName(record.Impl().Name());
        return tag == BamRecordTag::QS ? range.first : range.second;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

std::string BamRecord::ReadGroupId() const {
    Tag value = impl_.TagValue(BamRecordTag::RG);
    if (value.IsNull()) {
        ThrowRecordError("tag RG was requested but is missing");
    }
    return std::move(value).ToString();
}

ReadGroupInfo BamRecord::ReadGroup() const {
    return header_.ReadGroup(ReadGroupId());
}

RecordType BamRecord::Type() const {
    try {
        if (const auto id = ReadGroupIdView(impl_)) {
            return RecordTypeFromString(header_.ReadGroup(*id).ReadType());
        }
    } catch (const std::exception&) {
        // no usable read group: the name decides
    }
    return TypeFromName(impl_.NameView());
}

int32_t BamRecord::HoleNumber() const {
    const Tag holeNumber = impl_.TagValue(BamRecordTag::ZM);
    if (!holeNumber.IsNull()) {
        return holeNumber.ToInt32();
    }
    const std::string name = impl_.Name();
    const std::vector<std::string> fields = Split(name, '/');
    if (fields.size() < 2) {
        ThrowRecordError("malformed record name: " + name);
    }
    try {
        return std::stoi(fields[1]);
    } catch (const std::exception&) {
        ThrowRecordError("invalid hole number: '" + fields[1] + "'");
    }
}

std::string BamRecord::MovieName() const {
    if (const auto id = ReadGroupIdView(impl_); id && !id->empty()) {
        return header_.ReadGroup(*id).MovieName();
    }
    // Throws for a missing or non-string 'RG'.
    const std::string readGroupId = ReadGroupId();
    if (!readGroupId.empty()) {
        return header_.ReadGroup(readGroupId).MovieName();
    }
    std::string name = impl_.Name();
    if (name.empty()) {
        ThrowRecordError("has malformed name: '" + name + "'");
    }
    name.resize(std::min(name.size(), name.find('/')));
    return name;
}

std::pair<int32_t, int32_t> BamRecord::QueryStartEndFromName(const std::string& name) {
    const std::vector<std::string> fields = Split(name, '/');
    if (fields.size() < 3) {
        ThrowRecordError("malformed record name: " + name);
    }
    const std::vector<std::string> range = Split(fields.back(), '_');
    if (range.size() != 2) {
        ThrowRecordError("malformed record name: " + name);
    }
    const int32_t start = std::stoi(range[0]);
    const int32_t end = std::stoi(range[1]);
    return {start, end};
}

int32_t BamRecord::QueryStart() const {
    return QueryBound(*this, BamRecordTag::QS, "start");
}

int32_t BamRecord::QueryEnd() const {
    return QueryBound(*this, BamRecordTag::QE, "end");
}

// --- aligned query positions ---

int32_t BamRecord::AlignedStart() const {
    if (alignedStart_ == -1) {
        ComputeAlignedPositions();
    }
    return alignedStart_;
}

int32_t BamRecord::AlignedEnd() const {
    if (alignedEnd_ == -1) {
        ComputeAlignedPositions();
    }
    return alignedEnd_;
}

void BamRecord::ComputeAlignedPositions() const {
    ResetCachedPositions();
    if (!impl_.IsMapped()) {
        return;
    }
    const int32_t seqLength = impl_.SequenceLength();
    int32_t queryStart = 0;
    int32_t queryEnd = seqLength;
    if (!IsCcsOrTranscript(Type())) {
        queryStart = QueryStart();
        queryEnd = QueryEnd();
    }
    if (queryStart == -1 || queryEnd == -1) {
        return;
    }

    // Offsets of the first and after the last aligned base in SEQ. A hard clip is accepted only
    // at the very ends, before or after all soft clips have been counted.
    int64_t startOffset = 0;
    int64_t endOffset = seqLength;
    const bam1_t* record = impl_.RawData();
    const uint32_t numOps = record->core.n_cigar;
    if (numOps > 0) {
        for (uint32_t i = 0; i < numOps; ++i) {
            const auto [type, length] = internal::CigarOpAt(record, i);
            if (type == Data::CigarOpType::HARD_CLIP) {
                if (startOffset != 0 && startOffset != seqLength) {
                    startOffset = -1;
                    break;
                }
            } else if (type == Data::CigarOpType::SOFT_CLIP) {
                startOffset += static_cast<int64_t>(length);
            } else {
                break;
            }
        }
        for (uint32_t i = numOps; i-- > 0;) {
            const auto [type, length] = internal::CigarOpAt(record, i);
            if (type == Data::CigarOpType::HARD_CLIP) {
                if (endOffset != 0 && endOffset != seqLength) {
                    endOffset = -1;
                    break;
                }
            } else if (type == Data::CigarOpType::SOFT_CLIP) {
                endOffset -= static_cast<int64_t>(length);
            } else {
                break;
            }
        }
        if (endOffset == 0) {
            endOffset = seqLength;
        }
    }
    if (startOffset == -1 || endOffset == -1) {
        return;
    }

    if (!impl_.IsReverseStrand()) {
        alignedStart_ = static_cast<int32_t>(queryStart + startOffset);
        alignedEnd_ = static_cast<int32_t>(queryEnd - (seqLength - endOffset));
    } else {
        alignedStart_ = static_cast<int32_t>(queryStart + (seqLength - endOffset));
        alignedEnd_ = static_cast<int32_t>(queryEnd - startOffset);
    }
}

// --- renaming and identity setters ---

BamRecord& BamRecord::UpdateName() {
    // One lookup of the read group gives the type (as Type() tells it) and the movie name.
    const ReadGroupInfo* readGroup = nullptr;
    bool namedReadGroup = false;
    RecordType type = RecordType::UNKNOWN;
    bool typed = false;
    try {
        if (const auto id = ReadGroupIdView(impl_)) {
            namedReadGroup = !id->empty();
            readGroup = &header_.ReadGroup(*id);
            type = RecordTypeFromString(readGroup->ReadType());
            typed = true;
        }
    } catch (const std::exception&) {
        // no usable read group: the name decides
    }
    if (!typed) {
        type = TypeFromName(impl_.NameView());
    }

    // Built in a buffer kept by the thread, and written only when it differs from the name.
    thread_local std::string name;
    name.clear();
    std::string hole;
    const Tag holeNumber = impl_.TagValue(BamRecordTag::ZM);
    if (type == RecordType::TRANSCRIPT) {
        name += "transcript/";
        AppendNumberOrPlaceholder(name, holeNumber);
    } else {
        AppendNumberOrPlaceholder(hole, holeNumber);
        if (readGroup != nullptr && namedReadGroup) {
            name += readGroup->MovieNameView();
        } else {
            name += MovieName();
        }
        name += '/';
        name += hole;
        if (type == RecordType::CCS || type == RecordType::SEGMENT) {
            name += "/ccs";
            const std::string_view currentName = impl_.NameView();
            if (currentName.find("/fwd") != std::string_view::npos) {
                name += "/fwd";
            } else if (currentName.find("/rev") != std::string_view::npos) {
                name += "/rev";
            }
        }
        if (type != RecordType::CCS) {
            name += '/';
            AppendNumberOrPlaceholder(name, impl_.TagValue(BamRecordTag::QS));
            name += '_';
            AppendNumberOrPlaceholder(name, impl_.TagValue(BamRecordTag::QE));
        }
    }
    if (impl_.NameView() != name) {
        impl_.SetName(name);
    }
    return *this;
}

BamRecord& BamRecord::SetQueryStart(const int32_t queryStart) {
    EditOrAddTag(BamRecordTag::QS, Tag{queryStart}, impl_);
    ResetCachedPositions();
    return UpdateName();
}

BamRecord& BamRecord::SetQueryEnd(const int32_t queryEnd) {
    EditOrAddTag(BamRecordTag::QE, Tag{queryEnd}, impl_);
    ResetCachedPositions();
    return UpdateName();
}

BamRecord& BamRecord::SetReadGroupId(const std::string& readGroupId) {
    const std::string_view label = BamRecordTagTable::At(BamRecordTag::RG).label;
    if (!impl_.EditStringTag(label, readGroupId)) {
        impl_.AddStringTag(label, readGroupId);
    }
    // The read group decides the record type, and with it how aligned positions are counted.
    ResetCachedPositions();
    return UpdateName();
}

BamRecord& BamRecord::SetReadGroup(const ReadGroupInfo& readGroup) {
    return SetReadGroupId(readGroup.Id());
}

}  // namespace BAM
}  // namespace Veltra
