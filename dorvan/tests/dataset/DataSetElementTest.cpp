/*
 * Checks DataSetElement, a tree node with a label split at its first colon, an XsdType, text,
 * alphabetically ordered attributes and a list of shared child pointers. Copies and assignments
 * duplicate the attributes and the list but share the children themselves, so equality compares
 * children by pointer identity. Lookups match a child by local name or whole label. Read-only
 * accessors return shared defaults or throw without adding anything, while changeable accessors
 * create missing children and throw bad_cast when an existing child is of another class.
 */
#include <dorvan/dataset/DataSetElement.h>
#include <dorvan/dataset/EntityTypes.h>
#include <dorvan/dataset/Extensions.h>
#include <dorvan/dataset/Filters.h>
#include <dorvan/dataset/Resources.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Veltra::BAM;
using internal::DataSetElement;
using Veltra::TestSupport::ThrownMessage;

namespace {

// Builds a free-standing child with no schema type; AddChild(*Generic(...)) copies it into a new
// child of the parent, while pushing the pointer itself shares it.
std::shared_ptr<DataSetElement> Generic(const std::string& label, const std::string& text = "") {
    auto element = std::make_shared<DataSetElement>(label, XsdType::NONE);
    element->Text(text);
    return element;
}

std::vector<std::string> Labels(const DataSetElement& element) {
    std::vector<std::string> labels;
    for (const auto& child : element.Children())
        labels.push_back(child->Label());
    return labels;
}

TEST(ElementLabelTest, SplitsAtTheFirstColon) {
    struct Case {
        std::string text;
        std::string prefix;
        std::string local;
    };
    // A leading colon counts as no prefix and stays in the local name. Only the first colon
    // splits, so "a:b:c" has local name "b:c", and a trailing colon gives an empty local name.
    const std::vector<Case> cases{
        {"vxsample:BioSamples", "vxsample", "BioSamples"},
        {"DataSetMetadata", "", "DataSetMetadata"},
        {":Filter", "", ":Filter"},
        {"a:b:c", "a", "b:c"},
        {"vx:", "vx", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const ElementLabel label{c.text};
        EXPECT_EQ(label.Text(), c.text);
        EXPECT_EQ(label.Prefix(), c.prefix) << c.text;
        EXPECT_EQ(label.LocalName(), c.local) << c.text;
        // The split survives copies (offsets, not pointers into the text).
        const ElementLabel copy = label;
        const ElementLabel moved = ElementLabel{label};
        EXPECT_EQ(copy.LocalName(), c.local);
        EXPECT_EQ(moved.Prefix(), c.prefix);
    }
    const DataSetElement element{"vxds:Filters", XsdType::DATASETS, XmlReaderTag{}};
    // The XmlReaderTag constructor marks the element verbatim.
    EXPECT_TRUE(element.IsVerbatim());
    EXPECT_EQ(element.LocalName(), "Filters");
}

TEST(DataSetElementTest, CopiesShareChildrenButNotAttributesOrChildLists) {
    DataSetElement source{"Root", XsdType::DATASETS};
    source.Attribute("A", "1");
    source.AddChild(*Generic("Child", "old"));

    DataSetElement copy = source;
    // The attribute map is copied, so a change on the copy leaves the source at "1". The child is
    // the same object, so its text change shows through the source.
    copy.Attribute("A", "2");
    EXPECT_EQ(source.Attribute("A"), "1");
    copy.Child(0).Text("new");
    EXPECT_EQ(source.Child(0).Text(), "new");
    copy.AddChild(*Generic("Other"));
    // The child list itself is separate, so adding to the copy leaves the source with one child.
    EXPECT_EQ(source.ChildCount(), 1u);
    EXPECT_EQ(copy.ChildCount(), 2u);
}

TEST(DataSetElementTest, AttributesIterateByNameAndReadOnlyGetterAddsNothing) {
    DataSetElement element{"E", XsdType::NONE};
    element.Attribute("Version", "v").Attribute("MetaType", "m").Attribute("CreatedAt", "c");
    std::vector<std::string> names;
    for (const auto& [name, value] : element.Attributes())
        names.push_back(name);
    // Attributes come back sorted by name whatever order they were set in.
    EXPECT_EQ(names, (std::vector<std::string>{"CreatedAt", "MetaType", "Version"}));

    const DataSetElement& readOnly = element;
    EXPECT_EQ(readOnly.Attribute("Missing"), "");
    EXPECT_EQ(element.Attributes().size(), 3u);
    // The changeable getter inserts the missing name with an empty value (3 to 4 entries); the
    // read-only getter does not.
    EXPECT_EQ(element.Attribute("Missing"), "");
    EXPECT_EQ(element.Attributes().size(), 4u);
}

TEST(DataSetElementTest, AssignmentKeepsClassAndIsSafeFromInsideTheTarget) {
    DataSetElement generic{"Generic", XsdType::NONE};
    generic.Text("t");
    generic.Attribute("k", "v");
    generic.AddChild(*Generic("Child"));

    Filter filter;
    // Assigning through the base reference copies label, text, attributes and child pointers, but
    // the object stays a Filter.
    static_cast<DataSetElement&>(filter) = generic;
    EXPECT_EQ(typeid(filter), typeid(Filter));
    EXPECT_EQ(filter.Label(), "Generic");
    EXPECT_EQ(filter.Text(), "t");
    EXPECT_EQ(filter.Attribute("k"), "v");
    EXPECT_EQ(filter.Children(), generic.Children());

    DataSetElement& self = filter;
    // Assigning the element to itself leaves its fields intact.
    static_cast<DataSetElement&>(filter) = self;
    EXPECT_EQ(filter.Label(), "Generic");

    // The source is held only by the target's own child list: assignment drops that list.
    DataSetElement parent{"Parent", XsdType::NONE};
    auto only = Generic("Only", "inner");
    only->AddChild(*Generic("Grandchild"));
    only->Attribute("x", "y");
    parent.Children().push_back(only);
    only.reset();
    // After reset, the parent's list is the only owner of the source. The expectations show that
    // label, text, attributes and grandchildren still arrive, although the assignment replaces
    // that list.
    parent = parent.Child(0);
    EXPECT_EQ(parent.Label(), "Only");
    EXPECT_EQ(parent.Text(), "inner");
    EXPECT_EQ(parent.Attribute("x"), "y");
    EXPECT_EQ(Labels(parent), (std::vector<std::string>{"Grandchild"}));
}

TEST(DataSetElementTest, EqualityComparesClassFieldsAndChildIdentity) {
    const auto make = [] {
        DataSetElement e{"E", XsdType::DATASETS};
        e.Text("t");
        e.Attribute("a", "1");
        return e;
    };
    DataSetElement a = make();
    DataSetElement b = make();
    EXPECT_EQ(a, b);
    a.AddChild(*Generic("C"));
    b.AddChild(*Generic("C"));
    // Two separately added but identical children differ by pointer, so the parents differ;
    // sharing one pointer makes them equal.
    EXPECT_NE(a, b);
    b.Children()[0] = a.Children()[0];
    EXPECT_EQ(a, b);

    DataSetElement verbatim{"E", XsdType::DATASETS, XmlReaderTag{}};
    verbatim.Text("t");
    verbatim.Attribute("a", "1");
    verbatim.Children() = a.Children();
    // The verbatim flag is not part of equality.
    EXPECT_EQ(verbatim, a);

    Filter filter;
    static_cast<DataSetElement&>(filter) = a;
    // The class is part of equality: a Filter with the same fields differs from a plain element,
    // and a different XsdType differs too.
    EXPECT_NE(static_cast<const DataSetElement&>(filter), a);
    EXPECT_NE(a, DataSetElement("E", XsdType::BASE_DATA_MODEL));
}

TEST(DataSetElementTest, RemoveChild) {
    DataSetElement parent{"P", XsdType::NONE};
    parent.AddChild(*Generic("A"));
    parent.AddChild(*Generic("B"));
    parent.AddChild(*Generic("C"));
    // The argument refers into the list being changed; only B goes.
    parent.RemoveChild(parent.Child(1));  // a reference into the list itself
    EXPECT_EQ(Labels(parent), (std::vector<std::string>{"A", "C"}));

    // Equal by value: only children without children of their own match a new element.
    auto withChild = Generic("X");
    withChild->AddChild(*Generic("Inner"));
    parent.AddChild(*Generic("X"));
    parent.Children().push_back(withChild);
    parent.AddChild(*Generic("X"));
    // Matches are by value, and grandchildren are compared by pointer, so only the two childless X
    // elements equal the new one and both are removed (5 to 3). withChild keeps its place at the
    // end.
    parent.RemoveChild(*Generic("X"));
    ASSERT_EQ(parent.ChildCount(), 3u);
    EXPECT_EQ(parent.Children()[2], withChild);
}

TEST(ChildAccessTest, IndexOfMatchesLocalNameOrWholeLabel) {
    DataSetElement parent{"P", XsdType::NONE};
    EXPECT_EQ(parent.IndexOf("BioSamples"), -1);
    parent.AddChild(*Generic("Filters"));
    parent.AddChild(*Generic("vxsample:BioSamples"));
    parent.AddChild(*Generic("BioSamples"));
    // The first match wins: index 1 matches through its local name before the exact label at index
    // 2.
    EXPECT_EQ(parent.IndexOf("BioSamples"), 1);
    EXPECT_EQ(parent.IndexOf("vxsample:BioSamples"), 1);
    EXPECT_TRUE(parent.HasChild("Filters"));

    DataSetElement bare{"P", XsdType::NONE};
    bare.AddChild(*Generic("BioSamples"));
    // A prefixed query does not match an unprefixed label; -1 means not found.
    EXPECT_EQ(bare.IndexOf("vxsample:BioSamples"), -1);
}

TEST(ChildAccessTest, ReadErrors) {
    DataSetElement list{"ExternalResources", XsdType::BASE_DATA_MODEL};
    list.AddChild(*Generic("ExternalResource"));
    list.Children().push_back(nullptr);
    const DataSetElement& readOnly = list;

    // A null entry throws with the index and the parent's label; an index past the end and an
    // unknown label throw out_of_range instead.
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { readOnly.Child(1); }),
              "[dorvan] dataset element ERROR: cannot access null child at index 1 in element: "
              "ExternalResources");
    EXPECT_THROW(readOnly.Child(list.ChildCount()), std::out_of_range);
    EXPECT_THROW(readOnly.Child("Missing"), std::out_of_range);
    EXPECT_EQ(list.ChildCount(), 2u);
    // A typed read of a child of another class reports it instead of giving no element.
    EXPECT_THROW(readOnly.Child<ExternalResource>(0), std::bad_cast);
    EXPECT_THROW(list.Child<Filter>("ExternalResource"), std::bad_cast);
}

