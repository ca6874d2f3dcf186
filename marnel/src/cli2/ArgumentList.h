// The C argument count and vector of main as the argument list the runs work on.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "CliErrors.h"

namespace Veltra::CLI_v2::internal {

// The first 'argc' strings, in order. Throws std::length_error for a negative count and
// std::logic_error for a null string among them, before anything else happens.
inline std::vector<std::string> ArgumentList(const int argc, const char* const argv[]) {
    if (argc < 0) {
        throw std::length_error{ErrorText("command line", "negative argument count")};
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == nullptr) {
            throw std::logic_error{ErrorText("command line", "null argument")};
        }
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

}  // namespace Veltra::CLI_v2::internal
