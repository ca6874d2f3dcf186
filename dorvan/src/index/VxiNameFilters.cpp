/*
 * Filters that match index rows by the read group number each row stores, built from movie names,
 * read group IDs or numbers, or reference names. Movie names are expanded up front into the
 * numbers their plain read group IDs give for each read type. Barcoded rows whose number is not
 * among these are tried against barcoded IDs on demand, and the filter caches both hits and
 * misses. Read group filters map each number to the barcode pairs allowed with it. Reference name
 * filters open the BAM file next to the index on first use, turn names into reference IDs and
 * delegate to an ID filter.
 */
#include <dorvan/index/VxiNameFilters.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include <dorvan/io/BamFile.h>

#include "utility/DorvanErrors.h"

namespace Veltra {
namespace BAM {
namespace {

constexpr std::string_view kFilterComponent = "VXI filter";

// The membership type that 'type' stands for, if any.
std::optional<Compare::Type> MembershipType(const Compare::Type type) {
    switch (type) {
        case Compare::EQUAL:
        case Compare::CONTAINS:
            return Compare::CONTAINS;
        case Compare::NOT_EQUAL:
        case Compare::NOT_CONTAINS:
            return Compare::NOT_CONTAINS;
        default:
            return std::nullopt;
    }
}

// Never returns; the message names the rejected type and the filter, e.g. "Movie name".
[[noreturn]] void ThrowNotMembership(const Compare::Type type, const std::string_view filterName) {
    // TypeToName throws its own error first for a value outside the enumeration.
    internal::ThrowError(kFilterComponent, "unsupported compare type (" +
                                               Compare::TypeToName(type) + ") for this property. " +
                                               std::string{filterName} +
                                               " filter can only compare equality or presence in "
                                               "whitelist/blacklist.");
}

// EQUAL becomes CONTAINS and NOT_EQUAL becomes NOT_CONTAINS, so the Accepts methods only test for
// CONTAINS; any other type throws.
Compare::Type CheckedMembership(const Compare::Type type, const std::string_view filterName) {
    const std::optional<Compare::Type> membership = MembershipType(type);
    if (!membership)
        ThrowNotMembership(type, filterName);
    return *membership;
}

// Narrows IdToInt's result to the int32_t that rows store in the rgId column.
int32_t NumberOf(const std::string& readGroupId) {
    return static_cast<int32_t>(ReadGroupInfo::IdToInt(readGroupId));
}

// The read types whose read groups a movie's rows can carry, in the order the plain numbers are
// made and in the order barcoded IDs are tried.
constexpr std::array<std::string_view, 9> kPlainReadTypes{
    "CCS", "TRANSCRIPT", "POLYMERASE", "HQREGION", "SUBREAD", "SCRAP", "UNKNOWN", "ZMW", "SEGMENT"};
constexpr std::array<std::string_view, 9> kBarcodedReadTypes{
    "SEGMENT", "CCS", "TRANSCRIPT", "SUBREAD", "ZMW", "POLYMERASE", "HQREGION", "SCRAP", "UNKNOWN"};

}  // namespace

// ---- VxiMovieNameFilter ----

VxiMovieNameFilter::VxiMovieNameFilter(const std::string& movieName,
                                       const Compare::Type compareType)
    : VxiMovieNameFilter{std::vector<std::string>{movieName}, compareType} {}

// Each movie adds nine plain numbers, one per read type; a repeated movie only inserts the same
// numbers again. With an empty list no row matches, so CONTAINS rejects every row and NOT_CONTAINS
// accepts every row.
VxiMovieNameFilter::VxiMovieNameFilter(const std::vector<std::string>& movieNames,
                                       const Compare::Type compareType)
    : compareType_{CheckedMembership(compareType, "Movie name")} {
    for (const std::string& movie : movieNames) {
        for (const std::string_view readType : kPlainReadTypes) {
            readGroupNumbers_.insert(NumberOf(MakeReadGroupId(movie, readType)));
        }
        movieNames_.insert(movie);
    }
}

bool VxiMovieNameFilter::MatchesBarcoded(const int32_t readGroupNumber, const int16_t forward,
                                         const int16_t reverse) const {
    // Packs the number and both barcodes into one key: the number in the top 32 bits, forward in
    // the next 16, reverse in the low 16. Going through unsigned types keeps a negative value from
    // spilling into the other fields; e.g. number 5, forward 1, reverse 2 gives
    // 0x0000000500010002.
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(readGroupNumber)) << 32) |
                         (static_cast<uint64_t>(static_cast<uint16_t>(forward)) << 16) |
                         static_cast<uint16_t>(reverse);
    // A one-entry cache in front of misses_ skips the hash lookup when the same key comes again.
    if (key == lastMiss_)
        return false;
    if (misses_.contains(key)) {
        lastMiss_ = key;
        return false;
    }
    const std::pair<int16_t, int16_t> barcodes{forward, reverse};
    for (const std::string& movie : movieNames_) {
        for (const std::string_view readType : kBarcodedReadTypes) {
            // The ID with the label appended has the plain number of (movie, read type), which
            // the set already holds; only the label-hashed ID can find a new number.
            if (NumberOf(MakeReadGroupId(movie, readType, barcodes)) == readGroupNumber) {
                // Once added, this number passes the plain lookup in Accepts on later rows,
                // whatever their barcodes, so this search runs at most once per matching number.
                readGroupNumbers_.insert(readGroupNumber);
                return true;
            }
        }
    }
    // Misses are remembered by the full key, since the same number with other barcodes could still
    // match.
    misses_.insert(key);
    lastMiss_ = key;
    return false;
}

