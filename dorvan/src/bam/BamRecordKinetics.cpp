/*
 * Reads and writes a BamRecord's kinetic frame tags. IP, FI and RI go through the IPD encoder, and
 * every other frame tag goes through the pulse-width encoder. Reading starts in FetchFrames, which
 * decodes stored 8-bit codes or widens any other array. FetchRaw with FramesKind then filters
 * pulses, lays the values out by the CIGAR and orients them. IpdCodes and PulseWidthCodes skip
 * decoding and layout and return the stored codes. Writing goes through StoreFrames, which either
 * stores 16-bit frames as they are or encodes them with the same encoder that FetchFrames would
 * decode them with.
 */
#include <dorvan/bam/BamRecord.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "BamErrors.h"
#include "BamRecordFetch.h"

namespace Veltra {
namespace BAM {
namespace {

// Frames as a fetch kind: stored codes are decoded, then handled like any other array.
struct FramesKind {
    using Value = Data::Frames;
    using Buffer = std::vector<uint16_t>;
    // Zero fills the D and P columns of aligned output, so a gap cannot be told apart from a
    // stored zero frame.
    static constexpr uint16_t kPadDeletion = 0;
    static constexpr uint16_t kPadPadding = 0;

    // The genomic flag is left false because FetchFrames returns values in stored order, so
    // FetchRaw does any reverse-strand reversal itself.
    static Buffer Read(const BamRecord& record, const BamRecordTag tag, bool&) {
        return std::move(record.FetchFrames(tag)).Data();
    }
    // Frames have no complement, so the pulse flag is ignored. Example: a reverse-strand record
    // has frames [5,6,7] and CIGAR 1M1D2M, and aligned output is requested. FetchRaw reverses the
    // frames to [7,6,5] and pads them to [7,0,6,5]. GENOMIC returns that, and NATIVE reverses it
    // again to [5,6,0,7].
    static void Reverse(Buffer& data, bool) { std::reverse(data.begin(), data.end()); }
    static Value Finish(Buffer&& data) { return Data::Frames{std::move(data)}; }
};

// Chooses the codec side: these three tags use IpdEncoder, and every other frame tag uses
// PulseWidthEncoder, for both decoding and encoding.
bool IsIpdTag(const BamRecordTag tag) {
    return tag == BamRecordTag::IP || tag == BamRecordTag::FI || tag == BamRecordTag::RI;
}

// 'ip' or 'pw' as stored, codes widened to 16 bits without decoding.
Data::Frames StoredCodes(const BamRecord& record, const BamRecordTag tag,
                         const Data::Orientation orientation) {
    Tag value = record.Impl().TagValue(tag);
    if (value.IsNull()) {
        internal::ThrowError(internal::kRecordComponent,
                             "tag " + BamRecordTagLabel(tag) + " was requested but is missing");
    }
    std::vector<uint16_t> codes;
    // Only an 8-bit array is read as codes, byte for byte. Any other stored type goes through
    // ToUInt16Array, so frames stored by the Frames kind come back as their frame values.
    if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value.Data())) {
        codes.assign(bytes->begin(), bytes->end());
    } else {
        codes = std::move(value).ToUInt16Array();
    }
    // Reversal is the only change made here: there is no pulse filtering and no CIGAR layout, so
    // the length stays that of the stored array.
    if (orientation == Data::Orientation::GENOMIC && record.Impl().IsReverseStrand()) {
        std::reverse(codes.begin(), codes.end());
    }
    return Data::Frames{std::move(codes)};
}

// Kind Frames stores the frames as they are; every other kind stores the codes of the encoder of
// the tag's feature, whichever codec that is.
void StoreFrames(BamRecord& record, const BamRecordTag tag, const Data::Frames& frames,
                 const FrameCodecKind kind) {
    if (kind == FrameCodecKind::Frames) {
        EditOrAddTag(tag, Tag{frames.Data()}, record.Impl());
        return;
    }
    // The encoder comes from the read group, not from 'kind', so every kind other than Frames
    // encodes the same way. With no usable read group, this is the V1 encoder.
    const Data::FrameEncoder encoder =
        IsIpdTag(tag) ? record.IpdEncoder() : record.PulseWidthEncoder();
    EditOrAddTag(tag, Tag{encoder.Encode(frames.Data())}, record.Impl());
}

}  // namespace

