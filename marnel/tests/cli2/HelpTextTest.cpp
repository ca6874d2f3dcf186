/*
 * Checks help rendering end to end: a HelpText streamed into an ostream yields the whole help
 * page, and HelpMetrics exposes the column widths and entry formatting that page is built from.
 * One test compares the full output for a sample interface against kSortHelp79. A table of layout
 * cases checks substrings that must appear or stay out for a given width and HiddenMode. The
 * metrics tests pin name formatting, type labels, column sizes and wrapping.
 */
#include <marnel/cli2/HelpText.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SortHelpText.h"

namespace CLI = Veltra::CLI_v2;
using CLI::HiddenMode;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Veltra::CLI_v2::Testing::kClosing;
using Veltra::CLI_v2::Testing::kSortHelp79;

namespace {

// Sample interface shared by the byte-for-byte test and the SHOW test. It has a required INPUT of
// default type, an optional OUTPUT of type file, and a "Main" group with an int option defaulting
// to 10 and a string option limited to two choices.
CLI::Interface SortInterface() {
    CLI::Interface interface { "app", "Sorts records by key.", "1" };
    interface.AddPositionalArguments(
        {CLI::PosArg{R"({"name": "INPUT", "description": "Input file."})"},
         CLI::PosArg{R"({"name": "OUTPUT", "description": "Output file.", "type": "file",
                         "required": false})"}});
    interface.AddOptionGroup(
        "Main", {CLI::Option{R"({"names": ["n", "max-count"], "description": "Maximum count.",
                                 "type": "int", "default": 10})"},
                 CLI::Option{R"({"names": ["mode"], "description": "Mode.", "type": "string",
                                 "default": "fast", "choices": ["fast", "slow"]})"}});
    return interface;
}

// Streams a HelpText through operator<< and returns the collected text; the default width 79 and
// HIDE are the settings kSortHelp79 matches.
std::string Help(const CLI::Interface& interface, size_t width = 79,
                 HiddenMode mode = HiddenMode::HIDE) {
    std::ostringstream out;
    out << CLI::HelpText{interface, width, mode};
    return out.str();
}

TEST(HelpText, SortExampleByteForByte) {
    EXPECT_EQ(kSortHelp79, Help(SortInterface()));
}

TEST(HelpText, ShowListsHiddenBuiltinsAfterVersion) {
    // The widest visible name now sets the names column for every entry: P = 30 + 4 + 6.
    const auto entry = [](std::string names, std::string label, const std::string& text) {
        // Names pad to 30, the length of "--allow-exceptions-passthrough", and labels to 4, the
        // length of "FILE". With the two leading spaces and two gaps, "--version" gets 21 padding
        // spaces and every description starts at column 40.
        names.resize(30, ' ');
        label.resize(4, ' ');
        return "  " + names + "  " + label + "  " + text + "\n";
    };
    // Width 119 leaves 79 columns after the 40-character prefix, so even the longest builtin
    // description stays on one line and the concatenated entries can match exactly.
    const auto help = Help(SortInterface(), 119, HiddenMode::SHOW);
    EXPECT_THAT(help, HasSubstr(entry("INPUT", "STR", "Input file.")));
    EXPECT_THAT(
        help,
        HasSubstr(entry("--version", "", "Show application version and exit.") +
                  entry("--alarms", "FILE", "Alarms JSON file for ZN") +
                  entry("--allow-exceptions-passthrough", "",
                        "Allow exceptions to trickle down to main().") +
                  entry("--show-all-help,--all-help", "",
                        "Show full help - including all hidden options, choices, and subtools.") +
                  entry("-j,--num-threads", "INT",
                        "Number of threads to use, 0 means autodetection. [0]")));
    // Even under SHOW these two builtins stay out of the listing, so neither name occurs anywhere
    // in the text.
    EXPECT_THAT(help, Not(HasSubstr("process-log")));
    EXPECT_THAT(help, Not(HasSubstr("append-log-file")));
}

TEST(HelpText, Layout) {
    // One layout scenario: a factory that builds a fresh interface, the width and mode to render
    // with, and the substrings that must and must not appear.
    struct Case {
        std::string name;
        std::function<CLI::Interface()> make;
        size_t width;
        HiddenMode mode;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const auto option = [](const std::string& json) { return CLI::Option{json}; };
    const Case cases[] = {
        {"no description, no positionals, no groups",
         [] {
             // With three builtins disabled, only help and version are visible under HIDE. The
             // names column is then 9 wide, the length of "--version", and neither entry has a
             // type label.
             CLI::Interface i{"tool", "", ""};
             i.DisableNumThreadsOption().DisableLogFileOption().DisableLogLevelOption();
             return i;
         },
         79,
         HiddenMode::HIDE,
         {"tool\n\nUsage:\n  tool [options]\n\nOptions:\n  -h,--help    Show this help and "
          "exit.\n  --version    Show application version and exit.\n\n" +
          kClosing},
         {}},
        {"description continues under its first character",
         [] {
             // At width 20 the wrapped rest of the description is indented by 7 spaces, the length
             // of "tool - ", so it lines up under the description's first character.
             return CLI::Interface{"tool", "one two three four five", ""};
         },
         20,
         HiddenMode::HIDE,
         {"tool - one two three\n       four five\n\n"},
         {}},
        {"optional positionals follow required ones in usage only",
         [] {
             // A is optional and declared before B. Usage puts the required <B> first, while the
             // entries keep declaration order, A then B.
             CLI::Interface i{"tool", "", ""};
             i.AddPositionalArguments(
                 {CLI::PosArg{R"({"name": "A", "description": "a", "required": false})"},
                  CLI::PosArg{R"({"name": "B", "description": "b"})"}});
             return i;
         },
         79,
         HiddenMode::HIDE,
         {"  tool [options] <B> [A]\n\n  A                 STR   a\n  B                 STR   b\n"},
         {}},
        {"untitled and empty groups",
         [&option] {
             // An untitled group lists its entries with no heading, and a group without options
             // prints nothing. A group whose only option is hidden keeps its "Secret:" heading
             // while -s stays out. No "Options:" heading appears; the builtins follow the Secret
             // heading.
             CLI::Interface i{"tool", "", ""};
             i.AddOptionGroup("", {option(R"({"names": ["q"], "description": "Quiet."})")});
             i.AddOptionGroup("Empty", {});
             i.AddOptionGroup("Secret", {option(R"({"names": ["s"], "description": "S.",
                                                    "hidden": true})")});
             return i;
         },
         79,
         HiddenMode::HIDE,
         {"\n\n  -q                      Quiet.\n\n\nSecret:\n\n  -h,--help"},
         {"Empty", "Options:", "-s"}},
        {"hidden option and hidden choices under SHOW",
         [&option] {
             // Under SHOW the hidden option s and the hidden choices of k are listed, but
             // "default.hidden" still keeps "[3]" out.
             CLI::Interface i{"tool", "", ""};
             i.AddOptionGroup("G", {option(R"({"names": ["s"], "description": "S.",
                                               "hidden": true, "type": "string",
                                               "default": "a", "choices": ["a", "b"]})"),
                                    option(R"({"names": ["k"], "description": "K.",
                                               "type": "uint", "default": 3,
                                               "choices": [3, 4], "choices.hidden": true,
                                               "default.hidden": true})")});
             return i;
         },
         79,
         HiddenMode::SHOW,
         {"S. Valid choices: (a, b). [a]\n", "K. Valid choices: (3, 4).\n"},
         {"[3]"}},
        {"choices hidden under HIDE; defaults by type",
         [&option] {
             // Under HIDE hidden choices vanish while the default stays. Options with no default
             // get no brackets, and a bool default prints nothing. Zero prints "[0]", 0.00001
             // prints as "[1e-05]", and the hidden name secret-name is left out of w's names.
             CLI::Interface i{"tool", "", ""};
             i.AddOptionGroup("G",
                              {option(R"({"names": ["k"], "description": "K.", "type": "int",
                                  "default": 3, "choices": [3, 4], "choices.hidden": true})"),
                               option(R"({"names": ["b"], "description": "B.", "default": true})"),
                               option(R"({"names": ["s"], "description": "S.", "type": "string"})"),
                               option(R"({"names": ["f"], "description": "F.", "type": "file"})"),
                               option(R"({"names": ["i"], "description": "I.", "type": "int"})"),
                               option(R"({"names": ["z"], "description": "Z.", "type": "int",
                                  "default": 0})"),
                               option(R"({"names": ["r"], "description": "R.", "type": "float",
                                  "default": 0.00001})"),
                               option(R"({"names": ["w"], "names.hidden": ["secret-name"],
                                  "description": "W."})")});
             return i;
         },
         79,
         HiddenMode::HIDE,
         {"K. [3]\n", "B.\n", "S.\n", "F.\n", "I.\n", "Z. [0]\n", "R. [1e-05]\n", "  -w "},
         {"Valid choices: (3", "[]", "secret-name"}},
        {"footer without and with a final line break",
         [] {
             // The footer gets a blank line before and after it, then kClosing follows.
             return CLI::Interface{"tool", "", ""}.HelpFooter("See docs.");
         },
         79,
         HiddenMode::HIDE,
         {"\n\nSee docs.\n\n" + kClosing},
         {}},
        {"footer ending in a line break",
         [] {
             // A trailing line break in the footer is not doubled, so the output matches the plain
             // footer and never shows two blank lines after it.
             return CLI::Interface{"tool", "", ""}.HelpFooter("See docs.\n");
         },
         79,
         HiddenMode::HIDE,
         {"\n\nSee docs.\n\n" + kClosing},
         {"See docs.\n\n\n"}},
        {"verbose listed last when enabled",
         [] {
             // The verbose entry follows the builtin whose description ends in "stderr.", as the
             // last option listed.
             return CLI::Interface{"tool", "", ""}.EnableVerboseOption();
         },
         79,
         HiddenMode::HIDE,
         {"stderr.\n  -v,--verbose            Use verbose output.\n\n"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto help = Help(c.make(), c.width, c.mode);
        for (const auto& text : c.present) {
            EXPECT_THAT(help, HasSubstr(text));
        }
        for (const auto& text : c.absent) {
            EXPECT_THAT(help, Not(HasSubstr(text)));
        }
        // Whatever the width, mode and content, every rendering ends with kClosing.
        EXPECT_THAT(help, EndsWith(kClosing));
    }
}

// Single-character names take one dash and longer names two, joined by commas. UINT shares the INT
// label, and BOOL has an empty label.
TEST(HelpMetrics, NamesLabelsAndColumns) {
    CLI::internal::OptionData option;
    option.names = {"j", "num-threads"};
    EXPECT_EQ("-j,--num-threads", CLI::FormatOptionNames(option));
    option.names = {"show-all-help", "all-help"};
    EXPECT_EQ("--show-all-help,--all-help", CLI::FormatOptionNames(option));

    const std::pair<CLI::OptionValueType, std::string> labels[] = {
        {CLI::OptionValueType::INT, "INT"},     {CLI::OptionValueType::UINT, "INT"},
        {CLI::OptionValueType::FLOAT, "FLOAT"}, {CLI::OptionValueType::BOOL, ""},
        {CLI::OptionValueType::STRING, "STR"},  {CLI::OptionValueType::FILE, "FILE"},
        {CLI::OptionValueType::DIR, "DIR"},
    };
    for (const auto& [type, label] : labels) {
        EXPECT_EQ(label, CLI::OptionTypeLabel(type));
    }

    CLI::Interface bare{"tool", "", ""};
    bare.DisableNumThreadsOption().DisableLogFileOption().DisableLogLevelOption();
    const CLI::HelpMetrics switches{bare, 79, HiddenMode::HIDE};
    // The names column is 9 ("--version") and the label column 0. An entry is therefore 2 spaces,
    // the name padded to 9, then 2 + 0 + 2 spaces: the 4 spaces after "-h,--help".
    EXPECT_EQ(9u, switches.NameColumnWidth());
    EXPECT_EQ(0u, switches.TypeColumnWidth());
    EXPECT_EQ("  -h,--help    Show this help and exit.", switches.FormatOption(bare.HelpOption()));
    // The alarms option is hidden under HIDE, so it has no entry and OptionEntry throws
    // out_of_range.
    EXPECT_THROW(switches.OptionEntry(bare.AlarmsOption()), std::out_of_range);

    const CLI::HelpMetrics shown{bare, 79, HiddenMode::SHOW};
    EXPECT_EQ(30u, shown.NameColumnWidth());  // --allow-exceptions-passthrough
    // The hidden alarms option carries the FILE label, which widens the label column from 0 to 4.
    EXPECT_EQ(4u, shown.TypeColumnWidth());
}

TEST(HelpMetrics, FormatEntryWrapsUnderTheDescriptionColumn) {
    const CLI::Interface interface { "tool", "", "" };
    const CLI::HelpMetrics metrics{interface, 40, HiddenMode::HIDE};
    ASSERT_EQ(16u, metrics.NameColumnWidth());
    // With 14 columns, "aaaa bbbb" (9 characters) fits, but adding " cccccc" would make 16, so the
    // text breaks there. "cccccc dddddd" is 13 characters. The 20-character word exceeds 14 and
    // stands alone on its own line, unbroken, indented 26 like every continuation line.
    ASSERT_EQ(4u, metrics.TypeColumnWidth());
    // P = 26, so descriptions wrap to 14 characters.
    EXPECT_EQ(
        "  -x                INT   aaaa bbbb\n"
        "                          cccccc dddddd\n"
        "                          eeeeeeeeeeeeeeeeeeee",
        metrics.FormatEntry("-x", "INT", "aaaa bbbb cccccc dddddd eeeeeeeeeeeeeeeeeeee"));
    // A description of only spaces leaves the padded prefix with nothing after it and no
    // continuation line.
    EXPECT_EQ("  -x                INT   ", metrics.FormatEntry("-x", "INT", "  "));

    // No room left: the description is one line, unwrapped.
    const CLI::HelpMetrics tiny{interface, 1, HiddenMode::HIDE};
    // Width 1 is below the 26-column prefix, so the whole description follows the prefix on a
    // single line, however long it is.
    EXPECT_EQ("  -x                INT   a b c d e f g h",
              tiny.FormatEntry("-x", "INT", "a b c d e f g h"));
    const CLI::HelpMetrics zero{interface, 0, HiddenMode::HIDE};
    // Width zero behaves like width 1: no wrapping and no error.
    EXPECT_EQ("  -x                INT   a b", zero.FormatEntry("-x", "INT", "a b"));
}

}  // namespace
