// The failure of the XML reader to parse a document: the reader's message, and the byte offset in
// the document where the parser stopped, for callers that know which file the document came from.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace Veltra::BAM::internal {

class XmlParseError : public std::runtime_error {
  public:
    XmlParseError(const std::string& message, const std::ptrdiff_t offset)
        : std::runtime_error{message}, offset_{offset} {}

    std::ptrdiff_t Offset() const { return offset_; }

  private:
    std::ptrdiff_t offset_;
};

}  // namespace Veltra::BAM::internal
