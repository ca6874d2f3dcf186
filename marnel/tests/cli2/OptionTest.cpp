/*
 * Checks how option definitions, JSON text held by an Option, are parsed into names, type,
 * default, choices and flags, and which exact messages faulty definitions raise. The helpers build
 * each expected message from one shared prefix, so a case can compare the whole string with what
 * ParseOptionDefinition throws, captured through ThrownMessage. Later tests cover the batch
 * parser, the reader of visible names, and the typed accessors and printer for OptionValue.
 */
#include <marnel/cli2/Option.h>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/TestSupport.h>

using Veltra::CLI_v2::Option;
using Veltra::CLI_v2::OptionValue;
using Veltra::CLI_v2::OptionValueType;
using namespace Veltra::CLI_v2::internal;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Every expected message starts with this prefix and is compared whole, so it must match the
// library's text byte for byte.
const std::string kPrefix = "[marnel] command line option ERROR: ";

// Message for a field that is absent, null or empty: the definition is echoed after a newline and
// followed by one more newline.
std::string MissingField(const std::string& field, const std::string& definition) {
    return kPrefix + "required field: \"" + field +
           "\" is missing or empty in option definition:\n" + definition + "\n";
}

// Message for a definition the JSON layer refuses; cause is the JSON library's own text, placed
// after the definition.
std::string ParseFailure(const std::string& definition, const std::string& cause) {
    return kPrefix + "cannot parse option definition:\n" + definition +
           "\nbecause of JSON error: " + cause + "\n";
}

// Runs the parser on the option and returns the message of the std::exception it throws, so cases
// can compare full strings.
std::string ErrorOf(const Option& option) {
    return Veltra::TestSupport::ThrownMessage<std::exception>(
        [&] { ParseOptionDefinition(option); });
}

TEST(OptionDefinition, ParsesFieldsWithTheirDefaults) {
    struct Case {
        std::string definition;
        OptionValueType type;
        std::optional<OptionValue> defaultValue;
        std::vector<std::string> names;
    };
    // The expectations fix these rules. Without a type the option is BOOL with default false. A
    // numeric type without a default has no default, while DIR and STRING get an empty string.
    // Type names are accepted in several spellings and cases ("UNSIGNED INT", "Double", "int"). A
    // bare string stands for a one-name list. A default of 2.9 read as int becomes 2, and -1 read
    // as uint becomes the largest uint64_t. Unknown keys are ignored, and the empty-string default
    // passes because "" is among the choices.
    const Case cases[] = {
        {R"({"names": ["s"], "description": "d"})", OptionValueType::BOOL, false, {"s"}},
        {R"({"names": "one", "description": "d", "type": "UNSIGNED INT"})",
         OptionValueType::UINT,
         std::nullopt,
         {"one"}},
        {R"({"names": ["i"], "description": "d", "type": "int", "default": 2.9})",
         OptionValueType::INT,
         int64_t{2},
         {"i"}},
        {R"({"names": ["u"], "description": "d", "type": "uint", "default": -1})",
         OptionValueType::UINT,
         std::numeric_limits<uint64_t>::max(),
         {"u"}},
        {R"({"names": ["f"], "description": "d", "type": "Double"})",
         OptionValueType::FLOAT,
         std::nullopt,
         {"f"}},
        {R"({"names": ["p", "path"], "description": "d", "type": "dir", "unknown": [1, {}]})",
         OptionValueType::DIR,
         std::string{},
         {"p", "path"}},
        {R"({"names": ["m"], "description": "d", "type": "string", "choices": ["", "x"]})",
         OptionValueType::STRING,
         std::string{},
         {"m"}},
    };
    for (const auto& c : cases) {
        // Tags any failure with the definition text, since the loop alone would not show which
        // case failed.
        SCOPED_TRACE(c.definition);
        const auto data = ParseOptionDefinition(Option{c.definition});
        EXPECT_EQ(c.type, data.type);
        EXPECT_EQ(c.defaultValue, data.defaultValue);
        EXPECT_EQ(c.names, data.names);
    }
}

// Sets every key the parser reads in one definition, so each field of the result is checked, the
// hidden variants included.
TEST(OptionDefinition, ReadsEveryKey) {
    const auto data = ParseOptionDefinition(Option{R"({
        "names": ["n", "max-count"], "names.hidden": ["maxCount"],
        "description": ["Maximum ", "count."], "type": "integer", "default": 3,
        "choices": [1, 3], "required": true, "hidden": true, "default.hidden": true,
        "choices.hidden": true})"});
    EXPECT_EQ((std::vector<std::string>{"n", "max-count"}), data.names);
    EXPECT_EQ(std::vector<std::string>{"maxCount"}, data.hiddenNames);
    // A description given as an array is joined without separators: "Maximum " and "count." give
    // "Maximum count.".
    EXPECT_EQ("Maximum count.", data.description);
    // With type integer the choices are held as int64_t alternatives, not as the JSON numbers' own
    // kinds.
    EXPECT_EQ((std::vector<OptionValue>{int64_t{1}, int64_t{3}}), data.choices);
    EXPECT_TRUE(data.required && data.hidden && data.defaultHidden && data.choicesHidden);
}

