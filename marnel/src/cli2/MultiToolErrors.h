// Error texts of the multi-tool interface and its run.
#pragma once

#include <string>

#include "CliErrors.h"

namespace Veltra::CLI_v2::internal {

// "[marnel] command line ERROR: unknown tool '<name>' requested"
inline std::string UnknownToolText(const std::string& name) {
    return ErrorText("command line", "unknown tool '" + name + "' requested");
}

}  // namespace Veltra::CLI_v2::internal
