// BamRecord: one BAM record together with the header it belongs to, with typed views of the
// sequencer's conventions: strand and positions, CIGAR statistics, a typed accessor for every
// sequencer tag, record type and read-name (QNAME) rules, and per-base and per-pulse data in
// native or genomic orientation, gapped by the alignment or not, with or without soft clips.
//
//     BamRecord record{header};
//     record.Impl().SetName("m1/7/0_4");
//     record.Impl().SetSequenceAndQualities("ACGT", "IIII");
//     record.SetReadGroupId(readGroupId).SetHoleNumber(7);
//     const std::string bases = record.Sequence(Data::Orientation::GENOMIC);
//
// The header is a shared handle: copies of a record share one header object. The record keeps
// two caches that are not part of its value: the aligned query positions (reset by Map and
// ResetCachedPositions; callers that change CIGAR, position, flags, SEQ or 'qs'/'qe' through
// Impl() reset them) and the pulse-to-base map of the 'pc' tag (built by the first base-call
// selection, dropped by copy assignment and by every change of 'pc' made through this class).
// Because even const accessors fill these caches, one record is used by one thread at a time;
// records sharing a header may live on different threads.
//
// Errors are std::runtime_error texts "[dorvan] BAM record ERROR: ..."; conversions of tag
// values pass Tag's own errors through (Boost range errors, bad variant access).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <dorvan/bam/BamRecordTag.h>
#include <dorvan/bam/RawBamRecord.h>
#include <dorvan/bam/RecordClipping.h>
#include <dorvan/bam/RecordType.h>
#include <dorvan/bam/Tag.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <marnel/data/Accuracy.h>
#include <marnel/data/Cigar.h>
#include <marnel/data/Frames.h>
#include <marnel/data/QualityValues.h>
#include <marnel/data/Read.h>
#include <marnel/data/Strand.h>
#include <nlohmann/json_fwd.hpp>

namespace Veltra {
namespace Data {
struct ClipResult;
}  // namespace Data

namespace BAM {

// Per-pulse data at the pulses called as bases only, or at every pulse.
enum class PulseBehavior : int32_t {
    BASECALLS_ONLY = 0,
    ALL = 1,
};

// One bit per pulse call of a record's 'pc' tag, set for the pulses that became bases.
class PulseToBaseMap;

class BamRecord {
  public:
    // An unmapped record without name, sequence or tags, with a new empty header of its own.
    BamRecord();
    explicit BamRecord(BamHeader header);
    explicit BamRecord(RawBamRecord impl);

    // Copies share the header and the cached aligned positions, but not the pulse-to-base map.
    BamRecord(const BamRecord& other);
    // Moves never allocate; the source may then only be destroyed or assigned to.
    BamRecord(BamRecord&& other) noexcept;
    // A failed copy of the raw data leaves this record as it was.
    BamRecord& operator=(const BamRecord& other);
    BamRecord& operator=(BamRecord&& other) noexcept;
    virtual ~BamRecord();

    // --- core fields ---

    // REVERSE when flag 0x10 is set, otherwise FORWARD (also for unmapped records).
    Data::Strand AlignedStrand() const;
    bool IsMapped() const;
    uint8_t MapQuality() const;
    int32_t ReferenceId() const;
    int32_t ReferenceStart() const;
    // Position after the last reference base the CIGAR covers (at least start + 1); -1 when
    // unmapped.
    int32_t ReferenceEnd() const;
    // The @SQ name of the reference; throws for an unmapped record, std::out_of_range for an
    // id the header does not list.
    std::string ReferenceName() const;
    std::string FullName() const;
    BamHeader Header() const;
    // Shares 'header' instead of the record's header (a handle assignment, no copy), as a writer
    // does before it writes the record to a file with another header. The record's data stay;
    // what depends on the header (read group, record type, cached positions) is read from the
    // new one.
    void SetHeader(BamHeader header);

    RawBamRecord& Impl() { return impl_; }
    const RawBamRecord& Impl() const { return impl_; }

    // The CIGAR (throws for 'M'), without S and H operations when exciseAllClips is true.
    Data::Cigar CigarData(bool exciseAllClips = false) const;

