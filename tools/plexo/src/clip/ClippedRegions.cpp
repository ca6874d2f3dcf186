/*
 * Captures, before a record is cut, everything the cut removes from its two ends: bases and FASTQ
 * qualities in native orientation, six kinetics arrays, base-modification calls and subread pileup
 * values, all stored into a caller-owned ClipData. Integer tag arrays are read straight from the
 * record's BAM tag block, so only the clipped ranges are widened, and other types fall back to the
 * decoded Tag. ConvertDeprecatedBaseModifications writes the MM/ML that CaptureBaseModifications
 * reads, so it runs first. Two atomic latches, shared by all worker threads, hold the warnings to
 * one per latch per run.
 */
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
#include <dorvan/bam/BinaryTagCodec.h>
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
// Set by the first short kinetics array of any record. baseModificationWarned is shared by both
// base-modification warnings, so only one of those two logs in a run.
std::atomic<bool> shortDataWarned{false};

// The kinetics tags kept with a clipped region; "ri" and "rp" run from the other end.
struct KineticsTag {
    const char* Name;
    // A member pointer into ClippedRegion, so that one loop fills both Lead and Trail for every
    // tag.
    std::vector<int32_t> ClippedRegion::*Field;
    // Example with n 100, L 10 and R 90: a forward tag gives lead [0,10) and trail [90,100), while
    // a reversed one gives lead [90,100) and trail [0,10), since its values run from the read's
    // end.
    bool Reversed;
};
constexpr KineticsTag kKineticsTags[] = {
    {"pw", &ClippedRegion::pw, false}, {"ip", &ClippedRegion::ip, false},
    {"fi", &ClippedRegion::fi, false}, {"fp", &ClippedRegion::fp, false},
    {"ri", &ClippedRegion::ri, true},  {"rp", &ClippedRegion::rp, true},
};

template <typename T>
std::vector<int32_t> Widen(const std::vector<T>& values, int64_t start, int64_t end) {
    // start is clamped into [0, size] and end into [start, size], so a range past a short array
    // shrinks. With size 80, the range [90,100) becomes [80,80), an empty list, and an end before
    // its start also gives an empty list.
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

// Little-endian, as BAM stores counts, whatever the host's byte order.
uint32_t ReadCount(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

// The little-endian elements of an integer 'B' field in a record's tag block.
struct RawArray {
    // The B-array element type letter; count is the number of elements and elements points at the
    // first element byte.
    uint8_t subtype;
    uint32_t count;
    const uint8_t* elements;
};

// A little-endian element.
template <typename T>
T ReadElement(const uint8_t* bytes) {
    // Bytes are assembled in an unsigned type so the shifts are well defined; the final cast
    // reinterprets them, so an int8 byte 0xff reads as -1.
    std::make_unsigned_t<T> bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bits = static_cast<std::make_unsigned_t<T>>(bits | std::make_unsigned_t<T>{bytes[i]}
                                                               << (8 * i));
    }
    return static_cast<T>(bits);
}

// Widen's result for the elements [start, end) of a raw integer array, into 'out' (replaced).
void WidenInto(const RawArray& values, int64_t start, int64_t end, std::vector<int32_t>& out) {
    // Same clamping as Widen. out is resized rather than cleared, and every slot in the range is
    // overwritten.
    const auto size = static_cast<int64_t>(values.count);
    start = std::clamp<int64_t>(start, 0, size);
    end = std::clamp<int64_t>(end, start, size);
    out.resize(static_cast<std::size_t>(end - start));
    const auto widen = [&]<typename T>() {
        for (int64_t i = start; i < end; ++i) {
            out[static_cast<std::size_t>(i - start)] = static_cast<int32_t>(
                ReadElement<T>(values.elements + static_cast<std::size_t>(i) * sizeof(T)));
        }
    };
    // 'I' and any other subtype take the uint32 branch; the caller reaches this only for non-float
    // subtypes that have a nonzero width.
    switch (values.subtype) {
        case 'c':
            widen.template operator()<int8_t>();
            break;
        case 'C':
            widen.template operator()<uint8_t>();
            break;
        case 's':
            widen.template operator()<int16_t>();
            break;
        case 'S':
            widen.template operator()<uint16_t>();
            break;
        case 'i':
            widen.template operator()<int32_t>();
            break;
        default:
            widen.template operator()<uint32_t>();
            break;
    }
}

// The type character of a field the record has (its tag index lists only whole fields).
const uint8_t* FieldAt(const BAM::RawBamRecord& raw, const char* name) {
    // Valid only for a field the record has, so callers check HasTag first; an absent tag's offset
    // is negative, as CaptureClippedRegions tests.
    return bam_get_aux(raw.RawData()) + raw.TagOffset(name);
}

bool IsArrayOf(const uint8_t* typeChar, const char subtype) {
    return typeChar[0] == 'B' && typeChar[1] == static_cast<uint8_t>(subtype);
}

// The elements of a uint8 'B' field.
std::span<const uint8_t> ArrayBytes(const uint8_t* typeChar) {
    // The B layout puts the 4-byte count after the type and subtype characters and the elements
    // after the count, hence +2 and +6.
    return {typeChar + 6, ReadCount(typeChar + 2)};
}

void WarnShortData(const BAM::BamRecord& record, std::string_view what, int64_t values,
                   int64_t bases) {
    // exchange returns the previous value, so among racing threads exactly one sees false and
    // logs.
    if (!shortDataWarned.exchange(true)) {
        MARNEL_LOG_WARN << what << " of record " << record.FullName() << " holds " << values
                        << " values for " << bases
                        << " bases; clipped regions keep only the values present"
                        << " (reported once per run)";
    }
}

}  // namespace

