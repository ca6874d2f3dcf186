// Version of the Dorvan BAM/dataset library, as the version printer shows it.
#pragma once

#include <string>
#include <tuple>

namespace Veltra {

std::string DorvanVersion();
std::string DorvanVersionTag();
std::tuple<int, int, int> DorvanVersionNumbers();

}  // namespace Veltra