    void ResetCachedPositions() const;
    // For readers that have written a new record's htslib data into Impl(): rebuilds the tag
    // index, shares 'header' and drops every cache of the previous record. Allocates nothing
    // once the tag index has grown. Throws for a malformed tag block (the index is then empty).
    void ResetAfterRead(const BamHeader& header);
    int32_t EstimatedBytesUsed() const;

    // CIGAR statistics: (insertions, deletions) as base counts or operation counts, and
    // (matches, mismatches) as base counts. 'M' counts in none of them.
    std::pair<std::size_t, std::size_t> NumInsertedAndDeletedBases() const;
    std::size_t NumInsertedBases() const;
    std::size_t NumDeletedBases() const;
    std::pair<std::size_t, std::size_t> NumInsertionAndDeletionOperations() const;
    std::size_t NumInsertionOperations() const;
    std::size_t NumDeletionOperations() const;
    std::pair<std::size_t, std::size_t> NumMatchesAndMismatches() const;
    std::size_t NumMatches() const;
    std::size_t NumMismatches() const;

    // Maps the record. SEQ and QUAL are taken as the read's own order: any strand but FORWARD
    // stores them reverse-complemented and reversed. Removes a 'CG' tag.
    BamRecord& Map(int32_t referenceId, int32_t referenceStart, Data::Strand strand,
                   const Data::Cigar& cigar, uint8_t mappingQuality);
    static BamRecord Mapped(const BamRecord& record, int32_t referenceId, int32_t referenceStart,
                            Data::Strand strand, const Data::Cigar& cigar, uint8_t mappingQuality);
    BamRecord Mapped(int32_t referenceId, int32_t referenceStart, Data::Strand strand,
                     const Data::Cigar& cigar, uint8_t mappingQuality) const;

    // --- sequencer tags ---
    //
    // Setters replace a present tag (it moves to the end of the tag block) or append a missing
    // one and return the record; they touch nothing else, except that a new 'pc' drops the
    // pulse-to-base map. Getters throw "... was requested but is missing" for a missing tag
    // unless noted.

    bool HasAltLabelQV() const;
    BamRecord& SetAltLabelQV(const Data::QualityValues& qualities);
    bool HasAltLabel() const;
    BamRecord& SetAltLabel(const std::string& bases);

    bool HasBarcodeQuality() const;
    BamRecord& SetBarcodeQuality(uint8_t quality);
    uint8_t BarcodeQuality() const;
    bool HasBarcodes() const;
    // Stored as a uint16 array [forward, reverse]; a negative index throws
    // boost::numeric::negative_overflow before anything is written.
    BamRecord& SetBarcodes(const std::pair<int16_t, int16_t>& barcodes);
    // Throws for a 'bc' that is not a uint16 array of two, boost::numeric::positive_overflow for
    // an index above 32767.
    std::pair<int16_t, int16_t> Barcodes() const;
    int16_t BarcodeForward() const;
    int16_t BarcodeReverse() const;

    bool HasLocalContextFlags() const;
    BamRecord& SetLocalContextFlags(uint8_t flags);

    bool HasSegmentLeftAdapter() const;
    BamRecord& SetSegmentLeftAdapter(int32_t value);
    int32_t SegmentLeftAdapter() const;
    bool HasSegmentRightAdapter() const;
    BamRecord& SetSegmentRightAdapter(int32_t value);
    int32_t SegmentRightAdapter() const;
    bool HasSegmentIndex() const;
    BamRecord& SetSegmentIndex(int32_t value);
    int32_t SegmentIndex() const;
    bool HasSegmentSupplementalData() const;
    // Packs the value as MessagePack into the uint8 array 'ds'. An array is stored inside a
    // one-element array, so that the getter gives it back whole. Throws std::runtime_error when
    // packing fails; the record is then unchanged.
    BamRecord& SetSegmentSupplementalData(const nlohmann::json& value);
    // The value 'ds' holds; when that is a non-empty array, its first element. Throws
    // std::runtime_error for a missing tag and for bytes that are not exactly one MessagePack
    // value nested at most 256 levels deep.
    nlohmann::json SegmentSupplementalData() const;

