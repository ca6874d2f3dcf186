/*
 * Writes and reads the "ls" clip record. An earlier record's bytes are decoded into a JSON value
 * through a SAX builder that caps nesting. The new record is encoded straight from ClipData by a
 * small MessagePack writer whose key order and number forms follow what the JSON library produces
 * for the same content. WriteClipRecord ties these together: it decodes any existing tag, encodes
 * the new map with the old value under "nested", then edits or adds the tag. ClipPerBaseTags and
 * BuildClipJson build the same content as a JSON value, so EncodeClipRecord and WriteRegion must
 * stay in step with them field for field.
 */
#include "clip/ClipRecordTag.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/Tag.h>

#include "clip/ClippedRegions.h"

namespace Veltra::Plexo {
namespace {

using nlohmann::json;

// The two-letter tag that holds the MessagePack bytes; WriteClipRecord reads, edits and adds it.
constexpr const char* kClipRecordTag = "ls";

// Builds the decoded value like the library's own DOM builder, but refuses to open a container
// below kMaxClipRecordDepth others, which stops the library's recursive reader there.
class DepthLimitedBuilder {
  public:
    // root receives the whole value; it is assigned when the first scalar or container arrives
    // with nothing open.
    explicit DepthLimitedBuilder(json& root) : root_{root} {}

    // Each scalar callback stores its value through Put, which places it as the root, as the next
    // array element, or as the value of the last key.
    bool null() { return Put(nullptr) != nullptr; }
    bool boolean(bool value) { return Put(value) != nullptr; }
    bool number_integer(json::number_integer_t value) { return Put(value) != nullptr; }
    bool number_unsigned(json::number_unsigned_t value) { return Put(value) != nullptr; }
    // The number's source text is ignored; only the parsed double is kept.
    bool number_float(json::number_float_t value, const json::string_t& /*text*/) {
        return Put(value) != nullptr;
    }
    bool string(json::string_t& value) { return Put(std::move(value)) != nullptr; }
    bool binary(json::binary_t& value) { return Put(std::move(value)) != nullptr; }

    bool start_object(std::size_t /*size*/) { return Open(json::object()); }
    // operator[] inserts a null member under the name, and the pointer to it is kept for the value
    // that follows; a repeated key reuses the same member, so the last value wins.
    bool key(json::string_t& name) {
        member_ = &(*open_.back())[name];
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t /*size*/) { return Open(json::array()); }
    bool end_array() { return Close(); }

    // Rethrown with its own type, as the library's DOM parser does.
    template <typename Exception>
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& e) {
        throw e;
    }

    // Lets DecodeClipRecord tell a parse stopped by the depth cap apart from malformed input.
    bool TooDeep() const { return tooDeep_; }

  private:
    // Returns the address of the stored value so that Open can push it as the new innermost
    // container.
    json* Put(json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& container = *open_.back();
        // Inside an array the value is appended; inside an object it replaces the null member that
        // the preceding key created.
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        *member_ = std::move(value);
        return member_;
    }

    bool Open(json container) {
        // Example with the cap at 512: the 512th nested container opens with 511 on the stack and
        // is accepted; the 513th finds 512 and is refused, and returning false makes sax_parse
        // stop and return false.
        if (open_.size() >= static_cast<std::size_t>(kMaxClipRecordDepth)) {
            tooDeep_ = true;
            return false;
        }
        // An open container is only appended to once it has been closed, so this pointer stays
        // valid while it is on the stack.
        open_.push_back(Put(std::move(container)));
        return true;
    }

    bool Close() {
        open_.pop_back();
        return true;
    }

    json& root_;
    // Pointers into root_ for the containers still open, outermost first.
    std::vector<json*> open_;
    // The member created by the latest key, filled by the next Put into an object.
    json* member_ = nullptr;
    bool tooDeep_ = false;
};

// MessagePack in the forms the JSON library writes: every number and length in its shortest form,
// big-endian.
class MessagePackWriter {
  public:
    explicit MessagePackWriter(std::vector<uint8_t>& out) : out_{out} {}

    void Nil() { out_.push_back(0xc0); }

    // Values 0 to 127 are a single positive fixint byte; larger ones take a type byte and then 1,
    // 2, 4 or 8 big-endian bytes. For example, 300 becomes the 16-bit type byte followed by 0x01
    // 0x2c.
    void Unsigned(const uint64_t value) {
        if (value < 128) {
            out_.push_back(static_cast<uint8_t>(value));
        } else if (value <= 0xff) {
            Tagged(0xcc, value, 1);
        } else if (value <= 0xffff) {
            Tagged(0xcd, value, 2);
        } else if (value <= 0xffffffff) {
            Tagged(0xce, value, 4);
        } else {
            Tagged(0xcf, value, 8);
        }
    }

