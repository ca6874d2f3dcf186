/*
 * Holds a suite of tools behind one program name: the name, description and version, the built-in
 * help, version and show-all-help options, the tools in insertion order, an optional shared log
 * config and a version printer. Once a shared log config is set, it is pushed into every tool's
 * own interface. That happens both to the tools present when it is set and to each tool added
 * afterwards, so the order of LogConfig and AddTool calls does not matter. Tool lookups are linear
 * scans by exact name.
 */
#include <marnel/cli2/MultiToolInterface.h>

#include <iostream>
#include <stdexcept>
#include <utility>

#include <marnel/cli2/BuiltinOptions.h>

#include "MultiToolErrors.h"

namespace Veltra::CLI_v2 {

MultiToolInterface::MultiToolInterface(std::string name, std::string description,
                                       std::string version) {
    data_.name = std::move(name);
    data_.description = std::move(description);
    data_.version = std::move(version);
    data_.helpOption = internal::ParseOptionDefinition(Builtin::Help);
    data_.versionOption = internal::ParseOptionDefinition(Builtin::Version);
    data_.showAllHelpOption = internal::ParseOptionDefinition(Builtin::ShowAllHelp);
    data_.versionPrinter = [](const MultiToolInterface& interface) {
        CLI_v2::PrintVersion(interface);
    };
}

const std::string& MultiToolInterface::ApplicationName() const {
    return data_.name;
}

const std::string& MultiToolInterface::ApplicationDescription() const {
    return data_.description;
}

const std::string& MultiToolInterface::ApplicationVersion() const {
    return data_.version;
}

const std::string& MultiToolInterface::HelpFooter() const {
    return data_.helpFooter;
}

MultiToolInterface& MultiToolInterface::HelpFooter(std::string footer) {
    data_.helpFooter = std::move(footer);
    return *this;
}

const internal::OptionData& MultiToolInterface::HelpOption() const {
    return data_.helpOption;
}

const internal::OptionData& MultiToolInterface::VersionOption() const {
    return data_.versionOption;
}

const internal::OptionData& MultiToolInterface::ShowAllHelpOption() const {
    return data_.showAllHelpOption;
}

const std::vector<Tool>& MultiToolInterface::Tools() const {
    return data_.tools;
}

MultiToolInterface& MultiToolInterface::AddTool(Tool tool) {
    // A shared config overrides whatever log config the tool's interface carried.
    if (data_.logConfig) {
        tool.interface.LogConfig(*data_.logConfig);
    }
    data_.tools.push_back(std::move(tool));
    return *this;
}

MultiToolInterface& MultiToolInterface::AddTools(std::vector<Tool> tools) {
    for (Tool& tool : tools) {
        // Each tool goes through AddTool so it receives the shared config.
        AddTool(std::move(tool));
    }
    return *this;
}

bool MultiToolInterface::HasTool(const std::string& name) const {
    // The first tool with a matching name wins here and in FindTool; names are not checked for
    // repeats when added.
    for (const Tool& tool : data_.tools) {
        if (tool.name == name) {
            return true;
        }
    }
    return false;
}

const Tool& MultiToolInterface::FindTool(const std::string& name) const {
    for (const Tool& tool : data_.tools) {
        if (tool.name == name) {
            return tool;
        }
    }
    // Throws the same unknown-tool text that Run prints, so callers check HasTool first.
    throw std::runtime_error{internal::UnknownToolText(name)};
}

const std::optional<Logging::LoggerConfig>& MultiToolInterface::LogConfig() const {
    return data_.logConfig;
}

MultiToolInterface& MultiToolInterface::LogConfig(const Logging::LoggerConfig& config) {
    data_.logConfig = config;
    // Tools already added are overwritten too.
    for (Tool& tool : data_.tools) {
        tool.interface.LogConfig(config);
    }
    return *this;
}

MultiToolInterface& MultiToolInterface::RegisterVersionPrinter(
    const std::function<void(const MultiToolInterface&)>& printer) {
    data_.versionPrinter = printer;
    return *this;
}

void MultiToolInterface::PrintVersion() const {
    // Runs the printer registered last; the default writes "name version" to standard output.
    data_.versionPrinter(*this);
}

void PrintVersion(const MultiToolInterface& interface, std::ostream& out) {
    out << interface.ApplicationName() << ' ' << interface.ApplicationVersion() << '\n';
}

void PrintVersion(const MultiToolInterface& interface) {
    PrintVersion(interface, std::cout);
}

}  // namespace Veltra::CLI_v2
