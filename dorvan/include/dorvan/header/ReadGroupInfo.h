// One read group of a BAM header (one @RG line): where the reads come from (movie, read type,
// platform model, kits), how per-base pulse features are stored (tag names, frame codecs), the
// barcoding that produced them and the strand of by-strand consensus reads.
//
// Identifiers are derived from the data they describe: the first 8 hex digits of an MD5 digest of
// the movie name and read type (MakeReadGroupId), optionally followed by a barcode label
// "/F--R". SetId keeps the parts of such an identifier (BaseId, BarcodeIds) beside the full text.
//
// The @RG line is read with FromSamText and written with ToSamText; fields without a standard
// @RG tag travel in the DS description (EncodeDescription / DecodeDescription).
//
// A ReadGroupInfo is a plain value: copy, move and assign freely. Copies never share a frame
// encoder.
//
// Threads: like any value, a read group may be read by many threads at once while none changes
// it. SequencingChemistry is such a read although it fills the read group's chemistry cache; the
// cache is set atomically, so threads may ask a shared read group (a header's) for its chemistry
// and copy it at the same time.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <marnel/data/Frames.h>

namespace Veltra {
namespace BAM {

// Instrument platform model, the PM tag. "QTN" is read as KIRO.
enum class PlatformModel : int32_t {
    PELIN = 0,
    QM = 1,
    MORANE = 2,
    MORANEII = 3,
    OSTRUM = 4,
    KIRO = 5,
};

// Per-base data kinds that a read group maps to the BAM tag holding them. There is no value 12.
enum class BaseFeatureKind : int32_t {
    DeletionQV = 0,
    DeletionTag = 1,
    InsertionQV = 2,
    MergeQV = 3,
    SubstitutionQV = 4,
    SubstitutionTag = 5,
    Ipd = 6,
    PulseWidth = 7,
    PkMid = 8,
    PkMean = 9,
    PkMid2 = 10,
    PkMean2 = 11,
    LabelQV = 13,
    AltLabel = 14,
    AltLabelQV = 15,
    PulseMergeQV = 16,
    PulseCall = 17,
    PrePulseFrames = 18,
    PulseCallWidth = 19,
    StartFrame = 20,
    PulseExclusion = 21,
};

// How the frame values of the Ipd and PulseWidth features are stored: raw 16-bit frames, the
// fixed 8-bit codec, or the parametric codec named "CodecV2/<exponent bits>/<mantissa bits>".
enum class FrameCodecKind : int32_t {
    Frames = 0,
    CodecV1 = 1,
    CodecV2 = 2,
};

enum class BarcodeMode : int32_t {
    None = 0,
    Symmetric = 1,
    Asymmetric = 2,
    Tailed = 3,
};

enum class BarcodeQualityKind : int32_t {
    None = 0,
    Score = 1,
    Probability = 2,
};

enum class ReadGroupStrand : uint8_t {
    FORWARD = 0,
    REVERSE = 1,
};

// Parameters of the general identifier-deriving constructor of ReadGroupInfo.
struct ReadGroupInfoConfig {
    std::string movieName;
    std::string readType;
    std::optional<BAM::PlatformModel> platformModel;      // absent: MORANE
    std::optional<std::pair<int16_t, int16_t>> barcodes;  // absent: not barcoded
    std::optional<ReadGroupStrand> strand;                // absent: not by strand
};

// Read-group identifiers: 8 lower-case hex digits of MD5(movie + "//" + readType [+ strand]).
// The strand adds "//fwd" or "//rev" to the hashed text. With a label or barcode pair, "/" and
// the label ("F--R" for a pair) are appended to the digits.
std::string MakeReadGroupId(std::string_view movieName, std::string_view readType);
std::string MakeReadGroupId(std::string_view movieName, std::string_view readType,
                            const std::optional<ReadGroupStrand>& strand);
std::string MakeReadGroupId(std::string_view movieName, std::string_view readType,
                            const std::optional<ReadGroupStrand>& strand, std::string_view label);
std::string MakeReadGroupId(std::string_view movieName, std::string_view readType,
                            const std::optional<ReadGroupStrand>& strand,
                            const std::pair<int16_t, int16_t>& barcodes);
// Hashed-label forms: the label is hashed too (movie + "//" + readType + "//" + label); no strand.
std::string MakeReadGroupId(std::string_view movieName, std::string_view readType,
                            std::string_view label);
std::string MakeReadGroupId(std::string_view movieName, std::string_view readType,
                            const std::pair<int16_t, int16_t>& barcodes);

class ReadGroupInfo {
  public:
    ReadGroupInfo();
    // Sets the identifier through SetId (so a malformed barcode label throws).
    explicit ReadGroupInfo(std::string id);
    explicit ReadGroupInfo(ReadGroupInfoConfig config);
    ReadGroupInfo(std::string movieName, std::string readType);
    ReadGroupInfo(std::string movieName, std::string readType,
                  const std::pair<int16_t, int16_t>& barcodes);
    ReadGroupInfo(std::string movieName, std::string readType, BAM::PlatformModel platform);
    ReadGroupInfo(std::string movieName, std::string readType, BAM::PlatformModel platform,
                  const std::pair<int16_t, int16_t>& barcodes);
    // Identifier "base/F--R" with the given parts, taken as they are (no parse).
    ReadGroupInfo(std::string baseId, const std::pair<uint16_t, uint16_t>& barcodes);

