/*
 * Measures the help layout before anything is printed: for every option and positional argument
 * the help will list, it formats the names and type-label cells and keeps the widest of each, so
 * FormatEntry can align all rows and wrap descriptions into the width left over. Which options
 * count depends on the HiddenMode given at construction, and single-tool and multi-tool interfaces
 * register different sets. The line width comes from the terminal on standard output unless the
 * caller passes one.
 */
#include <marnel/cli2/HelpMetrics.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <marnel/cli2/MultiToolInterface.h>
#include <marnel/utility/StringUtils.h>

namespace Veltra::CLI_v2 {
namespace {

constexpr size_t kDefaultLineWidth = 79;
constexpr size_t kMaximumLineWidth = 119;

size_t TerminalLineWidth() {
    winsize size{};
    // Falls back to 79 when standard output is no terminal or reports one column or fewer;
    // otherwise keeps one column free and caps at 119, e.g. 80 columns give 79 and 200 give 119.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col <= 1) {
        return kDefaultLineWidth;
    }
    return std::min<size_t>(size.ws_col - 1, kMaximumLineWidth);
}

}  // namespace

std::string FormatOptionNames(const internal::OptionData& option) {
    std::string text;
    for (const auto& name : option.names) {
        if (!text.empty()) {
            text += ',';
        }
        // One-character names get one dash, longer names two: {"h", "help"} gives "-h,--help".
        text += (name.size() == 1 ? "-" : "--") + name;
    }
    return text;
}

std::string OptionTypeLabel(const OptionValueType type) {
    switch (type) {
        case OptionValueType::INT:
        case OptionValueType::UINT:
            return "INT";
        case OptionValueType::FLOAT:
            return "FLOAT";
        case OptionValueType::BOOL:
            // Switches take no value, so their type cell stays empty; INT and UINT share one
            // label.
            return "";
        case OptionValueType::STRING:
            return "STR";
        case OptionValueType::FILE:
            return "FILE";
        case OptionValueType::DIR:
            return "DIR";
    }
    return "";
}

size_t HelpMetrics::NamesHash::operator()(const std::vector<std::string>& names) const {
    // Seeded with the count and mixed with factor 31, so the order of the names changes the hash.
    size_t hash = names.size();
    for (const auto& name : names) {
        hash = hash * 31 + std::hash<std::string>{}(name);
    }
    return hash;
}

HelpMetrics::HelpMetrics(const Interface& interface, const HiddenMode mode)
    : HelpMetrics{interface, TerminalLineWidth(), mode} {}

HelpMetrics::HelpMetrics(const Interface& interface, const size_t maxLineWidth,
                         const HiddenMode mode)
    : maxLineWidth_{maxLineWidth}, showHidden_{mode == HiddenMode::SHOW} {
    RegisterInterface(interface);
}

HelpMetrics::HelpMetrics(const MultiToolInterface& interface, const HiddenMode mode)
    : HelpMetrics{interface, TerminalLineWidth(), mode} {}

HelpMetrics::HelpMetrics(const MultiToolInterface& interface, const size_t maxLineWidth,
                         const HiddenMode mode)
    : maxLineWidth_{maxLineWidth}, showHidden_{mode == HiddenMode::SHOW} {
    RegisterMultiToolInterface(interface);
}

void HelpMetrics::RegisterOption(const internal::OptionData& option) {
    // Under HIDE a hidden option neither widens the columns nor gets an entry, so OptionEntry
    // throws for it.
    if (option.hidden && !showHidden_) {
        return;
    }
    Entry entry{FormatOptionNames(option), OptionTypeLabel(option.type)};
    nameColumnWidth_ = std::max(nameColumnWidth_, entry.names.size());
    typeColumnWidth_ = std::max(typeColumnWidth_, entry.typeLabel.size());
    // try_emplace keeps the first entry for a name list that is registered twice.
    optionEntries_.try_emplace(option.names, std::move(entry));
}

void HelpMetrics::RegisterInterface(const Interface& interface) {
    for (const auto& group : interface.OptionGroups()) {
        for (const auto& option : group.options) {
            RegisterOption(option);
        }
    }
    RegisterOption(interface.HelpOption());
    RegisterOption(interface.VersionOption());
    // These built-ins are measured only for the full help.
    if (showHidden_) {
        RegisterOption(interface.AlarmsOption());
        RegisterOption(interface.ExceptionPassthroughOption());
        RegisterOption(interface.ShowAllHelpOption());
    }
    for (const auto* slot : {&interface.NumThreadsOption(), &interface.LogLevelOption(),
                             &interface.LogFileOption(), &interface.VerboseOption()}) {
        // Each of these options takes part only when the interface has it set.
        if (*slot) {
            RegisterOption(**slot);
        }
    }
    for (const auto& posArg : interface.PositionalArguments()) {
        Entry entry{posArg.name, OptionTypeLabel(posArg.type)};
        nameColumnWidth_ = std::max(nameColumnWidth_, entry.names.size());
        typeColumnWidth_ = std::max(typeColumnWidth_, entry.typeLabel.size());
        positionalEntries_.try_emplace(posArg.name, std::move(entry));
    }
}

// Only what the multi-tool help prints: its show-all-help option is never listed, so it must not
// widen the columns under SHOW either.
void HelpMetrics::RegisterMultiToolInterface(const MultiToolInterface& interface) {
    RegisterOption(interface.HelpOption());
    RegisterOption(interface.VersionOption());
}

std::string HelpMetrics::FormatEntry(std::string names, std::string typeLabel,
                                     const std::string& description) const {
    names.resize(nameColumnWidth_, ' ');
    typeLabel.resize(typeColumnWidth_, ' ');
    // Two spaces lead and separate the cells. E.g. with column widths 10 and 4 the indent is
    // 2+10+2+4+2 = 20, so at width 79 each description line holds at most 59 characters.
    std::string text = "  " + names + "  " + typeLabel + "  ";
    const size_t indent = text.size();

    // When the cells alone reach the line width, the description stays on one unwrapped line; an
    // empty description gives no lines, leaving only the padded cells.
    const auto lines = indent < maxLineWidth_
                           ? Utility::WordWrap(description, maxLineWidth_ - indent)
                           : std::vector<std::string>{description};
    for (size_t i = 0; i < lines.size(); ++i) {
        // Continuation lines start under the first description character.
        if (i > 0) {
            text += '\n';
            text.append(indent, ' ');
        }
        text += lines[i];
    }
    return text;
}

std::string HelpMetrics::FormatOption(const internal::OptionData& option) const {
    const auto& entry = OptionEntry(option);
    return FormatEntry(entry.names, entry.typeLabel, option.description);
}

const HelpMetrics::Entry& HelpMetrics::OptionEntry(const internal::OptionData& option) const {
    // at throws std::out_of_range for an option that was never registered.
    return optionEntries_.at(option.names);
}

const HelpMetrics::Entry& HelpMetrics::PositionalEntry(const internal::PosArgData& posArg) const {
    return positionalEntries_.at(posArg.name);
}

}  // namespace Veltra::CLI_v2