Data::FrameEncoder BamRecord::IpdEncoder() const {
    // Any exception from the lookup falls back to V1, including the one ReadGroupId throws for a
    // missing RG, so records without a read group can still be decoded and encoded.
    try {
        return header_.ReadGroup(ReadGroupId()).IpdFrameEncoder();
    } catch (const std::exception&) {
        return Data::FrameEncoder{Data::V1FrameEncoder{}};
    }
}

Data::FrameEncoder BamRecord::PulseWidthEncoder() const {
    try {
        return header_.ReadGroup(ReadGroupId()).PulseWidthFrameEncoder();
    } catch (const std::exception&) {
        return Data::FrameEncoder{Data::V1FrameEncoder{}};
    }
}

Data::Frames BamRecord::FetchFrames(const BamRecordTag tag) const {
    Tag value = impl_.TagValue(tag);
    if (value.IsNull()) {
        internal::ThrowError(internal::kRecordComponent,
                             "tag '" + BamRecordTagLabel(tag) + "' was requested but is missing");
    }
    // An 8-bit array is taken as codes and decoded with the tag's encoder. Any other array is
    // taken as frames and widened. Values stay in stored order.
    if (const auto* codes = std::get_if<std::vector<uint8_t>>(&value.Data())) {
        return (IsIpdTag(tag) ? IpdEncoder() : PulseWidthEncoder()).Decode(*codes);
    }
    return Data::Frames{std::move(value).ToUInt16Array()};
}

Data::Frames BamRecord::FetchFramesRaw(const BamRecordTag tag, const Data::Orientation orientation,
                                       const bool aligned, const bool exciseSoftClips,
                                       const PulseBehavior pulseBehavior) const {
    // pulseBehavior matters only for tags the tag table marks as pulse data. BASECALLS_ONLY keeps
    // the values at base-call pulses, and their count must equal the number of pulse calls in
    // 'pc'. ALL keeps every pulse but throws when aligned or exciseSoftClips is set.
    return FetchRaw<FramesKind>(tag, orientation, aligned, exciseSoftClips, pulseBehavior);
}

Data::Frames BamRecord::Ipd(const Data::Orientation orientation, const bool aligned,
                            const bool exciseSoftClips) const {
    // PulseBehavior::ALL has an effect only if the table marks this tag as pulse data, and then it
    // makes aligned or clip-excised requests throw.
    return FetchFramesRaw(BamRecordTag::IP, orientation, aligned, exciseSoftClips,
                          PulseBehavior::ALL);
}

Data::Frames BamRecord::IpdFi(const Data::Orientation orientation, const bool aligned,
                              const bool exciseSoftClips) const {
    return FetchFramesRaw(BamRecordTag::FI, orientation, aligned, exciseSoftClips,
                          PulseBehavior::ALL);
}

Data::Frames BamRecord::IpdRi(const Data::Orientation orientation, const bool aligned,
                              const bool exciseSoftClips) const {
    return FetchFramesRaw(BamRecordTag::RI, orientation, aligned, exciseSoftClips,
                          PulseBehavior::ALL);
}

Data::Frames BamRecord::PulseWidth(const Data::Orientation orientation, const bool aligned,
                                   const bool exciseSoftClips) const {
    return FetchFramesRaw(BamRecordTag::PW, orientation, aligned, exciseSoftClips,
                          PulseBehavior::ALL);
}

Data::Frames BamRecord::PulseWidthFp(const Data::Orientation orientation, const bool aligned,
                                     const bool exciseSoftClips) const {
    return FetchFramesRaw(BamRecordTag::FP, orientation, aligned, exciseSoftClips,
                          PulseBehavior::ALL);
}