// A default passed to the Option constructor wins over the JSON default and keeps its own
// alternative, int32_t 5 here, rather than 9 read as int64_t.
TEST(OptionDefinition, DefaultOverrideKeepsItsOwnAlternative) {
    const auto data = ParseOptionDefinition(
        Option{R"({"names": ["o"], "description": "d", "type": "int", "default": 9})", int32_t{5}});
    EXPECT_EQ(OptionValue{int32_t{5}}, data.defaultValue);
    // A string literal default stays a string.
    EXPECT_EQ(OptionValue{std::string{"x"}},
              ParseOptionDefinition(Option{R"({"names": ["o"], "description": "d",
                                               "type": "string"})",
                                           "x"})
                  .defaultValue);
}

TEST(OptionDefinition, RejectsFaultyDefinitionsWithExactMessages) {
    // These texts check which faults count as a missing field: an empty list, null and a
    // non-object JSON value all report names as missing.
    const std::string noNames = R"({"names": [], "description": "d"})";
    const std::string nullNames = R"({"names": null, "description": "d"})";
    const std::string notObject = R"("text")";
    const std::string emptyDescription = R"({"names": ["a"], "description": ""})";
    const std::string emptyDescriptionList = R"({"names": ["a"], "description": []})";
    // The cause for an unknown type is itself a full option error with prefix and newline, so this
    // message holds the prefix twice.
    const std::string unknownType = R"({"names": ["a"], "description": "d", "type": "uint64"})";
    const std::string stringForInt =
        R"({"names": ["a"], "description": "d", "type": "int", "default": "2"})";
    // Without a type the option is a bool switch, so a numeric default fails the JSON boolean
    // read.
    const std::string numberForSwitch = R"({"names": ["a"], "description": "d", "default": 5})";
    // A string option without a default gets "", which is not in ["a", "b"]. The choice message
    // names only the first name, "mode", and has no trailing newline, unlike the other forms.
    const std::string noDefaultAmongChoices =
        R"({"names": ["mode", "m"], "description": "d", "type": "string", "choices": ["a", "b"]})";
    const std::string intChoices =
        R"({"names": ["k"], "description": "d", "type": "int", "choices": [1, 2]})";
    const std::string charChoices =
        R"({"names": ["c"], "description": "d", "type": "int", "choices": [1]})";

    const std::pair<Option, std::string> cases[] = {
        {Option{noNames}, MissingField("names", noNames)},
        {Option{nullNames}, MissingField("names", nullNames)},
        {Option{notObject}, MissingField("names", notObject)},
        {Option{emptyDescription}, MissingField("description", emptyDescription)},
        {Option{emptyDescriptionList}, MissingField("description", emptyDescriptionList)},
        {Option{unknownType},
         ParseFailure(unknownType, kPrefix + "could not determine value type for \"uint64\"\n")},
        {Option{stringForInt},
         ParseFailure(stringForInt,
                      "[json.exception.type_error.302] type must be number, but is string")},
        {Option{numberForSwitch},
         ParseFailure(numberForSwitch,
                      "[json.exception.type_error.302] type must be boolean, but is number")},
        {Option{noDefaultAmongChoices},
         kPrefix + "default value: \"\" is not among valid choices for option: mode"},
        // A 32-bit default never equals the 64-bit choices.
        {Option{intChoices, int32_t{1}},
         kPrefix + "default value: \"1\" is not among valid choices for option: k"},
        // The message writes 8-bit integers and bools as the stream does.
        {Option{charChoices, int8_t{'A'}},
         kPrefix + "default value: \"A\" is not among valid choices for option: c"},
        {Option{R"({"names": ["b"], "description": "d", "choices": [true]})"},
         kPrefix + "default value: \"0\" is not among valid choices for option: b"},
    };
    for (const auto& [option, message] : cases) {
        SCOPED_TRACE(option.definition);
        // Compares the whole message, so any change of wording in the library fails here.
        EXPECT_EQ(message, ErrorOf(option));
    }
}