    bool HasDeletionQV() const;
    BamRecord& SetDeletionQV(const Data::QualityValues& qualities);
    bool HasDeletionTag() const;
    BamRecord& SetDeletionTag(const std::string& bases);
    bool HasInsertionQV() const;
    BamRecord& SetInsertionQV(const Data::QualityValues& qualities);
    bool HasLabelQV() const;
    BamRecord& SetLabelQV(const Data::QualityValues& qualities);
    bool HasMergeQV() const;
    BamRecord& SetMergeQV(const Data::QualityValues& qualities);
    bool HasSubstitutionQV() const;
    BamRecord& SetSubstitutionQV(const Data::QualityValues& qualities);
    bool HasSubstitutionTag() const;
    BamRecord& SetSubstitutionTag(const std::string& bases);
    bool HasPulseMergeQV() const;
    BamRecord& SetPulseMergeQV(const Data::QualityValues& qualities);

    bool HasHoleNumber() const;
    // Writes 'zm' only; the QNAME is not rebuilt (see UpdateName).
    BamRecord& SetHoleNumber(int32_t holeNumber);

    bool HasIpd() const;
    bool HasIpdFi() const;
    bool HasIpdRi() const;
    bool HasPulseWidth() const;
    bool HasPulseWidthFp() const;
    bool HasPulseWidthRp() const;

    bool HasNumPasses() const;
    BamRecord& SetNumPasses(int32_t numPasses);
    // Any integer kind in range; a missing tag fails in the conversion of a none value.
    int32_t NumPasses() const;

    bool HasEffectiveCoverage() const;
    BamRecord& SetEffectiveCoverage(float coverage);

    bool HasPhotonsPa() const;
    BamRecord& SetPhotonsPa(const std::vector<uint16_t>& photons);
    BamRecord& SetPhotonsPa(const std::vector<float>& photons);
    bool HasPhotonsPs() const;
    BamRecord& SetPhotonsPs(const std::vector<uint16_t>& photons);
    BamRecord& SetPhotonsPs(const std::vector<float>& photons);
    bool HasPhotonsPm() const;
    BamRecord& SetPhotonsPm(const std::vector<uint16_t>& photons);
    BamRecord& SetPhotonsPm(const std::vector<float>& photons);
    bool HasPhotonsPi() const;
    BamRecord& SetPhotonsPi(const std::vector<uint16_t>& photons);
    BamRecord& SetPhotonsPi(const std::vector<float>& photons);

    // Codec kind CodecV1 stores V1 codes (uint8 array), every other kind the frames as a uint16
    // array; lossless true means Frames, false CodecV1. The read group is not consulted.
    bool HasPrePulseFrames() const;
    BamRecord& SetPrePulseFrames(const Data::Frames& frames, FrameCodecKind kind);
    BamRecord& SetPrePulseFrames(const Data::Frames& frames, bool lossless);
    bool HasPulseCallWidth() const;
    BamRecord& SetPulseCallWidth(const Data::Frames& frames, FrameCodecKind kind);
    BamRecord& SetPulseCallWidth(const Data::Frames& frames, bool lossless);

    bool HasPulseCall() const;
    // Also drops the pulse-to-base map, which is rebuilt from the new calls when next needed.
    BamRecord& SetPulseCall(const std::string& pulseCalls);
    bool HasPulseExclusion() const;
    BamRecord& SetPulseExclusion(const std::vector<uint8_t>& codes);
    bool HasStartFrame() const;
    BamRecord& SetStartFrame(const std::vector<uint32_t>& startFrames);

    bool HasQueryStart() const;
    bool HasQueryEnd() const;

    bool HasWe() const;
    BamRecord& SetWe(int32_t value);
    int32_t We() const;  // 0 when missing
    bool HasWs() const;
    BamRecord& SetWs(int32_t value);
    int32_t Ws() const;  // 0 when missing

    bool HasReadAccuracy() const;
    BamRecord& SetReadAccuracy(const Data::Accuracy& accuracy);
    // A missing or non-float 'rq' throws std::bad_variant_access.
    Data::Accuracy ReadAccuracy() const;

