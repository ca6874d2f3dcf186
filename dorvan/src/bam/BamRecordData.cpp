// Per-base and per-pulse data of a BamRecord: the plain readers of stored arrays, the value
// kinds of the generic fetch, the pulse-to-base map and the per-tag accessors.

#include <dorvan/bam/BamRecord.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "BamErrors.h"
#include "BamRecordFetch.h"
#include "PulseToBaseMap.h"

namespace Veltra {
namespace BAM {
namespace {

// The tag's value; a missing tag throws with the label quoted or not.
Tag StoredValue(const RawBamRecord& raw, const BamRecordTag tag, const bool quoteLabel) {
    Tag value = raw.TagValue(tag);
    if (value.IsNull()) {
        const std::string label = BamRecordTagLabel(tag);
        // With quoteLabel the label is wrapped in single quotes in the message; the string,
        // quality and photon readers ask for quotes, the integer-array readers do not.
        internal::ThrowError(
            internal::kRecordComponent,
            "tag " + (quoteLabel ? "'" + label + "'" : label) + " was requested but is missing");
    }
    return value;
}

// Reverses any container that has begin and end, in place; the quality and plain-array kinds use
// it because they are reversed without complementing.
template <typename T>
void ReverseInPlace(T& data) {
    std::reverse(data.begin(), data.end());
}

// Kind for text data. Each kind supplies Value, Buffer, two pad values, Read, Reverse and Finish,
// and is passed to FetchRaw as its template argument.
struct BasesKind {
    using Value = std::string;
    using Buffer = std::string;
    // This kind pads with '-' and '*'; the quality and array kinds pad with zero.
    static constexpr char kPadDeletion = '-';
    static constexpr char kPadPadding = '*';

    // SEQ comes from the record's own sequence field and sets genomic to true. Every other tag is
    // read as a string tag and leaves genomic untouched, so the caller must initialize it.
    static Buffer Read(const BamRecord& record, const BamRecordTag tag, bool& genomic) {
        if (tag == BamRecordTag::SEQ) {
            genomic = true;
            return record.Impl().Sequence();
        }
        return record.TagString(tag);
    }
    // Unlike the other kinds, bases are reverse-complemented rather than only reversed, and
    // pulseTag is forwarded to the complement routine.
    static void Reverse(Buffer& data, const bool pulseTag) {
        internal::ReverseComplementInPlace(data, pulseTag);
    }
    // Buffer and Value are the same type, so finishing is only a move.
    static Value Finish(Buffer&& data) { return std::move(data); }
};

// Kind for quality values. QUAL is read from the record's quality field and sets genomic; any
// other tag is parsed through FetchQualities, so it must be stored as a string.
struct QualitiesKind {
    using Value = Data::QualityValues;
    using Buffer = Data::QualityValues;
    static constexpr Data::QualityValue kPadDeletion{0};
    static constexpr Data::QualityValue kPadPadding{0};

    static Buffer Read(const BamRecord& record, const BamRecordTag tag, bool& genomic) {
        if (tag == BamRecordTag::QUAL) {
            genomic = true;
            return record.Impl().Qualities();
        }
        return record.FetchQualities(tag);
    }
    // Qualities have no complement, so reversing their order is the only change orientation makes.
    static void Reverse(Buffer& data, bool) { ReverseInPlace(data); }
    static Value Finish(Buffer&& data) { return std::move(data); }
};

// Plain arrays read by one of the record's plain readers.
template <typename T, std::vector<T> (BamRecord::*Reader)(BamRecordTag) const>
struct ArrayKind {
    using Value = std::vector<T>;
    using Buffer = std::vector<T>;
    // A value-initialized T, which is zero for float, uint32_t and uint8_t, serves as both pad
    // values.
    static constexpr T kPadDeletion{};
    static constexpr T kPadPadding{};

