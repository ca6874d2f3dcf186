#include "clip/ClipRecordTag.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/Tag.h>

#include "clip/ClippedRegions.h"

namespace Veltra::Plexo {
namespace {

using nlohmann::json;

constexpr const char* kClipRecordTag = "ls";

// Builds the decoded value like the library's own DOM builder, but refuses to open a container
// below kMaxClipRecordDepth others, which stops the library's recursive reader there.
class DepthLimitedBuilder {
  public:
    explicit DepthLimitedBuilder(json& root) : root_{root} {}

    bool null() { return Put(nullptr) != nullptr; }
    bool boolean(bool value) { return Put(value) != nullptr; }
    bool number_integer(json::number_integer_t value) { return Put(value) != nullptr; }
    bool number_unsigned(json::number_unsigned_t value) { return Put(value) != nullptr; }
    bool number_float(json::number_float_t value, const json::string_t& /*text*/) {
        return Put(value) != nullptr;
    }
    bool string(json::string_t& value) { return Put(std::move(value)) != nullptr; }
    bool binary(json::binary_t& value) { return Put(std::move(value)) != nullptr; }

    bool start_object(std::size_t /*size*/) { return Open(json::object()); }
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

    bool TooDeep() const { return tooDeep_; }

  private:
    json* Put(json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        *member_ = std::move(value);
        return member_;
    }

    bool Open(json container) {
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
    std::vector<json*> open_;
    json* member_ = nullptr;
    bool tooDeep_ = false;
};

template <typename Values>
void AddIfNotEmpty(json& map, const char* key, const Values& values) {
    if (!values.empty()) {
        map[key] = values;
    }
}

}  // namespace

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
    AddIfNotEmpty(top, "pMM", data.KeptModifications);
    top["psa"] = data.Psa;
    top["ssa"] = data.Ssa;
    top["csa"] = data.Csa;
    top["nested"] = std::move(earlier);
    return top;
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
        const std::vector<uint8_t> bytes = raw.TagValue(kClipRecordTag).ToUInt8Array();
        earlier = DecodeClipRecord(bytes, record.FullName());
    }
    const BAM::Tag tag{json::to_msgpack(BuildClipJson(data, std::move(earlier)))};
    if (hadRecord) {
        raw.EditTag(kClipRecordTag, tag);
    } else {
        raw.AddTag(kClipRecordTag, tag);
    }
}

}  // namespace Veltra::Plexo
