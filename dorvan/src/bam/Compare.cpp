/*
 * Converts comparison Type values to display names and operator texts, parses operator texts back
 * into Type, and supplies two BamRecord comparators for sorting. Type-to-text reads a fixed table
 * indexed by the enumerator's value, while text-to-Type uses a lookup map built on first use that
 * accepts several spellings per type. Invalid types and unknown operator texts throw through
 * internal::ThrowError under the "comparison" component.
 */
#include <dorvan/bam/Compare.h>

#include <array>
#include <cstddef>
#include <string>
#include <unordered_map>

#include <dorvan/bam/BamRecord.h>

#include "BamErrors.h"

namespace Veltra {
namespace BAM {
namespace Compare {
namespace {

constexpr std::string_view kComparisonComponent = "comparison";

// One row of kTypeTexts: the enumerator's qualified name, its symbolic operator and its alphabetic
// operator.
struct TypeTexts {
    std::string_view name;
    std::string_view op;
    std::string_view alphaOp;
};

// Indexed by the enumerator's value; immutable.
constexpr std::array<TypeTexts, 8> kTypeTexts{{
    {"Compare::EQUAL", "==", "eq"},
    {"Compare::NOT_EQUAL", "!=", "ne"},
    {"Compare::LESS_THAN", "<", "lt"},
    {"Compare::LESS_THAN_EQUAL", "<=", "lte"},
    {"Compare::GREATER_THAN", ">", "gt"},
    {"Compare::GREATER_THAN_EQUAL", ">=", "gte"},
    {"Compare::CONTAINS", "&", "and"},
    {"Compare::NOT_CONTAINS", "~", "not"},
}};

// Casting through int32_t and then size_t makes a negative enumerator wrap to a huge index, so a
// value of -1 fails the bounds check and throws instead of reading outside the table.
const TypeTexts& TextsOf(const Type type) {
    const auto index = static_cast<std::size_t>(static_cast<int32_t>(type));
    if (index >= kTypeTexts.size()) {
        internal::ThrowError(kComparisonComponent, "invalid comparison type encountered");
    }
    return kTypeTexts[index];
}

// The accepted operator texts; built once, read-only afterwards.
const std::unordered_map<std::string_view, Type>& OperatorTable() {
    // A function-local static is built once, on first call; several spellings, including
    // XML-escaped ones such as "&lt;", map to one Type, so parsing accepts more texts than
    // TypeToOperator produces.
    static const std::unordered_map<std::string_view, Type> table{
        {"==", EQUAL},
        {"=", EQUAL},
        {"eq", EQUAL},
        {"in", EQUAL},
        {"!=", NOT_EQUAL},
        {"ne", NOT_EQUAL},
        {"not_in", NOT_EQUAL},
        {"<", LESS_THAN},
        {"lt", LESS_THAN},
        {"&lt;", LESS_THAN},
        {"<=", LESS_THAN_EQUAL},
        {"lte", LESS_THAN_EQUAL},
        {"&lt;=", LESS_THAN_EQUAL},
        {">", GREATER_THAN},
        {"gt", GREATER_THAN},
        {"&gt;", GREATER_THAN},
        {">=", GREATER_THAN_EQUAL},
        {"gte", GREATER_THAN_EQUAL},
        {"&gt;=", GREATER_THAN_EQUAL},
        {"&", CONTAINS},
        {"~", NOT_CONTAINS},
    };
    return table;
}

// Records of one category within a ZMW are ordered by query range.
int OrderingCategory(const RecordType type) {
    // Unlisted record types share category 0, so two of them go on to the query-range comparison.
    switch (type) {
        case RecordType::CCS:
            return 1;
        case RecordType::SEGMENT:
            return 2;
        case RecordType::TRANSCRIPT:
            return 3;
        default:
            return 0;
    }
}

}  // namespace

std::string TypeToName(const Type type) {
    return std::string{TextsOf(type).name};
}

std::string TypeToOperator(const Type type, const bool alpha) {
    const TypeTexts& texts = TextsOf(type);
    return std::string{alpha ? texts.alphaOp : texts.op};
}

// Lookup is exact and case-sensitive, so "EQ" or " ==" throws with the offending text in the
// message.
Type TypeFromOperator(const std::string_view text) {
    const auto& table = OperatorTable();
    const auto found = table.find(text);
    if (found == table.cend()) {
        internal::ThrowError(kComparisonComponent,
                             std::string{text} + " is not a valid comparison operator.");
    }
    return found->second;
}

// Reference id -1 means no reference: such a record precedes nothing and every placed record
// precedes it, so unplaced records sort last and compare equivalent to each other.
bool ReferencePosition::operator()(const BamRecord& lhs, const BamRecord& rhs) const {
    const int32_t lhsId = lhs.ReferenceId();
    const int32_t rhsId = rhs.ReferenceId();
    if (lhsId == -1) {
        return false;
    }
    if (rhsId == -1) {
        return true;
    }
    if (lhsId != rhsId) {
        return lhsId < rhsId;
    }
    return lhs.ReferenceStart() < rhs.ReferenceStart();
}

bool MovieZmwQuery::operator()(const BamRecord& lhs, const BamRecord& rhs) const {
    const std::string lhsMovie = lhs.MovieName();
    const std::string rhsMovie = rhs.MovieName();
    if (lhsMovie != rhsMovie) {
        return lhsMovie < rhsMovie;
    }
    const int32_t lhsHole = lhs.HoleNumber();
    const int32_t rhsHole = rhs.HoleNumber();
    if (lhsHole != rhsHole) {
        return lhsHole < rhsHole;
    }
    // Records of different categories return false in both directions, so neither is placed before
    // the other.
    const int category = OrderingCategory(lhs.Type());
    if (category != OrderingCategory(rhs.Type())) {
        return false;
    }
    // Two CCS records, or two transcripts, sharing movie and hole throw; segments and category-0
    // records compare query start, then query end.
    if (category == 1 || category == 3) {
        internal::ThrowError(
            kComparisonComponent,
            "cannot sort CCS/transcripts that share both movie name & ZMW hole number");
    }
    const int32_t lhsStart = lhs.QueryStart();
    const int32_t rhsStart = rhs.QueryStart();
    if (lhsStart != rhsStart) {
        return lhsStart < rhsStart;
    }
    return lhs.QueryEnd() < rhs.QueryEnd();
}

}  // namespace Compare
}  // namespace BAM
}  // namespace Veltra
