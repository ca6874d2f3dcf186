// Runs the built plexo executable as a user would, for the end-to-end tests.
//
//     const test::Outcome outcome = test::RunPlexo(dir, {"in.bam", "bc.fasta", "out.bam"});
//     EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
//
// The test program defines PLEXO_EXE (the executable's path). Header-only.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <support/TestSupport.h>

namespace Veltra::Plexo::test {

struct Outcome {
    int exitCode = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

inline std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string{R"('\'')"} : std::string(1, c);
    }
    return quoted + "'";
}

// Runs plexo in `dir` with these arguments, under a time limit that only a hang reaches (exit
// status 124 then). Standard output and error are kept in files of `dir`.
inline Outcome RunPlexo(const std::filesystem::path& dir, const std::vector<std::string>& args,
                        const std::string& environment = "") {
    std::string command = "cd " + ShellQuoted(dir.string()) + " && " + environment +
                          "timeout 300 " + ShellQuoted(PLEXO_EXE);
    for (const auto& arg : args) {
        command += " " + ShellQuoted(arg);
    }
    command += " >stdout.txt 2>stderr.txt";
    const int status = std::system(command.c_str());
    Outcome outcome;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = TestSupport::ReadFile(dir / "stdout.txt");
    outcome.err = TestSupport::ReadFile(dir / "stderr.txt");
    return outcome;
}

}  // namespace Veltra::Plexo::test