    // Compares the stored fields except source read type, strand, barcode pair, base identifier
    // and frame encoders.
    bool operator==(const ReadGroupInfo& other) const;

    // The PL value of every read group written: "VELTRA".
    static std::string Platform();

    // --- identifiers ---

    // The text before the first '/', or the whole identifier.
    static std::string BaseIdOf(std::string_view id);
    // The base identifier read as hexadecimal, cut to 32 bits. Throws std::invalid_argument
    // ("stoul") when it does not start with a hex number, std::out_of_range beyond 64 bits.
    static uint32_t IdToInt(std::string_view id);
    // The 32-bit pattern as exactly 8 lower-case hex digits.
    static std::string IntToId(int32_t id);

    std::string Id() const;
    // The identifier without a copy; valid while the read group lives and keeps its identifier.
    std::string_view IdView() const;
    std::string BaseId() const;
    std::optional<std::pair<uint16_t, uint16_t>> BarcodeIds() const;
    std::optional<uint16_t> BarcodeForward() const;
    std::optional<uint16_t> BarcodeReverse() const;

    // Sets the identifier; a text after the first '/' must be a barcode label "F--R", which
    // becomes the barcode pair. A malformed label throws and leaves Id and BaseId unchanged (the
    // barcode pair is then absent).
    ReadGroupInfo& SetId(std::string id);
    ReadGroupInfo& SetId(const std::string& movieName, const std::string& readType);

    // The identifier that movie name, read type, strand and barcode pair call for.
    std::string ComputedId() const;
    // As ComputedId, but with the barcode label hashed and without the strand.
    std::string ComputedIdHashedLabel() const;

    // Turns the read group into a SEGMENT read group (the old read type becomes SOURCE) and back;
    // both recompute the identifier. RevertFromSegment throws without a source read type.
    ReadGroupInfo& MakeSegment();
    ReadGroupInfo& RevertFromSegment();

    // --- @RG text ---

    std::string ToSamText() const;
    static std::string ToSamText(const ReadGroupInfo& readGroup);
    // Parses one @RG line (its first 4 characters are skipped unexamined). Throws
    // std::out_of_range for a line shorter than 4 characters or a field shorter than 3.
    static ReadGroupInfo FromSamText(const std::string& samText);

    // The DS value: "READTYPE=..;KEY=value;...".
    std::string EncodeDescription() const;
    // Applies the pieces of a DS value in order; a failure leaves earlier pieces applied.
    void DecodeDescription(const std::string& description);

    // --- plain fields ---