    // The uint8 form stores a uint8; the character form an int32 of the character's value.
    bool HasRegionTypeCode() const;
    BamRecord& SetRegionTypeCode(uint8_t code);
    BamRecord& SetRegionTypeCode(char code);
    bool HasZmwTypeCode() const;
    BamRecord& SetZmwTypeCode(uint8_t code);
    BamRecord& SetZmwTypeCode(char code);

    bool HasSnr() const;
    BamRecord& SetSnr(const Data::SNR& snr);  // float array A, C, G, T

    bool HasFailFlag() const;
    BamRecord& SetFailFlag(int32_t value);
    int32_t FailFlag() const;

    // --- identity: read group, type, names, query range ---

    std::string ReadGroupId() const;
    // A copy of the header's read group of this record; throws when the header has none.
    ReadGroupInfo ReadGroup() const;
    // The read type of the read group; without a usable read group, decided from the QNAME.
    RecordType Type() const;
    // From 'zm', else the second '/' field of the QNAME.
    int32_t HoleNumber() const;
    // From the read group, or the first '/' field of the QNAME when 'RG' is empty.
    std::string MovieName() const;
    // From 'qs'/'qe', else the QNAME's last field "start_end"; 0 when the name has none.
    // Throws for CCS and TRANSCRIPT records without the tag.
    int32_t QueryStart() const;
    int32_t QueryEnd() const;
    // (start, end) of a name "movie/hole/start_end"; std::invalid_argument or
    // std::out_of_range for fields that are not numbers.
    static std::pair<int32_t, int32_t> QueryStartEndFromName(const std::string& name);

    // Query positions of the first aligned base and after the last one; -1 when unmapped or
    // not available. Cached until ResetCachedPositions.
    int32_t AlignedStart() const;
    int32_t AlignedEnd() const;

    // Rebuilds the QNAME from the record type and the 'zm', 'qs', 'qe' and 'RG' tags ("?" for
    // a missing number). One lookup of the read group gives type and movie name; the QNAME is
    // written only when its text changes.
    BamRecord& UpdateName();
    // Write the tag, reset the cached aligned positions, then rebuild the QNAME; when the
    // rebuilding throws, the tag keeps its new value and the QNAME its old text.
    BamRecord& SetQueryStart(int32_t queryStart);
    BamRecord& SetQueryEnd(int32_t queryEnd);
    BamRecord& SetReadGroupId(const std::string& readGroupId);
    BamRecord& SetReadGroup(const ReadGroupInfo& readGroup);

    // --- per-base and per-pulse data ---
    //
    // Tag arrays are stored in NATIVE order, SEQ and QUAL in GENOMIC order. 'aligned' lays the
    // data out against the reference ('-' / '*' or 0 at deletions and paddings);
    // 'exciseSoftClips' drops the soft-clipped ends; both apply to mapped records and return
    // GENOMIC order before the requested orientation is applied. Per-pulse data at every pulse
    // cannot be aligned or clipped. Data shorter than the alignment needs, or per-pulse data
    // whose length differs from the number of pulse calls, throw instead of being over-read.

    std::string FetchBasesRaw(BamRecordTag tag, Data::Orientation orientation, bool aligned,
                              bool exciseSoftClips, PulseBehavior pulseBehavior) const;
    Data::QualityValues FetchQualitiesRaw(BamRecordTag tag, Data::Orientation orientation,
                                          bool aligned, bool exciseSoftClips,
                                          PulseBehavior pulseBehavior) const;
    std::vector<float> FetchPhotonsRaw(BamRecordTag tag, Data::Orientation orientation,
                                       bool aligned, bool exciseSoftClips,
                                       PulseBehavior pulseBehavior) const;
    std::vector<uint32_t> FetchUInt32sRaw(BamRecordTag tag, Data::Orientation orientation,
                                          bool aligned, bool exciseSoftClips,
                                          PulseBehavior pulseBehavior) const;
    std::vector<uint8_t> FetchUInt8sRaw(BamRecordTag tag, Data::Orientation orientation,
                                        bool aligned, bool exciseSoftClips,
                                        PulseBehavior pulseBehavior) const;

