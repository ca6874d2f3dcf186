// Helpers of the settings: readers that narrow an integer option to its settings field, refusing a
// value that does not fit instead of keeping its low bits.
#pragma once

#include <cstdint>
#include <string>

#include "alarms/Alarms.h"

namespace Veltra::CLI_v2 {
struct Option;
class Results;
}  // namespace Veltra::CLI_v2

namespace Veltra::Plexo::internal {

// "--" and the option's longest visible name, as messages name it.
std::string OptionFlag(const CLI_v2::Option& option);

// The value of an "int" or "unsigned int" option in the field's range. Throws the
// CommandLineArgsError "Option --<name> must be in [<min>,<max>]!" otherwise.
int32_t ReadInt32(const CLI_v2::Results& results, const CLI_v2::Option& option,
                  CodeLocation where = CodeLocation::Here());
uint8_t ReadUInt8(const CLI_v2::Results& results, const CLI_v2::Option& option,
                  CodeLocation where = CodeLocation::Here());

}  // namespace Veltra::Plexo::internal
