/*
 * Builds, parses and writes SAM @RG header records for read groups. Their identifiers come from a
 * hash of movie name, read type and optional strand, with an optional barcode label after a slash.
 * FromSamText reads tags into a default object and passes the DS value to DecodeDescription, which
 * unpacks semicolon-separated KEY=VALUE items; ToSamText and EncodeDescription reverse this. Text
 * fields, base feature tags and custom tags live in small vectors of pairs, kept sorted by key
 * through SetEntry and EraseEntry. Name tables map text to enumerations in both directions. The
 * derived sequencing chemistry is cached behind an atomic pointer, which SetText clears when the
 * binding kit, sequencing kit or basecaller version changes.
 */
#include <dorvan/header/ReadGroupInfo.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include <dorvan/header/ChemistryTable.h>
#include <dorvan/utility/MD5.h>
#include <dorvan/utility/StringUtils.h>

#include "HeaderErrors.h"
#include "HeaderText.h"

#include "utility/DorvanErrors.h"

namespace Veltra {
namespace BAM {
namespace {

// Text-to-value tables, read when parsing; built before main.
const std::map<std::string, PlatformModel, std::less<>> kPlatformModelByName{
    {"PELIN", PlatformModel::PELIN},   {"QM", PlatformModel::QM},
    {"MORANE", PlatformModel::MORANE}, {"MORANEII", PlatformModel::MORANEII},
    {"OSTRUM", PlatformModel::OSTRUM}, {"KIRO", PlatformModel::KIRO},
    {"QTN", PlatformModel::KIRO},
};

// DecodeDescription looks DS keys up here directly, so a plain key such as "DeletionQV=dq" sets
// that feature's tag. Ipd and PulseWidth also arrive as "Name:Codec" keys, which are handled
// separately.
const std::map<std::string, BaseFeatureKind, std::less<>> kBaseFeatureByName{
    {"DeletionQV", BaseFeatureKind::DeletionQV},
    {"DeletionTag", BaseFeatureKind::DeletionTag},
    {"InsertionQV", BaseFeatureKind::InsertionQV},
    {"MergeQV", BaseFeatureKind::MergeQV},
    {"SubstitutionQV", BaseFeatureKind::SubstitutionQV},
    {"SubstitutionTag", BaseFeatureKind::SubstitutionTag},
    {"Ipd", BaseFeatureKind::Ipd},
    {"PulseWidth", BaseFeatureKind::PulseWidth},
    {"PkMid", BaseFeatureKind::PkMid},
    {"PkMean", BaseFeatureKind::PkMean},
    {"PkMid2", BaseFeatureKind::PkMid2},
    {"PkMean2", BaseFeatureKind::PkMean2},
    {"LabelQV", BaseFeatureKind::LabelQV},
    {"AltLabel", BaseFeatureKind::AltLabel},
    {"AltLabelQV", BaseFeatureKind::AltLabelQV},
    {"PulseMergeQV", BaseFeatureKind::PulseMergeQV},
    {"PulseCall", BaseFeatureKind::PulseCall},
    {"PrePulseFrames", BaseFeatureKind::PrePulseFrames},
    {"PulseCallWidth", BaseFeatureKind::PulseCallWidth},
    {"StartFrame", BaseFeatureKind::StartFrame},
    {"PulseExclusion", BaseFeatureKind::PulseExclusion},
};

// Only these names are accepted for BarcodeMode when decoding. The inverse table supplies the name
// written by EncodeDescription.
const std::map<std::string, BarcodeMode, std::less<>> kBarcodeModeByName{
    {"None", BarcodeMode::None},
    {"Symmetric", BarcodeMode::Symmetric},
    {"Asymmetric", BarcodeMode::Asymmetric},
    {"Tailed", BarcodeMode::Tailed},
};

const std::map<std::string, BarcodeQualityKind, std::less<>> kBarcodeQualityByName{
    {"None", BarcodeQualityKind::None},
    {"Score", BarcodeQualityKind::Score},
    {"Probability", BarcodeQualityKind::Probability},
};

// Value-to-text tables, read when writing; built on first use.
template <typename Enum>
const std::map<Enum, std::string>& Inverted(
    const std::map<std::string, Enum, std::less<>>& byName) {
    // One instance per enumeration type; the first name of a value wins, so the extra reading
    // name "QTN" never shadows "KIRO" (names are visited in byte order and "KIRO" < "QTN").
    static const std::map<Enum, std::string> byValue = [&byName] {
        std::map<Enum, std::string> result;
        for (const auto& [name, value] : byName) {
            result.emplace(value, name);
        }
        return result;
    }();
    return byValue;
}

// Returns a pointer into the static inverse table, which stays valid for the whole program. Null
// means the value has no name, and every caller turns that into a ReadGroupError.
template <typename Enum>
const std::string* NameOf(const std::map<std::string, Enum, std::less<>>& byName, Enum value) {
    const auto& byValue = Inverted(byName);
    const auto it = byValue.find(value);
    return it == byValue.cend() ? nullptr : &it->second;
}

// Reads a "Barcode..." mode or quality text; an unknown text throws std::out_of_range like
// std::map::at, which is what callers of the description parser rely on.
template <typename Enum>
Enum ValueOf(const std::map<std::string, Enum, std::less<>>& byName, std::string_view name) {
    const auto it = byName.find(name);
    if (it == byName.cend()) {
        throw std::out_of_range{"map::at"};
    }
    return it->second;
}

// Appended to the malformed-identifier error built in SetId.
constexpr std::string_view kIdentifierFormatHint =
    " Must be in the form: {RGID_STRING}/{bcForward}--{bcReverse}";

// Keeps the first eight characters of MD5Hash's result. IdToInt later reads this base identifier
// as hexadecimal.
std::string HashPrefix(std::string_view text) {
    return MD5Hash(text).substr(0, 8);
}

// Joins with a doubled slash: movie "m1" and read type "CCS" give "m1//CCS".
std::string HashedText(std::string_view movieName, std::string_view readType) {
    std::string text{movieName};
    text.append("//").append(readType);
    return text;
}

// A strand adds "//fwd" or "//rev", so "m1//CCS//fwd". With no strand the text equals the
// two-argument form, and so does the hash.
std::string HashedText(std::string_view movieName, std::string_view readType,
                       const std::optional<ReadGroupStrand>& strand) {
    std::string text = HashedText(movieName, readType);
    if (strand) {
        text.append(*strand == ReadGroupStrand::FORWARD ? "//fwd" : "//rev");
    }
    return text;
}

// For example (3, 5) gives "3--5". The doubled dash leaves an empty middle piece, which is why
// SetId expects exactly three pieces after splitting on '-'.
template <typename Index>
std::string BarcodeLabel(Index first, Index second) {
    return std::to_string(first) + "--" + std::to_string(second);
}

std::string WithLabel(std::string base, std::string_view label) {
    base.push_back('/');
    base.append(label);
    return base;
}

// Codec text of one feature: "Frames", "CodecV1" or the encoder's own name for CodecV2 (an
// absent encoder is the CodecV1 one).
std::string FrameCodecName(FrameCodecKind kind, const std::optional<Data::FrameEncoder>& encoder) {
    switch (kind) {
        case FrameCodecKind::Frames:
            return "Frames";
        case FrameCodecKind::CodecV1:
            return "CodecV1";
        case FrameCodecKind::CodecV2:
            return encoder ? encoder->Name() : std::string{"CodecV1"};
    }
    // Reached only for a value outside the three handled enumerators.
    throw internal::ReadGroupError("unrecognized frame codec");
}

// Frames and CodecV1 must match exactly. Any name that starts with "CodecV2" is accepted, whatever
// parameters follow.
FrameCodecKind ParseFrameCodecKind(std::string_view name) {
    if (name == "Frames") {
        return FrameCodecKind::Frames;
    }
    if (name == "CodecV1") {
        return FrameCodecKind::CodecV1;
    }
    if (name.starts_with("CodecV2")) {
        return FrameCodecKind::CodecV2;
    }
    throw internal::ReadGroupError("unknown codec name '" + std::string{name} + "'");
}

// "CodecV2/<exponent>/<mantissa>" gives the parametric codec; anything else the fixed one,
// which a read group keeps as no encoder.
std::optional<Data::FrameEncoder> MakeFrameEncoder(std::string_view name) {
    // Returning no encoder makes IpdFrameEncoder and PulseWidthFrameEncoder fall back to the V1
    // encoder.
    if (!name.starts_with("CodecV2")) {
        return std::nullopt;
    }
    // For example "CodecV2/3/4" splits into "CodecV2", "3" and "4", giving exponent 3 and mantissa
    // 4. Pieces after the third are ignored, and a non-numeric piece makes std::stoi throw.
    const std::vector<std::string> parts = Split(name, '/');
    if (parts.size() < 3) {
        internal::ThrowError<std::invalid_argument>(
            "read group",
            "frame codec '" + std::string{name} + "' lacks its exponent and mantissa bits");
    }
    const int exponentBits = std::stoi(parts[1]);
    const int mantissaBits = std::stoi(parts[2]);
    return Data::FrameEncoder{Data::V2FrameEncoder{exponentBits, mantissaBits}};
}

// The barcode getters refuse to answer for a read group that carries no barcode data.
void RequireBarcodeData(const bool hasBarcodeData, const std::string_view detail) {
    if (!hasBarcodeData) {
        throw internal::ReadGroupError(detail);
    }
}

// Small maps as vectors of (key, value) sorted by key: a read group holds a few entries each.
template <typename Key, typename Value, typename Probe>
auto LowerBound(std::vector<std::pair<Key, Value>>& entries, const Probe& key) {
    // Gives the first entry whose key is not less than the probe. This is correct only while the
    // entries stay sorted by key, which SetEntry ensures.
    return std::lower_bound(
        entries.begin(), entries.end(), key,
        [](const std::pair<Key, Value>& entry, const Probe& probe) { return entry.first < probe; });
}

template <typename Key, typename Value, typename Probe>
const Value* FindEntry(const std::vector<std::pair<Key, Value>>& entries, const Probe& key) {
    const auto it = std::lower_bound(
        entries.begin(), entries.end(), key,
        [](const std::pair<Key, Value>& entry, const Probe& probe) { return entry.first < probe; });
    // lower_bound alone can land on a larger key, so the key is checked for equality before the
    // value is returned.
    return (it != entries.end() && it->first == key) ? &it->second : nullptr;
}

template <typename Key, typename Value>
void SetEntry(std::vector<std::pair<Key, Value>>& entries, Key key, Value value) {
    // Replaces the value of an existing key, or inserts at the lower-bound position. Either way
    // the keys stay sorted and unique.
    const auto it = LowerBound(entries, key);
    if (it != entries.end() && it->first == key) {
        it->second = std::move(value);
    } else {
        entries.emplace(it, std::move(key), std::move(value));
    }
}

template <typename Key, typename Value>
void EraseEntry(std::vector<std::pair<Key, Value>>& entries, const Key& key) {
    // Erasing a key that is absent changes nothing.
    const auto it = LowerBound(entries, key);
    if (it != entries.end() && it->first == key) {
        entries.erase(it);
    }
}

}  // namespace

// --- identifiers ---

std::string MakeReadGroupId(std::string_view movieName, std::string_view readType) {
    // Eight-character hash of "movie//readType", with no strand and no label.
    return HashPrefix(HashedText(movieName, readType));
}

std::string MakeReadGroupId(std::string_view movieName, std::string_view readType,
                            const std::optional<ReadGroupStrand>& strand) {
    return HashPrefix(HashedText(movieName, readType, strand));
}

std::string MakeReadGroupId(std::string_view movieName, std::string_view readType,
                            const std::optional<ReadGroupStrand>& strand, std::string_view label) {
    // Only the movie, read type and strand are hashed. The label is appended in clear text, as in
    // "<hash>/3--5".
    return WithLabel(MakeReadGroupId(movieName, readType, strand), label);
}

std::string MakeReadGroupId(std::string_view movieName, std::string_view readType,
                            const std::optional<ReadGroupStrand>& strand,
                            const std::pair<int16_t, int16_t>& barcodes) {
    return MakeReadGroupId(movieName, readType, strand,
                           BarcodeLabel(barcodes.first, barcodes.second));
}

std::string MakeReadGroupId(std::string_view movieName, std::string_view readType,
                            std::string_view label) {
    // In this variant the label is hashed as well as appended. "m1//CCS//3--5" is hashed, then
    // "/3--5" is added. The strand plays no part.
    std::string text = HashedText(movieName, readType);
    text.append("//").append(label);
    return WithLabel(HashPrefix(text), label);
}

std::string MakeReadGroupId(std::string_view movieName, std::string_view readType,
                            const std::pair<int16_t, int16_t>& barcodes) {
    return MakeReadGroupId(movieName, readType, BarcodeLabel(barcodes.first, barcodes.second));
}

ReadGroupInfo::ReadGroupInfo() = default;

// Goes through SetId so that a barcode label in the identifier fills barcodes_, and a malformed
// label throws.
ReadGroupInfo::ReadGroupInfo(std::string id) {
    SetId(std::move(id));
}

ReadGroupInfo::ReadGroupInfo(ReadGroupInfoConfig config) {
    movieName_ = std::move(config.movieName);
    readType_ = std::move(config.readType);
    strand_ = config.strand;
    if (config.barcodes) {
        // A negative index has no place in a barcode label: SetId refuses the identifier it
        // makes (its "-" does not split into three pieces) before the pair is stored.
        SetId(MakeReadGroupId(movieName_, readType_, strand_, *config.barcodes));
        // Stored only after SetId accepted the identifier. The casts keep the same non-negative
        // indices.
        barcodes_ = std::pair<uint16_t, uint16_t>(static_cast<uint16_t>(config.barcodes->first),
                                                  static_cast<uint16_t>(config.barcodes->second));
    } else {
        SetId(MakeReadGroupId(movieName_, readType_, strand_));
        barcodes_.reset();
    }
    // With no platform in the config, platformModel_ keeps its default member value.
    if (config.platformModel) {
        platformModel_ = *config.platformModel;
    }
}

// The convenience constructors below all delegate to the config constructor, with MORANE as the
// platform and no strand.
ReadGroupInfo::ReadGroupInfo(std::string movieName, std::string readType)
    : ReadGroupInfo{ReadGroupInfoConfig{std::move(movieName), std::move(readType),
                                        BAM::PlatformModel::MORANE, std::nullopt, std::nullopt}} {}

ReadGroupInfo::ReadGroupInfo(std::string movieName, std::string readType,
                             const std::pair<int16_t, int16_t>& barcodes)
    : ReadGroupInfo{ReadGroupInfoConfig{std::move(movieName), std::move(readType),
                                        BAM::PlatformModel::MORANE, barcodes, std::nullopt}} {}

ReadGroupInfo::ReadGroupInfo(std::string movieName, std::string readType,
                             BAM::PlatformModel platform)
    : ReadGroupInfo{ReadGroupInfoConfig{std::move(movieName), std::move(readType), platform,
                                        std::nullopt, std::nullopt}} {}

ReadGroupInfo::ReadGroupInfo(std::string movieName, std::string readType,
                             BAM::PlatformModel platform,
                             const std::pair<int16_t, int16_t>& barcodes)
    : ReadGroupInfo{ReadGroupInfoConfig{std::move(movieName), std::move(readType), platform,
                                        barcodes, std::nullopt}} {}

// No parsing or validation here. baseIdLength_ is the length of baseId, which lets BaseId recover
// it from the "base/f--r" identifier.
ReadGroupInfo::ReadGroupInfo(std::string baseId, const std::pair<uint16_t, uint16_t>& barcodes)
    : id_{WithLabel(baseId, BarcodeLabel(barcodes.first, barcodes.second))},
      baseIdLength_{static_cast<uint32_t>(baseId.size())},
      barcodes_{barcodes} {}

std::string ReadGroupInfo::BaseIdOf(std::string_view id) {
    // With no slash, find gives npos and substr keeps the whole identifier.
    return std::string{id.substr(0, id.find('/'))};
}

uint32_t ReadGroupInfo::IdToInt(std::string_view id) {
    // Reads the base identifier as hexadecimal. std::stoul throws when it does not start with a
    // hex digit.
    return static_cast<uint32_t>(std::stoul(BaseIdOf(id), nullptr, 16));
}

std::string ReadGroupInfo::IntToId(int32_t id) {
    char buffer[9];
    // Writes eight lowercase hex digits, for example 255 gives "000000ff". The cast makes -1 give
    // "ffffffff".
    std::snprintf(buffer, sizeof(buffer), "%08x", static_cast<uint32_t>(id));
    return buffer;
}

std::string ReadGroupInfo::Id() const {
    return id_;
}

std::string_view ReadGroupInfo::IdView() const {
    return id_;
}

std::string ReadGroupInfo::BaseId() const {
    // Relies on baseIdLength_ being kept in step with id_ by SetId and the constructors.
    return id_.substr(0, baseIdLength_);
}

std::optional<std::pair<uint16_t, uint16_t>> ReadGroupInfo::BarcodeIds() const {
    return barcodes_;
}

std::optional<uint16_t> ReadGroupInfo::BarcodeForward() const {
    if (!barcodes_) {
        return std::nullopt;
    }
    return barcodes_->first;
}

std::optional<uint16_t> ReadGroupInfo::BarcodeReverse() const {
    if (!barcodes_) {
        return std::nullopt;
    }
    return barcodes_->second;
}

ReadGroupInfo& ReadGroupInfo::SetId(std::string id) {
    // Cleared first, so an identifier without a slash leaves the group with no barcodes.
    barcodes_.reset();
    const auto slash = id.find('/');
    uint32_t baseIdLength = 0;
    if (slash == std::string::npos) {
        baseIdLength = static_cast<uint32_t>(id.size());
    } else {
        const auto malformed = [&id] {
            return internal::ReadGroupError(
                "could not fetch barcodes from malformed read group ID: " + id +
                std::string{kIdentifierFormatHint});
        };
        const std::string_view label = std::string_view{id}.substr(slash + 1);
        // An empty label (an identifier ending in '/') gets no pieces and is refused.
        const std::vector<std::string> pieces =
            label.empty() ? std::vector<std::string>{} : Split(label, '-');
        if (pieces.size() != 3) {
            throw malformed();
        }
        unsigned long forward = 0;
        unsigned long reverse = 0;
        try {
            // std::stoul throws std::invalid_argument or std::out_of_range on a bad piece. Both
            // are caught and turned into the malformed-identifier error.
            reverse = std::stoul(pieces[2]);
            forward = std::stoul(pieces[0]);
        } catch (const std::exception&) {
            throw malformed();
        }
        // An index the 16-bit pair cannot hold is refused rather than cut to its low bits,
        // which would silently attribute the reads to another barcode.
        constexpr unsigned long kMaxIndex = std::numeric_limits<uint16_t>::max();
        if (forward > kMaxIndex || reverse > kMaxIndex) {
            throw malformed();
        }
        barcodes_ = std::pair<uint16_t, uint16_t>(static_cast<uint16_t>(forward),
                                                  static_cast<uint16_t>(reverse));
        // For "abcd1234/3--5" the base is the eight characters before the slash.
        baseIdLength = static_cast<uint32_t>(slash);
    }
    // id_ and baseIdLength_ change only after every check has passed.
    id_ = std::move(id);
    baseIdLength_ = baseIdLength;
    return *this;
}

ReadGroupInfo& ReadGroupInfo::SetId(const std::string& movieName, const std::string& readType) {
    // Identifier without strand or barcodes.
    return SetId(MakeReadGroupId(movieName, readType));
}

std::string ReadGroupInfo::ComputedId() const {
    // The stored indices are unsigned; the label is written from them directly so that an index
    // above 32767 is not printed as a negative number.
    if (barcodes_) {
        return MakeReadGroupId(movieName_, readType_, strand_,
                               BarcodeLabel(barcodes_->first, barcodes_->second));
    }
    return MakeReadGroupId(movieName_, readType_, strand_);
}

std::string ReadGroupInfo::ComputedIdHashedLabel() const {
    // Uses the hashed-label form of MakeReadGroupId, so the strand is left out.
    if (barcodes_) {
        return MakeReadGroupId(movieName_, readType_,
                               std::string_view{BarcodeLabel(barcodes_->first, barcodes_->second)});
    }
    return MakeReadGroupId(movieName_, readType_);
}

ReadGroupInfo& ReadGroupInfo::MakeSegment() {
    // Keeps the current read type as SOURCE and then recomputes the identifier. The identifier
    // changes because "SEGMENT" is part of the hash.
    sourceReadType_ = readType_;
    readType_ = "SEGMENT";
    return SetId(ComputedId());
}

ReadGroupInfo& ReadGroupInfo::RevertFromSegment() {
    // A group not made a segment has no SOURCE and cannot be reverted.
    if (!sourceReadType_) {
        throw internal::ReadGroupError("cannot revert from SEGMENT without a SOURCE read type");
    }
    readType_ = std::move(*sourceReadType_);
    sourceReadType_.reset();
    return SetId(ComputedId());
}

// --- @RG text ---

std::string ReadGroupInfo::ToSamText() const {
    // Tags are written in a fixed order: ID, PL, DS, the optional texts, PU, SM, PM and then the
    // custom tags.
    std::string text{"@RG"};
    text += MakeSamTag("ID", id_);
    // PL always carries the constant from Platform(). FromSamText ignores PL on reading.
    text += MakeSamTag("PL", Platform());
    // The description always starts with READTYPE, so it is never empty here, and DS is always
    // written.
    const std::string description = EncodeDescription();
    if (!description.empty()) {
        text += MakeSamTag("DS", description);
    }
    const std::pair<const char*, TextField> optionalFields[] = {
        {"CN", TextField::SequencingCenter},
        {"DT", TextField::Date},
        {"FO", TextField::FlowOrder},
        {"KS", TextField::KeySequence},
        {"LB", TextField::Library},
        {"PG", TextField::Programs},
        {"PI", TextField::PredictedInsertSize},
    };
    // Texts are stored only when non-empty, so a tag is written only for a field that has a value.
    for (const auto& [tag, field] : optionalFields) {
        if (const std::string* value = FindEntry(texts_, field)) {
            text += MakeSamTag(tag, *value);
        }
    }
    if (!movieName_.empty()) {
        text += MakeSamTag("PU", movieName_);
    }
    if (const std::string* sample = FindEntry(texts_, TextField::Sample)) {
        text += MakeSamTag("SM", *sample);
    }
    // PM is required: a platform value missing from the name table throws instead of being left
    // out.
    const std::string* platform = NameOf(kPlatformModelByName, platformModel_);
    if (platform == nullptr) {
        throw internal::ReadGroupError("unrecognized platform model type");
    }
    text += MakeSamTag("PM", *platform);
    // custom_ is sorted by key, so custom tags come out in key order.
    for (const auto& [tag, value] : custom_) {
        text += MakeSamTag(tag, value);
    }
    return text;
}

std::string ReadGroupInfo::ToSamText(const ReadGroupInfo& readGroup) {
    return readGroup.ToSamText();
}

ReadGroupInfo ReadGroupInfo::FromSamText(const std::string& samText) {
    // Fields not present in the text keep their default values.
    ReadGroupInfo result;
    std::map<std::string, std::string> custom;
    internal::ForEachSamField(samText, [&](const std::string& tag, std::string value) {
        if (tag == "ID") {
            // Throws for an identifier with a malformed barcode label.
            result.SetId(std::move(value));
        } else if (tag == "CN") {
            result.SetText(TextField::SequencingCenter, std::move(value));
        } else if (tag == "DT") {
            result.SetText(TextField::Date, std::move(value));
        } else if (tag == "FO") {
            result.SetText(TextField::FlowOrder, std::move(value));
        } else if (tag == "KS") {
            result.SetText(TextField::KeySequence, std::move(value));
        } else if (tag == "LB") {
            result.SetText(TextField::Library, std::move(value));
        } else if (tag == "PG") {
            result.SetText(TextField::Programs, std::move(value));
        } else if (tag == "PI") {
            result.SetText(TextField::PredictedInsertSize, std::move(value));
        } else if (tag == "PU") {
            result.movieName_ = std::move(value);
        } else if (tag == "SM") {
            result.SetText(TextField::Sample, std::move(value));
        } else if (tag == "DS") {
            // May throw, for example when SEGMENT and SOURCE do not agree or a codec name is
            // unknown.
            result.DecodeDescription(value);
        } else if (tag == "PM") {
            // An unknown PM name throws instead of falling back to a default platform.
            const auto it = kPlatformModelByName.find(value);
            if (it == kPlatformModelByName.cend()) {
                throw internal::ReadGroupError("unknown platform model '" + value + "'");
            }
            result.platformModel_ = it->second;
        } else if (tag != "PL") {
            custom[tag] = std::move(value);
        }
    });
    // The map has already sorted the custom tags and merged duplicates (the last one wins), so the
    // vector meets the sorted-key rule of FindEntry.
    result.custom_.assign(std::make_move_iterator(custom.begin()),
                          std::make_move_iterator(custom.end()));
    return result;
}

std::string ReadGroupInfo::EncodeDescription() const {
    // For example read type "CCS" with a forward strand gives "READTYPE=CCS;STRAND=FORWARD".
    std::string text{"READTYPE="};
    text.append(readType_);
    const auto piece = [&text](std::string_view key, std::string_view value) {
        text.append(";").append(key).append("=").append(value);
    };

    if (sourceReadType_) {
        piece("SOURCE", *sourceReadType_);
    }
    // Features come out in the sorted order of their enumeration values. Each one must have a name
    // even when its empty tag is then skipped.
    for (const auto& [feature, tag] : features_) {
        const std::string* name = NameOf(kBaseFeatureByName, feature);
        if (name == nullptr) {
            throw internal::ReadGroupError("unrecognized base feature");
        }
        if (tag.empty()) {
            continue;
        }
        // Ipd and PulseWidth carry their codec in the key, for example "Ipd:CodecV1=ip".
        // DecodeDescription splits the key on ':' to read it back.
        if (feature == BaseFeatureKind::Ipd) {
            piece(*name + ":" + FrameCodecName(ipdCodec_, ipdFrameEncoder_), tag);
        } else if (feature == BaseFeatureKind::PulseWidth) {
            piece(*name + ":" + FrameCodecName(pulseWidthCodec_, pulseWidthFrameEncoder_), tag);
        } else {
            piece(*name, tag);
        }
    }
    // Written in the order of kDescriptionFields, and only for texts that are stored.
    for (const auto& [key, field] : kDescriptionFields) {
        if (const std::string* value = FindEntry(texts_, field)) {
            piece(key, *value);
        }
    }
    if (control_) {
        piece("CONTROL", "TRUE");
    }
    // The five barcode pieces are written together, with an empty file or hash written as an empty
    // value.
    if (hasBarcodeData_) {
        const std::string* mode = NameOf(kBarcodeModeByName, barcodeMode_);
        if (mode == nullptr) {
            throw internal::ReadGroupError("unrecognized barcode mode type");
        }
        const std::string* quality = NameOf(kBarcodeQualityByName, barcodeQuality_);
        if (quality == nullptr) {
            throw internal::ReadGroupError("unrecognized barcode quality type");
        }
        piece("BarcodeFile", Text(TextField::BarcodeFile));
        piece("BarcodeHash", Text(TextField::BarcodeHash));
        piece("BarcodeCount", std::to_string(barcodeCount_));
        piece("BarcodeMode", *mode);
        piece("BarcodeQuality", *quality);
    }
    if (strand_) {
        piece("STRAND", *strand_ == ReadGroupStrand::FORWARD ? "FORWARD" : "REVERSE");
    }
    return text;
}

void ReadGroupInfo::DecodeDescription(const std::string& description) {
    // An empty DS leaves every field untouched, including the SEGMENT/SOURCE check at the end.
    if (description.empty()) {
        return;
    }
    // An item without '=' is skipped. The value is everything after the first '=', so a value may
    // itself contain '='.
    for (const std::string& item : Split(description, ';')) {
        const auto equals = item.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string_view key = std::string_view{item}.substr(0, equals);
        std::string value = item.substr(equals + 1);

        std::optional<TextField> textField;
        for (const auto& [name, field] : kDescriptionFields) {
            if (key == name) {
                textField = field;
                break;
            }
        }
        // The order of these tests matters. A plain feature name such as "Ipd" is matched by the
        // feature table, while "Ipd:Codec" reaches the final branch.
        if (key == "READTYPE") {
            readType_ = std::move(value);
        } else if (textField) {
            SetText(*textField, std::move(value));
        } else if (key == "SOURCE") {
            sourceReadType_ = std::move(value);
        } else if (key == "CONTROL") {
            // Any value other than "TRUE" clears the flag.
            control_ = (value == "TRUE");
        } else if (const auto feature = kBaseFeatureByName.find(key);
                   feature != kBaseFeatureByName.cend()) {
            SetEntry(features_, feature->second, std::move(value));
        } else if (key == "STRAND") {
            // Any value other than "FORWARD" is read as REVERSE.
            strand_ = (value == "FORWARD") ? ReadGroupStrand::FORWARD : ReadGroupStrand::REVERSE;
        } else if (key.starts_with("Barcode")) {
            if (key == "BarcodeFile") {
                SetText(TextField::BarcodeFile, std::move(value));
            } else if (key == "BarcodeHash") {
                SetText(TextField::BarcodeHash, std::move(value));
            } else if (key == "BarcodeCount") {
                // std::stoul throws for a non-numeric count. Mode and quality throw
                // std::out_of_range for an unknown name.
                barcodeCount_ = std::stoul(value);
            } else if (key == "BarcodeMode") {
                barcodeMode_ = ValueOf(kBarcodeModeByName, value);
            } else if (key == "BarcodeQuality") {
                barcodeQuality_ = ValueOf(kBarcodeQualityByName, value);
            }
        } else {
            // For example "PulseWidth:CodecV2/3/4" splits into "PulseWidth" and "CodecV2/3/4".
            // Keys that do not split into exactly two parts, and unknown names, are dropped.
            const std::vector<std::string> parts = Split(key, ':');
            if (parts.size() != 2) {
                continue;
            }
            if (parts[0] == "Ipd") {
                // The codec name is parsed before any member changes, so an unknown name throws
                // and leaves the codec and encoder as they were.
                const FrameCodecKind kind = ParseFrameCodecKind(parts[1]);
                std::optional<Data::FrameEncoder> encoder = MakeFrameEncoder(parts[1]);
                ipdCodec_ = kind;
                ipdFrameEncoder_ = std::move(encoder);
                SetEntry(features_, BaseFeatureKind::Ipd, std::move(value));
            } else if (parts[0] == "PulseWidth") {
                const FrameCodecKind kind = ParseFrameCodecKind(parts[1]);
                std::optional<Data::FrameEncoder> encoder = MakeFrameEncoder(parts[1]);
                pulseWidthCodec_ = kind;
                pulseWidthFrameEncoder_ = std::move(encoder);
                SetEntry(features_, BaseFeatureKind::PulseWidth, std::move(value));
            }
        }
    }

    // Decided by the barcode file text alone, once the whole description has been read.
    hasBarcodeData_ = FindEntry(texts_, TextField::BarcodeFile) != nullptr;

    // A SEGMENT read type must come with SOURCE, and any other read type must come without it.
    // Either mismatch throws after the fields have already been set.
    if (readType_ == "SEGMENT") {
        if (!sourceReadType_) {
            throw internal::ReadGroupError("segment read group is missing SOURCE type;");
        }
    } else if (sourceReadType_) {
        throw internal::ReadGroupError("non-segment read groups cannot have a SOURCE type");
    }
}

// --- plain fields ---

const std::pair<std::string_view, ReadGroupInfo::TextField> ReadGroupInfo::kDescriptionFields[9] = {
    {"BINDINGKIT", TextField::BindingKit},
    {"SEQUENCINGKIT", TextField::SequencingKit},
    {"BASECALLERVERSION", TextField::BasecallerVersion},
    {"KAVRCELLKIT", TextField::CellKit},
    {"KAVRCELLID", TextField::CellId},
    {"RUNID", TextField::RunId},
    {"ICSVERSION", TextField::IcsVersion},
    {"MOVIELENGTH", TextField::MovieLength},
    {"FRAMERATEHZ", TextField::FrameRateHz},
};

// A field that is not stored reads as an empty string.
std::string ReadGroupInfo::Text(const TextField field) const {
    const std::string* value = FindEntry(texts_, field);
    return value == nullptr ? std::string{} : *value;
}

void ReadGroupInfo::SetText(const TextField field, std::string value) {
    // These three fields are the inputs of SequencingChemistry, so changing one of them must drop
    // the cached name.
    if (field == TextField::BindingKit || field == TextField::SequencingKit ||
        field == TextField::BasecallerVersion) {
        const std::string* stored = FindEntry(texts_, field);
        // No change, in which case the cache is kept. An absent field counts as equal to an empty
        // value.
        if (stored == nullptr ? value.empty() : *stored == value) {
            return;
        }
        chemistry_.Clear();
    }
    // Empty values are erased instead of stored, so texts_ never holds an empty string. operator==
    // relies on this.
    if (value.empty()) {
        EraseEntry(texts_, field);
    } else {
        SetEntry(texts_, field, std::move(value));
    }
}

bool ReadGroupInfo::operator==(const ReadGroupInfo& other) const {
    // Texts are stored only when not empty, so equal texts are equal entries; the barcode file
    // compares as a path.
    const auto sameText = [](const std::pair<TextField, std::string>& lhs,
                             const std::pair<TextField, std::string>& rhs) {
        if (lhs.first != rhs.first) {
            return false;
        }
        if (lhs.first == TextField::BarcodeFile) {
            return std::filesystem::path{lhs.second} == std::filesystem::path{rhs.second};
        }
        return lhs.second == rhs.second;
    };
    // texts_ is compared element by element, which works because both vectors are sorted by field.
    return id_ == other.id_ && movieName_ == other.movieName_ && readType_ == other.readType_ &&
           std::equal(texts_.cbegin(), texts_.cend(), other.texts_.cbegin(), other.texts_.cend(),
                      sameText) &&
           platformModel_ == other.platformModel_ && control_ == other.control_ &&
           ipdCodec_ == other.ipdCodec_ && pulseWidthCodec_ == other.pulseWidthCodec_ &&
           hasBarcodeData_ == other.hasBarcodeData_ && barcodeCount_ == other.barcodeCount_ &&
           barcodeMode_ == other.barcodeMode_ && barcodeQuality_ == other.barcodeQuality_ &&
           features_ == other.features_ && custom_ == other.custom_;
}

// Constant written as PL by ToSamText.
std::string ReadGroupInfo::Platform() {
    return "VELTRA";
}

std::string ReadGroupInfo::SequencingCenter() const {
    return Text(TextField::SequencingCenter);
}
ReadGroupInfo& ReadGroupInfo::SetSequencingCenter(std::string center) {
    SetText(TextField::SequencingCenter, std::move(center));
    return *this;
}

std::string ReadGroupInfo::Date() const {
    return Text(TextField::Date);
}
ReadGroupInfo& ReadGroupInfo::SetDate(std::string date) {
    SetText(TextField::Date, std::move(date));
    return *this;
}

std::string ReadGroupInfo::FlowOrder() const {
    return Text(TextField::FlowOrder);
}
ReadGroupInfo& ReadGroupInfo::SetFlowOrder(std::string order) {
    SetText(TextField::FlowOrder, std::move(order));
    return *this;
}

std::string ReadGroupInfo::KeySequence() const {
    return Text(TextField::KeySequence);
}
ReadGroupInfo& ReadGroupInfo::SetKeySequence(std::string sequence) {
    SetText(TextField::KeySequence, std::move(sequence));
    return *this;
}

std::string ReadGroupInfo::Library() const {
    return Text(TextField::Library);
}
ReadGroupInfo& ReadGroupInfo::SetLibrary(std::string library) {
    SetText(TextField::Library, std::move(library));
    return *this;
}

std::string ReadGroupInfo::Programs() const {
    return Text(TextField::Programs);
}
ReadGroupInfo& ReadGroupInfo::SetPrograms(std::string programs) {
    SetText(TextField::Programs, std::move(programs));
    return *this;
}

std::string ReadGroupInfo::PredictedInsertSize() const {
    return Text(TextField::PredictedInsertSize);
}
ReadGroupInfo& ReadGroupInfo::SetPredictedInsertSize(std::string size) {
    SetText(TextField::PredictedInsertSize, std::move(size));
    return *this;
}

std::string ReadGroupInfo::MovieName() const {
    return movieName_;
}
ReadGroupInfo& ReadGroupInfo::SetMovieName(std::string movieName) {
    movieName_ = std::move(movieName);
    return *this;
}

std::string ReadGroupInfo::Sample() const {
    return Text(TextField::Sample);
}
ReadGroupInfo& ReadGroupInfo::SetSample(std::string sample) {
    SetText(TextField::Sample, std::move(sample));
    return *this;
}

BAM::PlatformModel ReadGroupInfo::PlatformModel() const {
    return platformModel_;
}
ReadGroupInfo& ReadGroupInfo::SetPlatformModel(BAM::PlatformModel platform) {
    platformModel_ = platform;
    return *this;
}

std::string ReadGroupInfo::ReadType() const {
    return readType_;
}
ReadGroupInfo& ReadGroupInfo::SetReadType(std::string readType) {
    readType_ = std::move(readType);
    return *this;
}

std::optional<std::string> ReadGroupInfo::SourceReadType() const {
    return sourceReadType_;
}

bool ReadGroupInfo::IsSegment() const {
    return readType_ == "SEGMENT";
}

bool ReadGroupInfo::IsValid() const {
    return !id_.empty();
}

std::string ReadGroupInfo::BindingKit() const {
    return Text(TextField::BindingKit);
}
ReadGroupInfo& ReadGroupInfo::SetBindingKit(std::string kit) {
    SetText(TextField::BindingKit, std::move(kit));
    return *this;
}

std::string ReadGroupInfo::SequencingKit() const {
    return Text(TextField::SequencingKit);
}
ReadGroupInfo& ReadGroupInfo::SetSequencingKit(std::string kit) {
    SetText(TextField::SequencingKit, std::move(kit));
    return *this;
}

std::string ReadGroupInfo::BasecallerVersion() const {
    return Text(TextField::BasecallerVersion);
}
ReadGroupInfo& ReadGroupInfo::SetBasecallerVersion(std::string version) {
    SetText(TextField::BasecallerVersion, std::move(version));
    return *this;
}

std::string ReadGroupInfo::SequencingChemistry() const {
    // A cached name is returned without looking it up again.
    if (const std::string* cached = chemistry_.Get()) {
        return *cached;
    }
    std::string chemistry =
        LookUpSequencingChemistry(Text(TextField::BindingKit), Text(TextField::SequencingKit),
                                  Text(TextField::BasecallerVersion));
    // An empty name (a bundle row may give one) counts as not looked up.
    if (chemistry.empty()) {
        return chemistry;
    }
    // If another thread cached a name first, Offer returns that name and drops this one.
    return chemistry_.Offer(std::move(chemistry));
}

// --- chemistry cache ---

ReadGroupInfo::ChemistryCache::ChemistryCache(const ChemistryCache& other) {
    // Deep-copies the other cache's string, so the two objects never share a pointer.
    if (const std::string* name = other.Get()) {
        name_.store(new std::string{*name}, std::memory_order_release);
    }
}

// Takes the pointer and leaves the other cache empty, so only one destructor deletes it.
ReadGroupInfo::ChemistryCache::ChemistryCache(ChemistryCache&& other) noexcept
    : name_{other.name_.exchange(nullptr, std::memory_order_acq_rel)} {}

ReadGroupInfo::ChemistryCache& ReadGroupInfo::ChemistryCache::operator=(
    const ChemistryCache& other) {
    if (this != &other) {
        const std::string* name = other.Get();
        // The copy is made before the exchange, so the cache ends up holding the new string, and
        // the old one is deleted.
        const std::string* copy = name == nullptr ? nullptr : new std::string{*name};
        delete name_.exchange(copy, std::memory_order_acq_rel);
    }
    return *this;
}

ReadGroupInfo::ChemistryCache& ReadGroupInfo::ChemistryCache::operator=(
    ChemistryCache&& other) noexcept {
    if (this != &other) {
        // Takes other's pointer, leaves other empty, and deletes the string previously held here.
        delete name_.exchange(other.name_.exchange(nullptr, std::memory_order_acq_rel),
                              std::memory_order_acq_rel);
    }
    return *this;
}

ReadGroupInfo::ChemistryCache::~ChemistryCache() {
    delete name_.load(std::memory_order_acquire);
}

const std::string* ReadGroupInfo::ChemistryCache::Get() const noexcept {
    return name_.load(std::memory_order_acquire);
}

std::string ReadGroupInfo::ChemistryCache::Offer(std::string chemistry) const {
    // The unique_ptr frees the new string if the exchange loses.
    auto fresh = std::make_unique<const std::string>(std::move(chemistry));
    const std::string* expected = nullptr;
    // Stores only into an empty cache. On failure, expected is loaded with the pointer that is
    // already stored.
    if (name_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
        // Ownership passes to name_. The caller receives a copy of the string.
        return *fresh.release();
    }
    return *expected;
}

void ReadGroupInfo::ChemistryCache::Clear() noexcept {
    // Deletes the cached string and leaves the cache empty, so the next SequencingChemistry call
    // looks the name up again.
    delete name_.exchange(nullptr, std::memory_order_acq_rel);
}

std::string ReadGroupInfo::CellKit() const {
    return Text(TextField::CellKit);
}
ReadGroupInfo& ReadGroupInfo::SetCellKit(std::string kit) {
    SetText(TextField::CellKit, std::move(kit));
    return *this;
}

std::string ReadGroupInfo::CellId() const {
    return Text(TextField::CellId);
}
ReadGroupInfo& ReadGroupInfo::SetCellId(std::string id) {
    SetText(TextField::CellId, std::move(id));
    return *this;
}

std::string ReadGroupInfo::RunId() const {
    return Text(TextField::RunId);
}
ReadGroupInfo& ReadGroupInfo::SetRunId(std::string id) {
    SetText(TextField::RunId, std::move(id));
    return *this;
}

std::string ReadGroupInfo::IcsVersion() const {
    return Text(TextField::IcsVersion);
}
ReadGroupInfo& ReadGroupInfo::SetIcsVersion(std::string version) {
    SetText(TextField::IcsVersion, std::move(version));
    return *this;
}

std::string ReadGroupInfo::MovieLength() const {
    return Text(TextField::MovieLength);
}
ReadGroupInfo& ReadGroupInfo::SetMovieLength(std::string length) {
    SetText(TextField::MovieLength, std::move(length));
    return *this;
}

std::string ReadGroupInfo::FrameRateHz() const {
    return Text(TextField::FrameRateHz);
}
ReadGroupInfo& ReadGroupInfo::SetFrameRateHz(std::string rate) {
    SetText(TextField::FrameRateHz, std::move(rate));
    return *this;
}

bool ReadGroupInfo::IsControl() const {
    return control_;
}
ReadGroupInfo& ReadGroupInfo::SetControl(bool control) {
    control_ = control;
    return *this;
}

std::optional<ReadGroupStrand> ReadGroupInfo::Strand() const {
    return strand_;
}
ReadGroupInfo& ReadGroupInfo::SetStrand(ReadGroupStrand strand) {
    strand_ = strand;
    return *this;
}

// --- frame codecs ---

FrameCodecKind ReadGroupInfo::IpdCodec() const {
    return ipdCodec_;
}
FrameCodecKind ReadGroupInfo::PulseWidthCodec() const {
    return pulseWidthCodec_;
}

ReadGroupInfo& ReadGroupInfo::SetIpdCodec(FrameCodecKind codec, std::string tag) {
    ipdCodec_ = codec;
    // An empty tag defaults to "ip". Either way the feature is marked present, so
    // EncodeDescription writes it with this codec.
    SetEntry(features_, BaseFeatureKind::Ipd, tag.empty() ? std::string{"ip"} : std::move(tag));
    return *this;
}

ReadGroupInfo& ReadGroupInfo::SetPulseWidthCodec(FrameCodecKind codec, std::string tag) {
    pulseWidthCodec_ = codec;
    // An empty tag defaults to "pw", in the same way as the Ipd codec.
    SetEntry(features_, BaseFeatureKind::PulseWidth,
             tag.empty() ? std::string{"pw"} : std::move(tag));
    return *this;
}

Data::FrameEncoder ReadGroupInfo::IpdFrameEncoder() const {
    // No stored encoder means the V1 encoder. MakeFrameEncoder stores none for Frames and CodecV1.
    return ipdFrameEncoder_ ? *ipdFrameEncoder_ : Data::FrameEncoder{Data::V1FrameEncoder{}};
}
Data::FrameEncoder ReadGroupInfo::PulseWidthFrameEncoder() const {
    return pulseWidthFrameEncoder_ ? *pulseWidthFrameEncoder_
                                   : Data::FrameEncoder{Data::V1FrameEncoder{}};
}

ReadGroupInfo& ReadGroupInfo::SetIpdFrameEncoder(Data::FrameEncoder encoder) {
    ipdFrameEncoder_ = std::move(encoder);
    return *this;
}

ReadGroupInfo& ReadGroupInfo::SetPulseWidthFrameEncoder(Data::FrameEncoder encoder) {
    pulseWidthFrameEncoder_ = std::move(encoder);
    return *this;
}

// --- barcodes ---

bool ReadGroupInfo::HasBarcodeData() const {
    return hasBarcodeData_;
}

ReadGroupInfo& ReadGroupInfo::SetBarcodeData(std::filesystem::path barcodeFile,
                                             std::string barcodeHash, uint64_t barcodeCount,
                                             BAM::BarcodeMode barcodeMode,
                                             BarcodeQualityKind barcodeQuality) {
    // The path is stored as text. operator== compares it back as a path.
    SetText(TextField::BarcodeFile, barcodeFile.string());
    SetText(TextField::BarcodeHash, std::move(barcodeHash));
    barcodeCount_ = barcodeCount;
    barcodeMode_ = barcodeMode;
    barcodeQuality_ = barcodeQuality;
    hasBarcodeData_ = true;
    return *this;
}

void ReadGroupInfo::ClearBarcodeData() {
    // Count, mode and quality stay in the object but cannot be read while the flag is false.
    EraseEntry(texts_, TextField::BarcodeFile);
    EraseEntry(texts_, TextField::BarcodeHash);
    hasBarcodeData_ = false;
}

std::filesystem::path ReadGroupInfo::BarcodeFile() const {
    // Each barcode getter throws a ReadGroupError when the group has no barcode data.
    RequireBarcodeData(hasBarcodeData_, "barcode file field is missing");
    return Text(TextField::BarcodeFile);
}

std::string ReadGroupInfo::BarcodeHash() const {
    RequireBarcodeData(hasBarcodeData_, "barcode hash field is missing");
    return Text(TextField::BarcodeHash);
}

uint64_t ReadGroupInfo::BarcodeCount() const {
    RequireBarcodeData(hasBarcodeData_, "barcode count requested but barcode data is missing");
    return barcodeCount_;
}

BAM::BarcodeMode ReadGroupInfo::BarcodeMode() const {
    RequireBarcodeData(hasBarcodeData_, "barcode mode field is missing");
    return barcodeMode_;
}

BarcodeQualityKind ReadGroupInfo::BarcodeQuality() const {
    RequireBarcodeData(hasBarcodeData_, "barcode quality field is missing");
    return barcodeQuality_;
}

std::string ReadGroupInfo::BarcodeSequenceTag() const {
    // BC is kept among the custom tags, so ToSamText writes it in key order with the others.
    const std::string* value = FindEntry(custom_, std::string_view{"BC"});
    return value == nullptr ? std::string{} : *value;
}

ReadGroupInfo& ReadGroupInfo::SetBarcodeSequenceTag(std::string sequence) {
    SetEntry(custom_, std::string{"BC"}, std::move(sequence));
    return *this;
}

// --- base features ---

std::string ReadGroupInfo::BaseFeatureTag(BaseFeatureKind feature) const {
    // A feature without a tag reads as an empty string, and so does a feature stored with an empty
    // tag. HasBaseFeature tells the two apart.
    const std::string* tag = FindEntry(features_, feature);
    return tag == nullptr ? std::string{} : *tag;
}

bool ReadGroupInfo::HasBaseFeature(BaseFeatureKind feature) const {
    return FindEntry(features_, feature) != nullptr;
}

ReadGroupInfo& ReadGroupInfo::SetBaseFeatureTag(BaseFeatureKind feature, std::string tag) {
    SetEntry(features_, feature, std::move(tag));
    return *this;
}

void ReadGroupInfo::RemoveBaseFeature(BaseFeatureKind feature) {
    EraseEntry(features_, feature);
}

void ReadGroupInfo::ClearBaseFeatures() {
    features_.clear();
}

// --- other @RG tags ---

std::map<std::string, std::string> ReadGroupInfo::CustomTags() const {
    // Copies the sorted vector into a map. Since keys are unique, no entry is lost.
    return {custom_.cbegin(), custom_.cend()};
}

ReadGroupInfo& ReadGroupInfo::SetCustomTags(std::map<std::string, std::string> tags) {
    // The map's key order keeps custom_ sorted, as FindEntry and SetEntry require.
    custom_.assign(std::make_move_iterator(tags.begin()), std::make_move_iterator(tags.end()));
    return *this;
}

}  // namespace BAM
}  // namespace Veltra
