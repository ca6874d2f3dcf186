#include "clip/ClippedRegions.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <htslib/sam.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/BaseModifications.h>
#include <dorvan/bam/RecordClipping.h>
#include <dorvan/bam/Tag.h>
#include <marnel/data/QualityValues.h>
#include <marnel/data/Sequence.h>
#include <marnel/logging/Logging.h>

#include "alarms/Alarms.h"
#include "filter/Filter.h"

namespace Veltra::Plexo {
namespace {

// Process-wide latches: the first thread to set one logs its warning, nobody after it.
std::atomic<bool> baseModificationWarned{false};
std::atomic<bool> shortDataWarned{false};

// The kinetics tags kept with a clipped region; "ri" and "rp" run from the other end.
struct KineticsTag {
    const char* Name;
    std::vector<int32_t> ClippedRegion::*Field;
    bool Reversed;
};
constexpr KineticsTag kKineticsTags[] = {
    {"pw", &ClippedRegion::pw, false}, {"ip", &ClippedRegion::ip, false},
    {"fi", &ClippedRegion::fi, false}, {"fp", &ClippedRegion::fp, false},
    {"ri", &ClippedRegion::ri, true},  {"rp", &ClippedRegion::rp, true},
};

template <typename T>
std::vector<int32_t> Widen(const std::vector<T>& values, int64_t start, int64_t end) {
    const auto size = static_cast<int64_t>(values.size());
    start = std::clamp<int64_t>(start, 0, size);
    end = std::clamp<int64_t>(end, start, size);
    std::vector<int32_t> result;
    result.reserve(static_cast<std::size_t>(end - start));
    for (int64_t i = start; i < end; ++i) {
        result.push_back(static_cast<int32_t>(values[static_cast<std::size_t>(i)]));
    }
    return result;
}

// The element count of an integer array tag; -1 for other tags.
int64_t IntegerArraySize(const BAM::Tag& tag) {
    return std::visit(
        [](const auto& value) -> int64_t {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, std::vector<uint8_t>> ||
                          std::is_same_v<Value, std::vector<uint16_t>> ||
                          std::is_same_v<Value, std::vector<uint32_t>> ||
                          std::is_same_v<Value, std::vector<int8_t>> ||
                          std::is_same_v<Value, std::vector<int16_t>> ||
                          std::is_same_v<Value, std::vector<int32_t>>) {
                return static_cast<int64_t>(value.size());
            } else {
                return -1;
            }
        },
        tag.Data());
}

void WarnShortData(const BAM::BamRecord& record, std::string_view what, int64_t values,
                   int64_t bases) {
    if (!shortDataWarned.exchange(true)) {
        MARNEL_LOG_WARN << what << " of record " << record.FullName() << " holds " << values
                        << " values for " << bases
                        << " bases; clipped regions keep only the values present"
                        << " (reported once per run)";
    }
}

}  // namespace

std::vector<int32_t> ConvertTagValue(const BAM::Tag& tag, const int64_t start, const int64_t end) {
    if (tag.IsNull()) {
        return {};
    }
    if (tag.IsUInt8Array()) {
        return Widen(std::get<std::vector<uint8_t>>(tag.Data()), start, end);
    }
    if (tag.IsUInt16Array()) {
        return Widen(std::get<std::vector<uint16_t>>(tag.Data()), start, end);
    }
    if (tag.IsUInt32Array()) {
        return Widen(std::get<std::vector<uint32_t>>(tag.Data()), start, end);
    }
    if (tag.IsInt8Array()) {
        return Widen(std::get<std::vector<int8_t>>(tag.Data()), start, end);
    }
    if (tag.IsInt16Array()) {
        return Widen(std::get<std::vector<int16_t>>(tag.Data()), start, end);
    }
    if (tag.IsInt32Array()) {
        return Widen(std::get<std::vector<int32_t>>(tag.Data()), start, end);
    }
    throw internal::InternalError("Unknown tag type " + tag.Typename(), "operator()");
}

