// plexo end to end at the limits of its resources and inputs: memory that runs out, a file-size
// limit, inputs that are no regular files, and inputs whose failure used to give a message that
// named nothing. Each run ends with exit status 1 and a FATAL line that names the culprit, leaves
// the directory as it was and the inputs byte for byte.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/TestSupport.h>

#include "DemuxFixtures.h"
#include "support/PlexoProcess.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using fixtures::FixtureOptions;
using TestSupport::Lines;
using TestSupport::TestDirectory;

int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every entry of the directory with the bytes of each regular file; a pipe or any other file is
// listed by name only (reading a pipe would wait for a writer).
std::map<std::string, std::string> SnapshotOf(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator{dir}) {
        const std::string name = entry.path().lexically_relative(dir).string();
        if (name == "stdout.txt" || name == "stderr.txt") {
            continue;
        }
        entries[name] = entry.is_regular_file() ? TestSupport::ReadFile(entry.path())
                                                : std::string{"(not a regular file)"};
    }
    return entries;
}

// The text after "FATAL | " of the first FATAL line of standard error; empty when there is none.
std::string FatalLine(const std::string& err) {
    for (const std::string& line : Lines(err)) {
        const auto at = line.find(" | FATAL | ");
        if (at != std::string::npos) {
            return line.substr(at + 11);
        }
    }
    return {};
}

// Runs plexo in 'dir' as test::RunPlexo does, but no file of the process may grow past 'bytes',
// and SIGXFSZ has its default disposition, which kills a process that writes past the limit. A
// shell cannot set that up: one started with the signal ignored, as under some harnesses and
// schedulers, cannot take the disposition back, and its children inherit it.
test::Outcome RunUnderFileSizeLimit(const fs::path& dir, const std::vector<std::string>& args,
                                    const rlim_t bytes) {
    std::vector<std::string> words{"/usr/bin/timeout", "-k", "30", "300", PLEXO_EXE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // htslib does not release a BGZF stream whose blocks could not be written, a known loss that
    // the leak check of a sanitized build would add to the messages.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string{*entry}.starts_with("ASAN_OPTIONS=")) {
            environment.emplace_back(*entry);
        }
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string{"ASAN_OPTIONS="} + (asan != nullptr ? asan : "") +
                          ":detect_leaks=0");
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const std::string out = (dir / "stdout.txt").string();
    const std::string err = (dir / "stderr.txt").string();

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only what is safe between fork and exec.
        std::signal(SIGXFSZ, SIG_DFL);
        const int stdoutFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int stderrFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const rlimit limit{bytes, bytes};
        if (::chdir(dir.c_str()) != 0 || stdoutFd < 0 || stderrFd < 0 || ::dup2(stdoutFd, 1) < 0 ||
            ::dup2(stderrFd, 2) < 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            ::_exit(127);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    test::Outcome outcome;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
        // A process killed by a signal has no exit status: -1, as RunPlexo reports it.
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    outcome.out = TestSupport::ReadFile(out);
    outcome.err = TestSupport::ReadFile(err);
    return outcome;
}

void WriteMovie(const fs::path& dir, const int32_t barcodes) {
    FixtureOptions options;
    options.prefix = dir / "movie";
    options.zmws = 20;
    options.barcodes = barcodes;
    fixtures::WriteFixture(options);
}

// The read groups of an unsplit output grow with the square of the barcode count (80,200 for
// 400 barcodes). When memory runs out, the run ends with a FATAL line naming what it was
// building, never with an abort. A build with AddressSanitizer cannot run under a limit of
// address space: its allocator is told to refuse every allocation above 8 MiB instead, which
// the read groups of 400 barcodes need.
TEST(ResourceLimitTest, MemoryRunningOutEndsTheRunNamingWhatWasBeingBuilt) {
    const TestDirectory dir{"plexo_resource_memory"};
    WriteMovie(dir.Path(), 400);
    const auto before = SnapshotOf(dir.Path());
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit =
        "ASAN_OPTIONS=\"$ASAN_OPTIONS:allocator_may_return_null=1:max_allocation_size_mb=8\" ";
#else
    const std::string limit = "ulimit -v 180000; ";
#endif
    const test::Outcome outcome = test::RunPlexo(
        dir.Path(), {"-j", "1", "movie.bam", "movie.barcodes.fasta", "out.bam"}, limit);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    EXPECT_THAT(FatalLine(outcome.err),
                testing::MatchesRegex("plexo ERROR: (\\[dorvan\\] BAM header ERROR: )?not enough "
                                      "memory for .*80200 .*read groups.*"))
        << outcome.err;
    EXPECT_EQ(SnapshotOf(dir.Path()), before);
}

