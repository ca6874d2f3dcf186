// Positional arguments of the command-line framework (input and output names and the like),
// declared like options as short JSON texts: {"name", "description", "type", "required"}.
//
// An Interface parses each definition when the application adds it; Results find a value by
// the argument's name.
#pragma once

#include <string>
#include <vector>

#include <marnel/cli2/Option.h>

namespace Veltra::CLI_v2 {

// One positional-argument definition as JSON text, stored unchanged.
class PosArg {
  public:
    PosArg(std::string definition);

    const std::string& Definition() const { return definition_; }

  private:
    std::string definition_;
};

namespace internal {

struct PosArgData {
    std::string name;
    std::string description;
    bool required = true;
    OptionValueType type = OptionValueType::STRING;
};

// Throws std::runtime_error "[marnel] command line argument ERROR: ..." for malformed JSON,
// values of the wrong kind, an unknown type word or a missing name or description.
PosArgData ParsePositionalArgumentDefinition(const PosArg& posArg);
std::vector<PosArgData> ParsePositionalArgumentDefinitions(const std::vector<PosArg>& posArgs);

// The "name" of a definition; JSON errors pass unchanged.
std::string PosArgName(const PosArg& posArg);

}  // namespace internal
}  // namespace Veltra::CLI_v2
