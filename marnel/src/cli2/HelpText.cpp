/*
 * Builds the single-tool help page once, in the constructor, and keeps it in text_ for streaming.
 * Compose writes a header, a usage line, one entry per positional argument, each option group, a
 * group of built-in options and the footer, then appends the shared closing block. Column layout
 * and entry formatting come from metrics_, which is also given the hidden mode. showHidden_
 * decides here whether hidden options and hidden choices are listed. Choices and defaults are
 * rendered through the option's declared type, not through the variant alternative they happen to
 * hold.
 */
#include <marnel/cli2/HelpText.h>

#include <ostream>
#include <sstream>
#include <utility>

#include <marnel/utility/StringUtils.h>

#include "HelpClosing.h"

namespace Veltra::CLI_v2 {
namespace {

// A choice or default as a value of the option's declared type.
std::string ValueText(const OptionValue& value, const OptionValueType type) {
    std::ostringstream out;
    // Each case reads the alternative its type expects; the conversion helpers throw when the
    // value sits in a different alternative, so every choice and default must match the declared
    // type.
    switch (type) {
        case OptionValueType::INT:
            out << internal::OptionValueToInt(value);
            break;
        case OptionValueType::UINT:
            out << internal::OptionValueToUInt(value);
            break;
        case OptionValueType::FLOAT:
            out << internal::OptionValueToDouble(value);
            break;
        case OptionValueType::BOOL:
            // Bools print as words here, not as the stream's 1 or 0.
            out << (internal::OptionValueToBool(value) ? "true" : "false");
            break;
        case OptionValueType::STRING:
        case OptionValueType::FILE:
        case OptionValueType::DIR:
            out << internal::OptionValueToString(value);
            break;
    }
    return out.str();
}

std::string DefaultText(const internal::OptionData& option) {
    // Bool options never show a default. A missing default and an empty-string default both give
    // empty text, which FullDescription treats as nothing to show.
    if (option.type == OptionValueType::BOOL || !option.defaultValue) {
        return {};
    }
    return ValueText(*option.defaultValue, option.type);
}

}  // namespace

// metrics_ is built from the parameter before interface_ moves it away, so metrics_ must stay
// declared ahead of interface_ in the class or it would read a moved-from interface.
HelpText::HelpText(Interface interface, const HiddenMode mode)
    : metrics_{interface, mode},
      interface_{std::move(interface)},
      showHidden_{mode == HiddenMode::SHOW} {
    Compose();
}

HelpText::HelpText(Interface interface, const size_t maxLineWidth, const HiddenMode mode)
    : metrics_{interface, maxLineWidth, mode},
      interface_{std::move(interface)},
      showHidden_{mode == HiddenMode::SHOW} {
    Compose();
}

void HelpText::Compose() {
    const auto& name = interface_.ApplicationName();
    const size_t maxWidth = metrics_.MaxLineWidth();

    // Header: the description continues under its first character.
    text_ = name;
    // The indent is the name plus " - ". For example, a name of "tool" gives an indent of 7, and
    // with a width of 80 the description wraps to 73 columns.
    const size_t indent = name.size() + 3;
    const auto& description = interface_.ApplicationDescription();
    // If the indent leaves no room for text, the description is kept as one unwrapped line. An
    // empty description gives no lines, so the " - " is dropped.
    const auto lines = indent < maxWidth     ? Utility::WordWrap(description, maxWidth - indent)
                       : description.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{description};
    if (!lines.empty()) {
        text_ += " - " + Utility::Join(lines, "\n" + std::string(indent, ' '));
    }
    text_ += "\n\n";

    // Usage: required arguments before optional ones.
    text_ += "Usage:\n  " + name + " [options]";
    // Two passes keep required arguments first. With input (required), output (optional) and
    // config (required), the usage line ends "<input> <config> [output]".
    for (const auto& posArg : interface_.PositionalArguments()) {
        if (posArg.required) {
            text_ += " <" + posArg.name + ">";
        }
    }
    for (const auto& posArg : interface_.PositionalArguments()) {
        if (!posArg.required) {
            text_ += " [" + posArg.name + "]";
        }
    }
    text_ += '\n';

    if (!interface_.PositionalArguments().empty()) {
        text_ += '\n';
        for (const auto& posArg : interface_.PositionalArguments()) {
            const auto& entry = metrics_.PositionalEntry(posArg);
            text_ += metrics_.FormatEntry(entry.names, entry.typeLabel, posArg.description) + '\n';
        }
    }

    text_ += '\n';
    for (const auto& group : interface_.OptionGroups()) {
        text_ += GroupText(group.title, group.options) + '\n';
    }
    // Five built-ins are always listed. Of the optional slots, only these four are listed, and
    // only while they hold a value.
    std::vector<internal::OptionData> builtins{
        interface_.HelpOption(), interface_.VersionOption(), interface_.AlarmsOption(),
        interface_.ExceptionPassthroughOption(), interface_.ShowAllHelpOption()};
    for (const auto* slot : {&interface_.NumThreadsOption(), &interface_.LogLevelOption(),
                             &interface_.LogFileOption(), &interface_.VerboseOption()}) {
        if (*slot) {
            builtins.push_back(**slot);
        }
    }
    // The built-ins take the "Options" title only when there are no groups; otherwise they follow
    // the last group without a title line.
    text_ += GroupText(interface_.OptionGroups().empty() ? "Options" : "", builtins);
    text_ += '\n';

    // A footer that does not end in a newline gets a second one, so exactly one blank line
    // separates it from the closing block.
    if (const auto& footer = interface_.HelpFooter(); !footer.empty()) {
        text_ += footer + '\n';
        if (footer.back() != '\n') {
            text_ += '\n';
        }
    }
    text_ += internal::kHelpClosingBlock;
}

std::string HelpText::GroupText(const std::string& title,
                                const std::vector<internal::OptionData>& options) const {
    // An empty list yields nothing at all, not even the title. A non-empty group whose options are
    // all hidden still prints its title line.
    if (options.empty()) {
        return {};
    }
    std::string text;
    if (!title.empty()) {
        text += title + ":\n";
    }
    for (const auto& option : options) {
        if (option.hidden && !showHidden_) {
            continue;
        }
        const auto& entry = metrics_.OptionEntry(option);
        text += metrics_.FormatEntry(entry.names, entry.typeLabel, FullDescription(option)) + '\n';
    }
    return text;
}

std::string HelpText::FullDescription(const internal::OptionData& option) const {
    // Example: "Mode." with choices fast and slow and a default of fast becomes "Mode. Valid
    // choices: (fast, slow). [fast]".
    std::string text = option.description;
    if (const auto choices = ChoicesText(option); !choices.empty()) {
        text += " Valid choices: (" + choices + ").";
    }
    if (const auto defaultText = DefaultText(option);
        !defaultText.empty() && !option.defaultHidden) {
        text += " [" + defaultText + "]";
    }
    return text;
}

std::string HelpText::ChoicesText(const internal::OptionData& option) const {
    // In HIDE mode, choices are suppressed both for hidden options and for options whose choices
    // are marked hidden.
    if (option.choices.empty() || ((option.hidden || option.choicesHidden) && !showHidden_)) {
        return {};
    }
    std::vector<std::string> choices;
    for (const auto& choice : option.choices) {
        choices.push_back(ValueText(choice, option.type));
    }
    return Utility::Join(choices, ", ");
}

std::ostream& operator<<(std::ostream& out, const HelpText& help) {
    return out << help.Text();
}

}  // namespace Veltra::CLI_v2
