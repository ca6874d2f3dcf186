// Number parsing for command-line values.
//
// The suffix parsers read "10K", "2.5M", "3g": a number followed by an optional
// multiplier K/M/G (either case; 10^3, 10^6, 10^9). The exponent parsers read
// "1e3", "2.5E-1" through a double. A caller picks the exponent family when the
// text contains 'e' or 'E', the suffix family otherwise.
//
// Errors: std::runtime_error "[marnel] string utility ERROR: ..." for an empty
// text, an unknown suffix or (exponent family) no number at all; the standard
// std::invalid_argument / std::out_of_range ("stoll", "stoull", "stod") for a
// number part without digits or out of the result type's range, including a
// value that leaves the range when multiplied or converted.
#pragma once

#include <cstdint>
#include <string>

namespace Veltra {
namespace Utility {

int64_t ToInt64WithSuffix(const std::string& text);
uint64_t ToUInt64WithSuffix(const std::string& text);
double ToDoubleWithSuffix(const std::string& text);

// strtod from the first character; trailing characters and range errors are
// ignored (so "1e999" gives infinity).
double StringToNumber(const std::string& text);
// StringToNumber truncated toward zero; a value outside the integer type
// throws std::out_of_range.
int64_t StringToInt64(const std::string& text);
uint64_t StringToUInt64(const std::string& text);

}  // namespace Utility
}  // namespace Veltra
