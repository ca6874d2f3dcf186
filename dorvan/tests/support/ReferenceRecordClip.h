// The reference record clip: the plain form of BamRecord::Clip, ClipSequenceAndFields and
// ClipFields, kept for the differential tests of the library's in-place clip. It decodes SEQ, QUAL
// and every tag (a TagMap), cuts the per-base and per-pulse values one kind at a time and encodes
// the whole record again. Its results, and its errors, are what the fast clip must give byte for
// byte:
//     BamRecord expected = record;
//     ReferenceClip(expected, ClipType::CLIP_TO_QUERY, start, end, false);
//     record.Clip(ClipType::CLIP_TO_QUERY, start, end, false);   // same bytes as 'expected'
// Like the clip itself it computes everything before writing, so a clip that throws leaves the
// record unchanged.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/BaseModifications.h>
#include <dorvan/bam/RecordClipping.h>
#include <dorvan/bam/RecordType.h>
#include <marnel/data/Clipping.h>
#include <marnel/data/Sequence.h>

namespace Veltra {
namespace BAM {
namespace test {
namespace reference {

// Every check in these helpers throws through here, so each message carries the same prefix. Being
// [[noreturn]] lets BaseCallPulses end on a throw without a return statement.
[[noreturn]] inline void ThrowRecordError(const std::string& detail) {
    throw std::runtime_error{"[dorvan] BAM record ERROR: " + detail};
}

// Writes the kept window as a half-open range. For example, from 3 and count 4 give "[3, 7)".
inline std::string RangeText(const std::size_t from, const std::size_t count) {
    return '[' + std::to_string(from) + ", " + std::to_string(from + count) + ')';
}

inline void CheckKept(const std::string_view what, const std::size_t size, const std::size_t from,
                      const std::size_t count) {
    // from > size is tested first, so size - from cannot wrap and from + count is never computed.
    // For example, size 10, from 8 and count 3 fail because 3 > 2, and the message reads "holds 10
    // values, too few to keep [8, 11)".
    if (from > size || count > size - from) {
        ThrowRecordError(std::string{what} + " holds " + std::to_string(size) +
                         " values, too few to keep " + RangeText(from, count));
    }
}

inline std::string TagName(const std::string_view label) {
    return "tag '" + std::string{label} + "'";
}

template <typename T>
std::vector<T> Kept(const std::vector<T>& values, const std::size_t from, const std::size_t count) {
    // No bounds check here: each caller runs CheckKept on the same range first.
    const auto first = values.begin() + static_cast<std::ptrdiff_t>(from);
    return std::vector<T>(first, first + static_cast<std::ptrdiff_t>(count));
}

template <typename T>
const std::vector<T>& ArrayOf(const Tag& tag, const std::string_view label,
                              const char* wrongKind = nullptr) {
    const auto* values = std::get_if<std::vector<T>>(&tag.Data());
    // On a type mismatch with wrongKind given, the error names the label. Without wrongKind,
    // std::get on the wrong alternative throws std::bad_variant_access instead, so the return
    // below is reached only with a match.
    if (values == nullptr) {
        if (wrongKind != nullptr) {
            ThrowRecordError(std::string{wrongKind} + ", tag " + std::string{label});
        }
        (void)std::get<std::vector<T>>(tag.Data());  // throws the conversion error
    }
    return *values;
}

inline void CutBases(TagMap& tags, const std::string_view label, const std::size_t from,
                     const std::size_t count) {
    // An absent tag is left out, and an empty string is stored back empty without a range check,
    // since it holds no values to cut.
    const auto it = tags.find(std::string{label});
    if (it == tags.end()) {
        return;
    }
    std::string text = std::move(it->second).ToString();
    if (!text.empty()) {
        CheckKept(TagName(label), text.size(), from, count);
        // The tail is erased first so that from + count is still measured on the uncut text. For
        // example, "ACGTAC" with from 1 and count 3 gives "ACGT", then "CGT".
        text.erase(from + count);
        text.erase(0, from);
    }
    it->second = Tag{std::move(text)};
}

inline void CutQualities(TagMap& tags, const std::string_view label, const std::size_t from,
                         const std::size_t count) {
    const auto it = tags.find(std::string{label});
    if (it == tags.end()) {
        return;
    }
    // The tag must hold a string, or std::get throws. The FASTQ text is decoded, the window is
    // taken and each kept value is written back with Fastq(). An empty tag stays empty without a
    // range check.
    const Data::QualityValues values =
        Data::QualityValues::FromFastq(std::get<std::string>(it->second.Data()));
    std::string text;
    if (!values.empty()) {
        CheckKept(TagName(label), values.size(), from, count);
        text.reserve(count);
        for (std::size_t i = from; i < from + count; ++i) {
            text.push_back(static_cast<char>(values[i].Fastq()));
        }
    }
    it->second = Tag{std::move(text)};
}

template <typename T>
void CutArray(TagMap& tags, const std::string_view label, const std::size_t from,
              const std::size_t count, const char* wrongKind) {
    const auto it = tags.find(std::string{label});
    if (it == tags.end()) {
        return;
    }
    const std::vector<T>& values = ArrayOf<T>(it->second, label, wrongKind);
    // An empty array is left as it is, like an absent tag. Only a non-empty one must cover the
    // window.
    if (values.empty()) {
        return;
    }
    CheckKept(TagName(label), values.size(), from, count);
    it->second = Tag{Kept(values, from, count)};
}

// Picks the IPD or pulse-width side of the read group. The encoder is built on first use and
// cached, so the read group is asked for one only when byte codes are decoded or the kind is not
// Frames.
class FeatureCodec {
  public:
    FeatureCodec(const ReadGroupInfo& readGroup, const bool ipd)
        : readGroup_{readGroup}, ipd_{ipd} {}