std::vector<int32_t> ConvertTagValue(const BAM::Tag& tag, const int64_t start, const int64_t end) {
    // A null tag yields an empty list, so a missing kinetics tag adds nothing to the region.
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
    // Scalars, strings and float arrays reach this throw.
    throw internal::InternalError("Unknown tag type " + tag.Typename(), "operator()");
}

std::string NativeBases(const BAM::BamRecord& record, const int64_t from, const int64_t to) {
    std::string bases;
    NativeBasesInto(record, from, to, bases);
    return bases;
}

void NativeBasesInto(const BAM::BamRecord& record, const int64_t from, const int64_t to,
                     std::string& out) {
    // Indexed by the 4-bit code that bam_seqi returns for each packed base.
    static constexpr char kLetters[] = "=ACMGRSVTWYHKDBN";
    const bam1_t* raw = record.Impl().RawData();
    // A negative l_qseq counts as an empty read.
    const int64_t n = std::max(0, raw->core.l_qseq);
    const uint8_t* packed = bam_get_seq(raw);
    // out is resized rather than rebuilt, so its capacity carries over from call to call.
    out.resize(static_cast<std::size_t>(to - from));
    if (!record.Impl().IsReverseStrand()) {
        for (int64_t i = from; i < to; ++i) {
            out[static_cast<std::size_t>(i - from)] = kLetters[bam_seqi(packed, i)];
        }
        return;
    }
    // A reverse-strand record stores the read reverse-complemented.
    for (int64_t i = from; i < to; ++i) {
        // Native position i is stored at n-1-i. For n 10, native [0,3) reads stored positions 9, 8
        // and 7 and complements each letter.
        const char stored = kLetters[bam_seqi(packed, n - 1 - i)];
        out[static_cast<std::size_t>(i - from)] =
            Data::ComplementTable[static_cast<unsigned char>(stored)];
    }
}

std::string NativeQualities(const BAM::BamRecord& record, const int64_t from, const int64_t to) {
    std::string qualities;
    NativeQualitiesInto(record, from, to, qualities);
    return qualities;
}

