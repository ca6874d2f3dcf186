/*
 * Parses requested read names into per-read-group tables and tests index rows against them. Each
 * name is classified by QueryNameRecordType. AddQueryName then turns its movie and record type
 * into one or more numeric read-group IDs that all point at one shared table keyed by hole number.
 * Each hole holds either a set of query intervals or no set, meaning any interval. Accepts looks
 * up a row's read-group ID, hole number and query range in those tables and negates the match for
 * the NOT_ compare types.
 */
#include <dorvan/index/VxiQueryNameFilter.h>

#include <stdexcept>

#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/utility/StringUtils.h>

#include "utility/DorvanErrors.h"

namespace Veltra {
namespace BAM {
namespace {

// Every parse failure goes through here, so the message always quotes the full requested name.
[[noreturn]] void ThrowBadName(const std::string& name, const std::string_view reason) {
    internal::ThrowError(
        "VXI filter",
        "requested QNAME (" + name + ") is not a valid Veltra BAM QNAME. " + std::string{reason});
}

// A decimal integer at the start of 'text' (after blanks and a sign); the rest is ignored. No
// digit gives nothing; a value beyond 32 bits throws std::out_of_range ("stoi").
std::optional<int32_t> LeadingInteger(const std::string& text) {
    try {
        return std::stoi(text);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

// The ID is converted by ReadGroupInfo::IdToInt and narrowed to 32 bits, so it can be compared
// with the rgId column that Accepts reads.
int32_t ReadGroupNumber(const std::string_view movie, const std::string_view readType) {
    return static_cast<int32_t>(ReadGroupInfo::IdToInt(MakeReadGroupId(movie, readType)));
}

bool EndsWith(const std::string_view text, const std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

// Classifies by text alone. A "transcript/" or "molecule/" prefix wins. Otherwise a "/ccs"
// anywhere gives CCS when the name ends in ccs, fwd or rev (e.g. "m1/7/ccs/fwd"), and SEGMENT when
// more follows (e.g. "m1/7/ccs/0_50"). Anything else is UNKNOWN.
RecordType internal::QueryNameRecordType(const std::string_view name) {
    if (name.starts_with("transcript/") || name.starts_with("molecule/")) {
        return RecordType::TRANSCRIPT;
    }
    if (name.find("/ccs") != std::string_view::npos) {
        const bool whole = EndsWith(name, "ccs") || EndsWith(name, "fwd") || EndsWith(name, "rev");
        return whole ? RecordType::CCS : RecordType::SEGMENT;
    }
    return RecordType::UNKNOWN;
}

// Names are added in order, so a later CCS or transcript name for a hole widens that hole's
// earlier intervals to any interval. The first bad name throws out of the constructor.
VxiQueryNameFilter::VxiQueryNameFilter(const std::vector<std::string>& names,
                                       const Compare::Type compareType)
    : d_{std::make_unique<Private>(Private{{}, compareType})} {
    for (const std::string& name : names) {
        AddQueryName(name, internal::QueryNameRecordType(name));
    }
}

VxiQueryNameFilter::VxiQueryNameFilter(const std::string& name, const Compare::Type compareType)
    : VxiQueryNameFilter{std::vector<std::string>{name}, compareType} {}

VxiQueryNameFilter::VxiQueryNameFilter(const VxiQueryNameFilter& other)
    : d_{std::make_unique<Private>(*other.d_)} {}

VxiQueryNameFilter& VxiQueryNameFilter::operator=(const VxiQueryNameFilter& other) {
    if (this != &other)
        d_ = std::make_unique<Private>(*other.d_);
    return *this;
}

VxiQueryNameFilter::VxiQueryNameFilter(VxiQueryNameFilter&&) noexcept = default;
VxiQueryNameFilter& VxiQueryNameFilter::operator=(VxiQueryNameFilter&&) noexcept = default;
VxiQueryNameFilter::~VxiQueryNameFilter() = default;

void VxiQueryNameFilter::AddQueryName(const std::string& name, const RecordType type) {
    const std::vector<std::string> pieces =
        name.empty() ? std::vector<std::string>{} : Split(name, '/');
    if (pieces.size() < 2)
        ThrowBadName(name, "See spec for details");
    const std::string& movie = pieces.front();

    std::vector<int32_t> numbers;
    switch (type) {
        case RecordType::SEGMENT:
            numbers = {ReadGroupNumber(movie, "SEGMENT")};
            break;
        case RecordType::CCS:
            numbers = {ReadGroupNumber(movie, "CCS")};
            break;
        case RecordType::TRANSCRIPT:
            numbers = {ReadGroupNumber("transcript", "TRANSCRIPT"),
                       ReadGroupNumber("molecule", "TRANSCRIPT")};
            break;
        // An unknown type could be any of these six read types, so the name is registered under
        // all six IDs.
        default:
            for (const std::string_view readType :
                 {"POLYMERASE", "HQREGION", "SUBREAD", "SCRAP", "UNKNOWN", "ZMW"}) {
                numbers.push_back(ReadGroupNumber(movie, readType));
            }
            break;
    }

    // Names of one movie and read-type family fill one table, found by the family's first number.
    std::shared_ptr<ZmwIntervalTable> table;
    // Only the first number is probed, because all numbers of a family are inserted together
    // below. try_emplace leaves an ID that is already bound to another table untouched.
    if (const auto found = d_->lookup.find(numbers.front()); found != d_->lookup.end()) {
        table = found->second;
    } else {
        table = std::make_shared<ZmwIntervalTable>();
        for (const int32_t number : numbers) {
            d_->lookup.try_emplace(number, table);
        }
    }

    // pieces[1] is the hole number, e.g. 42 from "m1/42/100_200".
    const std::optional<int32_t> hole = LeadingInteger(pieces[1]);
    if (!hole)
        ThrowBadName(name, "ZMW id must be a number.");

    if (IsCcsOrTranscript(type)) {
        // Any interval, also over intervals an earlier name asked for.
        (*table)[*hole] = std::nullopt;
        return;
    }

    // The last piece must read "qStart_qEnd": "m1/42/100_200" yields 100 and 200, while "m1/42"
    // leaves one piece and throws.
    const std::vector<std::string> interval = Split(pieces.back(), '_');
    if (interval.size() != 2)
        ThrowBadName(name, "See spec for details");
    const std::optional<int32_t> qEnd = LeadingInteger(interval[1]);
    const std::optional<int32_t> qStart = qEnd ? LeadingInteger(interval[0]) : std::nullopt;
    if (!qStart || !qEnd)
        ThrowBadName(name, "qStart/qEnd must be numbers.");
    const auto [entry, added] = table->try_emplace(*hole, std::set<Interval>{});
    // An entry for any interval stays so.
    if (entry->second)
        entry->second->emplace(*qStart, *qEnd);
}

// A row matches when its read group is known, its hole is listed, and the hole either takes any
// interval or lists exactly this row's qStart and qEnd. An overlapping but different interval does
// not count.
bool VxiQueryNameFilter::Accepts(const VxiRawData& index, const std::size_t row) const {
    const VxiRawBasicData& basic = index.BasicData();
    bool matched = false;
    if (const auto table = d_->lookup.find(basic.rgId.at(row)); table != d_->lookup.end()) {
        const auto entry = table->second->find(basic.holeNumber.at(row));
        if (entry != table->second->end()) {
            matched = !entry->second ||
                      entry->second->contains(Interval{basic.qStart.at(row), basic.qEnd.at(row)});
        }
    }
    // Any other compare type throws instead of giving a result.
    switch (d_->compareType) {
        case Compare::EQUAL:
        case Compare::CONTAINS:
            return matched;
        case Compare::NOT_EQUAL:
        case Compare::NOT_CONTAINS:
            return !matched;
        default:
            internal::ThrowError("VXI filter", "unsupported compare type on query name filter");
    }
}

}  // namespace BAM
}  // namespace Veltra