    // The stored array of a tag, in stored order.
    std::string TagString(BamRecordTag tag) const;
    Data::QualityValues FetchQualities(BamRecordTag tag) const;
    // uint16 values / 10.
    std::vector<float> FetchPhotons(BamRecordTag tag) const;
    std::vector<uint32_t> FetchUInt32s(BamRecordTag tag) const;
    std::vector<uint8_t> FetchUInt8s(BamRecordTag tag) const;

    // Builds the pulse-to-base map unless present; throws when the record has no 'pc' tag.
    void CalculatePulse2BaseCache() const;

    std::string Sequence(Data::Orientation orientation = Data::Orientation::NATIVE,
                         bool aligned = false, bool exciseSoftClips = false) const;
    Data::QualityValues Qualities(Data::Orientation orientation = Data::Orientation::NATIVE,
                                  bool aligned = false, bool exciseSoftClips = false) const;
    std::string DeletionTag(Data::Orientation orientation = Data::Orientation::NATIVE,
                            bool aligned = false, bool exciseSoftClips = false) const;
    std::string SubstitutionTag(Data::Orientation orientation = Data::Orientation::NATIVE,
                                bool aligned = false, bool exciseSoftClips = false) const;
    Data::QualityValues DeletionQV(Data::Orientation orientation = Data::Orientation::NATIVE,
                                   bool aligned = false, bool exciseSoftClips = false) const;
    Data::QualityValues InsertionQV(Data::Orientation orientation = Data::Orientation::NATIVE,
                                    bool aligned = false, bool exciseSoftClips = false) const;
    Data::QualityValues MergeQV(Data::Orientation orientation = Data::Orientation::NATIVE,
                                bool aligned = false, bool exciseSoftClips = false) const;
    Data::QualityValues SubstitutionQV(Data::Orientation orientation = Data::Orientation::NATIVE,
                                       bool aligned = false, bool exciseSoftClips = false) const;

    std::string AltLabel(Data::Orientation orientation = Data::Orientation::NATIVE,
                         bool aligned = false, bool exciseSoftClips = false,
                         PulseBehavior pulseBehavior = PulseBehavior::ALL) const;
    std::string PulseCall(Data::Orientation orientation = Data::Orientation::NATIVE,
                          bool aligned = false, bool exciseSoftClips = false,
                          PulseBehavior pulseBehavior = PulseBehavior::ALL) const;
    Data::QualityValues AltLabelQV(Data::Orientation orientation = Data::Orientation::NATIVE,
                                   bool aligned = false, bool exciseSoftClips = false,
                                   PulseBehavior pulseBehavior = PulseBehavior::ALL) const;
    Data::QualityValues LabelQV(Data::Orientation orientation = Data::Orientation::NATIVE,
                                bool aligned = false, bool exciseSoftClips = false,
                                PulseBehavior pulseBehavior = PulseBehavior::ALL) const;
    Data::QualityValues PulseMergeQV(Data::Orientation orientation = Data::Orientation::NATIVE,
                                     bool aligned = false, bool exciseSoftClips = false,
                                     PulseBehavior pulseBehavior = PulseBehavior::ALL) const;
    std::vector<float> PhotonsPa(Data::Orientation orientation = Data::Orientation::NATIVE,
                                 bool aligned = false, bool exciseSoftClips = false,
                                 PulseBehavior pulseBehavior = PulseBehavior::ALL) const;
    std::vector<float> PhotonsPm(Data::Orientation orientation = Data::Orientation::NATIVE,
                                 bool aligned = false, bool exciseSoftClips = false,
                                 PulseBehavior pulseBehavior = PulseBehavior::ALL) const;
    std::vector<float> PhotonsPs(Data::Orientation orientation = Data::Orientation::NATIVE,
                                 bool aligned = false, bool exciseSoftClips = false,
                                 PulseBehavior pulseBehavior = PulseBehavior::ALL) const;
    std::vector<float> PhotonsPi(Data::Orientation orientation = Data::Orientation::NATIVE,
                                 bool aligned = false, bool exciseSoftClips = false,
                                 PulseBehavior pulseBehavior = PulseBehavior::ALL) const;
    std::vector<uint32_t> StartFrame(Data::Orientation orientation = Data::Orientation::NATIVE,
                                     bool aligned = false, bool exciseSoftClips = false,
                                     PulseBehavior pulseBehavior = PulseBehavior::ALL) const;
    std::vector<uint8_t> PulseExclusion(Data::Orientation orientation = Data::Orientation::NATIVE,
                                        bool aligned = false, bool exciseSoftClips = false,
                                        PulseBehavior pulseBehavior = PulseBehavior::ALL) const;

