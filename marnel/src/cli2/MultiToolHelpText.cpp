/*
 * Builds the multi-tool help page once, in the constructor. The page has a header with the
 * description left unwrapped, a usage line, the help and version option entries, a table of tools,
 * the examples, the footer and the shared closing block. Hidden tools are listed only in SHOW
 * mode, while their examples are never listed. Tool descriptions are wrapped to metrics_'s line
 * width.
 */
#include <marnel/cli2/MultiToolHelpText.h>

#include <algorithm>
#include <ostream>
#include <utility>
#include <vector>

#include <marnel/utility/StringUtils.h>

#include "HelpClosing.h"

namespace Veltra::CLI_v2 {
namespace {

// Tool names stand in a column at least this wide.
constexpr size_t kMinimumToolColumn = 10;

}  // namespace

// metrics_ reads the parameter before interface_ moves it, so metrics_ must be declared ahead of
// interface_ in the class.
MultiToolHelpText::MultiToolHelpText(MultiToolInterface interface, const HiddenMode mode)
    : metrics_{interface, mode},
      interface_{std::move(interface)},
      showHidden_{mode == HiddenMode::SHOW} {
    Compose();
}

MultiToolHelpText::MultiToolHelpText(MultiToolInterface interface, const size_t maxLineWidth,
                                     const HiddenMode mode)
    : metrics_{interface, maxLineWidth, mode},
      interface_{std::move(interface)},
      showHidden_{mode == HiddenMode::SHOW} {
    Compose();
}

void MultiToolHelpText::Compose() {
    const auto& name = interface_.ApplicationName();
    text_ = name;
    if (const auto& description = interface_.ApplicationDescription(); !description.empty()) {
        // Unlike the tool rows, the header description is not wrapped.
        text_ += " - " + description;
    }
    text_ += "\n\n";

    text_ += "Usage:\n  " + name + " <tool>\n\n";

    text_ += metrics_.FormatOption(interface_.HelpOption()) + '\n';
    text_ += metrics_.FormatOption(interface_.VersionOption()) + "\n\n";

    text_ += "Tools:\n" + ToolLines() + '\n';
    if (const auto examples = ExampleLines(); !examples.empty()) {
        text_ += "Examples:\n" + examples + '\n';
    }

    if (const auto& footer = interface_.HelpFooter(); !footer.empty()) {
        text_ += footer + '\n';
        if (footer.back() != '\n') {
            text_ += '\n';
        }
    }
    text_ += internal::kHelpClosingBlock;
}

// Two blanks, the name in a column as wide as the longest listed name (at least 10), one blank
// and the tool's description, wrapped to the line width and continued under its start.
std::string MultiToolHelpText::ToolLines() const {
    std::vector<const Tool*> listed;
    size_t column = kMinimumToolColumn;
    for (const Tool& tool : interface_.Tools()) {
        if (tool.visibility != ToolVisibility::HIDDEN || showHidden_) {
            listed.push_back(&tool);
            // Only listed tools widen the column, so a long hidden tool name changes the layout
            // only in SHOW mode.
            column = std::max(column, tool.name.size());
        }
    }
    // Two leading blanks plus one separator. For example, with names "a" and "convert-images"
    // (14), the column is 14 and the indent 17, so at width 80 descriptions wrap to 63 columns. If
    // the indent reaches the width, each description stays on one line.
    const size_t indent = column + 3;
    const size_t maxWidth = metrics_.MaxLineWidth();

    std::string text;
    for (const Tool* tool : listed) {
        std::string name = tool->name;
        // This pads with blanks and never truncates, since the column is at least every listed
        // name's length.
        name.resize(column, ' ');
        const auto& description = tool->interface.ApplicationDescription();
        const auto lines = indent < maxWidth     ? Utility::WordWrap(description, maxWidth - indent)
                           : description.empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{description};
        text += "  " + name + ' ' + Utility::Join(lines, "\n" + std::string(indent, ' ')) + '\n';
    }
    return text;
}

// Examples of visible tools only, whatever the mode.
std::string MultiToolHelpText::ExampleLines() const {
    std::string text;
    for (const Tool& tool : interface_.Tools()) {
        if (tool.visibility != ToolVisibility::HIDDEN && !tool.interface.Example().empty()) {
            // Each example gets its own line; a tool with an empty example adds nothing, and no
            // lines at all drops the "Examples:" heading.
            text += "  " + tool.interface.Example() + '\n';
        }
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const MultiToolHelpText& help) {
    return out << help.Text();
}

}  // namespace Veltra::CLI_v2
