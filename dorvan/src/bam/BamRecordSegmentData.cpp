// The segment supplemental tag 'ds' of BamRecord: a JSON value packed as MessagePack.

#include <string>
#include <utility>

#include <dorvan/bam/BamRecord.h>

#include "BamErrors.h"
#include "SegmentDataCodec.h"

namespace Veltra {
namespace BAM {
namespace internal {
namespace {

using nlohmann::json;

// Every encode and decode failure ends here, so each message has the same shape: it names the
// operation and carries the library's or the builder's reason text.
[[noreturn]] void ThrowCodecError(const char* what, const std::string& reason) {
    ThrowError(kRecordComponent, std::string{"could not "} + what +
                                     " segment read's supplemental tag (ds)\n  reason: " + reason);
}

// Builds the document from the reader's events, as the library's own builder does, but stops
// the reader at the first container beyond the depth limit.
class BoundedDocumentBuilder {
  public:
    // Handler for nlohmann::json's SAX interface. Each scalar event builds a json value and hands
    // it to Place. Returning false from any event makes sax_parse stop and return false.
    bool null() { return Put(nullptr); }
    bool boolean(bool value) { return Put(value); }
    bool number_integer(json::number_integer_t value) { return Put(value); }
    bool number_unsigned(json::number_unsigned_t value) { return Put(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return Put(value); }
    bool string(json::string_t& value) { return Put(std::move(value)); }
    bool binary(json::binary_t& value) { return Put(json::binary_t{std::move(value)}); }

    bool start_object(std::size_t) { return Open(json::value_t::object); }
    // Creates the member in the innermost open object now and remembers its address, so the value
    // event that follows can be moved straight into it by Place.
    bool key(json::string_t& name) {
        member_ = &(*open_.back())[std::move(name)];
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(json::value_t::array); }
    bool end_array() { return Close(); }

    // Keeps the library's message so DecodeSegmentSupplementalData can report it after sax_parse
    // returns false.
    bool parse_error(std::size_t, const std::string&, const json::exception& error) {
        failure_ = error.what();
        return false;
    }

    json& Document() { return document_; }
    const std::string& Failure() const { return failure_; }

  private:
    template <typename Value>
    bool Put(Value&& value) {
        Place(json(std::forward<Value>(value)));
        return true;
    }

    // Puts a finished value at the current position: as the root when nothing is open, appended
    // when the innermost container is an array, or otherwise into the member slot chosen by the
    // last key event. It returns where the value ended up, so Open can track a new container.
    json* Place(json value) {
        if (open_.empty()) {
            document_ = std::move(value);
            return &document_;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *member_ = std::move(value);
        return member_;
    }

    bool Open(json::value_t type) {
        // When N containers are open, opening one more is refused once N has reached the limit, so
        // at most kMaxSegmentDataDepth containers are ever nested. The failure text becomes the
        // decode error.
        if (open_.size() >= kMaxSegmentDataDepth) {
            failure_ =
                "values are nested deeper than " + std::to_string(kMaxSegmentDataDepth) + " levels";
            return false;
        }
        // Only the innermost open container grows, so the pointers to the outer ones stay valid.
        open_.push_back(Place(json(type)));
        return true;
    }

    bool Close() {
        open_.pop_back();
        return true;
    }

    json document_;
    std::vector<json*> open_;
    json* member_ = nullptr;
    std::string failure_;
};

}  // namespace

std::vector<uint8_t> EncodeSegmentSupplementalData(const json& value) {
    try {
        // Any library exception from packing is rethrown as a record error carrying the library's
        // text.
        return json::to_msgpack(value);
    } catch (const json::exception& e) {
        ThrowCodecError("encode", e.what());
    }
}

json DecodeSegmentSupplementalData(std::span<const uint8_t> bytes) {
    BoundedDocumentBuilder builder;
    // Decoding fails in two ways: the library throws, or a handler returns false and sax_parse
    // reports an incomplete parse. Both paths end in ThrowCodecError.
    bool complete = false;
    try {
        // The final true requests strict parsing, so bytes left after the first complete value are
        // an error.
        complete = json::sax_parse(bytes.begin(), bytes.end(), &builder,
                                   json::input_format_t::msgpack, true);
    } catch (const json::exception& e) {
        ThrowCodecError("decode", e.what());
    }
    if (!complete)
        ThrowCodecError("decode", builder.Failure());
    return std::move(builder.Document());
}

}  // namespace internal

BamRecord& BamRecord::SetSegmentSupplementalData(const nlohmann::json& value) {
    // An array is stored inside a one-element array: the getter unwraps exactly one level.
    std::vector<uint8_t> bytes;
    if (value.is_array()) {
        nlohmann::json wrapped = nlohmann::json::array();
        wrapped.push_back(value);
        bytes = internal::EncodeSegmentSupplementalData(wrapped);
    } else {
        bytes = internal::EncodeSegmentSupplementalData(value);
    }
    EditOrAddTag(BamRecordTag::DS, Tag{std::move(bytes)}, *this);
    return *this;
}

nlohmann::json BamRecord::SegmentSupplementalData() const {
    const Tag tag = impl_.TagValue(BamRecordTagLabel(BamRecordTag::DS));
    if (tag.IsNull()) {
        internal::ThrowError(internal::kRecordComponent,
                             "segment read's supplemental tag (ds) was requested but is missing");
    }
    const std::vector<uint8_t> bytes = tag.ToUInt8Array();
    nlohmann::json value = internal::DecodeSegmentSupplementalData(bytes);
    // Undoes the setter's wrapping: a stored [[1,2]] comes back as [1,2], while a stored scalar or
    // object is returned as is. Any non-empty array is unwrapped this way, whoever wrote it.
    if (value.is_array() && !value.empty())
        return std::move(value.front());
    return value;
}

}  // namespace BAM
}  // namespace Veltra
