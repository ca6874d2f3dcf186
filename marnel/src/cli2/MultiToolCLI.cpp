/*
 * Dispatches a multi-tool command line. An empty list gets the same error message a single-tool
 * parse gives. A lone program name prints the help. A known tool name in the second position hands
 * the remaining words to that tool's own run. Otherwise the words are scanned for help or version
 * flags, and if none is found the tool name is reported as unknown with exit code 1.
 */
#include <marnel/cli2/MultiToolCLI.h>

#include <iostream>
#include <string_view>

#include <marnel/cli2/CLI.h>
#include <marnel/cli2/CommandLineParser.h>
#include <marnel/cli2/MultiToolHelpText.h>

#include "ArgumentList.h"
#include "MultiToolErrors.h"

namespace Veltra::CLI_v2 {
namespace {

enum class Answer { NONE, HELP, FULL_HELP, VERSION };

// Matches whole words only; combined or abbreviated flags give NONE.
Answer AnswerTo(std::string_view word) {
    if (word == "-h" || word == "--help") {
        return Answer::HELP;
    }
    if (word == "--all-help" || word == "--show-all-help") {
        return Answer::FULL_HELP;
    }
    if (word == "--version") {
        return Answer::VERSION;
    }
    return Answer::NONE;
}

void WriteHelp(const MultiToolInterface& interface, const HiddenMode mode) {
    std::cout << MultiToolHelpText{interface, mode};
}

// The report a single-tool run gives for an empty list: the parser's own message.
int ReportEmptyList(const MultiToolInterface& interface) {
    // Parses an empty list against empty interface data only to capture the parser's message. The
    // result is 1 whether or not a message was written.
    try {
        const internal::InterfaceData none;
        CommandLineParser{none}.Parse({});
    } catch (const std::exception& e) {
        std::cerr << interface.ApplicationName() << " ERROR: " << e.what() << '\n';
    }
    return 1;
}

}  // namespace

int Run(const std::vector<std::string>& arguments, const MultiToolInterface& interface) {
    if (arguments.empty()) {
        return ReportEmptyList(interface);
    }
    if (arguments.size() == 1) {
        WriteHelp(interface, HiddenMode::HIDE);
        return 0;
    }

    const std::string& toolWord = arguments[1];
    if (interface.HasTool(toolWord)) {
        const Tool& tool = interface.FindTool(toolWord);
        // The tool word becomes the tool's program name. For example, {"suite","convert","-v"}
        // becomes {"convert","-v"}, and that list goes to the single-tool Run overload with the
        // tool's interface and runner.
        const std::vector<std::string> toolArguments(arguments.begin() + 1, arguments.end());
        return Run(toolArguments, tool.interface, tool.runner);
    }

    // The program name is no argument: a program called "--help" still reports unknown tools.
    for (auto word = arguments.begin() + 1; word != arguments.end(); ++word) {
        // The first flag in word order wins: "suite x --version --help" prints the version. A flag
        // after an unknown tool name still answers rather than reporting the tool.
        switch (AnswerTo(*word)) {
            case Answer::HELP:
                WriteHelp(interface, HiddenMode::HIDE);
                return 0;
            case Answer::FULL_HELP:
                WriteHelp(interface, HiddenMode::SHOW);
                return 0;
            case Answer::VERSION:
                interface.PrintVersion();
                return 0;
            case Answer::NONE:
                break;
        }
    }
    std::cerr << interface.ApplicationName() << " ERROR: " << internal::UnknownToolText(toolWord)
              << '\n';
    return 1;
}

int Run(const int argc, const char* const argv[], const MultiToolInterface& interface) {
    return Run(internal::ArgumentList(argc, argv), interface);
}

}  // namespace Veltra::CLI_v2
