/*
 * Packs CIGAR operations into single words and converts them to and from text. Each CigarOp keeps
 * its length in the bits above the low four and its type in the low four. Characters and types map
 * through one 16-character string and a 256-entry table built from it at compile time. A
 * process-wide flag, on by default, makes any construction of an 'M' operation throw. Cigar parses
 * runs of digits that end in an operation character and sums the lengths of operations that
 * consume the reference.
 */
#include <marnel/data/Cigar.h>

#include <array>
#include <atomic>
#include <ostream>
#include <stdexcept>

#include "utility/MarnelErrors.h"

namespace Veltra {
namespace Data {
namespace {

// Read by every CigarOp construction; relaxed is enough since it is set once before
// any work starts.
std::atomic<bool> autoValidation{true};

// Indexed by CigarOpType value; the '?' entries pad it to 16 so that any 4-bit type maps to some
// character.
constexpr std::string_view kTypeChars{"MIDNSHP=XB??????"};

// Every byte maps to UNKNOWN_OP except real operation characters. Only types up to
// SEQUENCE_MISMATCH are registered, so '?' never maps back to a type.
constexpr std::array<CigarOpType, 256> MakeCharToType() {
    std::array<CigarOpType, 256> table{};
    table.fill(CigarOpType::UNKNOWN_OP);
    for (std::size_t type = 0; type <= static_cast<std::size_t>(CigarOpType::SEQUENCE_MISMATCH);
         ++type) {
        table[static_cast<unsigned char>(kTypeChars[type])] = static_cast<CigarOpType>(type);
    }
    return table;
}

constexpr std::array<CigarOpType, 256> kCharToType = MakeCharToType();

CigarOpType ValidatedType(CigarOpType type) {
    // Only ALIGNMENT_MATCH is refused, and only while auto-validation is on.
    if (type == CigarOpType::ALIGNMENT_MATCH && autoValidation.load(std::memory_order_relaxed)) {
        throw std::runtime_error{Utility::internal::ErrorText(
            "CIGAR operation", "'M' is not allowed in Veltra BAM files. Use 'X/=' instead.")};
    }
    return type;
}

}  // namespace

CigarOp::CigarOp(CigarOpType type, uint32_t length)
    : data_{(length << 4) | (static_cast<uint32_t>(ValidatedType(type)) & 0xFu)} {}

CigarOp::CigarOp(char c, uint32_t length) : CigarOp{CharToType(c), length} {}

char CigarOp::TypeToChar(CigarOpType type) noexcept {
    // Masking with 0xF keeps any type value inside the 16-character string.
    return kTypeChars[static_cast<std::size_t>(type) & 0xFu];
}

CigarOpType CigarOp::CharToType(char c) noexcept {
    // The unsigned char cast keeps negative char values inside the table.
    return kCharToType[static_cast<unsigned char>(c)];
}

void CigarOp::EnableAutoValidation() noexcept {
    autoValidation.store(true, std::memory_order_relaxed);
}

void CigarOp::DisableAutoValidation() noexcept {
    autoValidation.store(false, std::memory_order_relaxed);
}

// Digits build up a decimal length, and any other character closes an operation with that length
// and resets it. Example: "10=2X" gives 10 '=' then 2 'X'. A character with no digits before it
// gets length 0, and trailing digits with no character are dropped.
Cigar::Cigar(std::string_view text) {
    uint32_t length = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            length = length * 10u + static_cast<uint32_t>(c - '0');
        } else {
            emplace_back(c, length);
            length = 0;
        }
    }
}

Cigar::Cigar(const char* text) : Cigar{std::string_view{text}} {}

// Writes each op as its length followed by its character, so "10=2X" prints back unchanged.
std::string Cigar::ToStdString() const {
    std::string text;
    for (const CigarOp& op : *this) {
        text += std::to_string(op.Length());
        text += op.Char();
    }
    return text;
}

uint64_t Cigar::ReferenceLength() const noexcept {
    uint64_t length = 0;
    for (const CigarOp& op : *this) {
        if (ConsumesReference(op.Type()))
            length += op.Length();
    }
    return length;
}

std::ostream& operator<<(std::ostream& os, const Cigar& cigar) {
    return os << "Cigar(" << cigar.ToStdString() << ')';
}

}  // namespace Data
}  // namespace Veltra