    FrameCodecKind Kind() const {
        return ipd_ ? readGroup_.IpdCodec() : readGroup_.PulseWidthCodec();
    }

    const Data::FrameEncoder& Encoder() {
        if (!encoder_) {
            encoder_.emplace(ipd_ ? readGroup_.IpdFrameEncoder()
                                  : readGroup_.PulseWidthFrameEncoder());
        }
        return *encoder_;
    }

  private:
    // A reference: the ReadGroupInfo must outlive this codec. In CutTags it lives in a local
    // header copy.
    const ReadGroupInfo& readGroup_;
    bool ipd_;
    std::optional<Data::FrameEncoder> encoder_;
};

inline std::optional<std::vector<uint16_t>> KeptFrames(const Tag& tag, const std::string_view label,
                                                       FeatureCodec& codec, std::size_t from,
                                                       const std::size_t count,
                                                       const bool fromEnd) {
    // For fromEnd tags the window is mirrored onto the array's end. The first check proves size -
    // from - count cannot underflow, and the second checks the mirrored range. For example, size
    // 10, from 2 and count 3 become from 5, i.e. [5, 8).
    const auto place = [&](const std::size_t size) {
        if (fromEnd) {
            CheckKept(TagName(label), size, from, count);
            from = size - from - count;
        }
        CheckKept(TagName(label), size, from, count);
    };
    // Byte codes are decoded through the codec, but only the kept slice. An empty array gives
    // nullopt so the caller leaves the tag unchanged.
    if (const auto* codes = std::get_if<std::vector<uint8_t>>(&tag.Data())) {
        if (codes->empty()) {
            return std::nullopt;
        }
        place(codes->size());
        return codec.Encoder().Decode(std::span{*codes}.subspan(from, count)).Data();
    }
    // Anything other than byte codes must be a uint16_t array. With no wrongKind, any other type
    // throws std::bad_variant_access.
    const std::vector<uint16_t>& frames = ArrayOf<uint16_t>(tag, label);
    if (frames.empty()) {
        return std::nullopt;
    }
    place(frames.size());
    return Kept(frames, from, count);
}

inline void CutBaseFrames(TagMap& tags, const std::string_view label, FeatureCodec& codec,
                          const std::size_t from, const std::size_t count, const bool fromEnd) {
    const auto it = tags.find(std::string{label});
    if (it == tags.end()) {
        return;
    }
    std::optional<std::vector<uint16_t>> frames =
        KeptFrames(it->second, label, codec, from, count, fromEnd);
    if (!frames) {
        return;
    }
    // The kept frames are stored in the read group's form: raw uint16_t for the Frames kind, and
    // re-encoded codes otherwise. So byte codes in a Frames read group come back as raw frames.
    if (codec.Kind() == FrameCodecKind::Frames) {
        it->second = Tag{std::move(*frames)};
    } else {
        it->second = Tag{codec.Encoder().Encode(*frames)};
    }
}

inline void CutPulseFrames(TagMap& tags, const std::string_view label, FeatureCodec& codec,
                           const std::size_t from, const std::size_t count) {
    const auto it = tags.find(std::string{label});
    if (it == tags.end()) {
        return;
    }
    // Unlike the base-frame tags, the result is always stored as raw uint16_t frames, never
    // mirrored. An empty tag becomes an empty uint16_t array.
    it->second = Tag{
        KeptFrames(it->second, label, codec, from, count, false).value_or(std::vector<uint16_t>{})};
}

// Maps a window of bases onto pulses. Only uppercase letters in 'pc' count as base calls, and
// other pulses between kept bases are included. For example, "AcGgT" with from 1 and count 2 finds
// base 1 at pulse 2 and base 2 at pulse 4, giving {2, 3}.
inline std::pair<std::size_t, std::size_t> BaseCallPulses(const std::string_view pulseCalls,
                                                          const std::size_t from,
                                                          const std::size_t count) {
    // An empty window returns {0, 0} without scanning, so lastBase never wraps below zero.
    if (count == 0) {
        return {0, 0};
    }
    const std::size_t lastBase = from + count - 1;
    std::size_t base = 0;
    std::size_t first = 0;
    for (std::size_t pulse = 0; pulse < pulseCalls.size(); ++pulse) {
        const char call = pulseCalls[pulse];
        if (call < 'A' || call > 'Z') {
            continue;
        }
        if (base == from) {
            first = pulse;
        }
        if (base == lastBase) {
            return {first, pulse - first + 1};
        }
        ++base;
    }
    // Reached only when the calls run out before the last kept base. base then holds the number of
    // base calls found.
    ThrowRecordError("tag 'pc' holds " + std::to_string(base) +
                     " base calls, too few to keep bases " + RangeText(from, count));
}

inline void CutBaseModifications(TagMap& tags, const std::string_view nativeSeq,
                                 const std::size_t from, const std::size_t count) {
    const auto mm = tags.find("MM");
    if (mm == tags.end()) {
        return;
    }
    const auto ml = tags.find("ML");
    // MM alone cannot be clipped: its probabilities live in ML, so a record with MM but no ML
    // throws before anything is cut.
    if (ml == tags.end()) {
        ThrowRecordError("cannot clip 'Mm' tag without a corresponding 'Ml' tag.");
    }
    // Works on the native sequence, since MM skip counts follow the read's own order. MM must be a
    // string and ML a uint8_t array.
    const BaseModificationClipResult cut =
        ClipBaseModifications(nativeSeq, std::get<std::string>(mm->second.Data()),
                              ArrayOf<uint8_t>(ml->second, "ML"), from, count);
    mm->second = Tag{FormatBaseModificationTag(cut.ClippedSkipCounts)};
    ml->second = Tag{FlattenByteVectorMap(cut.ClippedProbabilities)};
}

inline void CutSubreadPileup(TagMap& tags, const int32_t seqLength, const std::size_t from,
                             const std::size_t count) {
    const auto sa = tags.find("sa");
    const auto sm = tags.find("sm");
    const auto sx = tags.find("sx");
    // The three pileup tags go together. None present is a no-op, and any one alone throws, naming
    // the first missing tag in the order sa, sm, sx.
    if (sa == tags.end() && sm == tags.end() && sx == tags.end()) {
        return;
    }
    for (const auto& [it, label] :
         {std::pair{sa, "sa"}, std::pair{sm, "sm"}, std::pair{sx, "sx"}}) {
        if (it == tags.end()) {
            ThrowRecordError(std::string{"cannot clip subread pileup tags without '"} + label +
                             "' tag. ");
        }
    }
    constexpr std::size_t kMaxInt32 = std::numeric_limits<int32_t>::max();
    // Rejects windows whose ends do not fit int32_t before the narrowing casts below.
    if (from > kMaxInt32 || count > kMaxInt32) {
        ThrowRecordError("subread pileup window " + RangeText(from, count) +
                         " lies outside the read");
    }
    SubreadPileupClipResult cut =
        ClipSubreadPileup(seqLength, ArrayOf<uint32_t>(sa->second, "sa"),
                          ArrayOf<uint8_t>(sm->second, "sm"), ArrayOf<uint8_t>(sx->second, "sx"),
                          static_cast<int32_t>(from), static_cast<int32_t>(count));
    sa->second = Tag{std::move(cut.ClippedSa)};
    sm->second = Tag{std::move(cut.ClippedSm)};
    sx->second = Tag{std::move(cut.ClippedSx)};
}

// Shared wrong-type message for the four uint16_t photon tags pa, ps, pm and pi.
inline constexpr const char* kPhotonKind = "photons are not a std::uint16_t array";

template <typename NativeSeq>
void CutTags(TagMap& tags, const BamRecord& record, const std::size_t from, const std::size_t count,
             NativeSeq&& nativeSeq) {
    // Base-level tags are cut with the base window itself.
    for (const char* label : {"dq", "iq", "mq", "sq"}) {
        CutQualities(tags, label, from, count);
    }
    for (const char* label : {"dt", "st"}) {
        CutBases(tags, label, from, count);
    }

    // The header is held in a local so the ReadGroupInfo reference, and the codecs that keep it,
    // stay valid for the whole call.
    const BamHeader header = record.Header();
    const ReadGroupInfo& readGroup = header.ReadGroup(record.ReadGroupId());
    // One codec per side is shared by all its tags, so each encoder is built at most once per
    // clip.
    FeatureCodec ipd{readGroup, true};
    FeatureCodec pulseWidth{readGroup, false};
    CutBaseFrames(tags, "ip", ipd, from, count, false);
    CutBaseFrames(tags, "pw", pulseWidth, from, count, false);
    CutBaseFrames(tags, "fi", ipd, from, count, false);
    CutBaseFrames(tags, "fp", pulseWidth, from, count, false);
    // ri and rp take the window counted from the array's end (fromEnd).
    CutBaseFrames(tags, "ri", ipd, from, count, true);
    CutBaseFrames(tags, "rp", pulseWidth, from, count, true);

    // nativeSeq is called only here, so the reverse-complement copy is built only for records that
    // carry MM.
    if (tags.contains("MM")) {
        CutBaseModifications(tags, nativeSeq(), from, count);
    }
    // Reads the record's SEQ length before any clip is written back, since the callers set the new
    // SEQ only after CutTags.
    CutSubreadPileup(tags, record.Impl().SequenceLength(), from, count);

    const auto pulseCalls = tags.find("pc");
    if (pulseCalls == tags.end()) {
        return;
    }
    // The pulse window is taken from 'pc' before 'pc' itself is cut below. Cutting it first would
    // map the bases against the wrong pulses.
    const auto [firstPulse, pulseCount] =
        BaseCallPulses(std::get<std::string>(pulseCalls->second.Data()), from, count);
    for (const char* label : {"pv", "pq", "pg"}) {
        CutQualities(tags, label, firstPulse, pulseCount);
    }
    for (const char* label : {"pt", "pc"}) {
        CutBases(tags, label, firstPulse, pulseCount);
    }
    for (const char* label : {"pa", "ps", "pm", "pi"}) {
        CutArray<uint16_t>(tags, label, firstPulse, pulseCount, kPhotonKind);
    }
    CutPulseFrames(tags, "pd", pulseWidth, firstPulse, pulseCount);
    CutPulseFrames(tags, "px", pulseWidth, firstPulse, pulseCount);
    CutArray<uint32_t>(tags, "sf", firstPulse, pulseCount,
                       "tag data are not a std::uint32_t array");
    CutArray<uint8_t>(tags, "pe", firstPulse, pulseCount, "tag data are not a std::uint8_t array");
}

// For the reverse strand, each stored base goes through ComplementTable and the string is
// reversed. Forward text is returned as stored.
inline std::string NativeSequence(std::string stored, const bool reverse) {
    if (reverse) {
        for (char& c : stored) {
            c = Data::ComplementTable[static_cast<unsigned char>(c)];
        }
        std::reverse(stored.begin(), stored.end());
    }
    return stored;
}

struct ClippedBases {
    std::string sequence;
    std::string qualities;
};

// from and count are in native order. On the reverse strand the stored SEQ is mirrored. For
// example, size 10, from 2 and count 3 give start 5 and keep [5, 8). QUAL is checked against that
// same stored start. An empty SEQ returns both strings empty, and an empty QUAL keeps none.
inline ClippedBases CutSequence(const RawBamRecord& impl, const std::string& stored,
                                const std::size_t from, const std::size_t count) {
    ClippedBases result;
    if (stored.empty()) {
        return result;
    }
    CheckKept("SEQ", stored.size(), from, count);
    const std::size_t start = impl.IsReverseStrand() ? stored.size() - from - count : from;
    result.sequence = stored.substr(start, count);
    const Data::QualityValues qualities = impl.Qualities();
    if (!qualities.empty()) {
        CheckKept("QUAL", qualities.size(), start, count);
        result.qualities.reserve(count);
        for (std::size_t i = start; i < start + count; ++i) {
            result.qualities.push_back(static_cast<char>(qualities[i].Fastq()));
        }
    }
    return result;
}

inline std::pair<int32_t, int32_t> QueryInterval(const BamRecord& record) {
    // CCS and transcript records use their whole sequence [0, length). Other records use their qs
    // and qe interval.
    if (IsCcsOrTranscript(record.Type())) {
        return {0, record.Impl().SequenceLength()};
    }
    return {record.QueryStart(), record.QueryEnd()};
}

inline void CommitClip(BamRecord& record, const Data::ClipResult& clip, const bool mapped,
                       const std::size_t clipFrom, const std::size_t clipLength) {
    RawBamRecord& impl = record.Impl();
    // The pre-clip SEQ is copied because both the cut and the MM lambda need it before
    // SetSequenceAndQualities replaces it.
    const std::string stored = impl.Sequence();
    ClippedBases bases = CutSequence(impl, stored, clipFrom, clipLength);
    TagMap tags = impl.Tags();
    CutTags(tags, record, clipFrom, clipLength,
            [&] { return NativeSequence(stored, impl.IsReverseStrand()); });
    // Mapped records lose CG. qs and qe are dropped from the map and rewritten after SEQ from the
    // clip result.
    if (mapped) {
        tags.erase("CG");
    }
    tags.erase("qs");
    tags.erase("qe");

    impl.SetTags(tags);
    if (mapped) {
        impl.SetCigar(clip.Cigar);
        impl.SetPosition(clip.TemplateStart);
    }
    impl.SetSequenceAndQualities(bases.sequence, bases.qualities);
    EditOrAddTag(BamRecordTag::QS, Tag{clip.QueryStart}, impl);
    EditOrAddTag(BamRecordTag::QE, Tag{clip.QueryEnd}, impl);
    // Called last, after the CIGAR, position and qs/qe have changed.
    record.ResetCachedPositions();
}

}  // namespace reference

// BamRecord::ClipToQuery as plain reference code.
inline void ReferenceClipToQuery(BamRecord& record, const int32_t start, const int32_t end) {
    const auto [queryStart, queryEnd] = reference::QueryInterval(record);
    // A request window that covers the whole query interval leaves the record untouched.
    if (start <= queryStart && queryEnd <= end) {
        return;
    }
    const bool mapped = record.Impl().IsMapped();
    Data::QueryClipRequest request{queryStart,
                                   queryEnd,
                                   start,
                                   end,
                                   record.ReferenceStart(),
                                   record.AlignedStrand(),
                                   mapped ? record.Impl().CigarData() : Data::Cigar{},
                                   mapped};
    const Data::ClipResult clip = Data::ClipMappedReadToQuery(std::move(request));
    // The clip length end - start is computed in int64_t so the subtraction cannot overflow
    // int32_t. clip.Offset is where the kept window starts in the read.
    reference::CommitClip(record, clip, mapped, static_cast<std::size_t>(clip.Offset),
                          static_cast<std::size_t>(int64_t{end} - start));
}

// BamRecord::ClipToReference as plain reference code.
inline void ReferenceClipToReference(BamRecord& record, const int32_t start, const int32_t end,
                                     const bool exciseFlankingInserts) {
    // Unmapped records have no reference span, so they are left unchanged.
    if (!record.Impl().IsMapped()) {
        return;
    }
    const auto [queryStart, queryEnd] = reference::QueryInterval(record);
    const int32_t referenceStart = record.ReferenceStart();
    const int32_t referenceEnd = record.ReferenceEnd();
    // An alignment already inside [start, end) needs no clip.
    if (referenceStart >= start && referenceEnd <= end) {
        return;
    }
    const Data::QueryClipRequest query{queryStart,
                                       queryEnd,
                                       start,
                                       end,
                                       referenceStart,
                                       record.AlignedStrand(),
                                       record.Impl().CigarData(),
                                       true};
    const Data::ReferenceClipRequest request{query, referenceEnd, start, end,
                                             exciseFlankingInserts};
    const Data::ClipResult clip = Data::ClipMappedReadToReference(request);
    // The kept length comes from the clip's new query interval, again in int64_t.
    reference::CommitClip(record, clip, true, static_cast<std::size_t>(clip.Offset),
                          static_cast<std::size_t>(int64_t{clip.QueryEnd} - clip.QueryStart));
}

// BamRecord::ClipSequenceAndFields as plain reference code.
inline void ReferenceClipSequenceAndFields(BamRecord& record, const std::size_t clipFrom,
                                           const std::size_t clipLength) {
    // Cuts SEQ, QUAL and tags only. CIGAR, position, CG, qs and qe stay as they are.
    RawBamRecord& impl = record.Impl();
    const std::string stored = impl.Sequence();
    reference::ClippedBases bases = reference::CutSequence(impl, stored, clipFrom, clipLength);
    TagMap tags = impl.Tags();
    reference::CutTags(tags, record, clipFrom, clipLength,
                       [&] { return reference::NativeSequence(stored, impl.IsReverseStrand()); });
    impl.SetTags(tags);
    impl.SetSequenceAndQualities(bases.sequence, bases.qualities);
}

// BamRecord::ClipFields as plain reference code.
inline void ReferenceClipFields(BamRecord& record, const std::size_t clipFrom,
                                const std::size_t clipLength) {
    RawBamRecord& impl = record.Impl();
    TagMap tags = impl.Tags();
    // SEQ and QUAL stay as stored. The native sequence is built from the current SEQ only if MM is
    // present.
    reference::CutTags(tags, record, clipFrom, clipLength, [&] {
        return reference::NativeSequence(impl.Sequence(), impl.IsReverseStrand());
    });
    impl.SetTags(tags);
}

}  // namespace test
}  // namespace BAM
}  // namespace Veltra
