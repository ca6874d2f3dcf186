// RecordType: the kind of read a BAM record holds (a whole ZMW read, a subread, a consensus read,
// a segment of one, ...). Read-group descriptions and messages name the kinds by their texts
// "ZMW", "HQREGION", "SUBREAD", "CCS", "SCRAP", "UNKNOWN", "TRANSCRIPT" and "SEGMENT";
// RecordTypeName and RecordTypeFromString convert between the two forms. BamRecord::Type tells
// the kind of one record. Every function here is safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Veltra {
namespace BAM {

enum class RecordType : int32_t {
    ZMW = 0,
    HQREGION = 1,
    SUBREAD = 2,
    CCS = 3,
    SCRAP = 4,
    UNKNOWN = 5,
    TRANSCRIPT = 6,
    SEGMENT = 7,
};

// The text of 'type'; throws std::runtime_error for a value outside the enumeration.
std::string RecordTypeName(RecordType type);

// The type named exactly (case-sensitive) by 'name'; UNKNOWN for any other text.
RecordType RecordTypeFromString(std::string_view name);

// True for CCS and TRANSCRIPT, the kinds whose records span their whole sequence.
bool IsCcsOrTranscript(RecordType type);

}  // namespace BAM
}  // namespace Veltra
