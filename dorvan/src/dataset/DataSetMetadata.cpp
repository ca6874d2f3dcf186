/*
 * Implements metadata elements of a dataset and the merging of their record counts. Counts are
 * kept as text; merging parses both sides as unsigned 64-bit decimals and writes back their sum,
 * throwing on malformed text or overflow. Child accessors come in three forms: a const getter, a
 * non-const getter, and a setter that assigns through the non-const getter and returns *this for
 * chaining.
 */
#include <dorvan/dataset/DataSetMetadata.h>

#include "dataset/CountMerge.h"
#include "utility/DorvanErrors.h"

#include <cstdint>
#include <limits>
#include <string_view>

namespace Veltra {
namespace BAM {
namespace internal {
namespace {

// The message names the field and quotes the rejected text unchanged, surrounding spaces included.
[[noreturn]] void ThrowInvalidCount(std::string_view name, const std::string& text) {
    ThrowError("dataset", "invalid " + std::string{name} + " for merge: " + text);
}

uint64_t ParseCount(std::string_view name, const std::string& text) {
    // Only decimal digits are accepted after trimming surrounding whitespace: "  42\n" gives 42,
    // while "", "   ", "-1", "+1", "4 2" and "0x10" all throw.
    constexpr std::string_view kSpace{" \t\n\v\f\r"};
    std::string_view digits{text};
    const auto first = digits.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        ThrowInvalidCount(name, text);
    // The trimmed length is last - first + 1; for " 7 " both are 1, leaving "7".
    digits = digits.substr(first, digits.find_last_not_of(kSpace) - first + 1);
    uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            ThrowInvalidCount(name, text);
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying: value*10+digit fits exactly when value <= (max - digit)/10,
        // so 18446744073709551615 parses and 18446744073709551616 throws.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            ThrowInvalidCount(name, text);
        }
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::string> MergeCount(std::string_view name, const std::string& mine,
                                      const std::string& other) {
    // nullopt when 'other' has no count, so the caller writes no new value; an empty 'mine' takes
    // 'other' verbatim, unparsed.
    if (other.empty())
        return std::nullopt;
    if (mine.empty())
        return other;
    const uint64_t a = ParseCount(name, mine);
    const uint64_t b = ParseCount(name, other);
    // Sum overflow is tested as a > max - b without adding; for example "10" and "5" give "15".
    if (a > std::numeric_limits<uint64_t>::max() - b) {
        ThrowError("dataset", "invalid " + std::string{name} + " for merge: sum of " + mine +
                                  " and " + other + " exceeds 64 bits");
    }
    return std::to_string(a + b);
}

}  // namespace

// Both counts are merged before anything is assigned, so an invalid value in either throws with
// neither field changed.
MergedCounts MergeCounts(const DataSetMetadata& mine, const DataSetMetadata& other) {
    MergedCounts merged;
    merged.totalLength = MergeCount("TotalLength", mine.TotalLength(), other.TotalLength());
    merged.numRecords = MergeCount("NumRecords", mine.NumRecords(), other.NumRecords());
    return merged;
}

}  // namespace internal

ParentTool::ParentTool() : BaseEntityType{"ParentTool", BAM::XsdType::DATASETS} {}

ParentTool::ParentTool(XmlReaderTag tag) : BaseEntityType{"", BAM::XsdType::DATASETS, tag} {}

ReagentTubes::ReagentTubes() : BaseEntityType{"ReagentTubes", BAM::XsdType::REAGENT_KIT} {}

ReagentTubes::ReagentTubes(XmlReaderTag tag) : BaseEntityType{"", BAM::XsdType::REAGENT_KIT, tag} {}

Provenance::Provenance() : DataSetElement{"Provenance", BAM::XsdType::DATASETS} {}

Provenance::Provenance(XmlReaderTag tag) : DataSetElement{"", BAM::XsdType::DATASETS, tag} {}

const BAM::ParentTool& Provenance::ParentTool() const {
    return ChildOrSharedDefault<BAM::ParentTool>("ParentTool");
}

BAM::ParentTool& Provenance::ParentTool() {
    return ChildOrNew<BAM::ParentTool>("ParentTool");
}

Provenance& Provenance::ParentTool(const BAM::ParentTool& value) {
    // Assigns through the non-const accessor, so the ParentTool child is obtained from ChildOrNew
    // and then overwritten.
    ParentTool() = value;
    return *this;
}

DataSetMetadata::DataSetMetadata() : DataSetElement{"DataSetMetadata", BAM::XsdType::DATASETS} {}

DataSetMetadata::DataSetMetadata(std::string numRecords, std::string totalLength)
    : DataSetMetadata{} {
    TotalLength(std::move(totalLength));
    NumRecords(std::move(numRecords));
}

DataSetMetadata::DataSetMetadata(XmlReaderTag tag)
    : DataSetElement{"", BAM::XsdType::DATASETS, tag} {}

DataSetMetadata::DataSetMetadata(std::string numRecords, std::string totalLength, XmlReaderTag tag)
    : DataSetMetadata{tag} {
    TotalLength(std::move(totalLength));
    NumRecords(std::move(numRecords));
}

const BAM::Provenance& DataSetMetadata::Provenance() const {
    return ChildOrSharedDefault<BAM::Provenance>("Provenance");
}

BAM::Provenance& DataSetMetadata::Provenance() {
    return ChildOrNew<BAM::Provenance>("Provenance");
}

DataSetMetadata& DataSetMetadata::Provenance(const BAM::Provenance& value) {
    Provenance() = value;
    return *this;
}

const BAM::BioSamples& DataSetMetadata::BioSamples() const {
    return ChildOrSharedDefault<BAM::BioSamples>("BioSamples");
}

BAM::BioSamples& DataSetMetadata::BioSamples() {
    return ChildOrNew<BAM::BioSamples>("BioSamples");
}

DataSetMetadata& DataSetMetadata::BioSamples(const BAM::BioSamples& value) {
    BioSamples() = value;
    return *this;
}

const BAM::CollectionMetadata& DataSetMetadata::CollectionMetadata() const {
    // Const access takes the first child of Collections and adds nothing.
    return Child<Collections>("Collections").Child<BAM::CollectionMetadata>(0);
}

BAM::CollectionMetadata& DataSetMetadata::CollectionMetadata() {
    auto& collections = ChildOrNew<Collections>("Collections");
    // An empty Collections gets one default CollectionMetadata so that index 0 exists; an existing
    // first entry is returned as is.
    if (collections.ChildCount() == 0) {
        collections.AddChild<BAM::CollectionMetadata>(BAM::CollectionMetadata{});
    }
    return collections.Child<BAM::CollectionMetadata>(0);
}

DataSetMetadata& DataSetMetadata::CollectionMetadata(BAM::CollectionMetadata value) {
    // Replaces the first entry; nothing is appended.
    CollectionMetadata() = std::move(value);
    return *this;
}

DataSetMetadata& DataSetMetadata::operator+=(const DataSetMetadata& other) {
    const internal::MergedCounts merged = internal::MergeCounts(*this, other);
    // A field is set only when MergeCount produced a value for it.
    if (merged.totalLength)
        TotalLength(*merged.totalLength);
    else
        TotalLength();
    if (merged.numRecords)
        NumRecords(*merged.numRecords);
    else
        NumRecords();
    return *this;
}

}  // namespace BAM
}  // namespace Veltra
