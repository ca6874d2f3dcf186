/*
 * Checks the run metadata elements. Kits create their children on first non-const access, and
 * AutomationParameter carries attributes. AutomationParameters offers typed setters and getters,
 * and ControlKit holds a CustomSequence text. That text has six parts joined by a literal
 * backslash-n. The kit parses it into left adapter, right adapter and sequence on first read,
 * caches that parse, and rewrites the whole text when one part is set. Malformed text throws a
 * fixed runtime_error and leaves the stored text unchanged.
 */
#include <dorvan/dataset/RunMetadata.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Veltra::BAM;
using Veltra::TestSupport::ThrownMessage;

namespace {

// Text of the three parts joined by the two-character separator.
std::string CustomSequence(const std::vector<std::string>& lines, const std::string& sep = "\\n") {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The default separator is the two characters backslash and n, not a newline; passing "\n"
        // gives real newlines, which the kit treats as malformed.
        if (i != 0)
            text += sep;
        text += lines[i];
    }
    return text;
}

// The exact message every malformed CustomSequence raises, on reads and on writes.
const std::string kMalformatted{"[dorvan] run metadata ERROR: malformatted CustomSequence node"};

// The type is always "String", yet the typed getters below still parse the text, so they go by the
// value alone.
AutomationParameters ListWith(const std::string& name, const std::string& value) {
    AutomationParameters list;
    list.AddChild<AutomationParameter>(AutomationParameter{name, "String", value});
    return list;
}

TEST(RunMetadataTest, KitsAndAutomation) {
    BindingKit kit;
    EXPECT_EQ(kit.Label(), "BindingKit");
    EXPECT_EQ(kit.XsdType(), XsdType::COLLECTION_METADATA);
    EXPECT_FALSE(kit.HasPartNumber());
    // The const overload reads an empty part number without adding a child; the non-const call
    // below creates it and flips HasPartNumber.
    EXPECT_EQ(static_cast<const BindingKit&>(kit).PartNumber(), "");
    EXPECT_TRUE(kit.Attributes().empty());
    kit.PartNumber();
    EXPECT_TRUE(kit.HasPartNumber());

    const AutomationParameter exposure{"Exposure", "Double", "0.5"};
    std::vector<std::string> names;
    // Attributes come out ordered by name (Name, SimpleValue, ValueDataType), not in constructor
    // order.
    for (const auto& [name, value] : exposure.Attributes())
        names.push_back(name + "=" + value);
    EXPECT_EQ(names, (std::vector<std::string>{"Name=Exposure", "SimpleValue=0.5",
                                               "ValueDataType=Double"}));
    EXPECT_EQ(exposure.XsdType(), XsdType::BASE_DATA_MODEL);

    Automation automation;
    EXPECT_FALSE(automation.HasAutomationParameters());
    EXPECT_EQ(static_cast<const Automation&>(automation).AutomationParameters().Label(),
              "AutomationParameters");
    EXPECT_EQ(automation.ChildCount(), 0u);
    // Two non-const calls leave one child: the first creates AutomationParameters and the second
    // finds it.
    automation.AutomationParameters();
    automation.AutomationParameters();
    EXPECT_EQ(automation.ChildCount(), 1u);
    const AutomationParameters noParameters;
    EXPECT_EQ(noParameters.begin(), noParameters.end());

    ControlKit controlKit;
    EXPECT_EQ(controlKit.LeftPrimerSequence(), "");
    // The second set replaces the text of the existing child instead of adding another.
    controlKit.LeftPrimerSequence("ACGT");
    controlKit.LeftPrimerSequence("TTTT");
    ASSERT_EQ(controlKit.ChildCount(), 1u);
    EXPECT_EQ(controlKit.Child(0).Label(), "LeftPrimerSequence");
    EXPECT_EQ(controlKit.Child(0).XsdType(), XsdType::NONE);
    EXPECT_EQ(controlKit.LeftPrimerSequence(), "TTTT");

    PPAConfig config;
    config.Content("<x/>");
    EXPECT_EQ(config.Content(), "<x/>");
    EXPECT_TRUE(config.Attributes().empty());
}