void NativeQualitiesInto(const BAM::BamRecord& record, const int64_t from, const int64_t to,
                         std::string& out) {
    const bam1_t* raw = record.Impl().RawData();
    const int64_t n = std::max(0, raw->core.l_qseq);
    const uint8_t* stored = bam_get_qual(raw);
    // BAM marks missing qualities with 0xFF in the first byte. In that case, and for an empty
    // read, the result is an empty string rather than one character per base.
    if (n == 0 || stored[0] == 0xFF) {
        out.clear();
        return;
    }
    const bool reverse = record.Impl().IsReverseStrand();
    out.resize(static_cast<std::size_t>(to - from));
    for (int64_t i = from; i < to; ++i) {
        // Same position mapping as for the bases, without the complement.
        const Data::QualityValue value{stored[reverse ? n - 1 - i : i]};
        out[static_cast<std::size_t>(i - from)] = static_cast<char>(value.Fastq());
    }
}

void CaptureClippedRegions(const BAM::BamRecord& record, const int32_t left, const int32_t right,
                           ClipData& data) {
    // Out-of-range cuts are clamped: with n 100, left -5 and right 200 become l 0 and r 100, which
    // leaves neither region, and the function returns without touching data.
    const int64_t n = std::max(0, record.Impl().SequenceLength());
    const int64_t l = std::clamp<int64_t>(left, 0, n);
    const int64_t r = std::clamp<int64_t>(right, l, n);
    const bool hasLead = l > 0;
    const bool hasTrail = r < n;
    if (!hasLead && !hasTrail) {
        return;
    }

    // A region that is not captured keeps whatever data already held, so a reused ClipData needs
    // Clear before this call.
    if (hasLead) {
        NativeBasesInto(record, 0, l, data.Lead.sq);
        NativeQualitiesInto(record, 0, l, data.Lead.ql);
    }
    if (hasTrail) {
        NativeBasesInto(record, r, n, data.Trail.sq);
        NativeQualitiesInto(record, r, n, data.Trail.ql);
    }

    const BAM::RawBamRecord& raw = record.Impl();
    for (const KineticsTag& kinetics : kKineticsTags) {
        // A negative offset means the record lacks the tag, and nothing is stored for it.
        const int32_t offset = raw.TagOffset(kinetics.Name);
        if (offset < 0) {
            continue;
        }
        const uint8_t* typeChar = bam_get_aux(raw.RawData()) + offset;
        // Integer arrays only: a float array's width is not one of theirs.
        const std::size_t width = typeChar[0] == 'B' && typeChar[1] != 'f'
                                      ? BAM::BinaryTagCodec::ArraySubtypeWidth(typeChar[1])
                                      : 0;
        if (width == 0) {
            // Not an integer array: the decoded value gives the error (or nothing, for none).
            const BAM::Tag tag = raw.TagValue(kinetics.Name);
            if (hasLead) {
                data.Lead.*kinetics.Field = ConvertTagValue(tag, 0, l);
            }
            if (hasTrail) {
                data.Trail.*kinetics.Field = ConvertTagValue(tag, r, n);
            }
            continue;
        }
        // Integer arrays are read in place; the tag index only lists fields whose elements lie
        // inside the block.
        const RawArray values{typeChar[1], ReadCount(typeChar + 2), typeChar + 6};
        // A short array is logged once and then read only as far as its count reaches, through
        // WidenInto's clamping.
        if (const auto size = static_cast<int64_t>(values.count); size < n) {
            WarnShortData(record, std::string{"Tag '"} + kinetics.Name + "'", size, n);
        }
        if (hasLead) {
            WidenInto(values, kinetics.Reversed ? n - l : 0, kinetics.Reversed ? n : l,
                      data.Lead.*kinetics.Field);
        }
        if (hasTrail) {
            WidenInto(values, kinetics.Reversed ? 0 : r, kinetics.Reversed ? n - r : n,
                      data.Trail.*kinetics.Field);
        }
    }
}

