/*
 * A generic dataset element holding a schema type, a label, text, an attribute map and an ordered
 * list of shared child pointers. Const lookups that miss return the one shared empty string, while
 * non-const lookups add what is missing. Assignment and RemoveChild keep everything they need
 * alive until the element has been updated, because the argument may live inside this element's
 * own subtree.
 */
#include <dorvan/dataset/DataSetElement.h>

#include "utility/DorvanErrors.h"

#include <typeinfo>
#include <utility>

namespace Veltra {
namespace BAM {

// Splits at the first colon: "pbds:DataSet" gives prefix length 4, local start 5 and local length
// 7. With no colon, or a colon at 0 as in ":x", the whole text is the local name and the prefix
// fields keep their defaults.
ElementLabel::ElementLabel(std::string text, bool verbatim)
    : text_{std::move(text)}, verbatim_{verbatim} {
    const auto colon = text_.find(':');
    if (colon == std::string::npos || colon == 0) {
        localLength_ = text_.size();
    } else {
        prefixLength_ = colon;
        localStart_ = colon + 1;
        localLength_ = text_.size() - colon - 1;
    }
}

namespace internal {

// A function-local static, so the returned reference stays valid for the program's lifetime and
// misses need not insert anything.
const std::string& SharedNullString() {
    static const std::string empty;
    return empty;
}

// The plain constructor marks its label as not verbatim; the XmlReaderTag one below marks it
// verbatim.
DataSetElement::DataSetElement(std::string label, BAM::XsdType xsdType)
    : xsdType_{xsdType}, label_{std::move(label), false} {}

DataSetElement::DataSetElement(std::string label, BAM::XsdType xsdType, XmlReaderTag)
    : xsdType_{xsdType}, label_{std::move(label), true} {}

DataSetElement& DataSetElement::operator=(const DataSetElement& other) {
    if (this == &other)
        return *this;
    // 'other' may be held only through this element's subtree: take all of it before releasing
    // anything of ours.
    const BAM::XsdType xsdType = other.xsdType_;
    ElementLabel label = other.label_;
    std::string text = other.text_;
    AttributeMap attributes = other.attributes_;
    ChildList children = other.children_;

    xsdType_ = xsdType;
    label_ = std::move(label);
    text_ = std::move(text);
    attributes_ = std::move(attributes);
    children_ = std::move(children);
    return *this;
}

DataSetElement::~DataSetElement() = default;

const std::string& DataSetElement::Attribute(std::string_view name) const {
    const auto found = attributes_.find(name);
    return found == attributes_.end() ? SharedNullString() : found->second;
}

// The non-const form inserts an empty value on a miss, so merely reading through it adds the
// attribute.
std::string& DataSetElement::Attribute(std::string_view name) {
    auto found = attributes_.find(name);
    if (found == attributes_.end())
        found = attributes_.emplace(std::string{name}, "").first;
    return found->second;
}

DataSetElement& DataSetElement::Attribute(std::string_view name, std::string value) {
    Attribute(name) = std::move(value);
    return *this;
}

// Returns the first child whose local name or full label matches, so "Filters" finds a child
// labelled "pbds:Filters"; null children are skipped, and -1 means no match.
int32_t DataSetElement::IndexOf(std::string_view name) const {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        const auto& child = children_[i];
        if (child && (child->LocalName() == name || child->Label() == name)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// vector::at throws std::out_of_range past the end; a null slot raises a "dataset element" error
// naming the index and this element's label.
const std::shared_ptr<DataSetElement>& DataSetElement::CheckedChild(std::size_t index) const {
    const auto& child = children_.at(index);
    if (!child) {
        ThrowError("dataset element", "cannot access null child at index " + std::to_string(index) +
                                          " in element: " + Label());
    }
    return child;
}

// A missing child gives the shared empty string instead of adding a child.
const std::string& DataSetElement::ChildText(std::string_view label) const {
    const int32_t index = IndexOf(label);
    if (index == -1)
        return SharedNullString();
    return Child(static_cast<std::size_t>(index)).Text();
}

std::string& DataSetElement::ChildText(std::string_view label) {
    return Child(label).Text();
}

void DataSetElement::ChildText(std::string_view label, std::string text) {
    Child(label).Text(std::move(text));
}

// Equal elements must have the same dynamic type as well as the same schema type, label, text,
// attributes and children.
bool DataSetElement::operator==(const DataSetElement& other) const {
    return typeid(*this) == typeid(other) && xsdType_ == other.xsdType_ &&
           Label() == other.Label() && text_ == other.text_ && attributes_ == other.attributes_ &&
           children_ == other.children_;
}

// Every non-null child comparing equal to 'element' is removed, not only the object itself; null
// children are kept.
void DataSetElement::RemoveChild(const DataSetElement& element) {
    ChildList kept;
    ChildList removed;  // released only after the list is replaced: 'element' may be among them
    kept.reserve(children_.size());
    for (auto& child : children_) {
        if (child && *child == element) {
            removed.push_back(std::move(child));
        } else {
            kept.push_back(std::move(child));
        }
    }
    children_ = std::move(kept);
}

}  // namespace internal
}  // namespace BAM
}  // namespace Veltra
