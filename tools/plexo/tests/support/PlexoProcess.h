// Runs the built plexo executable as a user would, for the end-to-end tests.
//
//     const test::Outcome outcome = test::RunPlexo(dir, {"in.bam", "bc.fasta", "out.bam"});
//     EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
//
// A refused run leaves its directory as it was: compare test::Snapshot(dir) before and after.
//
// The test program defines PLEXO_EXE (the executable's path). Header-only.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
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

// Runs plexo in `dir` with these arguments, under a time limit of `seconds` that only a hang
// reaches (exit status 124 then): SIGTERM first, which a run answers by abandoning its outputs,
// then SIGKILL for a run that is stuck. Standard output and error are kept in files of `dir`.
inline Outcome RunPlexo(const std::filesystem::path& dir, const std::vector<std::string>& args,
                        const std::string& environment = "", const int seconds = 300) {
    std::string command = "cd " + ShellQuoted(dir.string()) + " && " + environment +
                          "timeout -k 30 " + std::to_string(seconds) + " " + ShellQuoted(PLEXO_EXE);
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

// Every file and directory under `dir` by its relative name ("sub/" for a directory), with the
// bytes of each file; the captured stdout.txt and stderr.txt of RunPlexo are left out.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator{dir}) {
        const std::string name = entry.path().lexically_relative(dir).string();
        if (name == "stdout.txt" || name == "stderr.txt") {
            continue;
        }
        entries[entry.is_directory() ? name + "/" : name] =
            entry.is_directory() ? std::string{} : TestSupport::ReadFile(entry.path());
    }
    return entries;
}

// The names of the entries in which two snapshots differ: added, removed or changed.
inline std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : before) {
        const auto found = after.find(name);
        if (found == after.end()) {
            names.push_back("removed " + name);
        } else if (found->second != bytes) {
            names.push_back("changed " + name);
        }
    }
    for (const auto& [name, bytes] : after) {
        if (before.count(name) == 0) {
            names.push_back("added " + name);
        }
    }
    return names;
}

}  // namespace Veltra::Plexo::test
