// The fixed block of three lines that ends every help text, single-tool and multi-tool alike.
#pragma once

#include <string_view>

namespace Veltra::CLI_v2::internal {

inline constexpr std::string_view kHelpClosingBlock =
    "Copyright (C) 2026 The Veltra developers.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace Veltra::CLI_v2::internal