    // --- kinetic frames ---
    //
    // Frame tags hold 16-bit frames or the 8-bit codes of the codec that the read group names
    // for the tag's feature: IPD for 'ip', 'fi', 'ri'; pulse width for 'pw', 'fp', 'rp', 'pd',
    // 'px'. Without a usable read group ('RG' missing or not in the header) CodecV1 applies.

    // Owned copies of the read group's encoders, or CodecV1 encoders.
    Data::FrameEncoder IpdEncoder() const;
    Data::FrameEncoder PulseWidthEncoder() const;
    // The frames of a tag in stored (native) order, codes decoded.
    Data::Frames FetchFrames(BamRecordTag tag) const;
    Data::Frames FetchFramesRaw(BamRecordTag tag, Data::Orientation orientation, bool aligned,
                                bool exciseSoftClips, PulseBehavior pulseBehavior) const;

    Data::Frames Ipd(Data::Orientation orientation = Data::Orientation::NATIVE,
                     bool aligned = false, bool exciseSoftClips = false) const;
    Data::Frames IpdFi(Data::Orientation orientation = Data::Orientation::NATIVE,
                       bool aligned = false, bool exciseSoftClips = false) const;
    Data::Frames IpdRi(Data::Orientation orientation = Data::Orientation::NATIVE,
                       bool aligned = false, bool exciseSoftClips = false) const;
    Data::Frames PulseWidth(Data::Orientation orientation = Data::Orientation::NATIVE,
                            bool aligned = false, bool exciseSoftClips = false) const;
    Data::Frames PulseWidthFp(Data::Orientation orientation = Data::Orientation::NATIVE,
                              bool aligned = false, bool exciseSoftClips = false) const;
    Data::Frames PulseWidthRp(Data::Orientation orientation = Data::Orientation::NATIVE,
                              bool aligned = false, bool exciseSoftClips = false) const;
    Data::Frames PrePulseFrames(Data::Orientation orientation = Data::Orientation::NATIVE,
                                bool aligned = false, bool exciseSoftClips = false,
                                PulseBehavior pulseBehavior = PulseBehavior::ALL) const;
    Data::Frames PulseCallWidth(Data::Orientation orientation = Data::Orientation::NATIVE,
                                bool aligned = false, bool exciseSoftClips = false,
                                PulseBehavior pulseBehavior = PulseBehavior::ALL) const;

    // 'ip' / 'pw' as stored, codes widened to 16 bits but not decoded; GENOMIC reverses them on
    // a reverse-strand record (no gapping, no soft-clip removal).
    Data::Frames IpdCodes(Data::Orientation orientation = Data::Orientation::NATIVE) const;
    Data::Frames PulseWidthCodes(Data::Orientation orientation = Data::Orientation::NATIVE) const;

    // Kind Frames stores 16-bit frames; any other kind stores the codes of the feature's
    // encoder (the read group's, whichever codec that is).
    BamRecord& SetIpd(const Data::Frames& frames, FrameCodecKind kind);
    BamRecord& SetIpdFi(const Data::Frames& frames, FrameCodecKind kind);
    BamRecord& SetIpdRi(const Data::Frames& frames, FrameCodecKind kind);
    BamRecord& SetPulseWidth(const Data::Frames& frames, FrameCodecKind kind);
    BamRecord& SetPulseWidthFp(const Data::Frames& frames, FrameCodecKind kind);
    BamRecord& SetPulseWidthRp(const Data::Frames& frames, FrameCodecKind kind);
    // Lossless stores 16-bit frames; otherwise the read group's codec kind decides, and a
    // missing read group throws.
    BamRecord& SetIpd(const Data::Frames& frames, bool lossless);
    BamRecord& SetPulseWidth(const Data::Frames& frames, bool lossless);

    // --- per-read values and read-group facts ---