    std::string SequencingCenter() const;
    ReadGroupInfo& SetSequencingCenter(std::string center);
    std::string Date() const;
    ReadGroupInfo& SetDate(std::string date);
    std::string FlowOrder() const;
    ReadGroupInfo& SetFlowOrder(std::string order);
    std::string KeySequence() const;
    ReadGroupInfo& SetKeySequence(std::string sequence);
    std::string Library() const;
    ReadGroupInfo& SetLibrary(std::string library);
    std::string Programs() const;
    ReadGroupInfo& SetPrograms(std::string programs);
    std::string PredictedInsertSize() const;
    ReadGroupInfo& SetPredictedInsertSize(std::string size);
    std::string MovieName() const;
    // The movie name without a copy; valid while the read group lives and keeps its name.
    std::string_view MovieNameView() const { return movieName_; }
    ReadGroupInfo& SetMovieName(std::string movieName);
    std::string Sample() const;
    ReadGroupInfo& SetSample(std::string sample);
    BAM::PlatformModel PlatformModel() const;
    ReadGroupInfo& SetPlatformModel(BAM::PlatformModel platform);

    std::string ReadType() const;
    ReadGroupInfo& SetReadType(std::string readType);
    std::optional<std::string> SourceReadType() const;
    bool IsSegment() const;  // read type exactly "SEGMENT"
    bool IsValid() const;    // identifier not empty

    // Setting one of these three to another value (directly or through DecodeDescription)
    // empties the chemistry cache.
    std::string BindingKit() const;
    ReadGroupInfo& SetBindingKit(std::string kit);
    std::string SequencingKit() const;
    ReadGroupInfo& SetSequencingKit(std::string kit);
    std::string BasecallerVersion() const;
    ReadGroupInfo& SetBasecallerVersion(std::string version);

    // The chemistry of binding kit, sequencing kit and basecaller version
    // (LookUpSequencingChemistry, ChemistryTable.h): looked up on the first call and kept, with
    // copies, until one of the three changes. A failed lookup throws its error and keeps nothing.
    std::string SequencingChemistry() const;

    std::string CellKit() const;
    ReadGroupInfo& SetCellKit(std::string kit);
    std::string CellId() const;
    ReadGroupInfo& SetCellId(std::string id);
    std::string RunId() const;
    ReadGroupInfo& SetRunId(std::string id);
    std::string IcsVersion() const;
    ReadGroupInfo& SetIcsVersion(std::string version);
    std::string MovieLength() const;
    ReadGroupInfo& SetMovieLength(std::string length);
    std::string FrameRateHz() const;
    ReadGroupInfo& SetFrameRateHz(std::string rate);
    bool IsControl() const;
    ReadGroupInfo& SetControl(bool control);

    std::optional<ReadGroupStrand> Strand() const;
    ReadGroupInfo& SetStrand(ReadGroupStrand strand);

    // --- frame codecs ---

    FrameCodecKind IpdCodec() const;
    FrameCodecKind PulseWidthCodec() const;
    // Sets the codec kind and the feature's tag (default "ip" / "pw"); the encoder is unchanged.
    ReadGroupInfo& SetIpdCodec(FrameCodecKind codec, std::string tag = {});
    ReadGroupInfo& SetPulseWidthCodec(FrameCodecKind codec, std::string tag = {});
    // Copies (clones) of the held encoders; the setters do not change the codec kinds.
    Data::FrameEncoder IpdFrameEncoder() const;
    Data::FrameEncoder PulseWidthFrameEncoder() const;
    ReadGroupInfo& SetIpdFrameEncoder(Data::FrameEncoder encoder);
    ReadGroupInfo& SetPulseWidthFrameEncoder(Data::FrameEncoder encoder);

    // --- barcodes ---

    bool HasBarcodeData() const;
    ReadGroupInfo& SetBarcodeData(std::filesystem::path barcodeFile, std::string barcodeHash,
                                  uint64_t barcodeCount, BAM::BarcodeMode barcodeMode,
                                  BarcodeQualityKind barcodeQuality);
    // Empties file and hash and marks barcode data absent; count, mode and quality stay.
    void ClearBarcodeData();
    // Each throws std::runtime_error when barcode data is absent.
    std::filesystem::path BarcodeFile() const;
    std::string BarcodeHash() const;
    uint64_t BarcodeCount() const;
    BAM::BarcodeMode BarcodeMode() const;
    BarcodeQualityKind BarcodeQuality() const;

