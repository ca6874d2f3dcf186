/*
 * Maps each BamRecordTag enumerator to a two-character label and a flag, held in one constexpr
 * array whose position equals the enumerator's value. At is the only access path and rejects
 * values past the end. BamRecordTagLabel copies the label into a std::string for messages and tag
 * lookups.
 */
#include <dorvan/bam/BamRecordTag.h>

#include <array>
#include <stdexcept>
#include <string>

namespace Veltra {
namespace BAM {
namespace {

// Indexed by the enumerator's value.
constexpr std::array<BamRecordTagData, BamRecordTagTable::kSize> kEntries{{
    {"pv", true},  {"pt", true},  {"bq", false}, {"bc", false}, {"cx", false}, {"dl", false},
    {"dr", false}, {"di", false}, {"ds", false}, {"dq", false}, {"dt", false}, {"zm", false},
    {"fi", false}, {"fp", false}, {"iq", false}, {"ip", false}, {"pq", true},  {"CG", false},
    {"mq", false}, {"np", false}, {"ec", false}, {"pa", true},  {"ps", true},  {"pm", true},
    {"pi", true},  {"pd", true},  {"pc", true},  {"px", true},  {"pe", true},  {"pg", true},
    {"pw", false}, {"qe", false}, {"we", false}, {"qs", false}, {"ws", false}, {"rq", false},
    {"RG", false}, {"ri", false}, {"rp", false}, {"sc", false}, {"sz", false}, {"sn", false},
    {"sf", true},  {"sq", false}, {"st", false}, {"MM", false}, {"ML", false}, {"ff", false},
    {"  ", false}, {"  ", false},
}};

// These compile-time checks stop the build if enumerators and rows drift apart. The last one
// requires SEQ to be the final enumerator, so the table has exactly one row per enumerator.
static_assert(kEntries[static_cast<int>(BamRecordTag::ZM)].label == "zm");
static_assert(kEntries[static_cast<int>(BamRecordTag::FF)].label == "ff");
static_assert(static_cast<int>(BamRecordTag::SEQ) + 1 == BamRecordTagTable::kSize);

}  // namespace

const BamRecordTagData& BamRecordTagTable::At(BamRecordTag tag) {
    const auto index = static_cast<unsigned>(tag);
    // A negative enumerator value wraps to a large unsigned number, so this one comparison rejects
    // it as well.
    if (index >= kEntries.size()) {
        throw std::out_of_range{"BamRecordTagTable: no entry for tag value " +
                                std::to_string(static_cast<int>(tag))};
    }
    return kEntries[index];
}

std::string BamRecordTagLabel(BamRecordTag tag) {
    return std::string{BamRecordTagTable::At(tag).label};
}

}  // namespace BAM
}  // namespace Veltra