    // 'cx' as uint8 (range-checked).
    uint8_t ContextFlags() const;
    // 'ec'; only CCS and SEGMENT records have one.
    float EffectiveCoverage() const;
    // The first four 'sn' values; throws for fewer.
    Data::SNR Snr() const;
    // The code of the 'sc' / 'sz' character, 0 for a character without one.
    int32_t RegionTypeCode() const;
    uint8_t ZmwTypeCode() const;
    // Facts of the record's read group (throws when 'RG' is missing or not in the header).
    std::string ReadGroupBaseId() const;
    uint32_t ReadGroupNumericId() const;
    bool HasSegmentReadGroup() const;

    // --- clipping ---
    //
    // Cuts the record to a window: SEQ, QUAL, every per-base and per-pulse tag, the base
    // modifications 'MM'/'ML' and the subread pileup 'sa'/'sm'/'sx', and for a mapped record
    // CIGAR and position; then writes 'qs' and 'qe' after all other tags, which end in name
    // order. Frame tags are re-encoded by the read group's codec. A window holding the whole
    // record changes nothing. Everything is computed before anything is written: a clip that
    // throws leaves the record unchanged.

    BamRecord& Clip(ClipType type, int32_t start, int32_t end, bool exciseFlankingInserts);
    static BamRecord Clipped(const BamRecord& record, ClipType type, int32_t start, int32_t end,
                             bool exciseFlankingInserts);
    BamRecord Clipped(ClipType type, int32_t start, int32_t end, bool exciseFlankingInserts) const;
    // A query window inside the query interval ([0, SEQ length) for CCS and TRANSCRIPT records,
    // else ['qs', 'qe')); std::out_of_range for one reaching beyond it on one side only.
    BamRecord& ClipToQuery(int32_t start, int32_t end);
    // A reference window; an unmapped record stays as it is.
    BamRecord& ClipToReference(int32_t start, int32_t end, bool exciseFlankingInserts);
    // Keep the native bases [clipFrom, clipFrom + clipLength) of SEQ, QUAL and the tags, or of
    // the tags only. Data too short for the window throw.
    void ClipSequenceAndFields(std::size_t clipFrom, std::size_t clipLength);
    void ClipFields(std::size_t clipFrom, std::size_t clipLength);

  private:
    friend void EditOrAddTag(BamRecordTag tag, const Tag& value, BamRecord& record);

    template <typename T>
    BamRecord& SetTag(BamRecordTag tag, T&& value);
    bool HasValuedTag(BamRecordTag tag) const;
    void ComputeAlignedPositions() const;
    // The generic fetch over one value kind (see BamRecordFetch.h in the sources).
    template <typename Kind>
    typename Kind::Value FetchRaw(BamRecordTag tag, Data::Orientation orientation, bool aligned,
                                  bool exciseSoftClips, PulseBehavior pulseBehavior) const;
    const PulseToBaseMap& PulseToBase() const;
    // Writes a clip computed from the record as it is: tags, CIGAR and position of a mapped
    // record, SEQ and QUAL, then 'qs' and 'qe'.
    void CommitClip(const Data::ClipResult& clip, bool mapped, std::size_t clipFrom,
                    std::size_t clipLength);

    RawBamRecord impl_;
    BamHeader header_;
    // Caches of derived data, filled by const accessors (see the top comment).
    mutable int32_t alignedStart_ = -1;
    mutable int32_t alignedEnd_ = -1;
    mutable std::unique_ptr<PulseToBaseMap> pulseToBase_;
};

// The setters' write rule: edits the tag when present (it moves to the end of the block),
// appends it otherwise. The raw form knows nothing of the record's caches; the record form
// also drops the pulse-to-base map when 'pc' is written.
void EditOrAddTag(BamRecordTag tag, const Tag& value, RawBamRecord& raw);
void EditOrAddTag(BamRecordTag tag, const Tag& value, BamRecord& record);

// Photon values as stored: trunc(10 * value) in single precision, saturated to [0, 65535]
// (NaN gives 0).
std::vector<uint16_t> EncodePhotons(std::span<const float> photons);

// The arrays of all entries appended in ascending key order.
std::vector<uint8_t> FlattenByteVectorMap(const std::map<std::string, std::vector<uint8_t>>& map);

}  // namespace BAM
}  // namespace Veltra
