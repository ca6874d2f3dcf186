// Extensions: the open-ended extension list of an entity element, whose ExtensionElement items
// are kept as read and written back without being interpreted.
#pragma once

#include <dorvan/dataset/DataSetElement.h>

namespace Veltra {
namespace BAM {

class ExtensionElement : public internal::DataSetElement {
  public:
    ExtensionElement();
    explicit ExtensionElement(XmlReaderTag);
};

// Items come from the XML reader or the generic AddChild.
class Extensions : public internal::DataSetElement {
  public:
    Extensions();
    explicit Extensions(XmlReaderTag);

    ChildIterator<ExtensionElement> begin() { return {this, 0}; }
    ChildIterator<ExtensionElement> end() { return {this, ChildCount()}; }
    ChildIterator<const ExtensionElement> begin() const { return {this, 0}; }
    ChildIterator<const ExtensionElement> end() const { return {this, ChildCount()}; }
    ChildIterator<const ExtensionElement> cbegin() const { return begin(); }
    ChildIterator<const ExtensionElement> cend() const { return end(); }
    // Bounds-checked; std::bad_cast for a child of another class.
    ExtensionElement& operator[](std::size_t index) { return Child<ExtensionElement>(index); }
    const ExtensionElement& operator[](std::size_t index) const {
        return Child<ExtensionElement>(index);
    }
};

}  // namespace BAM
}  // namespace Veltra