std::string NativeBases(const BAM::BamRecord& record, const int64_t from, const int64_t to) {
    static constexpr char kLetters[] = "=ACMGRSVTWYHKDBN";
    const bam1_t* raw = record.Impl().RawData();
    const int64_t n = std::max(0, raw->core.l_qseq);
    const uint8_t* packed = bam_get_seq(raw);
    std::string bases(static_cast<std::size_t>(to - from), '\0');
    if (!record.Impl().IsReverseStrand()) {
        for (int64_t i = from; i < to; ++i) {
            bases[static_cast<std::size_t>(i - from)] = kLetters[bam_seqi(packed, i)];
        }
        return bases;
    }
    // A reverse-strand record stores the read reverse-complemented.
    for (int64_t i = from; i < to; ++i) {
        const char stored = kLetters[bam_seqi(packed, n - 1 - i)];
        bases[static_cast<std::size_t>(i - from)] =
            Data::ComplementTable[static_cast<unsigned char>(stored)];
    }
    return bases;
}

std::string NativeQualities(const BAM::BamRecord& record, const int64_t from, const int64_t to) {
    const bam1_t* raw = record.Impl().RawData();
    const int64_t n = std::max(0, raw->core.l_qseq);
    const uint8_t* stored = bam_get_qual(raw);
    if (n == 0 || stored[0] == 0xFF) {
        return {};
    }
    const bool reverse = record.Impl().IsReverseStrand();
    std::string qualities(static_cast<std::size_t>(to - from), '\0');
    for (int64_t i = from; i < to; ++i) {
        const Data::QualityValue value{stored[reverse ? n - 1 - i : i]};
        qualities[static_cast<std::size_t>(i - from)] = static_cast<char>(value.Fastq());
    }
    return qualities;
}

void CaptureClippedRegions(const BAM::BamRecord& record, const int32_t left, const int32_t right,
                           ClipData& data) {
    const int64_t n = std::max(0, record.Impl().SequenceLength());
    const int64_t l = std::clamp<int64_t>(left, 0, n);
    const int64_t r = std::clamp<int64_t>(right, l, n);
    const bool hasLead = l > 0;
    const bool hasTrail = r < n;
    if (!hasLead && !hasTrail) {
        return;
    }

    if (hasLead) {
        data.Lead.sq = NativeBases(record, 0, l);
        data.Lead.ql = NativeQualities(record, 0, l);
    }
    if (hasTrail) {
        data.Trail.sq = NativeBases(record, r, n);
        data.Trail.ql = NativeQualities(record, r, n);
    }

    const BAM::RawBamRecord& raw = record.Impl();
    for (const KineticsTag& kinetics : kKineticsTags) {
        const BAM::Tag tag = raw.TagValue(kinetics.Name);
        if (tag.IsNull()) {
            continue;
        }
        if (const int64_t size = IntegerArraySize(tag); size >= 0 && size < n) {
            WarnShortData(record, std::string{"Tag '"} + kinetics.Name + "'", size, n);
        }
        if (hasLead) {
            data.Lead.*kinetics.Field =
                kinetics.Reversed ? ConvertTagValue(tag, n - l, n) : ConvertTagValue(tag, 0, l);
        }
        if (hasTrail) {
            data.Trail.*kinetics.Field =
                kinetics.Reversed ? ConvertTagValue(tag, 0, n - r) : ConvertTagValue(tag, r, n);
        }
    }
}

void ConvertDeprecatedBaseModifications(BAM::BamRecord& record) {
    BAM::RawBamRecord& raw = record.Impl();
    if (!raw.HasTag("Mm") || !raw.HasTag("Ml")) {
        return;
    }
    if (raw.HasTag("MM") && raw.HasTag("ML")) {
        if (!baseModificationWarned.exchange(true)) {
            MARNEL_LOG_WARN << "Basemod tags 'MM'/'ML' and 'Mm'/'Ml' are present. Will use "
                               "'MM'/'ML'!";
        }
        return;
    }
    if (!baseModificationWarned.exchange(true)) {
        MARNEL_LOG_WARN << "Deprecated basemod tags 'Mm'/'Ml' are present. Will convert to "
                           "'MM'/'ML' in output!";
    }
    // Both from the deprecated pair, also when one of "MM"/"ML" was there alone: calls and
    // probabilities of different origins would not fit each other.
    BAM::EditOrAddTag(BAM::BamRecordTag::MM, raw.TagValue("Mm"), record);
    BAM::EditOrAddTag(BAM::BamRecordTag::ML, raw.TagValue("Ml"), record);
}

