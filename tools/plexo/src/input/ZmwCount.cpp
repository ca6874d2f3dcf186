/*
 * Counts the ZMWs an input dataset will yield, reading only its single BAM file's index. The
 * dataset's filters are flattened into ZmwFilterProperty lists (ZmwProperties) and reduced to
 * their "zm" conditions (ZmwConditions). Those are rebuilt as one intersecting index filter
 * (IndexFilter), and CountZmwRuns tests the first row of each run of equal hole numbers against
 * it. A value that cannot be read is first handed to the dataset filter's own parser
 * (RefuseValue), so both refuse it with the same message.
 */
#include "input/ZmwCount.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>

#include <dorvan/dataset/Filters.h>
#include <dorvan/index/VxiFileIO.h>
#include <dorvan/index/VxiFilter.h>
#include <dorvan/index/VxiRawData.h>
#include <dorvan/index/VxiZmwFilter.h>
#include <dorvan/io/BamFile.h>
#include <marnel/logging/Logging.h>
#include <boost/algorithm/string/predicate.hpp>

#include "alarms/Alarms.h"

namespace Veltra::Plexo {
namespace {

// Throws the message with which the dataset filter refuses this property's value (the filter's
// invalid-value message naming the property, its value and operator), so that the count and the
// query refuse a value alike. Returns should the filter accept it.
void RefuseValue(const ZmwFilterProperty& zmw) {
    // The Modulo and Hash attributes are put back on, so FromProperty judges the property exactly
    // as the query would.
    BAM::Property property{zmw.name, zmw.value, zmw.op};
    if (zmw.modulo) {
        property.Attribute("Modulo", *zmw.modulo);
        property.Attribute("Hash", zmw.hash);
    }
    (void)BAM::VxiFilter::FromProperty(property, std::filesystem::path{"."});
}

// The whole text as an unsigned number, only blanks around it, as the dataset filter reads it.
unsigned long WholeUnsigned(const std::string& text) {
    // stoul skips leading blanks and reports in 'used' where it stopped. Only blanks may follow,
    // so "12 " gives 12, while "12x", "1 2" or an empty text throw invalid_argument.
    std::size_t used = 0;
    const unsigned long value = std::stoul(text, &used);
    if (text.find_first_not_of(" \t\n\v\f\r", used) != std::string::npos) {
        throw std::invalid_argument{"stoul"};
    }
    return value;
}

// The number of a "zm" comparison; -1 for a value that is not all digits.
int32_t HoleNumberOf(const ZmwFilterProperty& property) {
    // all_of is true for an empty value, so "" reaches stoi and throws. "-5" or "1e3" give -1
    // without throwing.
    const std::string& value = property.value;
    const bool digits = std::all_of(value.begin(), value.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
    // stoi fails for an empty text or one beyond int range, such as "99999999999". The filter's
    // message is raised if the filter refuses the value; otherwise the original exception is
    // rethrown.
    try {
        return digits ? std::stoi(value) : -1;
    } catch (const std::exception&) {
        RefuseValue(property);
        throw;
    }
}

// Reads a modulo or its value. A bad number is handled as in HoleNumberOf.
uint32_t Unsigned32(const std::string& text, const ZmwFilterProperty& property) {
    try {
        return static_cast<uint32_t>(WholeUnsigned(text));
    } catch (const std::exception&) {
        RefuseValue(property);
        throw;
    }
}

// Names are compared ignoring case, so "UInt32Cast" is kind 0. IndexFilter casts the kind straight
// to BAM::FilterHash.
int32_t HashKindOf(const std::string& hash) {
    if (boost::algorithm::iequals(hash, "uint32cast")) {
        return 0;
    }
    if (boost::algorithm::iequals(hash, "boosthashcombine")) {
        return 1;
    }
    throw internal::Alarm(Utility::AlarmType::CommandLineArgsError,
                          "Unsupported hash type: " + hash, "operator()");
}

// One inner list per dataset filter and one entry per property, both in the dataset's order.
std::vector<std::vector<ZmwFilterProperty>> ZmwProperties(const BAM::DataSet& dataset) {
    std::vector<std::vector<ZmwFilterProperty>> filters;
    for (const BAM::Filter& filter : dataset.Filters()) {
        std::vector<ZmwFilterProperty>& properties = filters.emplace_back();
        for (const BAM::Property& property : filter.Properties()) {
            ZmwFilterProperty& zmw = properties.emplace_back();
            zmw.name = property.Name();
            zmw.op = property.Operator();
            zmw.value = property.Value();
            const auto& attributes = property.Attributes();
            if (const auto modulo = attributes.find("Modulo"); modulo != attributes.end()) {
                zmw.modulo = modulo->second;
            }
            if (const auto hash = attributes.find("Hash"); hash != attributes.end()) {
                zmw.hash = hash->second;
            }
        }
    }
    return filters;
}

// All conditions go into one INTERSECT filter, so a row passes only when every range and modulo
// test holds. Any condition that is not a range is a modulo.
BAM::VxiFilter IndexFilter(const std::vector<ZmwCondition>& conditions) {
    BAM::VxiFilter filter{BAM::VxiFilter::INTERSECT};
    for (const ZmwCondition& condition : conditions) {
        if (const auto* range = std::get_if<ZmwRangeCondition>(&condition)) {
            filter.AddFilter(BAM::VxiZmwFilter{range->holeNumber, range->type});
        } else {
            const auto& modulo = std::get<ZmwModuloCondition>(condition);
            filter.AddFilter(BAM::VxiZmwModuloFilter{modulo.modulo, modulo.value,
                                                     static_cast<BAM::FilterHash>(modulo.hashKind),
                                                     BAM::Compare::EQUAL});
        }
    }
    return filter;
}

}  // namespace

// Returns -1 without loading anything when there are zero or several BAM files, or no index.
int32_t NumZmws(const BAM::DataSet& dataset) {
    const std::vector<BAM::BamFile> bamFiles = dataset.BamFiles();
    if (bamFiles.size() != 1 || !bamFiles.front().VxiExists()) {
        return -1;
    }
    // The conditions are built before the index is loaded, so an unreadable filter value fails
    // first. at(0) is the index of the only BAM file.
    const BAM::VxiFilter filter = IndexFilter(ZmwConditions(ZmwProperties(dataset)));
    // Loaded as the readers load it, with the same messages.
    const std::shared_ptr<BAM::VxiRawData> index = BAM::MakeVxiIndexCache(bamFiles.front())->at(0);
    return CountZmwRuns(index->BasicData().holeNumber,
                        [&](std::size_t row) { return filter.Accepts(*index, row); });
}

std::vector<ZmwCondition> ZmwConditions(
    const std::vector<std::vector<ZmwFilterProperty>>& filters) {
    using BAM::Compare::Type;
    std::vector<ZmwCondition> conditions;
    // lower and upper are exclusive bounds kept only for the log. "zm >= 100" sets lower to 99,
    // "zm <= 200" sets upper to 201, and the log shows "(99,201)". A later bound on the same side
    // replaces the logged one, but every condition is still kept.
    std::optional<int32_t> lower;
    std::optional<int32_t> upper;
    std::optional<uint32_t> downsampleModulo;

    for (const auto& properties : filters) {
        for (const ZmwFilterProperty& property : properties) {
            // Properties other than "zm" do not enter the count.
            if (property.name != "zm") {
                continue;
            }
            const Type type = BAM::Compare::TypeFromOperator(property.op);
            switch (type) {
                case BAM::Compare::LESS_THAN:
                case BAM::Compare::LESS_THAN_EQUAL:
                case BAM::Compare::GREATER_THAN:
                case BAM::Compare::GREATER_THAN_EQUAL: {
                    const int32_t number = HoleNumberOf(property);
                    conditions.emplace_back(ZmwRangeCondition{number, type});
                    if (type == BAM::Compare::LESS_THAN) {
                        upper = number;
                    } else if (type == BAM::Compare::LESS_THAN_EQUAL) {
                        upper = number + 1;
                    } else if (type == BAM::Compare::GREATER_THAN) {
                        lower = number;
                    } else {
                        lower = number - 1;
                    }
                    break;
                }
                // An "==" without a Modulo attribute adds no condition. With one, the hash kind is
                // checked before the numbers, so an unknown hash is reported even when the numbers
                // are bad too.
                case BAM::Compare::EQUAL:
                    if (property.modulo) {
                        const int32_t kind = HashKindOf(property.hash);
                        const uint32_t modulo = Unsigned32(*property.modulo, property);
                        conditions.emplace_back(
                            ZmwModuloCondition{modulo, Unsigned32(property.value, property), kind});
                        // The last modulo seen is the one logged; for example, modulo 20 logs
                        // "5%".
                        downsampleModulo = modulo;
                    }
                    break;
                default:
                    throw internal::Alarm(
                        Utility::AlarmType::CommandLineArgsError,
                        "Unsupported operator type for ZMW range filter. Supported are: <=, <, "
                        ">, >=",
                        "NumZmws");
            }
        }
    }
    if (lower && upper) {
        MARNEL_LOG_INFO << "ZMW filter range  : (" << *lower << "," << *upper << ")";
    }
    if (downsampleModulo) {
        MARNEL_LOG_INFO << "ZMW downsample    : " << 100.0 / *downsampleModulo << "%";
    }
    return conditions;
}

int32_t CountZmwRuns(const std::vector<int32_t>& holeNumbers,
                     const std::function<bool(std::size_t)>& accepts) {
    // An empty column returns 0 with a warning, before 'accepts' is ever called.
    if (holeNumbers.empty()) {
        MARNEL_LOG_WARN << "No input records in VXI file!";
        return 0;
    }
    int32_t count = 0;
    // Only the first row of a run is offered to 'accepts', so that row decides whether the ZMW
    // counts. Hole numbers [5,5,7,7,7,9] offer rows 0, 2 and 5, giving at most 3. A number that
    // returns after another, as in [5,7,5], starts a new run and counts again.
    for (std::size_t row = 0; row < holeNumbers.size(); ++row) {
        // A ZMW is one run of equal hole numbers, as the sequencer writes them.
        if ((row == 0 || holeNumbers[row] != holeNumbers[row - 1]) && accepts(row)) {
            ++count;
        }
    }
    MARNEL_LOG_DEBUG << "UNIQUE ZMWS: " << count;
    return count;
}

}  // namespace Veltra::Plexo
