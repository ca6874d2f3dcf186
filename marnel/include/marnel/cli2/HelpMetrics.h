// Column layout shared by every entry of a help text: two blanks, the names column, two
// blanks, the type column, two blanks and the description, wrapped to the maximum line width
// and continued under the description column.
//
// Built once from an interface (registering every option and positional argument the help
// will list, so all entries share the widest column widths) and then used to format entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <marnel/cli2/Interface.h>

namespace Veltra::CLI_v2 {

class MultiToolInterface;

// Only SHOW lists hidden entries; any other value behaves as HIDE.
enum class HiddenMode : int32_t { HIDE = 0, SHOW = 1 };

// "-x" for a one-character name, "--name" otherwise, joined by "," (hidden names never shown).
std::string FormatOptionNames(const internal::OptionData& option);
// INT and UINT "INT", FLOAT "FLOAT", BOOL empty, STRING "STR", FILE "FILE", DIR "DIR".
std::string OptionTypeLabel(OptionValueType type);

class HelpMetrics {
  public:
    // The names text (or positional name) and type label of a registered entry.
    struct Entry {
        std::string names;
        std::string typeLabel;
    };

    // The maximum line width comes from the terminal on standard output: its columns less
    // one, at most 119; 79 when it is not a terminal or reports fewer than two columns.
    HelpMetrics(const Interface& interface, HiddenMode mode);
    // The given maximum line width, used unchanged.
    HelpMetrics(const Interface& interface, size_t maxLineWidth, HiddenMode mode);
    // The help of a multi-tool program, which lists only its help and version options: the
    // columns are measured over those two, whatever the mode.
    HelpMetrics(const MultiToolInterface& interface, HiddenMode mode);
    HelpMetrics(const MultiToolInterface& interface, size_t maxLineWidth, HiddenMode mode);

    // One entry without a final line break. The description is wrapped to the width left of
    // the line, unless the columns leave none; continuation lines start under it.
    std::string FormatEntry(std::string names, std::string typeLabel,
                            const std::string& description) const;
    // The option's own description only (no choices, no default).
    std::string FormatOption(const internal::OptionData& option) const;

    // Throw std::out_of_range for an entry that was not registered.
    const Entry& OptionEntry(const internal::OptionData& option) const;
    const Entry& PositionalEntry(const internal::PosArgData& posArg) const;

    size_t NameColumnWidth() const { return nameColumnWidth_; }
    size_t TypeColumnWidth() const { return typeColumnWidth_; }
    size_t MaxLineWidth() const { return maxLineWidth_; }
    bool ShowHidden() const { return showHidden_; }

  private:
    struct NamesHash {
        size_t operator()(const std::vector<std::string>& names) const;
    };

    void RegisterInterface(const Interface& interface);
    void RegisterMultiToolInterface(const MultiToolInterface& interface);
    void RegisterOption(const internal::OptionData& option);

    // Options are the same entry when their lists of names are equal; the first one stays.
    std::unordered_map<std::vector<std::string>, Entry, NamesHash> optionEntries_;
    // Positional arguments are the same entry when their names are equal.
    std::unordered_map<std::string, Entry> positionalEntries_;
    size_t nameColumnWidth_ = 0;
    size_t typeColumnWidth_ = 0;
    size_t maxLineWidth_ = 0;
    bool showHidden_ = false;
};

}  // namespace Veltra::CLI_v2
