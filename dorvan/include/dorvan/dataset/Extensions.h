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
class Extensions : public internal::DataSetList<ExtensionElement> {
  public:
    Extensions();
    explicit Extensions(XmlReaderTag);
};

}  // namespace BAM
}  // namespace Veltra
