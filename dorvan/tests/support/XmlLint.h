// Checks a written XML file with xmllint: well-formed and namespace-correct. xmllint reports
// namespace errors on its error output while still exiting with 0, so both are checked.
//     EXPECT_EQ(XmlLintComplaints(path), "");
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace Veltra {
namespace BAM {
namespace test {

// Everything xmllint printed, plus an "exit status" line when it failed; empty when the file
// passed. The path is quoted for the shell, so test paths must not hold a single quote.
inline std::string XmlLintComplaints(const std::filesystem::path& path) {
    const std::string command = "xmllint --noout '" + path.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "could not run xmllint";
    std::string output;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != 0)
        output += "exit status " + std::to_string(status);
    return output;
}

}  // namespace test
}  // namespace BAM
}  // namespace Veltra