// Each text is invalid JSON for a different reason: a trailing comma, content after the object,
// and a comment. Only the start, the parse_error tag and the final newline are checked, which
// leaves the JSON library's own wording free.
TEST(OptionDefinition, MalformedJsonIsReportedWithTheDefinition) {
    for (const std::string text :
         {R"({"names": ["a"], "description": "d",})", R"({"names": ["a"], "description": "d"} {})",
          R"({"names": ["a"], /* c */ "description": "d"})"}) {
        SCOPED_TRACE(text);
        const auto message = ErrorOf(Option{text});
        EXPECT_THAT(message, StartsWith(kPrefix + "cannot parse option definition:\n" + text +
                                        "\nbecause of JSON error: "));
        EXPECT_THAT(message, HasSubstr("parse_error"));
        EXPECT_THAT(message, EndsWith("\n"));
    }
}

// The batch form returns one parsed entry per option, and it throws std::runtime_error when a
// definition fails, here the second one, which has no description.
TEST(OptionDefinition, ParseOptionDefinitionsStopsAtTheFirstFailure) {
    EXPECT_EQ(2u, ParseOptionDefinitions({Option{R"({"names": "a", "description": "d"})"},
                                          Option{R"({"names": "b", "description": "d"})"}})
                      .size());
    EXPECT_THROW(ParseOptionDefinitions({Option{R"({"names": "a", "description": "d"})"},
                                         Option{R"({"names": "b"})"}}),
                 std::runtime_error);
}

// OptionNames returns only the names list without checking the rest of the definition, and leaves
// out names.hidden. On a JSON array the JSON library's operator[] error comes through in place of
// a marnel message.
TEST(OptionDefinition, OptionNamesReadsOnlyVisibleNames) {
    EXPECT_EQ((std::vector<std::string>{"j", "num-threads"}),
              OptionNames(Option{R"({"names": ["j", "num-threads"], "names.hidden": ["t"]})"}));
    EXPECT_THAT([] { OptionNames(Option{"[1]"}); },
                ::testing::ThrowsMessage<std::exception>(
                    HasSubstr("cannot use operator[] with a string argument with array")));
}

// Each accessor accepts only its own kind of alternative. Signed readers take int8_t and int32_t,
// and unsigned readers take uint8_t. The table below shows that no value crosses signedness or
// kind, not even int64_t to double or bool to unsigned.
TEST(OptionValueAccessors, ReadByAlternativeOnly) {
    EXPECT_EQ(-1, OptionValueToInt(int8_t{-1}));
    EXPECT_EQ(-40000, OptionValueToInt(int32_t{-40000}));
    EXPECT_EQ(255u, OptionValueToUInt(uint8_t{255}));
    EXPECT_EQ(0.5, OptionValueToDouble(0.5));
    EXPECT_TRUE(OptionValueToBool(true));
    EXPECT_EQ("x", OptionValueToString(std::string{"x"}));

    struct Case {
        OptionValue value;
        // A captureless lambda converts to this function pointer, which lets the table hold each
        // reader next to its value.
        void (*read)(const OptionValue&);
        std::string message;
    };
    const Case cases[] = {
        {int64_t{1}, [](const OptionValue& v) { OptionValueToDouble(v); },
         kPrefix + "cannot convert value to double"},
        {uint64_t{1}, [](const OptionValue& v) { OptionValueToInt(v); },
         kPrefix + "cannot convert value to integer"},
        {int64_t{1}, [](const OptionValue& v) { OptionValueToUInt(v); },
         kPrefix + "cannot convert value to unsigned integer"},
        {true, [](const OptionValue& v) { OptionValueToUInt(v); },
         kPrefix + "cannot convert value to unsigned integer"},
        {std::string{"true"}, [](const OptionValue& v) { OptionValueToBool(v); },
         kPrefix + "cannot convert value to bool"},
        {int64_t{1}, [](const OptionValue& v) { OptionValueToString(v); },
         kPrefix + "cannot convert value to string"},
    };
    for (const auto& c : cases) {
        // ThrowsMessage requires both the runtime_error type and the exact text.
        EXPECT_THAT([&c] { c.read(c.value); },
                    ::testing::ThrowsMessage<std::runtime_error>(c.message));
    }
}

TEST(OptionValueAccessors, PrintWritesEachAlternative) {
    // Bools print as words and doubles in the stream's default form, so 0.0000001 gives "1e-07".
    // Here 8-bit integers print as numbers (-3, 200), unlike the default shown as "A" in the
    // choice message above.
    const std::pair<OptionValue, std::string> cases[] = {
        {true, "true"},       {false, "false"},     {0.5, "0.5"},
        {0.0000001, "1e-07"}, {int8_t{-3}, "-3"},   {uint8_t{200}, "200"},
        {int64_t{-7}, "-7"},  {uint64_t{18}, "18"}, {std::string{"a b"}, "a b"},
    };
    for (const auto& [value, text] : cases) {
        std::ostringstream out;
        PrintOptionValue(out, value);
        EXPECT_EQ(text, out.str());
    }
}

}  // namespace
