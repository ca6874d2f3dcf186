// Compare: the comparison vocabulary of the record model. Compare::Type names the eight
// comparisons that filters use, with a printable name ("Compare::LESS_THAN") and two operator
// texts ("<" and "lt"); TypeFromOperator parses operator texts, XML-escaped ones included.
// ReferencePosition and MovieZmwQuery are strict orderings of records for sorting:
//     std::sort(records.begin(), records.end(), Compare::MovieZmwQuery{});
// Everything here is safe to call from any number of threads (records themselves excepted).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Veltra {
namespace BAM {

class BamRecord;

namespace Compare {

enum Type : int32_t {
    EQUAL = 0,
    NOT_EQUAL = 1,
    LESS_THAN = 2,
    LESS_THAN_EQUAL = 3,
    GREATER_THAN = 4,
    GREATER_THAN_EQUAL = 5,
    CONTAINS = 6,
    NOT_CONTAINS = 7,
};

// "Compare::EQUAL", ...; throws std::runtime_error for a value outside the enumeration.
std::string TypeToName(Type type);

// "==", "!=", "<", "<=", ">", ">=", "&", "~", or with alpha "eq", "ne", "lt", "lte", "gt",
// "gte", "and", "not"; throws std::runtime_error for a value outside the enumeration.
std::string TypeToOperator(Type type, bool alpha = false);

// The comparison an operator text names, matched exactly: the symbolic operators, "=", "in",
// "not_in", the alphabetic ones of the order and equality comparisons and "&lt;", "&lt;=",
// "&gt;", "&gt;=". Throws std::runtime_error for any other text.
Type TypeFromOperator(std::string_view text);

// By reference id, then reference start; records without a reference sort last.
struct ReferencePosition {
    bool operator()(const BamRecord& lhs, const BamRecord& rhs) const;
};

// By movie name, hole number, then query start and end. Records of different kinds (subread,
// CCS, segment, transcript) within one ZMW are equivalent; two CCS or two transcript records of
// one ZMW cannot be ordered and throw std::runtime_error. Errors of the record accessors (no
// read group, unreadable name) pass through.
struct MovieZmwQuery {
    bool operator()(const BamRecord& lhs, const BamRecord& rhs) const;
};

}  // namespace Compare
}  // namespace BAM
}  // namespace Veltra
