// Version of the Marnel utility library, as the version printer and the
// report writer show it.
#pragma once

#include <string>
#include <tuple>

namespace Veltra {

std::string MarnelVersion();
std::string MarnelVersionTag();
std::tuple<int, int, int> MarnelVersionNumbers();

}  // namespace Veltra
