// Turns one run's argument list into the Results of an application's interface.
//
// Grammar: "--name" or "--name=value" for long options, bundles of one-letter options after
// one dash ("-hv", "-j4", "-j=4", "-vj 4"), "--" ending the options, everything else (also "-"
// alone and the empty string) positional. Values are converted to the option's declared type.
// Required options, positional counts and choices are not checked here.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <marnel/cli2/Interface.h>
#include <marnel/cli2/Results.h>

namespace Veltra::CLI_v2 {

class CommandLineParser {
  public:
    explicit CommandLineParser(internal::InterfaceData interfaceData);

    // Element 0 is the program name. Throws std::runtime_error "[marnel] command line parser
    // ERROR: <detail>\n" at the first error, also for a number value the standard conversions
    // reject ("invalid value for option '<name>': <value>"); the number utilities' own
    // messages (empty text, unknown suffix) pass unchanged.
    Results Parse(const std::vector<std::string>& arguments) const;

    // The option with this name or hidden name (no dashes); throws the unknown-option error.
    const internal::OptionData& FindOption(const std::string& name) const;

  private:
    void ParseLongOption(const std::string& argument, std::deque<std::string>& remaining,
                         Results& results) const;
    void ParseShortOptions(const std::string& argument, std::deque<std::string>& remaining,
                           Results& results) const;
    static void ValidateOptionValue(std::string_view value, std::string_view name,
                                    OptionValueType type);
    static OptionValue ParseOptionValue(std::string_view value, std::string_view name,
                                        OptionValueType type);

    internal::InterfaceData interfaceData_;
    std::vector<internal::OptionData> options_;
    std::unordered_map<std::string, internal::OptionData> optionsByName_;
};

}  // namespace Veltra::CLI_v2