bool VxiMovieNameFilter::Accepts(const VxiRawData& index, const std::size_t row) const {
    // at() throws std::out_of_range for a row past the rgId column.
    const int32_t readGroupNumber = index.BasicData().rgId.at(row);
    bool matched = readGroupNumbers_.contains(readGroupNumber);
    // Without barcode columns only the precomputed plain numbers can match.
    if (!matched && index.HasBarcodeData()) {
        const VxiRawBarcodeData& barcodes = index.BarcodeData();
        matched = MatchesBarcoded(readGroupNumber, barcodes.bc_forward.at(row),
                                  barcodes.bc_reverse.at(row));
    }
    // NOT_CONTAINS inverts the match, so a row of a listed movie is rejected and all others are
    // kept.
    return compareType_ == Compare::CONTAINS ? matched : !matched;
}

// ---- VxiReadGroupFilter ----

namespace {

// Turns each number back into ID text, so numbers, IDs and ReadGroupInfo values all go through one
// Initialize path.
std::vector<ReadGroupInfo> ReadGroupsOfNumbers(const std::vector<int32_t>& numbers) {
    std::vector<ReadGroupInfo> readGroups;
    readGroups.reserve(numbers.size());
    for (const int32_t number : numbers) {
        readGroups.emplace_back(ReadGroupInfo::IntToId(number));
    }
    return readGroups;
}

std::vector<ReadGroupInfo> ReadGroupsOfIds(const std::vector<std::string>& ids) {
    std::vector<ReadGroupInfo> readGroups;
    readGroups.reserve(ids.size());
    for (const std::string& id : ids) {
        readGroups.emplace_back(id);
    }
    return readGroups;
}

}  // namespace

VxiReadGroupFilter::VxiReadGroupFilter(const int32_t readGroupNumber,
                                       const Compare::Type compareType)
    : VxiReadGroupFilter{std::vector<int32_t>{readGroupNumber}, compareType} {}

VxiReadGroupFilter::VxiReadGroupFilter(const std::vector<int32_t>& readGroupNumbers,
                                       const Compare::Type compareType)
    : compareType_{CheckedMembership(compareType, "Read group")} {
    Initialize(ReadGroupsOfNumbers(readGroupNumbers));
}

VxiReadGroupFilter::VxiReadGroupFilter(const std::string& readGroupId,
                                       const Compare::Type compareType)
    : VxiReadGroupFilter{std::vector<std::string>{readGroupId}, compareType} {}

VxiReadGroupFilter::VxiReadGroupFilter(const std::vector<std::string>& readGroupIds,
                                       const Compare::Type compareType)
    : compareType_{CheckedMembership(compareType, "Read group")} {
    Initialize(ReadGroupsOfIds(readGroupIds));
}

VxiReadGroupFilter::VxiReadGroupFilter(const ReadGroupInfo& readGroup,
                                       const Compare::Type compareType)
    : VxiReadGroupFilter{std::vector<ReadGroupInfo>{readGroup}, compareType} {}

VxiReadGroupFilter::VxiReadGroupFilter(const std::vector<ReadGroupInfo>& readGroups,
                                       const Compare::Type compareType)
    : compareType_{CheckedMembership(compareType, "Read group")} {
    Initialize(readGroups);
}

// Fills lookup_, which maps each read group number to the barcode pairs allowed with it; read
// groups sharing a number add their pairs to one list.
void VxiReadGroupFilter::Initialize(const std::vector<ReadGroupInfo>& readGroups) {
    for (const ReadGroupInfo& readGroup : readGroups) {
        const BarcodePair barcodes = readGroup.BarcodeIds();
        // The ID as given and as recomputed from its fields, plain and with the label hashed:
        // rows may carry any of these numbers. Only membership matters, so each number lists
        // a read group's barcode pair once.
        const std::array<int32_t, 3> numbers{NumberOf(readGroup.Id()),
                                             NumberOf(readGroup.ComputedId()),
                                             NumberOf(readGroup.ComputedIdHashedLabel())};
        for (const int32_t number : numbers) {
            // operator[] creates an empty list for a new number; the find keeps a pair from being
            // listed twice when the three numbers coincide.
            std::vector<BarcodePair>& pairs = lookup_[number];
            if (std::find(pairs.begin(), pairs.end(), barcodes) == pairs.end()) {
                pairs.push_back(barcodes);
            }
        }
    }
}

