// Codes that BAM records carry as one character in the tags "sc" (region type of
// a scrap read) and "sz" (ZMW kind of a scrap read). Each enumerator's value is
// its character's code; lookups of characters outside a table yield 0.
// The tables are compile-time constants: any thread may read them.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace Veltra {
namespace BAM {

enum class ScTagCode : uint32_t {
    ADAPTER = 'A',
    BARCODE = 'B',
    HQREGION = 'H',
    FILTERED = 'F',
    LQREGION = 'L'
};

enum class SzTagCode : uint8_t { CONTROL = 'C', MALFORMED = 'M', NORMAL = 'N', SENTINEL = 'S' };

inline constexpr std::array<std::pair<char, ScTagCode>, 5> ScTagCodeTable{{
    {'A', ScTagCode::ADAPTER},
    {'B', ScTagCode::BARCODE},
    {'H', ScTagCode::HQREGION},
    {'F', ScTagCode::FILTERED},
    {'L', ScTagCode::LQREGION},
}};

inline constexpr std::array<std::pair<char, SzTagCode>, 4> SzTagCodeTable{{
    {'C', SzTagCode::CONTROL},
    {'M', SzTagCode::MALFORMED},
    {'N', SzTagCode::NORMAL},
    {'S', SzTagCode::SENTINEL},
}};

// The code of 'c' in ScTagCodeTable, or ScTagCode{0} when it has no entry.
constexpr ScTagCode LookupScTagCode(char c) {
    for (const auto& [key, value] : ScTagCodeTable) {
        if (key == c) {
            return value;
        }
    }
    return ScTagCode{0};
}

// The code of 'c' in SzTagCodeTable, or SzTagCode{0} when it has no entry.
constexpr SzTagCode LookupSzTagCode(char c) {
    for (const auto& [key, value] : SzTagCodeTable) {
        if (key == c) {
            return value;
        }
    }
    return SzTagCode{0};
}

}  // namespace BAM
}  // namespace Veltra