    // Non-negative values use the unsigned forms, as the JSON library does. Values from -1 to -32
    // fit one negative fixint byte (-5 is 0xfb); lower values take the smallest signed width that
    // holds them, so -100 gives the 8-bit type byte and then 0x9c.
    void Signed(const int64_t value) {
        if (value >= 0) {
            Unsigned(static_cast<uint64_t>(value));
        } else if (value >= -32) {
            out_.push_back(static_cast<uint8_t>(value));
        } else if (value >= INT8_MIN) {
            Tagged(0xd0, static_cast<uint64_t>(value), 1);
        } else if (value >= INT16_MIN) {
            Tagged(0xd1, static_cast<uint64_t>(value), 2);
        } else if (value >= INT32_MIN) {
            Tagged(0xd2, static_cast<uint64_t>(value), 4);
        } else {
            Tagged(0xd3, static_cast<uint64_t>(value), 8);
        }
    }

    void String(const std::string_view text) {
        const std::size_t n = text.size();
        // Up to 31 bytes the length shares the type byte; longer strings get an 8, 16 or 32-bit
        // length. The text bytes are then copied as they are.
        if (n <= 31) {
            out_.push_back(static_cast<uint8_t>(0xa0 | n));
        } else if (n <= 0xff) {
            Tagged(0xd9, n, 1);
        } else if (n <= 0xffff) {
            Tagged(0xda, n, 2);
        } else {
            Tagged(0xdb, n, 4);
        }
        out_.insert(out_.end(), text.begin(), text.end());
    }

    void Array(const std::size_t n) { Container(0x90, 0xdc, 0xdd, n); }
    void Map(const std::size_t n) { Container(0x80, 0xde, 0xdf, n); }

    template <typename T>
    void Numbers(const std::vector<T>& values) {
        Array(values.size());
        for (const T value : values) {
            if constexpr (std::is_signed_v<T>) {
                Signed(value);
            } else {
                Unsigned(value);
            }
        }
    }

