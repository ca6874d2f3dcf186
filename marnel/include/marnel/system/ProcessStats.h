// Process statistics: the process's own resource use read from the operating
// system. `PeakRss` is a one-call reading of the peak resident memory.
// `ProcessMonitor` keeps the process's stat and statm files open and turns each
// `Sample` into a `ProcessSnapshot` (memory, threads, CPU time and the CPU load
// since the preceding sample); the process monitor's snapshot task is its user.
// The text parsers are public so that every reading can be checked on given
// text. Linux only.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <memory>
#include <string_view>

namespace Veltra::System {

// Peak resident set size of the whole process in bytes (0 when the operating
// system cannot be asked).
int64_t PeakRss();

// The fields of the per-process stat text that the monitor keeps (stat fields
// 12, 14, 15, 20 and 22; times in clock ticks).
struct ProcStat {
    char state = 0;
    uint64_t majorFaults = 0;
    uint64_t userTicks = 0;
    uint64_t systemTicks = 0;
    uint64_t numThreads = 0;
    uint64_t startTicks = 0;
};

// Sizes of the per-process statm text, in pages.
struct ProcStatm {
    uint64_t totalPages = 0;
    uint64_t residentPages = 0;
};

// Parses a per-process stat text: the command name ends at the last ")", then
// the state letter and stat fields 4 to 22 follow. Throws std::runtime_error
// "[marnel] process monitor ERROR: could not parse /proc/<pid>/stat file" when
// the text has no command name or fewer than 20 values after it.
ProcStat ParseProcStat(std::string_view text);

// Parses a statm text (total program size and resident set). Throws
// std::runtime_error "... could not parse /proc/<pid>/statm file" for fewer
// than two numbers.
ProcStatm ParseProcStatm(std::string_view text);

// The "MemTotal" line of a meminfo text, in MiB. Throws std::runtime_error
// "... could not parse /proc/meminfo file" when there is no usable line; a
// number that does not convert gives the standard "stoull" errors.
double ParseMemTotal(std::istream& meminfo);

// Reads "/proc/meminfo" and returns its MemTotal in MiB (see ParseMemTotal).
double ReadMemTotal();

// The system page size in bytes; throws std::system_error when unknown.
int64_t PageSize();

// Clock ticks (the stat file's time unit) in nanoseconds. The tick rate is
// asked once; when it is unknown this throws std::system_error and the next
// call asks again. Safe to call from several threads.
double ClockTicksToNanoseconds(uint64_t ticks);

// One reading of the process (a zeroed record is filled by Sample).
struct ProcessSnapshot {
    int32_t pid = 0;
    double virtualMemoryMiB = 0.0;
    double residentMemoryMiB = 0.0;
    double memoryPercent = 0.0;  // of the machine's total memory; 0 when that is unknown
    int32_t majorFaults = 0;
    int32_t numThreads = 0;
    double cpuPercent = 0.0;  // since the preceding sample, percent of one processor
    uint64_t cpuTimeNs = 0;   // user plus system
    int64_t wallTimeNs = 0;   // process age
    bool initial = false;     // only the start time was read; every other field is zero
};

namespace internal {

// CPU load between two samples in percent of one processor, at most 100 per
// thread. A CPU time below the preceding one counts as no load, a wall time
// that did not advance as one nanosecond.
double CpuLoadPercent(uint64_t cpuNs, uint64_t lastCpuNs, int64_t wallNs, int64_t lastWallNs,
                      int32_t numThreads);

}  // namespace internal

// Samples the calling process. Made on the heap and held by one owner; one
// thread at a time may call Sample.
class ProcessMonitor {
  public:
    // Reads page size, total memory, processor count and the process's start
    // time, and opens the stat and statm files. Throws std::runtime_error when
    // a file cannot be opened or parsed, std::system_error when the system
    // cannot report a value.
    ProcessMonitor();
    ~ProcessMonitor();

    ProcessMonitor(const ProcessMonitor&) = delete;
    ProcessMonitor& operator=(const ProcessMonitor&) = delete;
    ProcessMonitor(ProcessMonitor&&) = delete;
    ProcessMonitor& operator=(ProcessMonitor&&) = delete;

    // Re-reads the process files. The first sample gives the average load
    // since the process started, each later one the load since the sample
    // before. A failing sample throws and leaves the monitor unchanged.
    ProcessSnapshot Sample();

    int32_t Pid() const { return pid_; }
    int32_t CpuCount() const { return cpuCount_; }
    double TotalMemory() const { return totalMemoryMiB_; }

  private:
    struct FileCloser {
        void operator()(std::FILE* file) const;
    };
    using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

    static constexpr std::size_t kBufferSize = 2048;

    // Reads the whole (small) file from its start into buffer_; returns the text.
    std::string_view ReadFile(std::FILE* file);

    int32_t pid_ = 0;
    int32_t cpuCount_ = 0;
    double pageSizeMiB_ = 0.0;
    double totalMemoryMiB_ = 0.0;
    std::array<char, kBufferSize> buffer_{};  // text of the last file read, zero-terminated
    uint64_t startTimeNs_ = 0;                // 0 = not read yet
    uint64_t lastCpuNs_ = 0;
    int64_t lastWallNs_ = 0;
    FilePtr statFile_;
    FilePtr statmFile_;
};

}  // namespace Veltra::System