void CaptureBaseModifications(const BAM::BamRecord& record, const int32_t left, const int32_t right,
                              ClipData& data) {
    const BAM::RawBamRecord& raw = record.Impl();
    if (!raw.HasTag("MM") || !raw.HasTag("ML")) {
        return;
    }
    const BAM::Tag mm = raw.TagValue("MM");
    if (!mm.IsString()) {
        throw internal::InternalError(
            "Tag 'MM' violates the spec and is not of type string for record " + record.FullName(),
            "Clip");
    }
    const BAM::Tag ml = raw.TagValue("ML");
    if (!ml.IsUInt8Array()) {
        throw internal::InternalError(
            "Tag 'ML' violates the spec and is not of type uint8_t array for record " +
                record.FullName(),
            "Clip");
    }
    const auto& probabilities = std::get<std::vector<uint8_t>>(ml.Data());
    BAM::BaseModificationClipResult cut = BAM::ClipBaseModifications(
        record, std::get<std::string>(mm.Data()), probabilities, static_cast<std::size_t>(left),
        static_cast<std::size_t>(right - left));
    data.Lead.MM = std::move(cut.LeadingSkipCounts);
    data.Lead.ML = std::move(cut.LeadingProbabilities);
    data.Trail.MM = std::move(cut.TrailingSkipCounts);
    data.Trail.ML = std::move(cut.TrailingProbabilities);
    data.KeptModifications = std::move(cut.LeadingGaps);
}

void CaptureSubreadPileup(const BAM::BamRecord& record, const int32_t numBases, const int32_t left,
                          const int32_t right, ClipData& data) {
    const BAM::RawBamRecord& raw = record.Impl();
    if (!raw.HasTag("sa") || !raw.HasTag("sm") || !raw.HasTag("sx")) {
        return;
    }
    const BAM::Tag sa = raw.TagValue("sa");
    if (!sa.IsUInt32Array()) {
        throw internal::InternalError(
            "Tag 'sa' violates the spec and is not of type uint32_t array for record " +
                record.FullName(),
            "Clip");
    }
    const BAM::Tag sm = raw.TagValue("sm");
    if (!sm.IsUInt8Array()) {
        throw internal::InternalError(
            "Tag 'sm' violates the spec and is not of type uint8_t array for record " +
                record.FullName(),
            "Clip");
    }
    const BAM::Tag sx = raw.TagValue("sx");
    if (!sx.IsUInt8Array()) {
        throw internal::InternalError(
            "Tag 'sx' violates the spec and is not of type uint8_t array for record " +
                record.FullName(),
            "Clip");
    }
    BAM::SubreadPileupClipResult cut =
        BAM::ClipSubreadPileup(numBases, std::get<std::vector<uint32_t>>(sa.Data()),
                               std::get<std::vector<uint8_t>>(sm.Data()),
                               std::get<std::vector<uint8_t>>(sx.Data()), left, right - left);
    data.Lead.sa = std::move(cut.LeadingSa);
    data.Lead.sm = std::move(cut.LeadingSm);
    data.Lead.sx = std::move(cut.LeadingSx);
    data.Trail.sa = std::move(cut.TrailingSa);
    data.Trail.sm = std::move(cut.TrailingSm);
    data.Trail.sx = std::move(cut.TrailingSx);
    data.Psa = cut.LeftTrim;
    data.Ssa = cut.RightTrim;
    data.Csa = cut.EmptiedRunValue;
}

namespace internal {

void RearmClipWarnings() {
    baseModificationWarned = false;
    shortDataWarned = false;
}

}  // namespace internal
}  // namespace Veltra::Plexo