bool VxiReadGroupFilter::Accepts(const VxiRawData& index, const std::size_t row) const {
    bool matched = false;
    const auto entry = lookup_.find(index.BasicData().rgId.at(row));
    if (entry != lookup_.end()) {
        // With barcode columns the row's pair must be listed for its number; e.g. number 5 listed
        // with pair (1,2) accepts a row with barcodes 1 and 2 and rejects one with 1 and 3.
        if (index.HasBarcodeData()) {
            const VxiRawBarcodeData& barcodes = index.BarcodeData();
            // The signed columns are reinterpreted as uint16_t to match the pair type, e.g. -1
            // becomes 65535.
            const BarcodePair rowPair{
                std::pair{static_cast<uint16_t>(barcodes.bc_forward.at(row)),
                          static_cast<uint16_t>(barcodes.bc_reverse.at(row))}};
            matched = std::find(entry->second.begin(), entry->second.end(), rowPair) !=
                      entry->second.end();
        } else {
            // Without barcode columns only read groups listed without barcodes, an empty
            // BarcodePair, can match.
            matched = std::find(entry->second.begin(), entry->second.end(), std::nullopt) !=
                      entry->second.end();
        }
    }
    return compareType_ == Compare::CONTAINS ? matched : !matched;
}

// ---- VxiReferenceIdFilter ----

VxiReferenceIdFilter::VxiReferenceIdFilter(const int32_t referenceId,
                                           const Compare::Type compareType)
    : filter_{referenceId, compareType} {}

namespace {

// Applies the membership mapping with the whitelist message; the single-ID constructor gives its
// type to filter_ as it is.
Compare::Type CheckedListMembership(const Compare::Type type) {
    const std::optional<Compare::Type> membership = MembershipType(type);
    if (!membership) {
        internal::ThrowError(
            kFilterComponent,
            "multi-valued filters (e.g. whitelists) can only check for containment.");
    }
    return *membership;
}

}  // namespace

VxiReferenceIdFilter::VxiReferenceIdFilter(std::vector<int32_t> referenceIds,
                                           const Compare::Type compareType)
    : filter_{std::move(referenceIds), CheckedListMembership(compareType)} {}

// ---- VxiReferenceNameFilter ----

namespace {

// Only validates: the type is kept as given, e.g. EQUAL stays EQUAL. The list ID filter built in
// Initialize maps it to a membership type; the single one keeps it.
Compare::Type CheckedReferenceNameType(const Compare::Type type) {
    if (!MembershipType(type))
        ThrowNotMembership(type, "Reference name");
    return type;
}

}  // namespace

VxiReferenceNameFilter::VxiReferenceNameFilter(std::string referenceName,
                                               const Compare::Type compareType)
    : name_{std::move(referenceName)}, compareType_{CheckedReferenceNameType(compareType)} {}

VxiReferenceNameFilter::VxiReferenceNameFilter(std::vector<std::string> referenceNames,
                                               const Compare::Type compareType)
    : names_{std::move(referenceNames)}, compareType_{CheckedReferenceNameType(compareType)} {}

// Opens the BAM file named like the index file without its last extension and looks up each name's
// reference ID, keeping the list order. It stores a reference ID filter in resolved_, built from
// the index passed to the first call.
void VxiReferenceNameFilter::Initialize(const VxiRawData& index) const {
    std::filesystem::path bamFilename = index.Filename();
    bamFilename.replace_extension();
    const BamFile file{bamFilename};
    if (names_) {
        std::vector<int32_t> ids;
        ids.reserve(names_->size());
        for (const std::string& name : *names_) {
            ids.push_back(file.ReferenceId(name));
        }
        resolved_ = VxiFilter{VxiReferenceIdFilter{std::move(ids), compareType_}};
    } else {
        resolved_ = VxiFilter{VxiReferenceIdFilter{file.ReferenceId(name_), compareType_}};
    }
    // Set only after resolution succeeds, so if opening or lookup throws, the next Accepts call
    // tries again.
    initialized_ = true;
}

bool VxiReferenceNameFilter::Accepts(const VxiRawData& index, const std::size_t row) const {
    if (!initialized_)
        Initialize(index);
    return resolved_.Accepts(index, row);
}

}  // namespace BAM
}  // namespace Veltra