  private:
    // Writes the type byte, then the low 'bytes' bytes of value from most to least significant.
    // Negative numbers arrive as two's complement, so their low bytes are already the right
    // encoding.
    void Tagged(const uint8_t type, const uint64_t value, const int bytes) {
        out_.push_back(type);
        for (int i = bytes - 1; i >= 0; --i) {
            out_.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }

    void Container(const uint8_t fix, const uint8_t type16, const uint8_t type32,
                   const std::size_t n) {
        // Up to 15 entries fit in the type byte; more than 65535 need a 32-bit count.
        if (n <= 15) {
            out_.push_back(static_cast<uint8_t>(fix | n));
        } else if (n <= 0xffff) {
            Tagged(type16, n, 2);
        } else {
            Tagged(type32, n, 4);
        }
    }

    std::vector<uint8_t>& out_;
};

// The map of ClipPerBaseTags, in its key order.
void WriteRegion(MessagePackWriter& writer, const ClippedRegion& region) {
    const auto numbersOf = [&writer](const auto& values) { writer.Numbers(values); };
    // MM and ML are written as maps from string keys to number arrays, in the sorted key order of
    // the std::map.
    const auto mapOf = [&writer](const auto& map) {
        writer.Map(map.size());
        for (const auto& [key, values] : map) {
            writer.String(key);
            writer.Numbers(values);
        }
    };
    const auto textOf = [&writer](const std::string& text) { writer.String(text); };
    // The map header must give the entry count before any entry, so the non-empty fields are
    // counted first. A field added here also needs a field call below, or the count and the
    // contents disagree.
    std::size_t fields = 0;
    const auto count = [&fields](const auto& value) { fields += value.empty() ? 0U : 1U; };
    count(region.MM);
    count(region.ML);
    count(region.fi);
    count(region.fp);
    count(region.ip);
    count(region.pw);
    count(region.ql);
    count(region.ri);
    count(region.rp);
    count(region.sa);
    count(region.sm);
    count(region.sq);
    count(region.sx);
    writer.Map(fields);
    const auto field = [&writer](const char* key, const auto& value, const auto& write) {
        if (!value.empty()) {
            writer.String(key);
            write(value);
        }
    };
    // Keys go in ascending byte order, uppercase before lowercase, which matches the sorted key
    // order of the equivalent JSON object.
    field("ML", region.ML, mapOf);
    field("MM", region.MM, mapOf);
    field("fi", region.fi, numbersOf);
    field("fp", region.fp, numbersOf);
    field("ip", region.ip, numbersOf);
    field("pw", region.pw, numbersOf);
    field("ql", region.ql, textOf);
    field("ri", region.ri, numbersOf);
    field("rp", region.rp, numbersOf);
    field("sa", region.sa, numbersOf);
    field("sm", region.sm, numbersOf);
    field("sq", region.sq, textOf);
    field("sx", region.sx, numbersOf);
}

template <typename Values>
void AddIfNotEmpty(json& map, const char* key, const Values& values) {
    // Empty values are left out, which matches the field skipping of WriteRegion and
    // EncodeClipRecord.
    if (!values.empty()) {
        map[key] = values;
    }
}

}  // namespace

// Insertion order does not matter here, because the object sorts its keys.
json ClipPerBaseTags(const ClippedRegion& region) {
    json map = json::object();
    AddIfNotEmpty(map, "sq", region.sq);
    AddIfNotEmpty(map, "ql", region.ql);
    AddIfNotEmpty(map, "pw", region.pw);
    AddIfNotEmpty(map, "ip", region.ip);
    AddIfNotEmpty(map, "fi", region.fi);
    AddIfNotEmpty(map, "fp", region.fp);
    AddIfNotEmpty(map, "ri", region.ri);
    AddIfNotEmpty(map, "rp", region.rp);
    AddIfNotEmpty(map, "MM", region.MM);
    AddIfNotEmpty(map, "ML", region.ML);
    AddIfNotEmpty(map, "sa", region.sa);
    AddIfNotEmpty(map, "sm", region.sm);
    AddIfNotEmpty(map, "sx", region.sx);
    return map;
}

json BuildClipJson(const ClipData& data, json earlier) {
    // The object's keys are kept in byte order, which is the order they are encoded in.
    json top = json::object();
    top["bc"] = data.PairText;
    top["bq"] = data.PairScore;
    top["lead"] = ClipPerBaseTags(data.Lead);
    top["trail"] = ClipPerBaseTags(data.Trail);
    // pMM appears only when it is non-empty, which is why EncodeClipRecord writes 8 or 9 entries.
    AddIfNotEmpty(top, "pMM", data.KeptModifications);
    top["psa"] = data.Psa;
    top["ssa"] = data.Ssa;
    top["csa"] = data.Csa;
    top["nested"] = std::move(earlier);
    return top;
}

void EncodeClipRecord(const ClipData& data, const json& earlier, std::vector<uint8_t>& out) {
    out.clear();
    MessagePackWriter writer{out};
    // Eight fixed keys, plus pMM when present. Keys follow in byte order, with pMM between nested
    // and psa because 'M' sorts before 's'.
    writer.Map(data.KeptModifications.empty() ? 8 : 9);
    writer.String("bc");
    writer.String(data.PairText);
    writer.String("bq");
    writer.Signed(data.PairScore);
    writer.String("csa");
    writer.Signed(data.Csa);
    writer.String("lead");
    WriteRegion(writer, data.Lead);
    writer.String("nested");
    // A null earlier means there was no prior tag and encodes as nil; otherwise the library
    // appends the earlier value's own encoding to out, right after the key.
    if (earlier.is_null()) {
        writer.Nil();
    } else {
        json::to_msgpack(earlier, out);
    }
    if (!data.KeptModifications.empty()) {
        writer.String("pMM");
        writer.Map(data.KeptModifications.size());
        for (const auto& [key, value] : data.KeptModifications) {
            writer.String(key);
            writer.Signed(value);
        }
    }
    writer.String("psa");
    writer.Signed(data.Psa);
    writer.String("ssa");
    writer.Signed(data.Ssa);
    writer.String("trail");
    WriteRegion(writer, data.Trail);
}

json DecodeClipRecord(std::span<const uint8_t> bytes, const std::string& recordName) {
    json value;
    DepthLimitedBuilder builder{value};
    const bool complete = json::sax_parse(bytes.begin(), bytes.end(), &builder,
                                          json::input_format_t::msgpack, /*strict=*/true);
    if (!complete) {
        if (builder.TooDeep()) {
            throw std::runtime_error{"Tag 'ls' nests more than " +
                                     std::to_string(kMaxClipRecordDepth) +
                                     " maps and arrays for record " + recordName};
        }
        // Every other failure reaches the builder's parse_error, which throws.
        throw std::runtime_error{"Tag 'ls' could not be decoded for record " + recordName};
    }
    return value;
}

void WriteClipRecord(BAM::BamRecord& record, const ClipData& data) {
    BAM::RawBamRecord& raw = record.Impl();
    const bool hadRecord = raw.HasTag(kClipRecordTag);
    json earlier;
    if (hadRecord) {
        // ToUInt8Array raises the tag conversion error for an "ls" of any other type, before
        // anything is written.
        const std::vector<uint8_t> bytes = raw.TagValue(kClipRecordTag).ToUInt8Array();
        earlier = DecodeClipRecord(bytes, record.FullName());
    }
    // Kept from record to record: encoding allocates nothing once it has grown.
    thread_local std::vector<uint8_t> encoded;
    // EncodeClipRecord clears the buffer first, so bytes from the previous record on this thread
    // never carry over.
    EncodeClipRecord(data, earlier, encoded);
    if (hadRecord) {
        raw.EditArrayTag<uint8_t>(kClipRecordTag, encoded);
    } else {
        raw.AddArrayTag<uint8_t>(kClipRecordTag, encoded);
    }
}

}  // namespace Veltra::Plexo