TEST(AutomationParametersTest, TypedSetters) {
    AutomationParameters list;
    // Setters chain and append in call order. Doubles are written with six decimals, and false is
    // written as 'False'.
    list.InsertSize(-7).Exposure(0.5).ExtendFirst(false).MovieLength(30).HQRFMethod("M1");
    struct Case {
        std::string name, type, value;
    };
    const std::vector<Case> expected{{"InsertSize", "Int32", "-7"},
                                     {"Exposure", "Double", "0.500000"},
                                     {"ExtendFirst", "Boolean", "False"},
                                     {"MovieLength", "Double", "30.000000"},
                                     {"HQRFMethod", "String", "M1"}};
    ASSERT_EQ(list.ChildCount(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(list[i].Label(), "AutomationParameter");
        EXPECT_EQ(list[i].Name(), expected[i].name);
        EXPECT_EQ(list[i].ValueDataType(), expected[i].type);
        EXPECT_EQ(list[i].SimpleValue(), expected[i].value);
    }
    // An existing name is changed in place.
    list.InsertSize(12);
    EXPECT_EQ(list.ChildCount(), expected.size());
    EXPECT_EQ(list[0].SimpleValue(), "12");
    // Getters parse the stored text back: "12" reads as 12 and "0.500000" as 0.5.
    EXPECT_EQ(list.InsertSize(), 12);
    EXPECT_TRUE(list.ExtendFirst() == false);
    EXPECT_DOUBLE_EQ(list.Exposure(), 0.5);
}

TEST(AutomationParametersTest, TypedGetters) {
    // Integer and double getters behave like std::stoi and std::stod. ' 42abc' gives 42 and '4.5x'
    // gives 4.5, text with no number throws invalid_argument, and overflow throws out_of_range,
    // each with the function name as message.
    EXPECT_EQ(ListWith("CellNFCIndex", " 42abc").CellNFCIndex(), 42);
    EXPECT_EQ(ThrownMessage<std::invalid_argument>(
                  [] { ListWith("CellNFCIndex", "abc").CellNFCIndex(); }),
              "stoi");
    EXPECT_EQ(ThrownMessage<std::out_of_range>(
                  [] { ListWith("CellNFCIndex", "3000000000").CellNFCIndex(); }),
              "stoi");
    EXPECT_EQ(ThrownMessage<std::out_of_range>([] { ListWith("SNRCut", "1e-400").SNRCut(); }),
              "stod");
    EXPECT_DOUBLE_EQ(ListWith("SNRCut", "4.5x").SNRCut(), 4.5);
    // Of the texts tried, only 'true', 'TRUE' and 'True' read as true; a leading space, '1' or
    // 'yes' reads as false.
    for (const std::string yes : {"true", "TRUE", "True"}) {
        EXPECT_TRUE(ListWith("UseStageHotStart", yes).UseStageHotStart()) << yes;
    }
    for (const std::string no : {"1", "yes", " True", "", "False"}) {
        EXPECT_FALSE(ListWith("UseStageHotStart", no).UseStageHotStart()) << no;
    }
    const AutomationParameters empty;
    // A missing parameter throws runtime_error with an empty message, and the matching Has check
    // reports false.
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { empty.Exposure(); }), "");
    EXPECT_THROW(empty.Exposure(), std::runtime_error);
    EXPECT_FALSE(empty.HasExposure());
}

// Lookups never modify the list. The first child with a matching name wins (A reads as 1), and a
// name without SimpleValue reads as empty text.
TEST(AutomationParametersTest, ReadsChangeNothing) {
    AutomationParameters list;
    list.AddChild<AutomationParameter>(AutomationParameter{});  // no Name, no SimpleValue
    AutomationParameter named{};
    named.Name("X");
    list.AddChild<AutomationParameter>(named);
    list.AddChild<AutomationParameter>(AutomationParameter{"A", "Int32", "1"});
    list.AddChild<AutomationParameter>(AutomationParameter{"A", "Int32", "2"});

    EXPECT_TRUE(list.HasParameter("X"));
    EXPECT_EQ(list.GetParameter("X"), "");
    EXPECT_EQ(list.GetParameter("A"), "1");
    EXPECT_THROW(list.GetParameter("Missing"), std::runtime_error);
    EXPECT_TRUE(list[0].Attributes().empty());
    EXPECT_EQ(list[1].Attributes().size(), 1u);

    // SetParameter updates the first child named X in place and leaves the unnamed first child
    // without attributes.
    list.SetParameter("X", "String", "v");
    EXPECT_TRUE(list[0].Attributes().empty());
    EXPECT_EQ(list[1].SimpleValue(), "v");
}

