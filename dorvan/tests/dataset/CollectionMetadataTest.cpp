/*
 * Checks CollectionMetadata and DataSetMetadata, elements in a tree whose typed accessors add
 * children on demand. Read-only accessors return defaults or throw without adding anything, while
 * the changeable ones create a child once and reuse it. FromRawXml parses text into a verbatim
 * element tree, classifies each child by its name and reports parse failures with an error code.
 * DataSetMetadata merging adds NumRecords and TotalLength as unsigned 64-bit decimals and refuses
 * bad or overflowing values before it changes anything.
 */
#include <dorvan/dataset/CollectionMetadata.h>
#include <dorvan/dataset/DataSetMetadata.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Veltra::BAM;
using Veltra::TestSupport::ThrownMessage;

namespace {

// Collects names in the order Attributes() yields them; for a default CollectionMetadata that
// order is alphabetical.
std::vector<std::string> AttributeNames(const internal::DataSetElement& element) {
    std::vector<std::string> names;
    for (const auto& [name, value] : element.Attributes())
        names.push_back(name);
    return names;
}

TEST(CollectionMetadataTest, ConstructedElements) {
    const Collections collections;
    EXPECT_EQ(collections.Label(), "Collections");
    EXPECT_EQ(collections.XsdType(), XsdType::NONE);
    // Collections carries only the namespace attribute, set to the collection-metadata namespace
    // URI.
    EXPECT_EQ(AttributeNames(collections), (std::vector<std::string>{"xmlns"}));
    EXPECT_EQ(collections.Attribute("xmlns"),
              NamespaceRegistry{}.Namespace(XsdType::COLLECTION_METADATA).Uri());

    const CollectionMetadata metadata;
    EXPECT_EQ(AttributeNames(metadata),
              (std::vector<std::string>{"CreatedAt", "MetaType", "TimeStampedName", "UniqueId",
                                        "Version"}));
    EXPECT_EQ(metadata.MetaType(), "CollectionMetadata");
    // rfind with start 0 only matches at position 0, so this is a starts-with check on the
    // generated name.
    EXPECT_EQ(metadata.TimeStampedName().rfind("collectionmetadata-", 0), 0u);
    // The XmlReaderTag constructor skips the default attributes so that parsed attributes alone
    // fill the element.
    EXPECT_TRUE(CollectionMetadata{XmlReaderTag{}}.Attributes().empty());

    const CollectionMetadata opaque{std::string{"abc"}};
    // Copying keeps the opaque text given at construction.
    const CollectionMetadata copy = opaque;
    EXPECT_EQ(copy.OpaqueText(), "abc");
}

TEST(CollectionMetadataTest, RunMetadataChildren) {
    CollectionMetadata metadata;
    const CollectionMetadata& readOnly = metadata;
    // The read-only accessor returns a ControlKit without adding it, so HasControlKit stays false
    // until the changeable accessor runs. Two changeable calls add only one child.
    EXPECT_EQ(readOnly.ControlKit().Label(), "ControlKit");
    EXPECT_FALSE(metadata.HasControlKit());
    metadata.ControlKit();
    metadata.ControlKit();
    EXPECT_EQ(metadata.ChildCount(), 1u);
    EXPECT_TRUE(metadata.HasControlKit());

    // The ControlKit setter also hands over the cached parts.
    ControlKit kit;
    kit.Sequence("GGGG");
    // The setter replaces the existing child, so the kit's Sequence is read back.
    metadata.ControlKit(kit);
    EXPECT_EQ(metadata.ControlKit().Sequence(), "GGGG");

    CollectionMetadata empty;
    EXPECT_FALSE(empty.HasAutomationParameters());
    // An Automation element on its own does not count; AutomationParameters() creates Automation
    // with one child inside, and only then is the flag true.
    empty.Automation();
    EXPECT_FALSE(empty.HasAutomationParameters());
    CollectionMetadata withParameters;
    withParameters.AutomationParameters().Exposure(1.0);
    ASSERT_EQ(withParameters.ChildCount(), 1u);
    EXPECT_EQ(withParameters.Child(0).Label(), "Automation");
    EXPECT_EQ(withParameters.Child(0).ChildCount(), 1u);
    EXPECT_TRUE(withParameters.HasAutomationParameters());
}

TEST(CollectionMetadataTest, FromRawXml) {
    // The input holds a comment, a duplicated attribute, root text before and after the children,
    // an entity, a CDATA section and a prefixed grandchild.
    const std::string xml =
        "<?xml version=\"1.0\"?><!-- c --><pre:CollectionMetadata Context=\"m1\" "
        "Context=\"m2\" Status=\"Ready\">root text<RunDetails><Name>run &amp; co</Name>"
        "<![CDATA[ignored]]></RunDetails><BioSamplePointers/>"
        "<AutomationParameters><x:AutomationParameter Name=\"E\"/></AutomationParameters>"
        "<Sample><BioSample/></Sample>tail</pre:CollectionMetadata>";
    const CollectionMetadata metadata = CollectionMetadata::FromRawXml(xml);
    EXPECT_EQ(metadata.Label(), "pre:CollectionMetadata");
    EXPECT_TRUE(metadata.IsVerbatim());
    // Text directly under the root ("root text", "tail") is dropped. The duplicate Context
    // attribute leaves a single name.
    EXPECT_EQ(metadata.Text(), "");
    EXPECT_EQ(AttributeNames(metadata), (std::vector<std::string>{"Context", "Status"}));
    ASSERT_EQ(metadata.ChildCount(), 4u);

    const auto& run = metadata.Child(0);
    EXPECT_EQ(typeid(run), typeid(internal::DataSetElement));
    EXPECT_EQ(run.XsdType(), XsdType::COLLECTION_METADATA);
    EXPECT_FALSE(run.IsVerbatim());
    // CDATA text becomes the element's text, and &amp; is decoded to &.
    EXPECT_EQ(run.Text(), "ignored");
    EXPECT_EQ(run.Child(0).Text(), "run & co");
    // Kinds follow the child names: BioSamplePointers is sample info, AutomationParameters is base
    // data model, and RunDetails and Sample default to collection metadata.
    EXPECT_EQ(metadata.Child(1).XsdType(), XsdType::SAMPLE_INFO);
    EXPECT_EQ(metadata.Child(2).XsdType(), XsdType::BASE_DATA_MODEL);
    EXPECT_EQ(metadata.Child(2).Child(0).Prefix(), "x");
    EXPECT_EQ(metadata.Child(2).Child(0).Attribute("Name"), "E");
    EXPECT_EQ(metadata.Child(3).XsdType(), XsdType::COLLECTION_METADATA);
    EXPECT_EQ(metadata.Child(3).Child(0).XsdType(), XsdType::SAMPLE_INFO);

    // Empty input fails with error code 16; the number is reported as it comes from the parser.
    EXPECT_EQ(ThrownMessage<std::runtime_error>([] { CollectionMetadata::FromRawXml(""); }),
              "[dorvan] dataset ERROR: could not create CollectionMetadata from raw XML, error "
              "code:16");
    EXPECT_THROW(CollectionMetadata::FromRawXml("<a><b></a>"), std::runtime_error);
}

TEST(CollectionMetadataTest, FromRawXmlCases) {
    struct KindCase {
        std::string name;
        XsdType kind;
    };
    // The vxbase and vxsample prefixes choose the kind, and so does a name containing BioSample,
    // even one ending in AutomationParameter. Matching is case-sensitive, so the lowercase name
    // falls back to collection metadata.
    const std::vector<KindCase> kinds{{"vxbase:AutomationParameter", XsdType::BASE_DATA_MODEL},
                                      {"vxsample:BioSamples", XsdType::SAMPLE_INFO},
                                      {"BioSampleAutomationParameter", XsdType::SAMPLE_INFO},
                                      {"automationparameter", XsdType::COLLECTION_METADATA}};
    for (const auto& c : kinds) {
        const auto metadata = CollectionMetadata::FromRawXml("<R><" + c.name + "/></R>");
        ASSERT_EQ(metadata.ChildCount(), 1u);
        EXPECT_EQ(metadata.Child(0).XsdType(), c.kind) << c.name;
    }

    const std::string prefix{
        "[dorvan] dataset ERROR: could not create CollectionMetadata from raw XML, error code:"};
    // Only the fixed prefix is checked, plus some error code after it; the code itself may differ
    // per input.
    for (const std::string bad : {"", "just text", "<a><b></a>"}) {
        const std::string message =
            ThrownMessage<std::runtime_error>([&] { CollectionMetadata::FromRawXml(bad); });
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << bad;
        EXPECT_GT(message.size(), prefix.size()) << bad;
    }

    const auto textOnly = CollectionMetadata::FromRawXml("<Anything>text</Anything>");
    EXPECT_EQ(textOnly.Label(), "Anything");
    // A text-only root keeps neither Text nor OpaqueText.
    EXPECT_EQ(textOnly.Text(), "");
    EXPECT_EQ(textOnly.ChildCount(), 0u);
    EXPECT_EQ(textOnly.OpaqueText(), "");

    const auto mixed = CollectionMetadata::FromRawXml("<R><E>first<C/>second</E></R>");
    // In mixed content only the text before the first child is kept; "second" is dropped.
    EXPECT_EQ(mixed.Child(0).Text(), "first");
    EXPECT_EQ(mixed.Child(0).ChildCount(), 1u);

    // Children are generic: typed reads treat them as missing (read-only) or report them.
    const auto withKit = CollectionMetadata::FromRawXml("<R><ControlKit PartNumber=\"1\"/></R>");
    // The parsed ControlKit is a generic element, so the read-only accessor ignores it and returns
    // a default without PartNumber. The changeable accessor throws bad_cast on the copy.
    EXPECT_FALSE(withKit.ControlKit().HasPartNumber());
    auto changeable = withKit;
    EXPECT_THROW(changeable.ControlKit(), std::bad_cast);
}

TEST(DataSetMetadataTest, CountsAndChildren) {
    // Arguments are NumRecords then TotalLength, but the constructor adds TotalLength as the first
    // child.
    const DataSetMetadata metadata{"5", "42"};
    ASSERT_EQ(metadata.ChildCount(), 2u);
    EXPECT_EQ(metadata.Child(0).Label(), "TotalLength");
    EXPECT_EQ(metadata.TotalLength(), "42");
    EXPECT_EQ(metadata.NumRecords(), "5");
    DataSetMetadata reversed;
    // The setters add children in call order, so here NumRecords comes first.
    reversed.NumRecords("1").TotalLength("2");
    EXPECT_EQ(reversed.Child(0).Label(), "NumRecords");

    DataSetMetadata block;
    const DataSetMetadata& readOnly = block;
    // The two read-only accessors differ when the child is missing: Provenance returns an empty
    // default, while CollectionMetadata throws out_of_range.
    EXPECT_EQ(readOnly.Provenance().ChildCount(), 0u);
    EXPECT_THROW(readOnly.CollectionMetadata(), std::out_of_range);
    EXPECT_EQ(block.ChildCount(), 0u);
    block.Provenance();
    block.Provenance();
    block.CollectionMetadata();
    block.CollectionMetadata();
    ASSERT_EQ(block.ChildCount(), 2u);
    // The created CollectionMetadata at index 1 arrives with one child of its own.
    EXPECT_EQ(block.Child(1).ChildCount(), 1u);

    block.CollectionMetadata(CollectionMetadata{std::string{"opaque"}});
    EXPECT_EQ(readOnly.CollectionMetadata().OpaqueText(), "opaque");

    // A ParentTool made by the changeable accessor is new, with its own creation time.
    Provenance provenance;
    // Even the read-only default ParentTool carries a non-empty CreatedAt.
    EXPECT_FALSE(static_cast<const Provenance&>(provenance).ParentTool().CreatedAt().empty());
    ParentTool& tool = provenance.ParentTool();
    EXPECT_NE(&tool, &internal::SharedDefault<ParentTool>());
    EXPECT_EQ(provenance.CreatedBy(), "");
    // A new Provenance has one attribute and an empty CreatedBy.
    EXPECT_EQ(provenance.Attributes().size(), 1u);
}

TEST(DataSetMetadataTest, MergeCounts) {
    // Counts are added as decimal numbers: 3 + 2 = 5 records and 250 + 100 = 350 length.
    DataSetMetadata mine{"3", "250"};
    mine += DataSetMetadata{"2", "100"};
    EXPECT_EQ(mine.TotalLength(), "350");
    EXPECT_EQ(mine.NumRecords(), "5");

    // A side with no count children takes the other side's values, and an empty other side leaves
    // the values unchanged.
    DataSetMetadata bare;
    bare += DataSetMetadata{"2", "100"};
    EXPECT_EQ(bare.TotalLength(), "100");
    EXPECT_EQ(bare.NumRecords(), "2");

    DataSetMetadata kept{"7", "70"};
    kept += DataSetMetadata{};
    EXPECT_EQ(kept.NumRecords(), "7");

    // Surrounding whitespace is trimmed before parsing, so " 4 " plus "6\n" gives 10.
    DataSetMetadata spaced{" 4 ", "1"};
    spaced += DataSetMetadata{"6\n", "1"};
    EXPECT_EQ(spaced.NumRecords(), "10");

    struct Case {
        std::string mine, other, message;
    };
    // Refused inputs are a minus sign, trailing letters, 2^64, which does not fit in 64 bits, a
    // blank value, and a sum 2^64-1 + 1 that overflows. A blank value shows up as an empty-looking
    // tail in the message.
    const std::vector<Case> refused{
        {"1", "-5", "[dorvan] dataset ERROR: invalid NumRecords for merge: -5"},
        {"12abc", "1", "[dorvan] dataset ERROR: invalid NumRecords for merge: 12abc"},
        {"1", "18446744073709551616",
         "[dorvan] dataset ERROR: invalid NumRecords for merge: 18446744073709551616"},
        {"18446744073709551615", "1",
         "[dorvan] dataset ERROR: invalid NumRecords for merge: sum of 18446744073709551615 and 1 "
         "exceeds 64 bits"},
        {"1", " ", "[dorvan] dataset ERROR: invalid NumRecords for merge:  "},
    };
    for (const auto& c : refused) {
        DataSetMetadata target{c.mine, "10"};
        const DataSetMetadata other{c.other, "20"};
        // Whichever side is bad, the error shows up in the message, and the expectations after it
        // show the target unchanged.
        EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { target += other; }), c.message);
        EXPECT_EQ(target.TotalLength(), "10");  // checked before anything changed
        EXPECT_EQ(target.NumRecords(), c.mine);
    }
}

}  // namespace
