// Presence tests, setters and getters of the sequencer tags of BamRecord.

#include <dorvan/bam/BamRecord.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include <boost/numeric/conversion/cast.hpp>

#include "BamErrors.h"
#include "PulseToBaseMap.h"

namespace Veltra {
namespace BAM {
namespace {

// The tag's value; throws "<what> was requested but is missing" when the tag is absent.
Tag RequiredTag(const RawBamRecord& raw, const BamRecordTag tag,
                const std::string_view missingMessage) {
    // The caller's message is thrown unchanged, so each getter supplies its own wording naming the
    // tag.
    Tag value = raw.TagValue(tag);
    if (value.IsNull()) {
        internal::ThrowError(internal::kRecordComponent, missingMessage);
    }
    return value;
}

// CodecV1 stores the frames through Data::Frames::Encode, and any other kind stores the raw frame
// values.
Tag FramesTag(const Data::Frames& frames, const FrameCodecKind kind) {
    if (kind == FrameCodecKind::CodecV1) {
        return Tag{Data::Frames::Encode(frames.Data())};
    }
    return Tag{frames.Data()};
}

// Maps the boolean overloads onto codec kinds: true keeps raw frames and false selects CodecV1.
FrameCodecKind LosslessKind(const bool lossless) {
    return lossless ? FrameCodecKind::Frames : FrameCodecKind::CodecV1;
}

}  // namespace

// --- write rule and helpers ---

void EditOrAddTag(const BamRecordTag tag, const Tag& value, RawBamRecord& raw) {
    // Chooses between EditTag and AddTag by presence, so one call serves both a first write and a
    // rewrite.
    if (raw.HasTag(tag)) {
        raw.EditTag(tag, value);
    } else {
        raw.AddTag(tag, value);
    }
}

// Every BamRecord setter in this document writes through this overload except SetBarcodes, which
// edits the raw record directly. That makes this the one place where a pc change drops the cached
// pulse-to-base map.
void EditOrAddTag(const BamRecordTag tag, const Tag& value, BamRecord& record) {
    EditOrAddTag(tag, value, record.impl_);
    if (tag == BamRecordTag::PC) {
        // The map describes the old pulse calls; it is rebuilt from the new ones on demand.
        record.pulseToBase_.reset();
    }
}

// Stores each photon value as a 16-bit count of tenths, truncating toward zero, with one output
// entry per input. For example, 1.27 becomes 12, -3 or NaN become 0, and 7000 (70000 after
// scaling) clamps to 65535.
std::vector<uint16_t> EncodePhotons(const std::span<const float> photons) {
    std::vector<uint16_t> encoded;
    encoded.reserve(photons.size());
    for (const float photon : photons) {
        const float scaled = photon * 10.0f;
        if (!(scaled > 0.0f)) {  // negative, zero or NaN
            encoded.push_back(0);
        } else if (scaled >= 65535.0f) {
            encoded.push_back(65535);
        } else {
            encoded.push_back(static_cast<uint16_t>(scaled));
        }
    }
    return encoded;
}

// Concatenates the byte vectors in the map's key order and drops the keys, so {"b": [3], "a": [1,
// 2]} gives [1, 2, 3]. The first loop only sizes the reservation.
std::vector<uint8_t> FlattenByteVectorMap(const std::map<std::string, std::vector<uint8_t>>& map) {
    std::size_t total = 0;
    for (const auto& entry : map) {
        total += entry.second.size();
    }
    std::vector<uint8_t> result;
    result.reserve(total);
    for (const auto& entry : map) {
        result.insert(result.end(), entry.second.cbegin(), entry.second.cend());
    }
    return result;
}

// Scalar and vector setters below funnel through here. Callers pass a fresh copy such as
// std::string{bases} or int32_t{value}, so the argument's exact type, not an implicit conversion,
// picks the Tag constructor.
template <typename T>
BamRecord& BamRecord::SetTag(const BamRecordTag tag, T&& value) {
    EditOrAddTag(tag, Tag{std::forward<T>(value)}, *this);
    return *this;
}

// True only when TagValue yields a non-null Tag. The pc, fi, ri, fp, rp, zm, rq, sc and sz tests
// use this, while the other presence tests ask impl_.HasTag.
bool BamRecord::HasValuedTag(const BamRecordTag tag) const {
    return !impl_.TagValue(tag).IsNull();
}

// --- per-base and per-pulse tags ---

bool BamRecord::HasAltLabelQV() const {
    return impl_.HasTag(BamRecordTag::PV);
}
BamRecord& BamRecord::SetAltLabelQV(const Data::QualityValues& qualities) {
    return SetTag(BamRecordTag::PV, qualities.Fastq());
}

bool BamRecord::HasAltLabel() const {
    return impl_.HasTag(BamRecordTag::PT);
}
BamRecord& BamRecord::SetAltLabel(const std::string& bases) {
    return SetTag(BamRecordTag::PT, std::string{bases});
}

bool BamRecord::HasDeletionQV() const {
    return impl_.HasTag(BamRecordTag::DQ);
}
BamRecord& BamRecord::SetDeletionQV(const Data::QualityValues& qualities) {
    return SetTag(BamRecordTag::DQ, qualities.Fastq());
}

bool BamRecord::HasDeletionTag() const {
    return impl_.HasTag(BamRecordTag::DT);
}
BamRecord& BamRecord::SetDeletionTag(const std::string& bases) {
    return SetTag(BamRecordTag::DT, std::string{bases});
}

bool BamRecord::HasInsertionQV() const {
    return impl_.HasTag(BamRecordTag::IQ);
}
BamRecord& BamRecord::SetInsertionQV(const Data::QualityValues& qualities) {
    return SetTag(BamRecordTag::IQ, qualities.Fastq());
}

bool BamRecord::HasLabelQV() const {
    return impl_.HasTag(BamRecordTag::PQ);
}
BamRecord& BamRecord::SetLabelQV(const Data::QualityValues& qualities) {
    return SetTag(BamRecordTag::PQ, qualities.Fastq());
}

bool BamRecord::HasMergeQV() const {
    return impl_.HasTag(BamRecordTag::MQ);
}
BamRecord& BamRecord::SetMergeQV(const Data::QualityValues& qualities) {
    return SetTag(BamRecordTag::MQ, qualities.Fastq());
}

bool BamRecord::HasSubstitutionQV() const {
    return impl_.HasTag(BamRecordTag::SQ);
}
BamRecord& BamRecord::SetSubstitutionQV(const Data::QualityValues& qualities) {
    return SetTag(BamRecordTag::SQ, qualities.Fastq());
}

bool BamRecord::HasSubstitutionTag() const {
    return impl_.HasTag(BamRecordTag::ST);
}
BamRecord& BamRecord::SetSubstitutionTag(const std::string& bases) {
    return SetTag(BamRecordTag::ST, std::string{bases});
}

bool BamRecord::HasPulseMergeQV() const {
    return impl_.HasTag(BamRecordTag::PG);
}
BamRecord& BamRecord::SetPulseMergeQV(const Data::QualityValues& qualities) {
    return SetTag(BamRecordTag::PG, qualities.Fastq());
}

bool BamRecord::HasPulseCall() const {
    return HasValuedTag(BamRecordTag::PC);
}
// Because this goes through SetTag and EditOrAddTag, replacing pc also clears the cached
// pulse-to-base map.
BamRecord& BamRecord::SetPulseCall(const std::string& pulseCalls) {
    return SetTag(BamRecordTag::PC, std::string{pulseCalls});
}

bool BamRecord::HasPulseExclusion() const {
    return impl_.HasTag(BamRecordTag::PE);
}
BamRecord& BamRecord::SetPulseExclusion(const std::vector<uint8_t>& codes) {
    return SetTag(BamRecordTag::PE, std::vector<uint8_t>{codes});
}

bool BamRecord::HasStartFrame() const {
    return impl_.HasTag(BamRecordTag::SF);
}
BamRecord& BamRecord::SetStartFrame(const std::vector<uint32_t>& startFrames) {
    return SetTag(BamRecordTag::SF, std::vector<uint32_t>{startFrames});
}

bool BamRecord::HasPhotonsPa() const {
    return impl_.HasTag(BamRecordTag::PA);
}
BamRecord& BamRecord::SetPhotonsPa(const std::vector<uint16_t>& photons) {
    return SetTag(BamRecordTag::PA, std::vector<uint16_t>{photons});
}
// The float overload converts through EncodePhotons, so 2.5 is stored as 25. The uint16_t overload
// stores values unchanged.
BamRecord& BamRecord::SetPhotonsPa(const std::vector<float>& photons) {
    return SetTag(BamRecordTag::PA, EncodePhotons(photons));
}

bool BamRecord::HasPhotonsPs() const {
    return impl_.HasTag(BamRecordTag::PS);
}
BamRecord& BamRecord::SetPhotonsPs(const std::vector<uint16_t>& photons) {
    return SetTag(BamRecordTag::PS, std::vector<uint16_t>{photons});
}
BamRecord& BamRecord::SetPhotonsPs(const std::vector<float>& photons) {
    return SetTag(BamRecordTag::PS, EncodePhotons(photons));
}

bool BamRecord::HasPhotonsPm() const {
    return impl_.HasTag(BamRecordTag::PM);
}
BamRecord& BamRecord::SetPhotonsPm(const std::vector<uint16_t>& photons) {
    return SetTag(BamRecordTag::PM, std::vector<uint16_t>{photons});
}
BamRecord& BamRecord::SetPhotonsPm(const std::vector<float>& photons) {
    return SetTag(BamRecordTag::PM, EncodePhotons(photons));
}

bool BamRecord::HasPhotonsPi() const {
    return impl_.HasTag(BamRecordTag::PI);
}
BamRecord& BamRecord::SetPhotonsPi(const std::vector<uint16_t>& photons) {
    return SetTag(BamRecordTag::PI, std::vector<uint16_t>{photons});
}
BamRecord& BamRecord::SetPhotonsPi(const std::vector<float>& photons) {
    return SetTag(BamRecordTag::PI, EncodePhotons(photons));
}

bool BamRecord::HasPrePulseFrames() const {
    return impl_.HasTag(BamRecordTag::PD);
}
// FramesTag builds the Tag for the chosen kind before it is written, so SetTag is not needed here.
BamRecord& BamRecord::SetPrePulseFrames(const Data::Frames& frames, const FrameCodecKind kind) {
    EditOrAddTag(BamRecordTag::PD, FramesTag(frames, kind), *this);
    return *this;
}
BamRecord& BamRecord::SetPrePulseFrames(const Data::Frames& frames, const bool lossless) {
    return SetPrePulseFrames(frames, LosslessKind(lossless));
}

bool BamRecord::HasPulseCallWidth() const {
    return impl_.HasTag(BamRecordTag::PX);
}
BamRecord& BamRecord::SetPulseCallWidth(const Data::Frames& frames, const FrameCodecKind kind) {
    EditOrAddTag(BamRecordTag::PX, FramesTag(frames, kind), *this);
    return *this;
}
BamRecord& BamRecord::SetPulseCallWidth(const Data::Frames& frames, const bool lossless) {
    return SetPulseCallWidth(frames, LosslessKind(lossless));
}

bool BamRecord::HasIpd() const {
    return impl_.HasTag(BamRecordTag::IP);
}
bool BamRecord::HasIpdFi() const {
    return HasValuedTag(BamRecordTag::FI);
}
bool BamRecord::HasIpdRi() const {
    return HasValuedTag(BamRecordTag::RI);
}
bool BamRecord::HasPulseWidth() const {
    return impl_.HasTag(BamRecordTag::PW);
}
bool BamRecord::HasPulseWidthFp() const {
    return HasValuedTag(BamRecordTag::FP);
}
bool BamRecord::HasPulseWidthRp() const {
    return HasValuedTag(BamRecordTag::RP);
}

// --- barcodes ---

bool BamRecord::HasBarcodeQuality() const {
    return impl_.HasTag(BamRecordTag::BQ);
}
BamRecord& BamRecord::SetBarcodeQuality(const uint8_t quality) {
    return SetTag(BamRecordTag::BQ, uint8_t{quality});
}
// Throws when bq is absent rather than returning a default quality.
uint8_t BamRecord::BarcodeQuality() const {
    return RequiredTag(impl_, BamRecordTag::BQ, "barcode tag (bq) was requested but is missing")
        .ToUInt8();
}

bool BamRecord::HasBarcodes() const {
    return impl_.HasTag(BamRecordTag::BC);
}

BamRecord& BamRecord::SetBarcodes(const std::pair<int16_t, int16_t>& barcodes) {
    // boost::numeric_cast throws for a negative id, so a pair containing -1 is rejected before
    // anything is written and the record is left unchanged.
    const auto forward = boost::numeric_cast<uint16_t>(barcodes.first);
    const auto reverse = boost::numeric_cast<uint16_t>(barcodes.second);
    const std::array<uint16_t, 2> values{forward, reverse};
    const std::string_view label = BamRecordTagTable::At(BamRecordTag::BC).label;
    // A false return from EditArrayTag is taken to mean the tag is absent, and the two values are
    // then added as a new uint16_t array. This path does not go through EditOrAddTag.
    if (!impl_.EditArrayTag<uint16_t>(label, values)) {
        impl_.AddArrayTag<uint16_t>(label, values);
    }
    return *this;
}

std::pair<int16_t, int16_t> BamRecord::Barcodes() const {
    const Tag value =
        RequiredTag(impl_, BamRecordTag::BC, "barcode tag (bc) was requested but is missing");
    // The tag must hold exactly a uint16_t array of two. Any other stored type or length is
    // reported as malformed.
    const auto* indices = std::get_if<std::vector<uint16_t>>(&value.Data());
    if (indices == nullptr || indices->size() != 2) {
        internal::ThrowError(
            internal::kRecordComponent,
            "barcode tag (bc) is malformed: should be a std::uint16_t array of size==2.");
    }
    // Stored values above 32767 do not fit int16_t and make numeric_cast throw.
    const auto forward = boost::numeric_cast<int16_t>((*indices)[0]);
    const auto reverse = boost::numeric_cast<int16_t>((*indices)[1]);
    return {forward, reverse};
}

// Each call decodes and checks the whole bc array, so reading both ends through BarcodeForward and
// BarcodeReverse does that work twice.
int16_t BamRecord::BarcodeForward() const {
    return Barcodes().first;
}

int16_t BamRecord::BarcodeReverse() const {
    return Barcodes().second;
}

bool BamRecord::HasLocalContextFlags() const {
    return impl_.HasTag(BamRecordTag::CX);
}
BamRecord& BamRecord::SetLocalContextFlags(const uint8_t flags) {
    return SetTag(BamRecordTag::CX, uint8_t{flags});
}

// --- segments ---

bool BamRecord::HasSegmentLeftAdapter() const {
    return impl_.HasTag(BamRecordTag::DL);
}
BamRecord& BamRecord::SetSegmentLeftAdapter(const int32_t value) {
    return SetTag(BamRecordTag::DL, int32_t{value});
}
int32_t BamRecord::SegmentLeftAdapter() const {
    // A missing dl throws. The same holds for dr and di below, so callers that can meet records
    // without segment tags should test presence first.
    return RequiredTag(impl_, BamRecordTag::DL,
                       "segment read's left adapter tag (dl) was requested but is missing")
        .ToInt32();
}

bool BamRecord::HasSegmentRightAdapter() const {
    return impl_.HasTag(BamRecordTag::DR);
}
BamRecord& BamRecord::SetSegmentRightAdapter(const int32_t value) {
    return SetTag(BamRecordTag::DR, int32_t{value});
}
int32_t BamRecord::SegmentRightAdapter() const {
    return RequiredTag(impl_, BamRecordTag::DR,
                       "segment read's right adapter tag (dr) was requested but is missing")
        .ToInt32();
}

bool BamRecord::HasSegmentIndex() const {
    return impl_.HasTag(BamRecordTag::DI);
}
BamRecord& BamRecord::SetSegmentIndex(const int32_t value) {
    return SetTag(BamRecordTag::DI, int32_t{value});
}
int32_t BamRecord::SegmentIndex() const {
    return RequiredTag(impl_, BamRecordTag::DI,
                       "segment read's index tag (di) was requested but is missing")
        .ToInt32();
}

// Only tests presence. Decoding happens in SegmentSupplementalData, which throws on a missing or
// undecodable ds.
bool BamRecord::HasSegmentSupplementalData() const {
    return impl_.HasTag(BamRecordTag::DS);
}

// --- per-read values ---

bool BamRecord::HasHoleNumber() const {
    return HasValuedTag(BamRecordTag::ZM);
}
BamRecord& BamRecord::SetHoleNumber(const int32_t holeNumber) {
    return SetTag(BamRecordTag::ZM, int32_t{holeNumber});
}

bool BamRecord::HasNumPasses() const {
    return impl_.HasTag(BamRecordTag::NP);
}
BamRecord& BamRecord::SetNumPasses(const int32_t numPasses) {
    return SetTag(BamRecordTag::NP, int32_t{numPasses});
}
int32_t BamRecord::NumPasses() const {
    return impl_.TagValue(BamRecordTag::NP).ToInt32();
}

bool BamRecord::HasEffectiveCoverage() const {
    return impl_.HasTag(BamRecordTag::EC);
}
BamRecord& BamRecord::SetEffectiveCoverage(const float coverage) {
    return SetTag(BamRecordTag::EC, float{coverage});
}

bool BamRecord::HasQueryStart() const {
    return impl_.HasTag(BamRecordTag::QS);
}
bool BamRecord::HasQueryEnd() const {
    return impl_.HasTag(BamRecordTag::QE);
}

bool BamRecord::HasWe() const {
    return impl_.HasTag(BamRecordTag::WE);
}
BamRecord& BamRecord::SetWe(const int32_t value) {
    return SetTag(BamRecordTag::WE, int32_t{value});
}
int32_t BamRecord::We() const {
    const Tag value = impl_.TagValue(BamRecordTag::WE);
    // Unlike the segment getters, a missing we reads as 0, so a caller that must tell 0 from
    // absent checks HasWe first. Ws below follows the same rule.
    return value.IsNull() ? 0 : value.ToInt32();
}

bool BamRecord::HasWs() const {
    return impl_.HasTag(BamRecordTag::WS);
}
BamRecord& BamRecord::SetWs(const int32_t value) {
    return SetTag(BamRecordTag::WS, int32_t{value});
}
int32_t BamRecord::Ws() const {
    const Tag value = impl_.TagValue(BamRecordTag::WS);
    return value.IsNull() ? 0 : value.ToInt32();
}

bool BamRecord::HasReadAccuracy() const {
    return HasValuedTag(BamRecordTag::RQ);
}
BamRecord& BamRecord::SetReadAccuracy(const Data::Accuracy& accuracy) {
    // Accuracy is stored in rq as a float, the type ReadAccuracy reads back with ToFloat.
    return SetTag(BamRecordTag::RQ, static_cast<float>(accuracy));
}
Data::Accuracy BamRecord::ReadAccuracy() const {
    return Data::Accuracy{impl_.TagValue(BamRecordTag::RQ).ToFloat()};
}

bool BamRecord::HasRegionTypeCode() const {
    return HasValuedTag(BamRecordTag::SC);
}
BamRecord& BamRecord::SetRegionTypeCode(const uint8_t code) {
    return SetTag(BamRecordTag::SC, uint8_t{code});
}
BamRecord& BamRecord::SetRegionTypeCode(const char code) {
    // The char is widened through signed char, so a byte value of 200 is stored as the int32 -56,
    // whereas the uint8_t overload stores it as 200. SetZmwTypeCode below does the same for sz.
    return SetTag(BamRecordTag::SC, int32_t{static_cast<signed char>(code)});
}

bool BamRecord::HasZmwTypeCode() const {
    return HasValuedTag(BamRecordTag::SZ);
}
BamRecord& BamRecord::SetZmwTypeCode(const uint8_t code) {
    return SetTag(BamRecordTag::SZ, uint8_t{code});
}
BamRecord& BamRecord::SetZmwTypeCode(const char code) {
    return SetTag(BamRecordTag::SZ, int32_t{static_cast<signed char>(code)});
}

bool BamRecord::HasSnr() const {
    return impl_.HasTag(BamRecordTag::SN);
}
BamRecord& BamRecord::SetSnr(const Data::SNR& snr) {
    // Writes the four ratios in A, C, G, T order, the order in which Snr reads them back by index.
    return SetTag(BamRecordTag::SN, std::vector<float>{snr.A, snr.C, snr.G, snr.T});
}

bool BamRecord::HasFailFlag() const {
    return impl_.HasTag(BamRecordTag::FF);
}
BamRecord& BamRecord::SetFailFlag(const int32_t value) {
    return SetTag(BamRecordTag::FF, int32_t{value});
}
int32_t BamRecord::FailFlag() const {
    // Throws when ff is absent. There is no default value.
    return RequiredTag(impl_, BamRecordTag::FF, "fail flag tag (ff) requested but is missing")
        .ToInt32();
}

}  // namespace BAM
}  // namespace Veltra
