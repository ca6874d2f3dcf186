#include <dorvan/bam/BamRecord.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <htslib/sam.h>

#include <dorvan/bam/BaseModifications.h>
#include <dorvan/bam/BinaryTagCodec.h>
#include <dorvan/bam/RecordClipping.h>
#include <marnel/data/Clipping.h>
#include <marnel/data/Sequence.h>

#include "BamErrors.h"
#include "BaseModificationTags.h"
#include "PulseToBaseMap.h"
#include "TagEncoding.h"

// A clip is cut on the record's stored bytes: the kept part of the packed bases, the quality bytes
// and every per-base and per-pulse tag value is copied (or recoded) from the old data into one new
// buffer of SEQ, QUAL and tag block, which then replaces the old ones in a single step. Tags the
// clip does not cut are copied as they are stored. Nothing is written before everything is
// computed, so a clip that throws leaves the record unchanged.
//
// The result is what decoding every tag into a TagMap, cutting the values and encoding the map
// again gives, byte for byte (the differential test holds the clip to that reference): the tags
// end in ascending name order, every cut text is stored as 'Z', frame tags as the read group's
// codec says, and a cut tag of an unexpected kind fails with the error that decoding it and
// reading it as the expected kind gives. A block with repeated names or the lower-case 'a' type is
// first brought into the form such an encoding gives it.

