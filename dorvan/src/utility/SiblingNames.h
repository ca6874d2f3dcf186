// Names for the side files of an output being written: the one helper of the code base
// (marnel/utility/SiblingNames.h), under the names the library's sources use.
#pragma once

#include <marnel/utility/SiblingNames.h>

namespace Veltra::BAM::internal {

using ::Veltra::Utility::RemoveQuietly;
using ::Veltra::Utility::UniqueSiblingName;

}  // namespace Veltra::BAM::internal