TEST(ChildAccessTest, ChildText) {
    DataSetElement element{"E", XsdType::NONE};
    const DataSetElement& readOnly = element;
    EXPECT_EQ(readOnly.ChildText("NumRecords"), "");
    EXPECT_EQ(element.ChildCount(), 0u);
    // The changeable form creates the missing child with no schema type, appended at the end.
    element.ChildText("NumRecords");
    ASSERT_EQ(element.ChildCount(), 1u);
    EXPECT_EQ(element.Child(0).Label(), "NumRecords");
    EXPECT_EQ(element.Child(0).XsdType(), XsdType::NONE);

    element.ChildText("TotalLength", "42");
    EXPECT_EQ(element.Child(1).Text(), "42");
    element.AddChild(*Generic("TotalLength"));
    // The setter writes the first child with that label, so the duplicate at index 2 stays empty.
    element.ChildText("TotalLength", "43");
    EXPECT_EQ(element.Child(1).Text(), "43");
    EXPECT_EQ(element.Child(2).Text(), "");
}

TEST(ChildAccessTest, TypedAccessorsAndSharedDefaults) {
    Filter filter;
    const Filter& readOnly = filter;
    const Properties& missing = readOnly.Properties();
    EXPECT_EQ(&missing, &readOnly.Properties());
    // The read-only accessor returns one shared default object, the same address on each call,
    // with no children.
    EXPECT_EQ(&missing, &internal::SharedDefault<Properties>());
    EXPECT_EQ(missing.begin(), missing.end());
    EXPECT_EQ(filter.ChildCount(), 0u);

    Properties& created = filter.Properties();
    // The second changeable call reuses the child created by the first.
    filter.Properties();
    EXPECT_EQ(filter.ChildCount(), 1u);
    EXPECT_NE(&created, &internal::SharedDefault<Properties>());
    created.Add(Property{"rq", "0.9", ">="});
    // Adding to the created child leaves the shared default empty.
    EXPECT_EQ(internal::SharedDefault<Properties>().ChildCount(), 0u);

    // A child of another class under the label: read-only is the default, changeable reports.
    Filter odd;
    odd.AddChild(*Generic("Properties"));
    // A generic child under the label is ignored by the read-only accessor, which returns the
    // default; the changeable accessor throws bad_cast instead.
    EXPECT_EQ(&static_cast<const Filter&>(odd).Properties(),
              &internal::SharedDefault<Properties>());
    EXPECT_THROW(odd.Properties(), std::bad_cast);

    // The setter copy-assigns: the child keeps its class and shares the value's children.
    Properties value;
    value.Add(Property{"zm", "5", "=="});
    // The setter copy-assigns into the existing child, so no second child appears and the children
    // are shared with value.
    filter.Properties(value);
    EXPECT_EQ(filter.ChildCount(), 1u);
    EXPECT_EQ(filter.Properties().Children(), value.Children());
}

