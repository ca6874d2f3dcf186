// The files a run writes never harm a file it did not make: a log or alarms file never names an
// input, temporaries are the run's own and fit the file system, the outputs appear together or
// not at all, and a run stopped by a signal leaves no temporary and every earlier file as it was.
// Each test runs the built tool and compares the directory before and after, byte for byte.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/ImmutableFile.h>
#include <support/TestSupport.h>

#include "DemuxFixtures.h"
#include "support/OutputCheck.h"
#include "support/PlexoProcess.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using fixtures::Fixture;
using fixtures::FixtureOptions;
using TestSupport::Lines;
using TestSupport::ReadFile;
using TestSupport::TestDirectory;

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream{path, std::ios::binary} << text;
}

// Whether a FATAL log line of 'err' holds 'text'.
bool HasFatalLine(const std::string& err, const std::string& text) {
    for (const std::string& line : Lines(err)) {
        if (line.find("FATAL") != std::string::npos && line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Entries of a snapshot whose names hold ".tmp" or ".old": side files of a run.
std::vector<std::string> SideFiles(const std::map<std::string, std::string>& snapshot) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : snapshot) {
        if (name.find(".tmp") != std::string::npos || name.find(".old") != std::string::npos ||
            name.find(".build") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

class OutputSafetyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FixtureOptions options;
        options.prefix = dir_ / "movie";
        options.zmws = 40;
        fixture_ = fixtures::WriteFixture(options);
    }
    test::Outcome Run(const std::vector<std::string>& args) {
        return test::RunPlexo(dir_.Path(), args);
    }
    std::map<std::string, std::string> Snapshot() const { return test::Snapshot(dir_.Path()); }

    const TestDirectory dir_{"plexo_output_safety"};
    Fixture fixture_;
};

// A log file or alarms file naming a file the run reads (the input, its index, a resource its
// dataset lists, the datastore and what it names, the barcode file) is refused before anything
// is opened: one error naming both files, exit status 1, the directory byte for byte as it was.
TEST_F(OutputSafetyTest, LogAndAlarmsFilesNeverNameAFileTheRunReads) {
    WriteText(dir_ / "in.json", R"({"files": [{"path": "movie.bam"}]})");
    WriteText(dir_ / "samples.csv", "Barcodes,Bio Sample\n");
    const std::string dataset = fixture_.dataset.filename().string();
    const struct {
        std::vector<std::string> options;
        std::string input;
        std::string message;
    } cases[] = {
        {{"--log-file", "movie.bam"},
         "movie.bam",
         R"(Log file "movie.bam" and input file "movie.bam")"},
        {{"--log-file", "run.log,./movie.bam"},
         "movie.bam",
         R"(Log file "./movie.bam" and input file "movie.bam")"},
        {{"--log-file", "movie.bam.vxi"},
         "movie.bam",
         R"(Log file "movie.bam.vxi" and input file "movie.bam.vxi")"},
        {{"--alarms", "movie.bam"},
         "movie.bam",
         R"(Alarms file "movie.bam" and input file "movie.bam")"},
        {{"--alarms", "movie.barcodes.fasta"},
         "movie.bam",
         R"(Alarms file "movie.barcodes.fasta" and barcode file "movie.barcodes.fasta")"},
        {{"--log-file", "movie.bam"},
         dataset,
         R"(Log file "movie.bam" and input file "./movie.bam")"},
        {{"--alarms", dataset},
         dataset,
         "Alarms file \"" + dataset + "\" and input file \"" + dataset + "\""},
        {{"--alarms", "in.json"}, "in.json", R"(Alarms file "in.json" and input file "in.json")"},
        {{"--log-file", "movie.bam"},
         "in.json",
         R"(Log file "movie.bam" and input file "movie.bam")"},
        {{"--biosample-csv", "samples.csv", "--log-file", "samples.csv"},
         "movie.bam",
         R"(Log file "samples.csv" and biosample file "samples.csv")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.back() + " with input " + c.input);
        const auto before = Snapshot();
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {c.input, "movie.barcodes.fasta", "out.bam"});
        const test::Outcome outcome = Run(args);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.err,
                  "plexo ERROR: " + c.message + " are pointing to the same file. Aborting.\n");
        EXPECT_EQ(test::Changed(before, Snapshot()), std::vector<std::string>{});
    }
}

// A log file that cannot be created loses no line: after saying so, the log goes to standard
// error, where the failure of a run that fails is seen; a run that succeeds still does its work.
TEST_F(OutputSafetyTest, ALogFileThatCannotBeCreatedLeavesTheLogOnStandardError) {
    const std::string notice =
        "[marnel] logging ERROR: cannot open log file \"missing/run.log\": No such file or "
        "directory\n[marnel] logging ERROR: logging to standard error instead\n";
    const auto before = Snapshot();
    const test::Outcome failing =
        Run({"--log-file", "missing/run.log", "nosuch.bam", "movie.barcodes.fasta", "out.bam"});
    EXPECT_EQ(failing.exitCode, 1);
    EXPECT_TRUE(failing.err.starts_with(notice)) << failing.err;
    EXPECT_TRUE(HasFatalLine(failing.err, R"(Input data file does not exist: "nosuch.bam")"))
        << failing.err;
    EXPECT_EQ(test::Changed(before, Snapshot()), std::vector<std::string>{});

    const test::Outcome succeeding = Run({"--log-file", "missing/run.log", "--log-level", "INFO",
                                          "movie.bam", "movie.barcodes.fasta", "out.bam"});
    EXPECT_EQ(succeeding.exitCode, 0) << succeeding.err;
    EXPECT_TRUE(succeeding.err.starts_with(notice)) << succeeding.err;
    EXPECT_THAT(succeeding.err, testing::HasSubstr("INFO"));
    EXPECT_EQ(test::Changed(before, Snapshot()),
              (std::vector<std::string>{"added out.bam", "added out.bam.vxi",
                                        "added out.consensusreadset.xml", "added out.plexo.counts",
                                        "added out.plexo.report", "added out.plexo.summary"}));
}

// Another run's temporary file beside an output, under the name a fixed temporary once had, is
// not this run's: a run that succeeds and one that fails both leave it byte for byte, and
// neither leaves a temporary of its own.
TEST_F(OutputSafetyTest, ARunLeavesAnotherRunsTemporaryFilesAlone) {
    const struct {
        std::vector<std::string> options;
        const char* output;
        const char* other;  // the other run's temporary
        bool fails;         // the clips name is taken by a directory
    } cases[] = {
        {{}, "out.fastq.gz", "out.fastq.gz.tmp", false},
        {{}, "out.fastq.gz", "out.fastq.gz.tmp", true},
        {{"--fastq"}, "out.bam", "out.fastq.gz.tmp", false},
        {{}, "out.fasta.gz", "out.fasta.gz.tmp", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.output} + (c.fails ? ", failing" : ""));
        const TestDirectory dir{"plexo_output_safety_other"};
        FixtureOptions options;
        options.prefix = dir / "movie";
        options.zmws = 30;
        fixtures::WriteFixture(options);
        WriteText(dir / c.other, "another run's temporary file");
        if (c.fails) {
            fs::create_directories(dir / "out.plexo.clips" / "sub");
        }
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--dump-clips", "movie.bam", "movie.barcodes.fasta", c.output});
        const test::Outcome outcome = test::RunPlexo(dir.Path(), args);
        EXPECT_EQ(outcome.exitCode, c.fails ? 1 : 0) << outcome.err;
        EXPECT_EQ(ReadFile(dir / c.other), "another run's temporary file");
        const auto after = test::Snapshot(dir.Path());
        EXPECT_EQ(SideFiles(after), std::vector<std::string>{c.other});
        EXPECT_EQ(after.count(c.output), c.fails ? 0U : 1U);
    }
}

