// Memory that runs out ends a run like any other failure: a FATAL line that names what was being
// built, and exit status 1. Code that builds something whose size follows from the input (the
// read groups of many barcodes, a header, the records of a ZMW) catches std::bad_alloc and
// throws OutOfMemory naming it:
//
//     } catch (const std::bad_alloc&) {
//         throw OutOfMemory{"the output read groups: " + std::to_string(count)};
//     }
//
// Every operator new of the program throws std::bad_alloc when malloc has no memory
// (AllocationFunctions.cpp), whichever allocator the build links.
#pragma once

#include <stdexcept>
#include <string>

namespace Veltra::Plexo {

// "not enough memory for <what>"
class OutOfMemory : public std::runtime_error {
  public:
    explicit OutOfMemory(const std::string& what)
        : std::runtime_error{"not enough memory for " + what} {}
};

}  // namespace Veltra::Plexo
