// Checks of written JSON documents by an outside reader: jq must accept the file.
//     EXPECT_EQ(JqComplaints(path), "");
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace Veltra::Plexo::test {

// Everything jq printed on its error output, plus an "exit status" line when it failed; empty
// when it read the file. The path is quoted for the shell: test paths hold no single quote.
inline std::string JqComplaints(const std::filesystem::path& path) {
    const std::string command = "jq -e . '" + path.string() + "' 2>&1 >/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return "could not run jq";
    }
    std::string output;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    if (status != 0) {
        output += "exit status " + std::to_string(status);
    }
    return output;
}

}  // namespace Veltra::Plexo::test