void ConvertDeprecatedBaseModifications(BAM::BamRecord& record) {
    BAM::RawBamRecord& raw = record.Impl();
    // Nothing is converted unless both deprecated tags exist; either one alone is left as it is.
    if (!raw.HasTag("Mm") || !raw.HasTag("Ml")) {
        return;
    }
    // When both current tags are present, they win over the deprecated pair.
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
    // Both are read in place in the tag block, which stays unchanged until the cut is made.
    const uint8_t* mm = FieldAt(raw, "MM");
    // Both accepted types are NUL-terminated text in the block, so the string_view built below
    // from the pointer ends at that NUL.
    if (*mm != 'Z' && *mm != 'H') {
        throw internal::InternalError(
            "Tag 'MM' violates the spec and is not of type string for record " + record.FullName(),
            "Clip");
    }
    const uint8_t* ml = FieldAt(raw, "ML");
    if (!IsArrayOf(ml, 'C')) {
        throw internal::InternalError(
            "Tag 'ML' violates the spec and is not of type uint8_t array for record " +
                record.FullName(),
            "Clip");
    }
    // The casts assume 0 <= left <= right. The length passed is the insert's, right - left.
    BAM::BaseModificationClipResult cut = BAM::ClipBaseModifications(
        record, std::string_view{reinterpret_cast<const char*>(mm + 1)}, ArrayBytes(ml),
        static_cast<std::size_t>(left), static_cast<std::size_t>(right - left));
    // The results are moved in and replace any earlier contents of these fields.
    data.Lead.MM = std::move(cut.LeadingSkipCounts);
    data.Lead.ML = std::move(cut.LeadingProbabilities);
    data.Trail.MM = std::move(cut.TrailingSkipCounts);
    data.Trail.ML = std::move(cut.TrailingProbabilities);
    data.KeptModifications = std::move(cut.LeadingGaps);
}

void CaptureSubreadPileup(const BAM::BamRecord& record, const int32_t numBases, const int32_t left,
                          const int32_t right, ClipData& data) {
    const BAM::RawBamRecord& raw = record.Impl();
    // All three tags are needed; if any is missing, nothing is captured and Psa, Ssa and Csa keep
    // their current values.
    if (!raw.HasTag("sa") || !raw.HasTag("sm") || !raw.HasTag("sx")) {
        return;
    }
    const uint8_t* sa = FieldAt(raw, "sa");
    if (!IsArrayOf(sa, 'I')) {
        throw internal::InternalError(
            "Tag 'sa' violates the spec and is not of type uint32_t array for record " +
                record.FullName(),
            "Clip");
    }
    const uint8_t* sm = FieldAt(raw, "sm");
    if (!IsArrayOf(sm, 'C')) {
        throw internal::InternalError(
            "Tag 'sm' violates the spec and is not of type uint8_t array for record " +
                record.FullName(),
            "Clip");
    }
    const uint8_t* sx = FieldAt(raw, "sx");
    if (!IsArrayOf(sx, 'C')) {
        throw internal::InternalError(
            "Tag 'sx' violates the spec and is not of type uint8_t array for record " +
                record.FullName(),
            "Clip");
    }
    // The runs, widened from their little-endian bytes into storage the thread keeps.
    thread_local std::vector<uint32_t> runs;
    // The subtype is fixed as 'I' because the type check above already required it.
    const RawArray saValues{'I', ReadCount(sa + 2), sa + 6};
    runs.resize(saValues.count);
    // Each element is 4 bytes, read little-endian into the reused buffer.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        runs[i] = ReadElement<uint32_t>(saValues.elements + 4 * i);
    }
    BAM::SubreadPileupClipResult cut =
        BAM::ClipSubreadPileup(numBases, runs, ArrayBytes(sm), ArrayBytes(sx), left, right - left);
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

void ClippedRegion::Clear() {
    // Every region field is emptied, so nothing from the previous record reaches the next
    // encoding.
    sq.clear();
    ql.clear();
    pw.clear();
    ip.clear();
    fi.clear();
    fp.clear();
    ri.clear();
    rp.clear();
    MM.clear();
    ML.clear();
    sa.clear();
    sm.clear();
    sx.clear();
}

void ClipData::Clear() {
    PairText.clear();
    PairScore = 0;
    Lead.Clear();
    Trail.Clear();
    KeptModifications.clear();
    Psa = 0;
    Ssa = 0;
    // Csa goes back to -1, its default, rather than to 0.
    Csa = -1;
}

namespace internal {

void RearmClipWarnings() {
    // Plain stores to the atomics; after this, the next warning of each kind logs again.
    baseModificationWarned = false;
    shortDataWarned = false;
}

}  // namespace internal
}  // namespace Veltra::Plexo
