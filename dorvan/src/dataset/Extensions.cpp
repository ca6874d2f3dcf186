/*
 * Constructs the extension element and its list. The default constructors give each its own label,
 * while the reader-tag ones pass an empty label.
 */
#include <dorvan/dataset/Extensions.h>

namespace Veltra {
namespace BAM {

ExtensionElement::ExtensionElement()
    : DataSetElement{"ExtensionElement", BAM::XsdType::BASE_DATA_MODEL} {}

ExtensionElement::ExtensionElement(XmlReaderTag tag)
    : DataSetElement{"", BAM::XsdType::BASE_DATA_MODEL, tag} {}

Extensions::Extensions() : DataSetList{"Extensions", BAM::XsdType::BASE_DATA_MODEL} {}

Extensions::Extensions(XmlReaderTag tag) : DataSetList{"", BAM::XsdType::BASE_DATA_MODEL, tag} {}

}  // namespace BAM
}  // namespace Veltra
