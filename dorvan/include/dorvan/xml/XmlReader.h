// The dataset XML reader: turns the text of a dataset document into a DataSetBase whose tree
// mirrors the document element for element. Each element is built as the class its local name
// selects (a generic element for names without a class) and keeps its name exactly as written.
// Namespaces are taken from the root's "xmlns" attributes only, into the dataset's registry.
//
//     std::ifstream in{"movie.subreadset.xml"};
//     std::unique_ptr<DataSetBase> dataset = XmlReader::FromStream(in);
//
// Every failure is a std::runtime_error "[dorvan] XML reader ERROR: ...". The reader keeps no
// state; calls on different streams may run on different threads.
#pragma once

#include <dorvan/dataset/DataSetTypes.h>

#include <iosfwd>
#include <memory>

namespace Veltra {
namespace BAM {

class XmlReader {
  public:
    // Reads the whole stream. Throws "could not read XML document\n  reason: <parser's text>",
    // "could not fetch XML root node", "unknown data set label: <local name>" (a root that is not
    // one of the eleven dataset types), "malformed xmlns attribute: <name>" (a root declaration
    // with more than one ':') and "element nesting deeper than 256 levels". The dataset's
    // directory and loaded-from-XML flag are left as its constructor sets them.
    static std::unique_ptr<DataSetBase> FromStream(std::istream& in);
};

}  // namespace BAM
}  // namespace Veltra
