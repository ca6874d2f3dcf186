// The dataset XML writer: the only producer of dataset XML. Names read from a document are
// written as read; names made in memory are qualified with the prefix of their namespace kind,
// and every prefix used is declared on the root. The children of a CollectionMetadata element
// are written in the order the collection schema expects.
//
//     XmlWriter::ToXml(dataset, std::cout, ResourceIdMode::AS_STORED);
//
// The writer only reads the dataset; different datasets may be written on different threads.
#pragma once

#include <dorvan/dataset/DataSetTypes.h>

#include <cstdint>
#include <iosfwd>

namespace Veltra {
namespace BAM {

// How ResourceId attributes are written: RESOLVE rewrites them against the dataset's directory
// (only for a dataset not read from XML), AS_STORED writes them unchanged.
enum class ResourceIdMode : int32_t {
    RESOLVE = 0,
    AS_STORED = 1,
};

class XmlWriter {
  public:
    // Writes the whole document, declaration first, indented by tabs. Nothing reaches the stream
    // unless the whole document could be formed. Throws std::out_of_range when the dataset has no
    // DataSetMetadata child, std::runtime_error "[dorvan] XML writer ERROR: could not convert
    // dataset node to XML" for a root without a name, and the failure of ResolvePath for a
    // malformed ResourceId in RESOLVE mode.
    static void ToXml(const DataSetBase& dataset, std::ostream& out, ResourceIdMode mode);
};

}  // namespace BAM
}  // namespace Veltra
