/*
 * Converts record types to and from text names through one table whose positions match the
 * enumerator values.
 */
#include <dorvan/bam/RecordType.h>

#include <array>
#include <cstddef>
#include <utility>

#include "BamErrors.h"

namespace Veltra {
namespace BAM {
namespace {

// Indexed by the enumerator's value; immutable.
constexpr std::array<std::string_view, 8> kRecordTypeNames{
    "ZMW", "HQREGION", "SUBREAD", "CCS", "SCRAP", "UNKNOWN", "TRANSCRIPT", "SEGMENT"};

}  // namespace

std::string RecordTypeName(const RecordType type) {
    const auto index = static_cast<std::size_t>(type);
    // A value outside the table, such as one cast from an arbitrary integer, throws instead of
    // reading past the array.
    if (index >= kRecordTypeNames.size()) {
        internal::ThrowError(internal::kRecordComponent, "unknown record type");
    }
    return std::string{kRecordTypeNames[index]};
}

RecordType RecordTypeFromString(const std::string_view name) {
    // Matching is exact and case-sensitive; any unmatched name gives UNKNOWN rather than throwing.
    for (std::size_t i = 0; i < kRecordTypeNames.size(); ++i) {
        if (kRecordTypeNames[i] == name) {
            return static_cast<RecordType>(i);
        }
    }
    return RecordType::UNKNOWN;
}

bool IsCcsOrTranscript(const RecordType type) {
    return type == RecordType::CCS || type == RecordType::TRANSCRIPT;
}

}  // namespace BAM
}  // namespace Veltra