namespace Veltra {
namespace BAM {
namespace {

using internal::kRecordComponent;

[[noreturn]] void ThrowRecordError(const std::string& detail) {
    internal::ThrowError(kRecordComponent, detail);
}

std::string RangeText(const std::size_t from, const std::size_t count) {
    return '[' + std::to_string(from) + ", " + std::to_string(from + count) + ')';
}

// The kept part [from, from + count) of data holding 'size' values; throws when it does not fit.
void CheckKept(const std::string_view what, const std::size_t size, const std::size_t from,
               const std::size_t count) {
    if (from > size || count > size - from) {
        ThrowRecordError(std::string{what} + " holds " + std::to_string(size) +
                         " values, too few to keep " + RangeText(from, count));
    }
}

std::string TagName(const std::string_view label) {
    return "tag '" + std::string{label} + "'";
}

uint16_t TagCode(const std::string_view name) {
    return static_cast<uint16_t>(static_cast<uint8_t>(name[0]) << 8 |
                                 static_cast<uint8_t>(name[1]));
}

uint32_t ReadUInt32(const uint8_t* in) {
    return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

void WriteUInt32(const uint32_t value, uint8_t* out) {
    for (std::size_t i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// One field of a tag block.
struct Field {
    uint16_t code;        // the name, first character in the high byte: sorts as names do
    const uint8_t* type;  // the type character; the value follows it
    std::size_t size;     // bytes of the value

    std::string_view Name() const { return {reinterpret_cast<const char*>(type) - 2, 2}; }
    bool IsText() const { return *type == 'Z' || *type == 'H'; }
    // The text of a 'Z' or 'H' field, without its NUL.
    std::string_view Text() const { return {reinterpret_cast<const char*>(type) + 1, size - 1}; }
    bool IsArrayOf(const char subtype) const { return *type == 'B' && type[1] == subtype; }
    std::size_t ArrayCount() const { return ReadUInt32(type + 2); }
    const uint8_t* ArrayData() const { return type + 6; }
};

// What the clip stores for a field: its bytes as they are, part of its array, new bytes, or
// nothing.
struct Output {
    enum Kind : uint8_t { Keep, Part, Replace, Drop };
    Kind kind = Keep;
    // Part: the first kept element and the element count. Replace: where the new type character
    // and value lie in the scratch's values, and their byte count.
    std::size_t offset = 0;
    std::size_t size = 0;
};

// Vectors of bytes that grow without first filling what they gain: every byte is written after.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using Bytes = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

// Buffers of one thread's clips, kept from clip to clip so that a clip allocates nothing once
// they have grown to the largest record.
struct Scratch {
    std::vector<Field> fields;
    std::vector<Output> outputs;
    Bytes values;                    // new type characters and values
    std::vector<uint8_t> canonical;  // a block with repeated names, brought into encoded form
    Bytes body;                      // the new SEQ, QUAL and tag block
    std::vector<uint32_t> order;     // field positions in name order
    std::vector<uint16_t> frames;
    std::vector<uint32_t> words;
    std::string text;
    std::vector<uint8_t> bytes;
};

thread_local Scratch tScratch;

// Decodes the field and reads it as the clip would: for a field of an unexpected kind this throws
// the error the decoded value gives.
template <typename Read>
[[noreturn]] void ThrowAsDecoded(const Field& field, Read&& read) {
    const Tag tag = internal::DecodeCheckedValue(field.type);
    read(tag);
    ThrowRecordError("internal error: tag '" + std::string{field.Name()} +
                     "' was read as an unexpected kind without failing");
}

// As reading an array of T from a decoded Tag fails: with 'wrongKind' or the conversion error.
template <typename T>
[[noreturn]] void ThrowNotArrayOf(const Field& field, const char* wrongKind = nullptr) {
    if (wrongKind != nullptr) {
        ThrowRecordError(std::string{wrongKind} + ", tag " + std::string{field.Name()});
    }
    ThrowAsDecoded(field, [](const Tag& tag) { (void)std::get<std::vector<T>>(tag.Data()); });
}

[[noreturn]] void ThrowNotText(const Field& field) {
    ThrowAsDecoded(field, [](const Tag& tag) { (void)std::get<std::string>(tag.Data()); });
}

// The FASTQ character a quality character turns into on its way through QualityValues.
constexpr std::array<char, 256> kQualityCharacters = [] {
    std::array<char, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
        table[c] = static_cast<char>(Data::QualityValue::FromFastq(static_cast<char>(c)).Fastq());
    }
    return table;
}();

// The per-feature codec of the record's read group. The tables map every 8-bit code through the
// codec's decoder (and back through its encoder); they are built when a tag first needs them,
// and not at all when the codec refuses some code, whose tags then take the codec's own calls.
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

    struct Tables {
        std::array<uint16_t, 256> frames;  // code -> decoded frames
        std::array<uint8_t, 256> codes;    // code -> code of its decoded frames
        bool recodeIsIdentity;
    };

    const Tables* CodeTables() {
        if (!tablesTried_) {
            tablesTried_ = true;
            // A codec's name tells its parameters, so the tables of a name are kept by the
            // thread: later clips copy them instead of mapping every code again.
            thread_local std::vector<std::pair<std::string, std::optional<Tables>>> known;
            const std::string name = Encoder().Name();
            const auto same = [&name](const auto& entry) { return entry.first == name; };
            if (const auto at = std::find_if(known.begin(), known.end(), same); at != known.end()) {
                tables_ = at->second;
            } else {
                BuildTables();
                known.emplace_back(name, tables_);
            }
        }
        return tables_ ? &*tables_ : nullptr;
    }

  private:
    void BuildTables() {
        std::array<uint8_t, 256> all{};
        for (std::size_t code = 0; code < all.size(); ++code) {
            all[code] = static_cast<uint8_t>(code);
        }
        try {
            const Data::Frames frames = Encoder().Decode(all);
            const std::vector<uint8_t> codes = Encoder().Encode(frames.Data());
            if (frames.Data().size() == all.size() && codes.size() == all.size()) {
                Tables& tables = tables_.emplace();
                std::copy(frames.Data().begin(), frames.Data().end(), tables.frames.begin());
                std::copy(codes.begin(), codes.end(), tables.codes.begin());
                tables.recodeIsIdentity = std::equal(codes.begin(), codes.end(), all.begin());
            }
        } catch (const std::exception&) {
            // Some code does not decode: every tag takes the codec's own calls, which refuse
            // such a code only where a window keeps it.
        }
    }

    const ReadGroupInfo& readGroup_;
    bool ipd_;
    std::optional<Data::FrameEncoder> encoder_;
    bool tablesTried_ = false;
    std::optional<Tables> tables_;
};

// Cuts the tags of one record into the scratch's outputs, in the order (and with the refusals)
// of the reference clip.
class TagCutter {
  public:
    TagCutter(Scratch& scratch, const BamRecord& record, const std::size_t from,
              const std::size_t count)
        : s_{scratch}, record_{record}, from_{from}, count_{count} {}

    // Reads the fields of 'block' (which must outlive the cutter) and cuts them.
    void Cut(const std::span<const uint8_t> block) {
        ReadFields(block);
        for (const char* label : {"dq", "iq", "mq", "sq"}) {
            CutQualities(label, from_, count_);
        }
        for (const char* label : {"dt", "st"}) {
            CutBases(label, from_, count_);
        }

        const BamHeader header = record_.Header();
        const ReadGroupInfo& readGroup = header.ReadGroup(record_.ReadGroupId());
        FeatureCodec ipd{readGroup, true};
        FeatureCodec pulseWidth{readGroup, false};
        CutBaseFrames("ip", ipd, false);
        CutBaseFrames("pw", pulseWidth, false);
        CutBaseFrames("fi", ipd, false);
        CutBaseFrames("fp", pulseWidth, false);
        CutBaseFrames("ri", ipd, true);
        CutBaseFrames("rp", pulseWidth, true);

        CutBaseModifications();
        CutSubreadPileup();
        CutPulses(pulseWidth);
    }

    void Drop(const std::string_view label) {
        if (const std::optional<std::size_t> at = Find(label)) {
            s_.outputs[*at].kind = Output::Drop;
        }
    }

    // Writes the fields in name order to the end of 'out'.
    void WriteBlock(Bytes& out) {
        std::vector<uint32_t>& order = s_.order;
        order.resize(s_.fields.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = static_cast<uint32_t>(i);
        }
        std::sort(order.begin(), order.end(), [this](const uint32_t a, const uint32_t b) {
            return s_.fields[a].code < s_.fields[b].code;
        });
        std::size_t size = 0;
        for (const uint32_t i : order) {
            const Field& field = s_.fields[i];
            const Output& output = s_.outputs[i];
            switch (output.kind) {
                case Output::Keep:
                    CheckKeptCharacter(field);
                    size += 3 + field.size;
                    break;
                case Output::Part:
                    size += 8 + output.size * BinaryTagCodec::ArraySubtypeWidth(field.type[1]);
                    break;
                case Output::Replace:
                    size += 2 + output.size;
                    break;
                case Output::Drop:
                    break;
            }
        }
        const std::size_t start = out.size();
        out.resize(start + size);
        uint8_t* dst = out.data() + start;
        for (const uint32_t i : order) {
            const Field& field = s_.fields[i];
            const Output& output = s_.outputs[i];
            switch (output.kind) {
                case Output::Keep:
                    std::memcpy(dst, field.type - 2, 3 + field.size);
                    dst += 3 + field.size;
                    break;
                case Output::Part: {
                    const std::size_t width = BinaryTagCodec::ArraySubtypeWidth(field.type[1]);
                    std::memcpy(dst, field.type - 2, 4);  // name, 'B' and subtype
                    WriteUInt32(static_cast<uint32_t>(output.size), dst + 4);
                    if (output.size > 0) {
                        std::memcpy(dst + 8, field.ArrayData() + output.offset * width,
                                    output.size * width);
                    }
                    dst += 8 + output.size * width;
                    break;
                }
                case Output::Replace:
                    std::memcpy(dst, field.type - 2, 2);
                    std::memcpy(dst + 2, s_.values.data() + output.offset, output.size);
                    dst += 2 + output.size;
                    break;
                case Output::Drop:
                    break;
            }
        }
    }

  private:
    void ReadFields(const std::span<const uint8_t> block) {
        s_.fields.clear();
        s_.values.clear();
        bool decodedFormDiffers = false;
        internal::ForEachTagField(
            block, [&](const std::string_view name, const uint8_t* type, const std::size_t size) {
                s_.fields.push_back({TagCode(name), type, size});
                decodedFormDiffers = decodedFormDiffers || *type == 'a';
            });
        if (!decodedFormDiffers) {
            s_.order.resize(s_.fields.size());
            for (std::size_t i = 0; i < s_.order.size(); ++i) {
                s_.order[i] = s_.fields[i].code;
            }
            std::sort(s_.order.begin(), s_.order.end());
            decodedFormDiffers =
                std::adjacent_find(s_.order.begin(), s_.order.end()) != s_.order.end();
        }
        if (decodedFormDiffers) {
            // One field per name and 'A' for characters, as a TagMap encodes them.
            const TagMap tags = BinaryTagCodec::Decode(block);
            s_.canonical.resize(internal::TagBlockSize(tags));
            internal::WriteTagBlock(tags, s_.canonical.data());
            s_.fields.clear();
            internal::ForEachTagField(
                s_.canonical,
                [&](const std::string_view name, const uint8_t* type, const std::size_t size) {
                    s_.fields.push_back({TagCode(name), type, size});
                });
        }
        s_.outputs.assign(s_.fields.size(), Output{});
    }

    std::optional<std::size_t> Find(const std::string_view label) const {
        const uint16_t code = TagCode(label);
        for (std::size_t i = 0; i < s_.fields.size(); ++i) {
            if (s_.fields[i].code == code) {
                return i;
            }
        }
        return std::nullopt;
    }

    // An 'A' field is stored again through its decoded value, which refuses characters the
    // type cannot hold.
    static void CheckKeptCharacter(const Field& field) {
        if (*field.type == 'A' && (field.type[1] < 33 || field.type[1] > 127)) {
            const Tag tag = internal::DecodeCheckedValue(field.type);
            (void)internal::TagValueSize(tag, true, field.Name());
        }
    }

    // Room for a new value of 'size' bytes after its type character 'type'.
    uint8_t* Replace(const std::size_t at, const char type, const std::size_t size) {
        const std::size_t offset = s_.values.size();
        s_.values.resize(offset + 1 + size);
        s_.values[offset] = static_cast<uint8_t>(type);
        s_.outputs[at] = {Output::Replace, offset, 1 + size};
        return s_.values.data() + offset + 1;
    }

    void ReplaceText(const std::size_t at, const std::string_view text) {
        uint8_t* dst = Replace(at, 'Z', text.size() + 1);
        if (!text.empty()) {
            std::memcpy(dst, text.data(), text.size());
        }
        dst[text.size()] = 0;
    }

    // Room for an array of 'count' values of the subtype.
    uint8_t* ReplaceArray(const std::size_t at, const char subtype, const std::size_t count) {
        uint8_t* dst = Replace(
            at, 'B', 5 + count * BinaryTagCodec::ArraySubtypeWidth(static_cast<uint8_t>(subtype)));
        dst[0] = static_cast<uint8_t>(subtype);
        WriteUInt32(static_cast<uint32_t>(count), dst + 1);
        return dst + 5;
    }

    // The kept values [from, from + count) of an array field, as they are stored.
    void ReplaceWithPart(const std::size_t at, const std::size_t from, const std::size_t count) {
        s_.outputs[at] = {Output::Part, from, count};
    }

    void CutQualities(const char* label, const std::size_t from, const std::size_t count) {
        const std::optional<std::size_t> at = Find(label);
        if (!at) {
            return;
        }
        const Field& field = s_.fields[*at];
        if (!field.IsText()) {
            ThrowNotText(field);
        }
        // As QualityValues reads FASTQ text: blanks around it are not part of it.
        std::string_view text = field.Text();
        const std::locale locale;
        while (!text.empty() && std::isspace(text.back(), locale)) {
            text.remove_suffix(1);
        }
        while (!text.empty() && std::isspace(text.front(), locale)) {
            text.remove_prefix(1);
        }
        if (text.empty()) {
            ReplaceText(*at, {});
            return;
        }
        CheckKept(TagName(label), text.size(), from, count);
        uint8_t* dst = Replace(*at, 'Z', count + 1);
        for (std::size_t i = 0; i < count; ++i) {
            dst[i] = static_cast<uint8_t>(
                kQualityCharacters[static_cast<unsigned char>(text[from + i])]);
        }
        dst[count] = 0;
    }

    void CutBases(const char* label, const std::size_t from, const std::size_t count) {
        const std::optional<std::size_t> at = Find(label);
        if (!at) {
            return;
        }
        const Field& field = s_.fields[*at];
        if (!field.IsText()) {
            ThrowNotText(field);
        }
        const std::string_view text = field.Text();
        if (text.empty()) {
            ReplaceText(*at, {});
            return;
        }
        CheckKept(TagName(label), text.size(), from, count);
        ReplaceText(*at, text.substr(from, count));
    }

    // Photons, start frames and exclusion codes: the kept part in the stored type; an empty
    // array stays as it is.
    void CutArray(const char* label, const char subtype, const std::size_t from,
                  const std::size_t count, const char* wrongKind) {
        const std::optional<std::size_t> at = Find(label);
        if (!at) {
            return;
        }
        const Field& field = s_.fields[*at];
        if (!field.IsArrayOf(subtype)) {
            ThrowNotArrayOf<uint8_t>(field, wrongKind);
        }
        if (field.ArrayCount() == 0) {
            return;
        }
        CheckKept(TagName(label), field.ArrayCount(), from, count);
        ReplaceWithPart(*at, from, count);
    }

    // Where the kept frames start in a frame tag of 'size' values ('fromEnd': the window
    // counted from the array's end); throws when they do not fit.
    std::size_t KeptStart(const char* label, const std::size_t size, const bool fromEnd) const {
        std::size_t from = from_;
        if (fromEnd) {
            CheckKept(TagName(label), size, from, count_);
            from = size - from - count_;
        }
        CheckKept(TagName(label), size, from, count_);
        return from;
    }

    // Per-base frame tags are stored the way the read group's codec says, whatever their form
    // was; a tag without values stays as it is.
    void CutBaseFrames(const char* label, FeatureCodec& codec, const bool fromEnd) {
        const std::optional<std::size_t> at = Find(label);
        if (!at) {
            return;
        }
        const Field& field = s_.fields[*at];
        const bool rawFrames = codec.Kind() == FrameCodecKind::Frames;
        if (field.IsArrayOf('C')) {
            const std::size_t size = field.ArrayCount();
            if (size == 0) {
                return;
            }
            const std::size_t from = KeptStart(label, size, fromEnd);
            const std::span<const uint8_t> codes{field.ArrayData() + from, count_};
            const FeatureCodec::Tables* tables = codec.CodeTables();
            if (tables == nullptr) {
                ReplaceWithFrames(*at, codec.Encoder().Decode(codes).Data(), codec, rawFrames);
            } else if (rawFrames) {
                uint8_t* dst = ReplaceArray(*at, 'S', count_);
                for (std::size_t i = 0; i < count_; ++i) {
                    const uint16_t frame = tables->frames[codes[i]];
                    std::memcpy(dst + 2 * i, &frame, 2);
                }
            } else if (tables->recodeIsIdentity) {
                ReplaceWithPart(*at, from, count_);
            } else {
                uint8_t* dst = ReplaceArray(*at, 'C', count_);
                for (std::size_t i = 0; i < count_; ++i) {
                    dst[i] = tables->codes[codes[i]];
                }
            }
            return;
        }
        if (!field.IsArrayOf('S')) {
            ThrowNotArrayOf<uint16_t>(field);
        }
        const std::size_t size = field.ArrayCount();
        if (size == 0) {
            return;
        }
        const std::size_t from = KeptStart(label, size, fromEnd);
        if (rawFrames) {
            ReplaceWithPart(*at, from, count_);
            return;
        }
        s_.frames.resize(count_);
        if (count_ > 0) {
            std::memcpy(s_.frames.data(), field.ArrayData() + 2 * from, 2 * count_);
        }
        const std::vector<uint8_t> codes = codec.Encoder().Encode(s_.frames);
        uint8_t* dst = ReplaceArray(*at, 'C', codes.size());
        if (!codes.empty()) {
            std::memcpy(dst, codes.data(), codes.size());
        }
    }

    void ReplaceWithFrames(const std::size_t at, const std::vector<uint16_t>& frames,
                           FeatureCodec& codec, const bool rawFrames) {
        if (rawFrames) {
            uint8_t* dst = ReplaceArray(at, 'S', frames.size());
            if (!frames.empty()) {
                std::memcpy(dst, frames.data(), 2 * frames.size());
            }
            return;
        }
        const std::vector<uint8_t> codes = codec.Encoder().Encode(frames);
        uint8_t* dst = ReplaceArray(at, 'C', codes.size());
        if (!codes.empty()) {
            std::memcpy(dst, codes.data(), codes.size());
        }
    }

    // Per-pulse frame tags are stored as 16-bit frames, an empty one too.
    void CutPulseFrames(const char* label, FeatureCodec& codec, const std::size_t from,
                        const std::size_t count) {
        const std::optional<std::size_t> at = Find(label);
        if (!at) {
            return;
        }
        const Field& field = s_.fields[*at];
        if (field.IsArrayOf('C')) {
            const std::size_t size = field.ArrayCount();
            if (size == 0) {
                ReplaceArray(*at, 'S', 0);
                return;
            }
            CheckKept(TagName(label), size, from, count);
            const std::span<const uint8_t> codes{field.ArrayData() + from, count};
            if (const FeatureCodec::Tables* tables = codec.CodeTables()) {
                uint8_t* dst = ReplaceArray(*at, 'S', count);
                for (std::size_t i = 0; i < count; ++i) {
                    const uint16_t frame = tables->frames[codes[i]];
                    std::memcpy(dst + 2 * i, &frame, 2);
                }
            } else {
                ReplaceWithFrames(*at, codec.Encoder().Decode(codes).Data(), codec, true);
            }
            return;
        }
        if (!field.IsArrayOf('S')) {
            ThrowNotArrayOf<uint16_t>(field);
        }
        if (field.ArrayCount() == 0) {
            ReplaceArray(*at, 'S', 0);
            return;
        }
        CheckKept(TagName(label), field.ArrayCount(), from, count);
        ReplaceWithPart(*at, from, count);
    }

    void CutBaseModifications() {
        const std::optional<std::size_t> mm = Find("MM");
        if (!mm) {
            return;
        }
        const std::optional<std::size_t> ml = Find("ML");
        if (!ml) {
            ThrowRecordError("cannot clip 'Mm' tag without a corresponding 'Ml' tag.");
        }
        const Field& mmField = s_.fields[*mm];
        const Field& mlField = s_.fields[*ml];
        if (!mmField.IsText()) {
            ThrowNotText(mmField);
        }
        if (!mlField.IsArrayOf('C')) {
            ThrowNotArrayOf<uint8_t>(mlField);
        }
        const internal::PackedNativeBases bases{record_.Impl()};
        internal::ClipBaseModificationTags(bases, mmField.Text(),
                                           {mlField.ArrayData(), mlField.ArrayCount()}, from_,
                                           count_, s_.text, s_.bytes);
        ReplaceText(*mm, s_.text);
        uint8_t* dst = ReplaceArray(*ml, 'C', s_.bytes.size());
        if (!s_.bytes.empty()) {
            std::memcpy(dst, s_.bytes.data(), s_.bytes.size());
        }
    }

    void CutSubreadPileup() {
        const std::optional<std::size_t> sa = Find("sa");
        const std::optional<std::size_t> sm = Find("sm");
        const std::optional<std::size_t> sx = Find("sx");
        if (!sa && !sm && !sx) {
            return;
        }
        for (const auto& [at, label] :
             {std::pair{sa, "sa"}, std::pair{sm, "sm"}, std::pair{sx, "sx"}}) {
            if (!at) {
                ThrowRecordError(std::string{"cannot clip subread pileup tags without '"} + label +
                                 "' tag. ");
            }
        }
        constexpr std::size_t kMaxInt32 = std::numeric_limits<int32_t>::max();
        if (from_ > kMaxInt32 || count_ > kMaxInt32) {
            ThrowRecordError("subread pileup window " + RangeText(from_, count_) +
                             " lies outside the read");
        }
        const Field& runs = s_.fields[*sa];
        const Field& sm8 = s_.fields[*sm];
        const Field& sx8 = s_.fields[*sx];
        if (!runs.IsArrayOf('I')) {
            ThrowNotArrayOf<uint32_t>(runs);
        }
        if (!sm8.IsArrayOf('C')) {
            ThrowNotArrayOf<uint8_t>(sm8);
        }
        if (!sx8.IsArrayOf('C')) {
            ThrowNotArrayOf<uint8_t>(sx8);
        }
        // Stored values need not be aligned for 32-bit reads.
        s_.words.resize(runs.ArrayCount());
        if (!s_.words.empty()) {
            std::memcpy(s_.words.data(), runs.ArrayData(), 4 * s_.words.size());
        }
        const SubreadPileupClipResult cut = ClipSubreadPileup(
            record_.Impl().SequenceLength(), s_.words, {sm8.ArrayData(), sm8.ArrayCount()},
            {sx8.ArrayData(), sx8.ArrayCount()}, static_cast<int32_t>(from_),
            static_cast<int32_t>(count_));
        uint8_t* dst = ReplaceArray(*sa, 'I', cut.ClippedSa.size());
        if (!cut.ClippedSa.empty()) {
            std::memcpy(dst, cut.ClippedSa.data(), 4 * cut.ClippedSa.size());
        }
        for (const auto& [at, values] :
             {std::pair{*sm, &cut.ClippedSm}, std::pair{*sx, &cut.ClippedSx}}) {
            dst = ReplaceArray(at, 'C', values->size());
            if (!values->empty()) {
                std::memcpy(dst, values->data(), values->size());
            }
        }
    }

    // The pulses [first, first + count) from the base call of base 'from' to that of the
    // window's last base; none for an empty window.
    static std::pair<std::size_t, std::size_t> BaseCallPulses(const std::string_view pulseCalls,
                                                              const std::size_t from,
                                                              const std::size_t count) {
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
        ThrowRecordError("tag 'pc' holds " + std::to_string(base) +
                         " base calls, too few to keep bases " + RangeText(from, count));
    }

    void CutPulses(FeatureCodec& pulseWidth) {
        const std::optional<std::size_t> pulseCalls = Find("pc");
        if (!pulseCalls) {
            return;
        }
        const Field& calls = s_.fields[*pulseCalls];
        if (!calls.IsText()) {
            ThrowNotText(calls);
        }
        const auto [first, count] = BaseCallPulses(calls.Text(), from_, count_);
        for (const char* label : {"pv", "pq", "pg"}) {
            CutQualities(label, first, count);
        }
        for (const char* label : {"pt", "pc"}) {
            CutBases(label, first, count);
        }
        for (const char* label : {"pa", "ps", "pm", "pi"}) {
            CutArray(label, 'S', first, count, "photons are not a std::uint16_t array");
        }
        CutPulseFrames("pd", pulseWidth, first, count);
        CutPulseFrames("px", pulseWidth, first, count);
        CutArray("sf", 'I', first, count, "tag data are not a std::uint32_t array");
        CutArray("pe", 'C', first, count, "tag data are not a std::uint8_t array");
    }

    Scratch& s_;
    const BamRecord& record_;
    std::size_t from_;
    std::size_t count_;
};

// Appends the kept bases [from, from + count) of the native read (stored: packed, genomic) and
// their quality bytes to 'out'.
void AppendSequence(const RawBamRecord& raw, const std::size_t from, const std::size_t count,
                    Bytes& out) {
    const bam1_t* b = raw.RawData();
    const auto length = static_cast<std::size_t>(std::max(0, b->core.l_qseq));
    if (length == 0) {
        return;  // a record without bases keeps none, whatever the window
    }
    CheckKept("SEQ", length, from, count);
    const std::size_t start = raw.IsReverseStrand() ? length - from - count : from;
    const std::size_t packedLength = (count + 1) / 2;
    const std::size_t at = out.size();
    out.resize(at + packedLength + count);
    uint8_t* dst = out.data() + at;
    const uint8_t* packed = bam_get_seq(b) + start / 2;
    if (start % 2 == 0) {
        if (packedLength > 0) {
            std::memcpy(dst, packed, packedLength);
        }
        if (count % 2 != 0) {
            dst[packedLength - 1] &= 0xF0;  // the unused half of the last byte
        }
    } else {
        // Every kept base moves from the low to the high half of a byte or back.
        for (std::size_t i = 0; i < count / 2; ++i) {
            dst[i] = static_cast<uint8_t>(packed[i] << 4 | packed[i + 1] >> 4);
        }
        if (count % 2 != 0) {
            dst[count / 2] = static_cast<uint8_t>(packed[count / 2] << 4);
        }
    }

    uint8_t* qualities = dst + packedLength;
    const uint8_t* stored = bam_get_qual(b);
    if (stored[0] == 0xFF) {
        std::memset(qualities, 0xFF, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        qualities[i] = std::min(stored[start + i], Data::QualityValue::kMax);
    }
}

}  // namespace

BamRecord& BamRecord::Clip(const ClipType type, const int32_t start, const int32_t end,
                           const bool exciseFlankingInserts) {
    switch (type) {
        case ClipType::CLIP_NONE:
            return *this;
        case ClipType::CLIP_TO_QUERY:
            return ClipToQuery(start, end);
        case ClipType::CLIP_TO_REFERENCE:
            return ClipToReference(start, end, exciseFlankingInserts);
    }
    ThrowRecordError("unsupported clip type requested");
}

BamRecord BamRecord::Clipped(const BamRecord& record, const ClipType type, const int32_t start,
                             const int32_t end, const bool exciseFlankingInserts) {
    BamRecord result{record};
    result.Clip(type, start, end, exciseFlankingInserts);
    return result;
}

BamRecord BamRecord::Clipped(const ClipType type, const int32_t start, const int32_t end,
                             const bool exciseFlankingInserts) const {
    return Clipped(*this, type, start, end, exciseFlankingInserts);
}

namespace {

// The query interval of the record: positions in SEQ for consensus and transcript reads.
std::pair<int32_t, int32_t> QueryInterval(const BamRecord& record) {
    if (IsCcsOrTranscript(record.Type())) {
        return {0, record.Impl().SequenceLength()};
    }
    return {record.QueryStart(), record.QueryEnd()};
}

// The record's tag block as stored.
std::span<const uint8_t> StoredTags(const RawBamRecord& raw) {
    const bam1_t* b = raw.RawData();
    const bam1_core_t& core = b->core;
    const auto bases = static_cast<std::size_t>(std::max(0, core.l_qseq));
    const std::size_t start =
        core.l_qname + 4 * std::size_t{core.n_cigar} + (bases + 1) / 2 + bases;
    const auto length = static_cast<std::size_t>(std::max(0, b->l_data));
    if (start > length || core.l_qseq < 0) {
        (void)raw.Tags();  // the record's own report of a malformed record
        return {};
    }
    return {b->data + start, length - start};
}

void AppendInt32Tag(const char* name, const int32_t value, Bytes& out) {
    const std::size_t at = out.size();
    out.resize(at + 7);
    out[at] = static_cast<uint8_t>(name[0]);
    out[at + 1] = static_cast<uint8_t>(name[1]);
    out[at + 2] = 'i';
    WriteUInt32(static_cast<uint32_t>(value), out.data() + at + 3);
}

}  // namespace

BamRecord& BamRecord::ClipToQuery(const int32_t start, const int32_t end) {
    const auto [queryStart, queryEnd] = QueryInterval(*this);
    if (start <= queryStart && queryEnd <= end) {
        return *this;
    }
    const bool mapped = impl_.IsMapped();
    Data::QueryClipRequest request{queryStart,
                                   queryEnd,
                                   start,
                                   end,
                                   ReferenceStart(),
                                   AlignedStrand(),
                                   mapped ? impl_.CigarData() : Data::Cigar{},
                                   mapped};
    const Data::ClipResult clip = Data::ClipMappedReadToQuery(std::move(request));
    CommitClip(clip, mapped, static_cast<std::size_t>(clip.Offset),
               static_cast<std::size_t>(int64_t{end} - start));
    return *this;
}

BamRecord& BamRecord::ClipToReference(const int32_t start, const int32_t end,
                                      const bool exciseFlankingInserts) {
    if (!impl_.IsMapped()) {
        return *this;
    }
    const auto [queryStart, queryEnd] = QueryInterval(*this);
    const int32_t referenceStart = ReferenceStart();
    const int32_t referenceEnd = ReferenceEnd();
    if (referenceStart >= start && referenceEnd <= end) {
        return *this;
    }
    const Data::QueryClipRequest query{
        queryStart, queryEnd, start, end, referenceStart, AlignedStrand(), impl_.CigarData(), true};
    const Data::ReferenceClipRequest request{query, referenceEnd, start, end,
                                             exciseFlankingInserts};
    const Data::ClipResult clip = Data::ClipMappedReadToReference(request);
    CommitClip(clip, true, static_cast<std::size_t>(clip.Offset),
               static_cast<std::size_t>(int64_t{clip.QueryEnd} - clip.QueryStart));
    return *this;
}

void BamRecord::CommitClip(const Data::ClipResult& clip, const bool mapped,
                           const std::size_t clipFrom, const std::size_t clipLength) {
    Scratch& scratch = tScratch;
    scratch.body.clear();
    AppendSequence(impl_, clipFrom, clipLength, scratch.body);
    const std::size_t baseCount = impl_.SequenceLength() == 0 ? 0 : clipLength;
    TagCutter cutter{scratch, *this, clipFrom, clipLength};
    cutter.Cut(StoredTags(impl_));
    if (mapped) {
        cutter.Drop("CG");  // a new CIGAR replaces it
    }
    cutter.Drop("qs");
    cutter.Drop("qe");
    cutter.WriteBlock(scratch.body);
    AppendInt32Tag("qs", clip.QueryStart, scratch.body);
    AppendInt32Tag("qe", clip.QueryEnd, scratch.body);

    impl_.SetEncodedSequenceAndTags({scratch.body.data(), scratch.body.size()}, baseCount);
    if (mapped) {
        impl_.SetCigar(clip.Cigar);
        impl_.SetPosition(clip.TemplateStart);
    }
    pulseToBase_.reset();
    ResetCachedPositions();
}

void BamRecord::ClipSequenceAndFields(const std::size_t clipFrom, const std::size_t clipLength) {
    Scratch& scratch = tScratch;
    scratch.body.clear();
    AppendSequence(impl_, clipFrom, clipLength, scratch.body);
    const std::size_t baseCount = impl_.SequenceLength() == 0 ? 0 : clipLength;
    TagCutter cutter{scratch, *this, clipFrom, clipLength};
    cutter.Cut(StoredTags(impl_));
    cutter.WriteBlock(scratch.body);
    impl_.SetEncodedSequenceAndTags({scratch.body.data(), scratch.body.size()}, baseCount);
    pulseToBase_.reset();
}

void BamRecord::ClipFields(const std::size_t clipFrom, const std::size_t clipLength) {
    Scratch& scratch = tScratch;
    const std::span<const uint8_t> tags = StoredTags(impl_);
    const bam1_t* b = impl_.RawData();
    const uint8_t* sequence = bam_get_seq(b);
    scratch.body.assign(sequence, tags.data());
    TagCutter cutter{scratch, *this, clipFrom, clipLength};
    cutter.Cut(tags);
    cutter.WriteBlock(scratch.body);
    impl_.SetEncodedSequenceAndTags({scratch.body.data(), scratch.body.size()},
                                    static_cast<std::size_t>(std::max(0, b->core.l_qseq)));
    pulseToBase_.reset();
}

}  // namespace BAM
}  // namespace Veltra
