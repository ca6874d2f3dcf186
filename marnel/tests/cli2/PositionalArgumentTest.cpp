/*
 * Checks parsing of positional argument definitions, JSON text held by a PosArg, into name,
 * description, required flag and type, and the exact messages for faulty ones. The message helpers
 * mirror the option tests but use the argument prefix and wording, so messages from the two
 * parsers can be told apart. ErrorOf wraps the text in a PosArg itself, so the cases hold plain
 * strings.
 */
#include <marnel/cli2/PositionalArgument.h>

#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/TestSupport.h>

using Veltra::CLI_v2::OptionValueType;
using Veltra::CLI_v2::PosArg;
using namespace Veltra::CLI_v2::internal;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// This prefix says "argument" where the option prefix says "option"; the two must not be mixed.
const std::string kPrefix = "[marnel] command line argument ERROR: ";

std::string MissingField(const std::string& field, const std::string& definition) {
    return kPrefix + "required field: \"" + field +
           "\" is missing or empty in positional argument definition:\n" + definition + "\n";
}

// Unlike the option form, this reads "cannot parse definition" and "with JSON error".
std::string ParseFailure(const std::string& definition, const std::string& cause) {
    return kPrefix + "cannot parse definition:\n" + definition + "\nwith JSON error: " + cause +
           "\n";
}

std::string ErrorOf(const std::string& definition) {
    return Veltra::TestSupport::ThrownMessage<std::exception>(
        [&] { ParsePositionalArgumentDefinition(PosArg{definition}); });
}

TEST(PositionalArgumentDefinition, ParsesFields) {
    struct Case {
        std::string definition;
        std::string description;
        bool required;
        OptionValueType type;
    };
    // The cases fix the defaults: required is true and type is STRING when absent. A description
    // array is joined without separators, type names match in any case ("FILE", "dir"), and
    // unknown keys such as "other" are ignored.
    const Case cases[] = {
        {R"({"name": "IN", "description": "Input."})", "Input.", true, OptionValueType::STRING},
        {R"({"name": "IN", "description": ["Two", " parts."]})", "Two parts.", true,
         OptionValueType::STRING},
        {R"({"name": "IN", "description": "d", "required": false, "type": "FILE"})", "d", false,
         OptionValueType::FILE},
        {R"({"name": "IN", "description": "d", "type": "dir", "other": 1})", "d", true,
         OptionValueType::DIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        const auto data = ParsePositionalArgumentDefinition(PosArg{c.definition});
        EXPECT_EQ("IN", data.name);
        EXPECT_EQ(c.description, data.description);
        EXPECT_EQ(c.required, data.required);
        EXPECT_EQ(c.type, data.type);
    }
}

TEST(PositionalArgumentDefinition, RejectsFaultyDefinitionsWithExactMessages) {
    const std::string noName = R"({"description": "d"})";
    const std::string nothing = R"({})";
    const std::string array = R"(["name", "description"])";
    const std::string emptyDescription = R"({"name": "A", "description": ""})";
    const std::string emptyList = R"({"name": "A", "description": []})";
    const std::string stringRequired = R"({"name": "A", "description": "d", "required": "false"})";
    const std::string unknownType = R"({"name": "A", "description": "d", "type": "path"})";
    const std::string numberName = R"({"name": 1, "description": "d"})";
    // An empty object and a JSON array both count as a missing name. A value of the wrong JSON
    // kind surfaces as a parse failure carrying the library's type_error text. An unknown type
    // name carries the option parser's full message, with the option prefix and its newline,
    // inside the argument message.
    const std::pair<std::string, std::string> cases[] = {
        {noName, MissingField("name", noName)},
        {nothing, MissingField("name", nothing)},
        {array, MissingField("name", array)},
        {emptyDescription, MissingField("description", emptyDescription)},
        {emptyList, MissingField("description", emptyList)},
        {stringRequired,
         ParseFailure(stringRequired,
                      "[json.exception.type_error.302] type must be boolean, but is string")},
        {unknownType, ParseFailure(unknownType,
                                   "[marnel] command line option ERROR: could not determine "
                                   "value type for \"path\"\n")},
        {numberName,
         ParseFailure(numberName,
                      "[json.exception.type_error.302] type must be string, but is number")},
    };
    for (const auto& [definition, message] : cases) {
        SCOPED_TRACE(definition);
        EXPECT_EQ(message, ErrorOf(definition));
    }
}

TEST(PositionalArgumentDefinition, MalformedJsonCarriesTheDefinition) {
    for (const std::string text :
         {R"({"name": "A", "description": "d")", R"({"name": "A", "description": "d"} x)"}) {
        const auto message = ErrorOf(text);
        EXPECT_THAT(message, StartsWith(kPrefix + "cannot parse definition:\n" + text +
                                        "\nwith JSON error: "));
        EXPECT_THAT(message, HasSubstr("parse_error"));
    }
}

TEST(PositionalArgumentDefinition, NameIsReadWithoutChecks) {
    // PosArgName reads the name field directly: an empty name comes back as is, and a non-object
    // raises the JSON library's error. The batch parser then accepts two arguments with the same
    // name, and an optional one before a required one, returning both.
    EXPECT_EQ("OUT", PosArgName(PosArg{R"({"name": "OUT"})"}));
    EXPECT_EQ("", PosArgName(PosArg{R"({"name": ""})"}));
    EXPECT_THAT([] { PosArgName(PosArg{R"("x")"}); },
                ::testing::ThrowsMessage<std::exception>(
                    HasSubstr("cannot use operator[] with a string argument with string")));
    EXPECT_EQ(2u, ParsePositionalArgumentDefinitions(
                      {PosArg{R"({"name": "A", "description": "d", "required": false})"},
                       PosArg{R"({"name": "A", "description": "d"})"}})
                      .size());
}

}  // namespace
