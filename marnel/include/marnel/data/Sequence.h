// Base complements of the sequence types: the complement table shared by the data types
// and the record model, and the checked reverse complement of a base string.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace Veltra {
namespace Data {

namespace internal {

constexpr std::array<char, 256> MakeComplementTable() {
    std::array<char, 256> table{};
    constexpr std::string_view from{"ACGTUNRYKMBVDHSW*-"};
    constexpr std::string_view to{"TGCAANYRMKVBHDSW*-"};
    for (std::size_t i = 0; i < from.size(); ++i) {
        const char upper = from[i];
        table[static_cast<unsigned char>(upper)] = to[i];
        if (upper >= 'A' && upper <= 'Z') {
            table[static_cast<unsigned char>(upper - 'A' + 'a')] = to[i];
        }
    }
    return table;
}

}  // namespace internal

// Complement of every valid base character, indexed by its unsigned byte: the IUPAC
// codes in either case (always complemented to upper case), '*' and '-'. Every other
// entry is 0, which marks an invalid base.
inline constexpr std::array<char, 256> ComplementTable = internal::MakeComplementTable();

// Complements every base and reverses the result. Throws std::invalid_argument
// "<c> is an invalid base!" for the first character without a complement.
std::string ReverseComplement(std::string_view bases);

}  // namespace Data
}  // namespace Veltra