Data::Frames BamRecord::PulseWidthRp(const Data::Orientation orientation, const bool aligned,
                                     const bool exciseSoftClips) const {
    return FetchFramesRaw(BamRecordTag::RP, orientation, aligned, exciseSoftClips,
                          PulseBehavior::ALL);
}

Data::Frames BamRecord::PrePulseFrames(const Data::Orientation orientation, const bool aligned,
                                       const bool exciseSoftClips,
                                       const PulseBehavior pulseBehavior) const {
    // Here the caller picks pulseBehavior, so BASECALLS_ONLY can reduce pulse data to base calls
    // before gapping or clipping.
    return FetchFramesRaw(BamRecordTag::PD, orientation, aligned, exciseSoftClips, pulseBehavior);
}

Data::Frames BamRecord::PulseCallWidth(const Data::Orientation orientation, const bool aligned,
                                       const bool exciseSoftClips,
                                       const PulseBehavior pulseBehavior) const {
    return FetchFramesRaw(BamRecordTag::PX, orientation, aligned, exciseSoftClips, pulseBehavior);
}

Data::Frames BamRecord::IpdCodes(const Data::Orientation orientation) const {
    // Returns undecoded stored codes, so an encoded tag gives codes rather than frames, while a
    // tag stored as frames gives the frames.
    return StoredCodes(*this, BamRecordTag::IP, orientation);
}

Data::Frames BamRecord::PulseWidthCodes(const Data::Orientation orientation) const {
    return StoredCodes(*this, BamRecordTag::PW, orientation);
}

BamRecord& BamRecord::SetIpd(const Data::Frames& frames, const FrameCodecKind kind) {
    StoreFrames(*this, BamRecordTag::IP, frames, kind);
    return *this;
}

BamRecord& BamRecord::SetIpdFi(const Data::Frames& frames, const FrameCodecKind kind) {
    StoreFrames(*this, BamRecordTag::FI, frames, kind);
    return *this;
}

BamRecord& BamRecord::SetIpdRi(const Data::Frames& frames, const FrameCodecKind kind) {
    StoreFrames(*this, BamRecordTag::RI, frames, kind);
    return *this;
}

BamRecord& BamRecord::SetPulseWidth(const Data::Frames& frames, const FrameCodecKind kind) {
    StoreFrames(*this, BamRecordTag::PW, frames, kind);
    return *this;
}

BamRecord& BamRecord::SetPulseWidthFp(const Data::Frames& frames, const FrameCodecKind kind) {
    StoreFrames(*this, BamRecordTag::FP, frames, kind);
    return *this;
}

BamRecord& BamRecord::SetPulseWidthRp(const Data::Frames& frames, const FrameCodecKind kind) {
    StoreFrames(*this, BamRecordTag::RP, frames, kind);
    return *this;
}

BamRecord& BamRecord::SetIpd(const Data::Frames& frames, const bool lossless) {
    // Lossless stores frames unchanged. Otherwise the read group's IPD codec decides only whether
    // to encode, and the encoder itself comes from IpdEncoder. A missing RG throws here through
    // ReadGroupId, before IpdEncoder's V1 fallback can apply.
    const FrameCodecKind kind =
        lossless ? FrameCodecKind::Frames : header_.ReadGroup(ReadGroupId()).IpdCodec();
    return SetIpd(frames, kind);
}

BamRecord& BamRecord::SetPulseWidth(const Data::Frames& frames, const bool lossless) {
    // Mirrors the IPD setter with the pulse-width codec: when lossless is false, a missing RG
    // throws through ReadGroupId.
    const FrameCodecKind kind =
        lossless ? FrameCodecKind::Frames : header_.ReadGroup(ReadGroupId()).PulseWidthCodec();
    return SetPulseWidth(frames, kind);
}

}  // namespace BAM
}  // namespace Veltra