    // The custom tag BC ("" when absent).
    std::string BarcodeSequenceTag() const;
    ReadGroupInfo& SetBarcodeSequenceTag(std::string sequence);

    // --- base features ---

    // The tag name holding a feature, "" when the feature is absent.
    std::string BaseFeatureTag(BaseFeatureKind feature) const;
    bool HasBaseFeature(BaseFeatureKind feature) const;
    ReadGroupInfo& SetBaseFeatureTag(BaseFeatureKind feature, std::string tag);
    void RemoveBaseFeature(BaseFeatureKind feature);
    void ClearBaseFeatures();

    // --- other @RG tags ---

    std::map<std::string, std::string> CustomTags() const;
    ReadGroupInfo& SetCustomTags(std::map<std::string, std::string> tags);

  private:
    // The chemistry name once looked up, or nothing. It is set by a const query, so it is an
    // atomic pointer to an immutable text: the first name stored stays until a change of the
    // read group (a non-const call, never concurrent with readers) empties the cache or the read
    // group goes. Copies take their own text.
    class ChemistryCache {
      public:
        ChemistryCache() noexcept = default;
        ChemistryCache(const ChemistryCache& other);
        ChemistryCache(ChemistryCache&& other) noexcept;
        ChemistryCache& operator=(const ChemistryCache& other);
        ChemistryCache& operator=(ChemistryCache&& other) noexcept;
        ~ChemistryCache();

        // The stored name, or null; valid until the cache is emptied or goes.
        const std::string* Get() const noexcept;
        // Stores the name unless one is stored already; returns the stored name.
        std::string Offer(std::string chemistry) const;
        void Clear() noexcept;

      private:
        mutable std::atomic<const std::string*> name_{nullptr};
    };

    // The text fields that few read groups set, each stored only while it is not empty.
    enum class TextField : uint8_t {
        SequencingCenter,
        Date,
        FlowOrder,
        KeySequence,
        Library,
        Programs,
        PredictedInsertSize,
        Sample,
        BindingKit,
        SequencingKit,
        BasecallerVersion,
        CellKit,
        CellId,
        RunId,
        IcsVersion,
        MovieLength,
        FrameRateHz,
        BarcodeFile,
        BarcodeHash,
    };

    // The description (DS) keys of the texts written there, in the order written.
    static const std::pair<std::string_view, TextField> kDescriptionFields[9];

    std::string Text(TextField field) const;
    void SetText(TextField field, std::string value);

    // A header may hold hundreds of thousands of read groups (one per barcode pair and input
    // read group), so a read group keeps only the fields it has: texts, base features and
    // custom tags in small vectors sorted by key, the frame encoders only when not the default.
    std::string id_;
    std::string movieName_;
    std::string readType_ = "UNKNOWN";
    std::optional<std::string> sourceReadType_;
    std::vector<std::pair<TextField, std::string>> texts_;
    std::vector<std::pair<BaseFeatureKind, std::string>> features_;
    std::vector<std::pair<std::string, std::string>> custom_;
    // Empty: the CodecV1 encoder.
    std::optional<Data::FrameEncoder> ipdFrameEncoder_;
    std::optional<Data::FrameEncoder> pulseWidthFrameEncoder_;
    uint64_t barcodeCount_ = 0;
    // The base identifier is always the start of the identifier.
    uint32_t baseIdLength_ = 0;
    BAM::PlatformModel platformModel_ = BAM::PlatformModel::MORANE;
    FrameCodecKind ipdCodec_ = FrameCodecKind::CodecV1;
    FrameCodecKind pulseWidthCodec_ = FrameCodecKind::CodecV1;
    BAM::BarcodeMode barcodeMode_ = BAM::BarcodeMode::None;
    BarcodeQualityKind barcodeQuality_ = BarcodeQualityKind::None;
    std::optional<std::pair<uint16_t, uint16_t>> barcodes_;
    std::optional<ReadGroupStrand> strand_;
    bool control_ = false;
    bool hasBarcodeData_ = false;
    ChemistryCache chemistry_;
};

}  // namespace BAM
}  // namespace Veltra