// No file may grow past 32 KiB, and the output would. The write past the limit fails like any
// other (the signal that would kill the run is ignored): exit status 1, a FATAL line naming the
// output being written by the name asked for, no temporaries, and the file an earlier run left
// under the output's name as it was.
TEST(ResourceLimitTest, AWritePastTheFileSizeLimitFailsTheRunNamingTheFile) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::string output;
        std::string file;  // a regular expression of the file the FATAL line names
    } cases[] = {
        {"BAM", {}, "out.bam", R"(file: "out\.bam")"},
        {"split BAM", {"--split"}, "out.bam", R"(file: "out\.[0-9]--[0-9]\.bam")"},
        {"FASTQ.gz", {}, "out.fastq.gz", R"(file: "out\.fastq\.gz")"},
        {"split FASTQ.gz", {"--split"}, "out.fastq.gz", R"(file: "out\.[0-9]--[0-9]\.fastq\.gz")"},
        {"FASTA", {}, "out.fasta", R"(file: "out\.fasta")"},
        {"split FASTA", {"--split"}, "out.fasta", R"(file: "out\.[0-9]--[0-9]\.fasta")"},
    };
    const TestDirectory dir{"plexo_resource_file_size"};
    FixtureOptions options;
    options.prefix = dir / "movie";
    options.zmws = 300;
    options.barcodes = 3;
    options.insertLength = 2000;
    options.unbarcodedPercent = 0;
    fixtures::WriteFixture(options);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream{dir / c.output} << "from an earlier run";
        const auto before = SnapshotOf(dir.Path());
        std::vector<std::string> args{"-j", "4", "--no-reports"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"movie.bam", "movie.barcodes.fasta", c.output});
        const test::Outcome outcome = RunUnderFileSizeLimit(dir.Path(), args, 32 * 1024);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        // The FATAL line and the lines of its message that follow it.
        const std::string fatal =
            outcome.err.substr(std::min(outcome.err.find(" | FATAL | "), outcome.err.size()));
        EXPECT_THAT(fatal, testing::ContainsRegex(c.file)) << outcome.err;
        EXPECT_THAT(fatal, testing::Not(testing::HasSubstr(".tmp"))) << outcome.err;
        EXPECT_THAT(test::Changed(before, SnapshotOf(dir.Path())), testing::IsEmpty());
        fs::remove(dir / c.output);
    }
}

// Inputs must be regular files, or symbolic links to one: a pipe or a device is refused before
// it is opened, naming it, and never waited on. The runs are given 60 seconds; a run that waits
// on a pipe is ended then (exit status 124).
TEST(ResourceLimitTest, InputsThatAreNoRegularFilesAreRefused) {
    const struct {
        const char* name;
        std::vector<std::string> pipes;  // made in the directory, replacing a file of the movie
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"input BAM a pipe",
         {"in.bam"},
         {"in.bam", "movie.barcodes.fasta", "out.bam"},
         R"(Input data file is not a regular file: "in.bam")"},
        {"index a pipe",
         {"movie.bam.vxi"},
         {"movie.bam", "movie.barcodes.fasta", "out.bam"},
         "Index file is not a regular file: "},
        {"BAM of a dataset a pipe",
         {"movie.bam"},
         {"movie.consensusreadset.xml", "movie.barcodes.fasta", "out.bam"},
         R"(File listed in "movie.consensusreadset.xml" is not a regular file: )"},
        {"BAM of a datastore a pipe",
         {"movie.bam"},
         {"in.json", "movie.barcodes.fasta", "out.bam"},
         R"(Input data file is not a regular file: "movie.bam")"},
        {"dataset document a pipe",
         {"in.consensusreadset.xml"},
         {"in.consensusreadset.xml", "movie.barcodes.fasta", "out.bam"},
         R"(Input data file is not a regular file: "in.consensusreadset.xml")"},
        {"barcode file a pipe",
         {"bc.fasta"},
         {"movie.bam", "bc.fasta", "out.bam"},
         R"(Input barcode file is not a regular file: "bc.fasta")"},
        {"barcode file a device",
         {},
         {"movie.bam", "/dev/zero", "out.bam"},
         R"(Input barcode file is not a regular file: "/dev/zero")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestDirectory dir{"plexo_resource_pipes"};
        WriteMovie(dir.Path(), 4);
        std::ofstream{dir / "in.json"} << R"({"files": [{"path": "movie.bam"}]})";
        for (const std::string& pipe : c.pipes) {
            fs::remove(dir / pipe);
            ASSERT_EQ(::mkfifo((dir / pipe).c_str(), 0600), 0) << pipe;
        }
        const auto before = SnapshotOf(dir.Path());
        const test::Outcome outcome = test::RunPlexo(dir.Path(), c.args, "timeout 60 ");
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        EXPECT_THAT(FatalLine(outcome.err), testing::HasSubstr(c.message)) << outcome.err;
        EXPECT_EQ(SnapshotOf(dir.Path()), before);
    }

    // A symbolic link to a regular file is read as the file.
    const TestDirectory dir{"plexo_resource_links"};
    WriteMovie(dir.Path(), 4);
    fs::create_symlink("movie.bam", dir / "link.bam");
    fs::create_symlink("movie.barcodes.fasta", dir / "link.fasta");
    const test::Outcome outcome =
        test::RunPlexo(dir.Path(), {"link.bam", "link.fasta", "out.bam"}, "timeout 60 ");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "out.bam"));
}