    // Never sets genomic, because plain arrays are only ever read from tags.
    static Buffer Read(const BamRecord& record, const BamRecordTag tag, bool&) {
        return (record.*Reader)(tag);
    }
    static void Reverse(Buffer& data, bool) { ReverseInPlace(data); }
    static Value Finish(Buffer&& data) { return std::move(data); }
};

using PhotonsKind = ArrayKind<float, &BamRecord::FetchPhotons>;
using UInt32sKind = ArrayKind<uint32_t, &BamRecord::FetchUInt32s>;
using UInt8sKind = ArrayKind<uint8_t, &BamRecord::FetchUInt8s>;

// Shared throw for the integer-array readers. The message is the given text followed by ", tag "
// and the unquoted label.
[[noreturn]] void ThrowWrongArray(const std::string_view kindText, const BamRecordTag tag) {
    internal::ThrowError(internal::kRecordComponent,
                         std::string{kindText} + ", tag " + BamRecordTagLabel(tag));
}

}  // namespace

// --- plain readers ---

std::string BamRecord::TagString(const BamRecordTag tag) const {
    // Any stored tag type is accepted here and converted by ToString; a missing tag throws with
    // the label quoted.
    return StoredValue(impl_, tag, true).ToString();
}

Data::QualityValues BamRecord::FetchQualities(const BamRecordTag tag) const {
    const Tag value = StoredValue(impl_, tag, true);
    // Requires the tag to hold a string. Any other stored type makes std::get throw
    // std::bad_variant_access instead of the record error.
    return Data::QualityValues::FromFastq(std::get<std::string>(value.Data()));
}

std::vector<float> BamRecord::FetchPhotons(const BamRecordTag tag) const {
    const Tag value = StoredValue(impl_, tag, true);
    // get_if yields null instead of throwing when the tag holds another type, which lets the error
    // message name the tag.
    const auto* stored = std::get_if<std::vector<uint16_t>>(&value.Data());
    if (stored == nullptr) {
        internal::ThrowError(
            internal::kRecordComponent,
            "photons are not a std::uint16_t array, tag " + BamRecordTagLabel(tag));
    }
    std::vector<float> photons;
    photons.reserve(stored->size());
    for (const uint16_t v : *stored) {
        // Each stored value is divided by ten: a stored 1234 becomes 123.4f and a stored 5 becomes
        // 0.5f. Reserving first means the whole array needs only one allocation.
        photons.push_back(static_cast<float>(v) / 10.0f);
    }
    return photons;
}

std::vector<uint32_t> BamRecord::FetchUInt32s(const BamRecordTag tag) const {
    // The value is non-const so that the array can be moved out below instead of copied.
    Tag value = StoredValue(impl_, tag, false);
    if (!value.IsUInt32Array()) {
        ThrowWrongArray("tag data are not a std::uint32_t array", tag);
    }
    // Called on an rvalue only after the type check, so the conversion can take over the stored
    // array.
    return std::move(value).ToUInt32Array();
}

std::vector<uint8_t> BamRecord::FetchUInt8s(const BamRecordTag tag) const {
    Tag value = StoredValue(impl_, tag, false);
    if (!value.IsUInt8Array()) {
        ThrowWrongArray("tag data are not a std::uint8_t array", tag);
    }
    return std::move(value).ToUInt8Array();
}

// --- pulse-to-base map ---

void BamRecord::CalculatePulse2BaseCache() const {
    // The map is built once per record and kept; later calls return at once. Because this method
    // is const, it relies on pulseToBase_ being mutable.
    if (pulseToBase_) {
        return;
    }
    // Checked up front so that the error names the pc tag explicitly.
    if (!impl_.HasTag(BamRecordTag::PC)) {
        internal::ThrowError(internal::kRecordComponent,
                             "cannot calculate pulse2base mapping without 'pc' tag.");
    }
    // The read uses native orientation, no alignment, no soft-clip excision and every pulse, so
    // the map is built from the pulse calls exactly as they are stored.
    const std::string pulseCalls = FetchBasesRaw(BamRecordTag::PC, Data::Orientation::NATIVE, false,
                                                 false, PulseBehavior::ALL);
    pulseToBase_ = std::make_unique<PulseToBaseMap>(pulseCalls);
}

const PulseToBaseMap& BamRecord::PulseToBase() const {
    // Builds the cache on first use, which throws if the record lacks pc. The returned reference
    // points into this record's cached map.
    CalculatePulse2BaseCache();
    return *pulseToBase_;
}

// --- generic fetchers ---

std::string BamRecord::FetchBasesRaw(const BamRecordTag tag, const Data::Orientation orientation,
                                     const bool aligned, const bool exciseSoftClips,
                                     const PulseBehavior pulseBehavior) const {
    // Each generic fetcher only chooses the kind. Tag, orientation, alignment, clipping and pulse
    // behavior are passed to FetchRaw unchanged.
    return FetchRaw<BasesKind>(tag, orientation, aligned, exciseSoftClips, pulseBehavior);
}

Data::QualityValues BamRecord::FetchQualitiesRaw(const BamRecordTag tag,
                                                 const Data::Orientation orientation,
                                                 const bool aligned, const bool exciseSoftClips,
                                                 const PulseBehavior pulseBehavior) const {
    return FetchRaw<QualitiesKind>(tag, orientation, aligned, exciseSoftClips, pulseBehavior);
}

std::vector<float> BamRecord::FetchPhotonsRaw(const BamRecordTag tag,
                                              const Data::Orientation orientation,
                                              const bool aligned, const bool exciseSoftClips,
                                              const PulseBehavior pulseBehavior) const {
    return FetchRaw<PhotonsKind>(tag, orientation, aligned, exciseSoftClips, pulseBehavior);
}

std::vector<uint32_t> BamRecord::FetchUInt32sRaw(const BamRecordTag tag,
                                                 const Data::Orientation orientation,
                                                 const bool aligned, const bool exciseSoftClips,
                                                 const PulseBehavior pulseBehavior) const {
    return FetchRaw<UInt32sKind>(tag, orientation, aligned, exciseSoftClips, pulseBehavior);
}

std::vector<uint8_t> BamRecord::FetchUInt8sRaw(const BamRecordTag tag,
                                               const Data::Orientation orientation,
                                               const bool aligned, const bool exciseSoftClips,
                                               const PulseBehavior pulseBehavior) const {
    return FetchRaw<UInt8sKind>(tag, orientation, aligned, exciseSoftClips, pulseBehavior);
}

// --- per-base accessors ---

std::string BamRecord::Sequence(const Data::Orientation orientation, const bool aligned,
                                const bool exciseSoftClips) const {
    // The per-base accessors take no pulse behavior from the caller and always pass
    // PulseBehavior::ALL. SEQ is read from the sequence field, so the fetch sees genomic set to
    // true.
    return FetchBasesRaw(BamRecordTag::SEQ, orientation, aligned, exciseSoftClips,
                         PulseBehavior::ALL);
}

Data::QualityValues BamRecord::Qualities(const Data::Orientation orientation, const bool aligned,
                                         const bool exciseSoftClips) const {
    // QUAL goes through the quality-field branch of QualitiesKind. DQ, IQ, MQ and SQ below go
    // through FetchQualities instead, so each of them must be stored as a string.
    return FetchQualitiesRaw(BamRecordTag::QUAL, orientation, aligned, exciseSoftClips,
                             PulseBehavior::ALL);
}

std::string BamRecord::DeletionTag(const Data::Orientation orientation, const bool aligned,
                                   const bool exciseSoftClips) const {
    // DT and ST are read by TagString and, like all BasesKind data, are reverse-complemented when
    // reversed.
    return FetchBasesRaw(BamRecordTag::DT, orientation, aligned, exciseSoftClips,
                         PulseBehavior::ALL);
}

std::string BamRecord::SubstitutionTag(const Data::Orientation orientation, const bool aligned,
                                       const bool exciseSoftClips) const {
    return FetchBasesRaw(BamRecordTag::ST, orientation, aligned, exciseSoftClips,
                         PulseBehavior::ALL);
}

Data::QualityValues BamRecord::DeletionQV(const Data::Orientation orientation, const bool aligned,
                                          const bool exciseSoftClips) const {
    return FetchQualitiesRaw(BamRecordTag::DQ, orientation, aligned, exciseSoftClips,
                             PulseBehavior::ALL);
}

Data::QualityValues BamRecord::InsertionQV(const Data::Orientation orientation, const bool aligned,
                                           const bool exciseSoftClips) const {
    return FetchQualitiesRaw(BamRecordTag::IQ, orientation, aligned, exciseSoftClips,
                             PulseBehavior::ALL);
}

Data::QualityValues BamRecord::MergeQV(const Data::Orientation orientation, const bool aligned,
                                       const bool exciseSoftClips) const {
    return FetchQualitiesRaw(BamRecordTag::MQ, orientation, aligned, exciseSoftClips,
                             PulseBehavior::ALL);
}

Data::QualityValues BamRecord::SubstitutionQV(const Data::Orientation orientation,
                                              const bool aligned,
                                              const bool exciseSoftClips) const {
    return FetchQualitiesRaw(BamRecordTag::SQ, orientation, aligned, exciseSoftClips,
                             PulseBehavior::ALL);
}

// --- per-pulse accessors ---

std::string BamRecord::AltLabel(const Data::Orientation orientation, const bool aligned,
                                const bool exciseSoftClips,
                                const PulseBehavior pulseBehavior) const {
    // The per-pulse accessors forward the caller's pulse behavior to the fetch unchanged.
    return FetchBasesRaw(BamRecordTag::PT, orientation, aligned, exciseSoftClips, pulseBehavior);
}

std::string BamRecord::PulseCall(const Data::Orientation orientation, const bool aligned,
                                 const bool exciseSoftClips,
                                 const PulseBehavior pulseBehavior) const {
    // PC is also the source of the pulse-to-base map, which reads it in native orientation with
    // every pulse.
    return FetchBasesRaw(BamRecordTag::PC, orientation, aligned, exciseSoftClips, pulseBehavior);
}

Data::QualityValues BamRecord::AltLabelQV(const Data::Orientation orientation, const bool aligned,
                                          const bool exciseSoftClips,
                                          const PulseBehavior pulseBehavior) const {
    // PV, PQ and PG must be stored as strings, because they are parsed by FetchQualities.
    return FetchQualitiesRaw(BamRecordTag::PV, orientation, aligned, exciseSoftClips,
                             pulseBehavior);
}

Data::QualityValues BamRecord::LabelQV(const Data::Orientation orientation, const bool aligned,
                                       const bool exciseSoftClips,
                                       const PulseBehavior pulseBehavior) const {
    return FetchQualitiesRaw(BamRecordTag::PQ, orientation, aligned, exciseSoftClips,
                             pulseBehavior);
}

Data::QualityValues BamRecord::PulseMergeQV(const Data::Orientation orientation, const bool aligned,
                                            const bool exciseSoftClips,
                                            const PulseBehavior pulseBehavior) const {
    return FetchQualitiesRaw(BamRecordTag::PG, orientation, aligned, exciseSoftClips,
                             pulseBehavior);
}

std::vector<float> BamRecord::PhotonsPa(const Data::Orientation orientation, const bool aligned,
                                        const bool exciseSoftClips,
                                        const PulseBehavior pulseBehavior) const {
    // PA, PM, PS and PI must be stored as std::uint16_t arrays, and they come back divided by ten
    // as floats.
    return FetchPhotonsRaw(BamRecordTag::PA, orientation, aligned, exciseSoftClips, pulseBehavior);
}

std::vector<float> BamRecord::PhotonsPm(const Data::Orientation orientation, const bool aligned,
                                        const bool exciseSoftClips,
                                        const PulseBehavior pulseBehavior) const {
    return FetchPhotonsRaw(BamRecordTag::PM, orientation, aligned, exciseSoftClips, pulseBehavior);
}

std::vector<float> BamRecord::PhotonsPs(const Data::Orientation orientation, const bool aligned,
                                        const bool exciseSoftClips,
                                        const PulseBehavior pulseBehavior) const {
    return FetchPhotonsRaw(BamRecordTag::PS, orientation, aligned, exciseSoftClips, pulseBehavior);
}

std::vector<float> BamRecord::PhotonsPi(const Data::Orientation orientation, const bool aligned,
                                        const bool exciseSoftClips,
                                        const PulseBehavior pulseBehavior) const {
    return FetchPhotonsRaw(BamRecordTag::PI, orientation, aligned, exciseSoftClips, pulseBehavior);
}

std::vector<uint32_t> BamRecord::StartFrame(const Data::Orientation orientation, const bool aligned,
                                            const bool exciseSoftClips,
                                            const PulseBehavior pulseBehavior) const {
    // SF must be stored as a uint32 array; if the tag is missing, the error shows the label
    // unquoted.
    return FetchUInt32sRaw(BamRecordTag::SF, orientation, aligned, exciseSoftClips, pulseBehavior);
}

std::vector<uint8_t> BamRecord::PulseExclusion(const Data::Orientation orientation,
                                               const bool aligned, const bool exciseSoftClips,
                                               const PulseBehavior pulseBehavior) const {
    // PE must be stored as a uint8 array. Like the other plain arrays, it is only reversed, never
    // complemented, and it pads with zero.
    return FetchUInt8sRaw(BamRecordTag::PE, orientation, aligned, exciseSoftClips, pulseBehavior);
}

}  // namespace BAM
}  // namespace Veltra