TEST(ChildAccessTest, AddChildTwiceGivesTwoEqualChildren) {
    DataSetElement parent{"P", XsdType::NONE};
    DataSetElement value{"V", XsdType::NONE};
    value.AddChild(*Generic("Inner"));
    parent.AddChild(value);
    parent.AddChild(value);
    ASSERT_EQ(parent.ChildCount(), 2u);
    EXPECT_NE(parent.Children()[0], parent.Children()[1]);
    // AddChild makes a fresh copy each time: two distinct pointers that still compare equal,
    // because both copies hold the same Inner pointer.
    EXPECT_EQ(parent.Child(0), parent.Child(1));
}

TEST(ChildAccessTest, IteratorsVisitTypedChildrenInOrder) {
    Filters filters;
    EXPECT_EQ(filters.begin(), filters.end());
    Filter first;
    first.Text("1");
    Filter second;
    second.Text("2");
    filters.Add(first);
    filters.Add(second);
    std::vector<std::string> texts;
    // Iteration yields typed Filter references in insertion order.
    for (const Filter& f : static_cast<const Filters&>(filters))
        texts.push_back(f.Text());
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "2"}));
    // Indexing an empty Filters throws out_of_range instead of returning a default.
    EXPECT_THROW(Filters{}[0], std::out_of_range);
}

}  // namespace