TEST(ControlKitTest, ReadsTheSixLineText) {
    ControlKit kit;
    kit.ChildText("CustomSequence", CustomSequence({">left_adapter", "AAAA", ">right_adapter",
                                                    "CCCC", ">custom_sequence", "GGGG"}));
    EXPECT_EQ(kit.LeftAdapter(), "AAAA");
    EXPECT_EQ(kit.RightAdapter(), "CCCC");
    EXPECT_EQ(kit.Sequence(), "GGGG");
    EXPECT_TRUE(kit.HasLeftAdapter() && kit.HasRightAdapter() && kit.HasSequence());

    ControlKit headers;
    // The odd lines are not checked: any six parts are accepted, and parts 2, 4 and 6 supply the
    // values.
    headers.ChildText("CustomSequence", CustomSequence({"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(headers.RightAdapter(), "d");

    ControlKit emptyLast;
    emptyLast.ChildText("CustomSequence", CustomSequence({"a", "b", "c", "d", "e", ""}));
    // An empty sixth part counts as having no sequence.
    EXPECT_FALSE(emptyLast.HasSequence());

    // Setting one part rewrites the whole text exactly.
    kit.LeftAdapter("TTTT");
    EXPECT_EQ(kit.ChildCount(), 1u);
    EXPECT_EQ(kit.ChildText("CustomSequence"),
              CustomSequence(
                  {">left_adapter", "TTTT", ">right_adapter", "CCCC", ">custom_sequence", "GGGG"}));

    // The cache is the authority once filled; a copy made before the first read parses anew.
    ControlKit fresh;
    fresh.ChildText("CustomSequence", CustomSequence({"", "1", "", "2", "", "3"}));
    const ControlKit copy = fresh;
    EXPECT_EQ(fresh.LeftAdapter(), "1");
    // Changing the child text after the first read does not refresh the cached parse.
    fresh.ChildText("CustomSequence", CustomSequence({"", "9", "", "2", "", "3"}));
    EXPECT_EQ(fresh.LeftAdapter(), "1");
    EXPECT_EQ(copy.LeftAdapter(), "9");  // the copy shares the child, not the cache
    const ControlKit laterCopy = fresh;
    EXPECT_EQ(laterCopy.LeftAdapter(), "1");
}

TEST(ControlKitTest, MalformattedTextsAndParts) {
    // Five parts, a trailing separator that adds a seventh part, real newlines in place of the
    // escaped separator, and empty text are all malformed.
    const std::vector<std::string> texts{
        CustomSequence({"a", "b", "c", "d", "e"}),
        CustomSequence({"a", "b", "c", "d", "e", "f"}) + "\\n",
        CustomSequence({"a", "b", "c", "d", "e", "f"}, "\n"),
        "",
    };
    for (const auto& text : texts) {
        ControlKit kit;
        kit.ChildText("CustomSequence", text);
        EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { kit.LeftAdapter(); }), kMalformatted)
            << text;
        // Setting a part fails the same way because the existing text is parsed first, and the
        // stored text stays as it was.
        EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { kit.Sequence("A"); }), kMalformatted);
        EXPECT_EQ(kit.ChildText("CustomSequence"), text);
    }

    ControlKit kit;
    kit.ChildText("CustomSequence", CustomSequence({"", "1", "", "2", "", "3"}));
    const std::string before = kit.ChildText("CustomSequence");
    // A part containing the separator is refused, so both the text and the cached parse keep their
    // old values.
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { kit.RightAdapter("A\\nB"); }), kMalformatted);
    EXPECT_EQ(kit.ChildText("CustomSequence"), before);
    EXPECT_EQ(kit.RightAdapter(), "2");
}

// A const kit with no CustomSequence reads empty parts without adding a child. Setting one part
// creates the child with the standard odd lines and empty other parts.
TEST(ControlKitTest, KitWithoutTheChild) {
    const ControlKit kit;
    EXPECT_EQ(kit.LeftAdapter(), "");
    EXPECT_FALSE(kit.HasLeftAdapter());
    EXPECT_FALSE(kit.HasSequence());
    EXPECT_EQ(kit.ChildCount(), 0u);

    ControlKit changeable;
    changeable.Sequence("GGGG");
    ASSERT_EQ(changeable.ChildCount(), 1u);
    EXPECT_EQ(
        changeable.ChildText("CustomSequence"),
        CustomSequence({">left_adapter", "", ">right_adapter", "", ">custom_sequence", "GGGG"}));
    EXPECT_EQ(changeable.Sequence(), "GGGG");
    EXPECT_FALSE(changeable.HasLeftAdapter());
}

}  // namespace
