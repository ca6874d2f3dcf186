// Several complete applications, the tools, under one program name. Each tool brings its own
// Interface and runner; the first argument after the program name chooses the tool, which then
// runs exactly as a single-tool application (see MultiToolCLI.h).
//
//     CLI_v2::MultiToolInterface program{"suite", "Tools for records.", "1.0.0"};
//     program.AddTool({"sort", SortInterface(), SortRunner})
//            .AddTool({"debug", DebugInterface(), DebugRunner, CLI_v2::ToolVisibility::HIDDEN});
//     return CLI_v2::Run(argc, argv, program);
//
// A tool's own run reports its errors under its interface's application name, so name each
// tool's interface after the tool.
//
// A plain value: copies hold copies of every tool with its whole interface.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <marnel/cli2/CLI.h>
#include <marnel/cli2/Interface.h>
#include <marnel/cli2/Option.h>
#include <marnel/logging/Logging.h>

namespace Veltra::CLI_v2 {

class MultiToolInterface;

// A hidden tool is left out of the help's tool list (unless hidden entries are shown) and out
// of its examples; it still runs by its name.
enum class ToolVisibility : int32_t { VISIBLE = 0, HIDDEN = 1 };

struct Tool {
    std::string name;  // the word that selects it; the program name of its own run
    Interface interface;
    ResultsHandler runner;
    ToolVisibility visibility = ToolVisibility::VISIBLE;
};

namespace internal {

struct MultiToolInterfaceData {
    std::string name;
    std::string description;
    std::string version;
    std::string helpFooter;
    OptionData helpOption;
    OptionData versionOption;
    OptionData showAllHelpOption;
    std::vector<Tool> tools;
    std::optional<Logging::LoggerConfig> logConfig;
    std::function<void(const MultiToolInterface&)> versionPrinter;
};

}  // namespace internal

class MultiToolInterface {
  public:
    // Accepts any name, an empty one included.
    MultiToolInterface(std::string name, std::string description, std::string version);

    const std::string& ApplicationName() const;
    const std::string& ApplicationDescription() const;
    const std::string& ApplicationVersion() const;

    // Printed at the end of the help, before the closing block.
    const std::string& HelpFooter() const;
    MultiToolInterface& HelpFooter(std::string footer);

    // The built-in options the help lists (help and version) or knows (show-all-help).
    const internal::OptionData& HelpOption() const;
    const internal::OptionData& VersionOption() const;
    const internal::OptionData& ShowAllHelpOption() const;

    // Tool names are not checked: lookups take the first tool of a name, in the order added.
    const std::vector<Tool>& Tools() const;
    // A logging configuration set on this interface replaces the tool interface's own.
    MultiToolInterface& AddTool(Tool tool);
    MultiToolInterface& AddTools(std::vector<Tool> tools);
    // Exact, byte-for-byte comparison of names.
    bool HasTool(const std::string& name) const;
    // Throws std::runtime_error "[marnel] command line ERROR: unknown tool '<name>' requested".
    const Tool& FindTool(const std::string& name) const;

    const std::optional<Logging::LoggerConfig>& LogConfig() const;
    // Stores the configuration and hands it to every tool, those added later included.
    MultiToolInterface& LogConfig(const Logging::LoggerConfig& config);

    MultiToolInterface& RegisterVersionPrinter(
        const std::function<void(const MultiToolInterface&)>& printer);
    // Throws std::bad_function_call when an empty printer was registered.
    void PrintVersion() const;

  private:
    internal::MultiToolInterfaceData data_;
};

// Writes "<name> <version>\n".
void PrintVersion(const MultiToolInterface& interface, std::ostream& out);
void PrintVersion(const MultiToolInterface& interface);

}  // namespace Veltra::CLI_v2