// A run that fails while it publishes its outputs (a name that cannot take its file) publishes
// none of them: the earlier set of the same names stays byte for byte, with no temporary left.
// A plain FASTA output too is written under a temporary name, never into the earlier file.
TEST_F(OutputSafetyTest, AFailedPublicationLeavesTheEarlierSetAsItWas) {
    const std::vector<std::string> bamSet = {"out.bam",
                                             "out.bam.vxi",
                                             "out.fastq.gz",
                                             "out.unbarcoded.bam",
                                             "out.unbarcoded.bam.vxi",
                                             "out.plexo.report"};
    const std::vector<std::string> bamArgs = {"--store-unbarcoded",   "--fastq",
                                              "--dump-clips",         "movie.bam",
                                              "movie.barcodes.fasta", "out.bam"};
    const struct {
        const char* label;
        std::vector<std::string> args;
        std::vector<std::string> earlier;
        bool immutableFirst;  // else the clips name is a directory holding a file
        std::string message;
    } cases[] = {
        {"clips name taken by a directory", bamArgs, bamSet, false,
         R"(Could not write file "out.plexo.clips": Is a directory)"},
        {"immutable earlier BAM", bamArgs, bamSet, true,
         R"(Could not write file "out.bam": Operation not permitted)"},
        {"plain FASTA, clips name taken by a directory",
         {"--dump-clips", "movie.bam", "movie.barcodes.fasta", "out.fasta"},
         {"out.fasta", "out.plexo.report"},
         false,
         R"(Could not write file "out.plexo.clips": Is a directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TestDirectory dir{"plexo_output_safety_publication"};
        FixtureOptions options;
        options.prefix = dir / "movie";
        options.zmws = 30;
        fixtures::WriteFixture(options);
        for (const std::string& name : c.earlier) {
            WriteText(dir / name, "earlier " + name);
        }
        if (!c.immutableFirst) {
            fs::create_directory(dir / "out.plexo.clips");
            WriteText(dir / "out.plexo.clips" / "notes.txt", "a file of the user's");
        }
        TestSupport::ImmutableFile immutable{dir / c.earlier.front()};
        if (c.immutableFirst && !immutable.Set()) {
            std::cerr << "skipped: cannot make a file immutable here\n";
            continue;
        }
        const auto before = test::Snapshot(dir.Path());
        const test::Outcome outcome = test::RunPlexo(dir.Path(), c.args);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_TRUE(HasFatalLine(outcome.err, c.message)) << outcome.err;
        EXPECT_EQ(test::Changed(before, test::Snapshot(dir.Path())), std::vector<std::string>{});
    }
}

// Output names as long as the file system allows: the temporaries fit as well, and the run
// writes every output under its full name.
TEST_F(OutputSafetyTest, OutputNamesAtTheNameLimitAreWritten) {
    // Each case's longest name is as long as the limit allows: the dataset document's of a BAM
    // run, the summary's otherwise.
    const long limit = ::pathconf(dir_.Path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 64);
    const struct {
        std::vector<std::string> options;
        std::string suffix;
        std::vector<std::string> outputs;
    } cases[] = {
        {{"--fastq"},
         ".bam",
         {".bam", ".bam.vxi", ".consensusreadset.xml", ".fastq.gz", ".plexo.counts",
          ".plexo.report", ".plexo.summary"}},
        {{"--dump-clips"},
         ".fastq.gz",
         {".fastq.gz", ".plexo.clips", ".plexo.counts", ".plexo.report", ".plexo.summary"}},
        {{}, ".fasta", {".fasta", ".plexo.counts", ".plexo.report", ".plexo.summary"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        std::size_t longest = 0;
        for (const std::string& output : c.outputs) {
            longest = std::max(longest, output.size());
        }
        const std::string prefix(static_cast<std::size_t>(limit) - longest, 'n');
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"movie.bam", "movie.barcodes.fasta", prefix + c.suffix});
        const auto before = Snapshot();
        const test::Outcome outcome = Run(args);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        std::vector<std::string> added;
        for (const std::string& output : c.outputs) {
            added.push_back("added " + prefix + output);
        }
        std::sort(added.begin(), added.end());
        std::vector<std::string> changed = test::Changed(before, Snapshot());
        std::sort(changed.begin(), changed.end());
        EXPECT_EQ(changed, added);
        for (const std::string& output : c.outputs) {
            fs::remove(dir_ / (prefix + output));
        }
    }
}

// A run of the tool whose standard error is a pipe of one page that the test fills up once the
// run has written its start status line. The run's next status line then blocks its progress
// thread, which the writer thread waits for before it finishes the outputs: the run stands still
// with its temporary files in place, however fast it is, until the test reads the pipe.
class StalledRun {
  public:
    StalledRun(const fs::path& dir, const fs::path& fifo, const std::vector<std::string>& args)
        : fifo_{fifo} {
        if (::mkfifo(fifo.c_str(), 0600) != 0) {
            ADD_FAILURE() << "mkfifo failed";
            return;
        }
        reader_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ::fcntl(reader_, F_SETPIPE_SZ, 4096);
        std::vector<std::string> words{PLEXO_EXE};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        const std::string out = (dir / "stdout.txt").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only what is safe between fork and exec.
            struct sigaction defaults {};
            defaults.sa_handler = SIG_DFL;
            for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
                ::sigaction(signal, &defaults, nullptr);
            }
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            const int stdoutFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int stderrFd = ::open(fifo.c_str(), O_WRONLY);
            if (::chdir(dir.c_str()) != 0 || stdoutFd < 0 || stderrFd < 0 ||
                ::dup2(stdoutFd, 1) < 0 || ::dup2(stderrFd, 2) < 0) {
                ::_exit(127);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~StalledRun() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_ >= 0) {
            ::close(reader_);
        }
    }
    StalledRun(const StalledRun&) = delete;
    StalledRun& operator=(const StalledRun&) = delete;

    // Reads standard error until the start status line has come, then fills the pipe.
    bool Stall() {
        while (err_.find("PLEXO_STATUS_REPORT") == std::string::npos ||
               err_.find('\n', err_.find("PLEXO_STATUS_REPORT")) == std::string::npos) {
            if (!ReadSome()) {
                return false;
            }
        }
        const int filler = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        while (::write(filler, "\n", 1) == 1) {
        }
        ::close(filler);
        return true;
    }

    // Waits until 'dir' holds an entry whose name ends in 'ending'.
    static bool WaitForEntry(const fs::path& dir, const std::string& ending) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes{2};
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& entry : fs::directory_iterator{dir}) {
                if (entry.path().filename().string().ends_with(ending)) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{5});
        }
        return false;
    }

    void Signal(const int signal) const { ::kill(pid_, signal); }

    // Reads standard error to its end when 'drain', then waits for the process; its exit status,
    // or -1 when it did not exit normally in time.
    int Wait(const bool drain) {
        if (drain) {
            while (ReadSome()) {
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes{2};
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{5});
        }
        return -1;
    }

    const std::string& Err() const { return err_; }

  private:
    // False at the end of the stream or when nothing came in time.
    bool ReadSome() {
        pollfd in{reader_, POLLIN, 0};
        if (::poll(&in, 1, 120'000) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::read(reader_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        err_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    fs::path fifo_;
    int reader_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::string err_;
};

// SIGINT, SIGTERM or SIGHUP while the run has its outputs open under temporary names: the run
// abandons them as on any failure (no temporary left, nothing published, the earlier files and
// the inputs byte for byte) and ends with a FATAL line naming the signal and 128 + its number.
// A second signal ends the run at once, the first one's clean-up unfinished.
TEST_F(OutputSafetyTest, ASignalAbandonsTheOutputsAndEndsTheRunWithItsNumber) {
    const TestDirectory pipes{"plexo_output_safety_pipes"};
    for (const char* name : {"out.bam", "out.bam.vxi", "out.plexo.report"}) {
        WriteText(dir_ / name, std::string{"earlier "} + name);
    }
    const struct {
        int first;
        int second;  // 0: none
        const char* name;
    } cases[] = {
        {SIGINT, 0, "SIGINT"},
        {SIGTERM, 0, "SIGTERM"},
        {SIGHUP, 0, "SIGHUP"},
        {SIGINT, SIGTERM, "SIGINT, then SIGTERM"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = Snapshot();
        StalledRun run{
            dir_.Path(),
            pipes / ("stderr" + std::to_string(n++)),
            {"--stderr-json-log", "-j", "2", "movie.bam", "movie.barcodes.fasta", "out.bam"}};
        ASSERT_TRUE(run.Stall()) << run.Err();
        ASSERT_TRUE(StalledRun::WaitForEntry(dir_.Path(), ".tmp"));
        run.Signal(c.first);
        if (c.second != 0) {
            run.Signal(c.second);
            // Without reading standard error: the clean-up cannot end, the second signal does.
            const int status = run.Wait(false);
            EXPECT_TRUE(status == 128 + c.first || status == 128 + c.second) << status;
            for (const auto& entry : fs::directory_iterator{dir_.Path()}) {
                if (entry.path().filename().string().find(".tmp") != std::string::npos) {
                    fs::remove(entry.path());
                }
            }
        } else {
            EXPECT_EQ(run.Wait(true), 128 + c.first) << run.Err();
            EXPECT_TRUE(HasFatalLine(run.Err(), std::string{"Interrupted by "} + c.name))
                << run.Err();
        }
        const auto after = Snapshot();
        EXPECT_EQ(SideFiles(after), std::vector<std::string>{});
        EXPECT_EQ(test::Changed(before, after), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace Veltra::Plexo
