// CIGAR operations and the CIGAR of an alignment, with the SAM text form.
//
// A CigarOp is packed like an operation of a BAM record (length << 4 | type). Cigar lists
// operations in reference order: Cigar{"10=2X5I3D"}.ToStdString() == "10=2X5I3D".
// Matches are written as '=' and 'X' only: while the process-wide validation switch is
// on (it is from start-up), building an 'M' operation throws.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace Veltra {
namespace Data {

enum class CigarOpType : uint8_t {
    ALIGNMENT_MATCH = 0,    // M
    INSERTION = 1,          // I
    DELETION = 2,           // D
    REFERENCE_SKIP = 3,     // N
    SOFT_CLIP = 4,          // S
    HARD_CLIP = 5,          // H
    PADDING = 6,            // P
    SEQUENCE_MATCH = 7,     // =
    SEQUENCE_MISMATCH = 8,  // X
    BACK = 9,               // B (printed, never parsed)
    UNKNOWN_OP = 15,        // also 10..14; printed as '?'
};

// Whether an operation of this type uses query (read) or reference bases.
constexpr bool ConsumesQuery(CigarOpType type) noexcept {
    return (0x193u >> static_cast<unsigned>(type)) & 1u;
}
constexpr bool ConsumesReference(CigarOpType type) noexcept {
    return (0x18Du >> static_cast<unsigned>(type)) & 1u;
}

class CigarOp {
  public:
    // Lengths keep their low 28 bits. Both throw std::runtime_error for 'M' while the
    // validation switch is on.
    CigarOp(CigarOpType type, uint32_t length);
    CigarOp(char c, uint32_t length);

    CigarOpType Type() const noexcept { return static_cast<CigarOpType>(data_ & 0xFu); }
    uint32_t Length() const noexcept { return data_ >> 4; }
    char Char() const noexcept { return TypeToChar(Type()); }

    static char TypeToChar(CigarOpType type) noexcept;
    // '=', 'D', 'H', 'I', 'M', 'N', 'P', 'S', 'X'; any other character gives UNKNOWN_OP.
    static CigarOpType CharToType(char c) noexcept;

    // The process-wide switch that refuses 'M'. Set it before worker threads start.
    static void EnableAutoValidation() noexcept;
    static void DisableAutoValidation() noexcept;

  private:
    uint32_t data_;
};

class Cigar : public std::vector<CigarOp> {
  public:
    Cigar() = default;
    // Parses SAM CIGAR text: digits give the length of the operation character after
    // them (none: 0), trailing digits are dropped, unknown characters give UNKNOWN_OP.
    explicit Cigar(std::string_view text);
    explicit Cigar(const char* text);

    std::string ToStdString() const;

    // Sum of the lengths of the reference-consuming operations.
    uint64_t ReferenceLength() const noexcept;
};

// "Cigar(<text>)"
std::ostream& operator<<(std::ostream& os, const Cigar& cigar);

}  // namespace Data
}  // namespace Veltra