// Failures whose message used to name nothing: an empty text for a NUL byte in a barcode, a
// bare refusal of htslib for an output name with a line feed, a clipping window without its
// record for a read type that has no query range, two barcodes of one sequence or of one name, a
// missing biosample file, a bare "File exists" for a pair or group directory that is in the way,
// a report that cannot be created.
TEST(ResourceLimitTest, FailuresNameTheirCulprit) {
    const struct {
        const char* name;
        std::string prepare;  // a shell command run in the directory first
        std::vector<std::string> args;
        // The FATAL line's text starts with the first and holds the second.
        std::string starts;
        std::string holds;
    } cases[] = {
        {"NUL byte in a barcode",
         R"(printf '>bc1\nACGTAC\000GTAAAACCCC\n>bc2\nTTTTGGGGACACACAC\n' > nul.fasta)",
         {"movie.bam", "nul.fasta", "out.bam"},
         "ERROR: Barcode sequence holds 0x00, which is no base, at position 7! Offending barcode "
         "name: bc1 in ",
         "nul.fasta\""},
        {"digit in a barcode",
         R"(printf '>bc1\nACGTAC5GTAAAACCCC\n>bc2\nTTTTGGGGACACACAC\n' > digit.fasta)",
         {"movie.bam", "digit.fasta", "out.bam"},
         "ERROR: Barcode sequence holds '5', which is no base, at position 7! Offending barcode "
         "name: bc1 in ",
         "digit.fasta\""},
        {"line feed in the output name",
         "",
         {"movie.bam", "movie.barcodes.fasta", "o\nut.bam"},
         R"(Output file name holds a control character: "o\nut.bam")",
         ""},
        {"tab in the output name",
         "",
         {"movie.bam", "movie.barcodes.fasta", "o\tut.bam"},
         R"(Output file name holds a control character: "o\tut.bam")",
         ""},
        {"unknown read type",
         "samtools view -H movie.bam | sed 's/READTYPE=CCS/READTYPE=BOGUS/' > h.sam && "
         "samtools reheader h.sam movie.bam > bogus.bam",
         {"bogus.bam", "movie.barcodes.fasta", "out.bam"},
         "plexo ERROR: could not clip record movie_20261212/",
         "read type BOGUS): [marnel] clipping ERROR: query window ["},
        {"barcode the reverse complement of another",
         R"(printf '>bc1\nCTGTAACTAAACACCG\n>bc2\nCGGTGTTTAGTTACAG\n' > rc.fasta)",
         {"movie.bam", "rc.fasta", "out.bam"},
         "Barcode sequences are not unique! Some of them might be reverse complements! Please "
         "check your input barcodes! Offending barcode names: bc1 and bc2 in ",
         R"(rc.fasta" (reverse complements))"},
        {"two barcodes of one name",
         R"(printf '>bc1001\nCTGTAACTAAACACCG\n>bc1001\nTTTTGGGGACACACAC\n' > names.fasta)",
         {"movie.bam", "names.fasta", "out.bam"},
         "Barcode names are not unique after replacing non-word characters! Please check your "
         "input barcodes! 2 1 Offending barcode names: bc1001 and bc1001 in ",
         R"(names.fasta" (same name))"},
        {"missing biosample file",
         "",
         {"--biosample-csv", "nothere.csv", "movie.bam", "movie.barcodes.fasta", "out.bam"},
         R"(Input file for --biosample-csv does not exist. File: "nothere.csv")",
         ""},
        // The first ZMW of the movie carries bc1002 at both ends.
        {"plain file where a pair directory goes",
         "printf 'not a directory' > bc1002--bc1002",
         {"--split-named", "--split-subdirs", "movie.bam", "movie.barcodes.fasta", "out.bam"},
         R"(File exists: could not create output directory "bc1002--bc1002")",
         ""},
        // As an earlier run of the same command leaves it.
        {"group directory of an earlier run",
         "mkdir out-group-0 && printf 'earlier' > out-group-0/out.1--1.bam",
         {"--split", "--files-per-directory", "2", "movie.bam", "movie.barcodes.fasta", "out.bam"},
         R"(File exists: could not create output directory "out-group-0")",
         ""},
        {"split run into a missing directory",
         "",
         {"--split", "movie.bam", "movie.barcodes.fasta", "nodir/sub/out.bam"},
         std::string{R"(Could not create file "nodir/sub/out.plexo.report": )"} +
             std::strerror(ENOENT),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TestDirectory dir{"plexo_resource_messages"};
        WriteMovie(dir.Path(), 4);
        if (!c.prepare.empty()) {
            ASSERT_EQ(Shell("cd " + test::ShellQuoted(dir.Path().string()) + " && " + c.prepare),
                      0);
        }
        const auto before = SnapshotOf(dir.Path());
        const test::Outcome outcome = test::RunPlexo(dir.Path(), c.args);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        const std::string fatal = FatalLine(outcome.err);
        EXPECT_THAT(fatal, testing::StartsWith(c.starts)) << outcome.err;
        EXPECT_THAT(fatal, testing::HasSubstr(c.holds)) << outcome.err;
        EXPECT_EQ(SnapshotOf(dir.Path()), before);
    }
}

}  // namespace
}  // namespace Veltra::Plexo
