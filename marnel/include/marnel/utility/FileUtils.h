// Deleter for owning pointers to C file handles:
//     std::unique_ptr<std::FILE, decltype(&Utility::CloseFile)> fp{
//         std::fopen(name, "r"), &Utility::CloseFile};
#pragma once

#include <cstdio>

namespace Veltra {
namespace Utility {

// Closes 'fp' unless it is null; the result of the close is ignored.
void CloseFile(std::FILE* fp);

}  // namespace Utility
}  // namespace Veltra
