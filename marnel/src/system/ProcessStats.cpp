/*
 * Reads the current process's figures from Linux /proc and from getrusage. ProcessMonitor opens
 * /proc/self/stat and /proc/self/statm once, unbuffered. Each Sample rewinds and re-reads both
 * files into one fixed buffer, parses them with the parsers defined here, converts clock ticks and
 * pages into nanoseconds and MiB, and derives CPU load from the change since the previous sample,
 * which is kept in lastCpuNs_ and lastWallNs_. Failures throw runtime_error, or system_error
 * carrying errno when a system call fails.
 */
#include <marnel/system/ProcessStats.h>

#include <marnel/utility/FileUtils.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <istream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "utility/MarnelErrors.h"

namespace Veltra::System {
namespace {

constexpr std::string_view kComponent = "process monitor";
// Equals 1 / 2^20; a page size of 4096 bytes therefore becomes 1/256 MiB.
constexpr double kBytesToMiB = 1.0 / 1048576.0;

std::runtime_error MonitorError(std::string_view text) {
    return std::runtime_error{Utility::internal::ErrorText(kComponent, text)};
}

// err is the errno value of the failed call, taken before anything else runs.
std::system_error MonitorSystemError(int err, std::string_view text) {
    return std::system_error{err, std::generic_category(),
                             Utility::internal::ErrorText(kComponent, text)};
}

// The same characters C isspace accepts in the default locale, checked without consulting the
// locale.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the next white-space separated decimal number at pos, as the C
// library's unsigned conversion does (a leading minus wraps around, which the
// kernel writes for fields such as the terminal's process group). Returns
// false, leaving pos, when no number starts there or it does not fit.
bool NextNumber(std::string_view text, std::size_t& pos, uint64_t& value) {
    std::size_t p = pos;
    while (p < text.size() && IsSpace(text[p])) {
        ++p;
    }
    bool negative = false;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) {
        negative = text[p] == '-';
        ++p;
    }
    const char* const first = text.data() + p;
    const char* const last = text.data() + text.size();
    uint64_t number = 0;
    // from_chars accepts neither a sign nor leading blanks, which is why both are handled above;
    // "--5" therefore fails.
    const auto [end, ec] = std::from_chars(first, last, number);
    if (ec != std::errc{}) {
        return false;
    }
    // Unsigned arithmetic wraps, so "-1" yields 2^64 - 1.
    value = negative ? uint64_t{0} - number : number;
    // pos moves only on success, to just past the digits.
    pos = static_cast<std::size_t>(end - text.data());
    return true;
}

}  // namespace

// ru_maxrss is in kilobytes on Linux, hence the factor 1024; a failed call reports 0.
int64_t PeakRss() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) {
        return 0;
    }
    return static_cast<int64_t>(usage.ru_maxrss) * 1024;
}

ProcStat ParseProcStat(std::string_view text) {
    // The command name may hold blanks and parentheses of its own; the fields
    // after it are numbers, so the name ends at the last closing parenthesis.
    const auto fail = [] { return MonitorError("could not parse /proc/<pid>/stat file"); };
    // rfind finds the last ')', so inside "12 (a) b) S 1 ..." the name "a) b" still ends at the
    // right place.
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string_view::npos) {
        throw fail();
    }
    std::size_t pos = nameEnd + 1;
    while (pos < text.size() && IsSpace(text[pos])) {
        ++pos;
    }
    if (pos >= text.size()) {
        throw fail();
    }
    ProcStat stat;
    // The state is a single character, field 3, taken as it stands.
    stat.state = text[pos++];

    // stat fields 4 to 22
    constexpr std::size_t kFirstField = 4;
    constexpr std::size_t kLastField = 22;
    // Nineteen numbers are read in order; a text that ends early throws, and fields after 22 are
    // never read.
    std::array<uint64_t, kLastField - kFirstField + 1> fields{};
    for (auto& field : fields) {
        if (!NextNumber(text, pos, field)) {
            throw fail();
        }
    }
    // Field numbers count from 1 with the pid as field 1, so fieldAt(12) reads fields[8].
    const auto fieldAt = [&fields](const std::size_t number) {
        return fields[number - kFirstField];
    };
    stat.majorFaults = fieldAt(12);
    stat.userTicks = fieldAt(14);
    stat.systemTicks = fieldAt(15);
    stat.numThreads = fieldAt(20);
    stat.startTicks = fieldAt(22);
    return stat;
}

// Reads only the first two numbers, total and resident size in pages; a text with fewer throws.
ProcStatm ParseProcStatm(std::string_view text) {
    ProcStatm statm;
    std::size_t pos = 0;
    if (!NextNumber(text, pos, statm.totalPages) || !NextNumber(text, pos, statm.residentPages)) {
        throw MonitorError("could not parse /proc/<pid>/statm file");
    }
    return statm;
}

// Takes the first line starting with "MemTotal", splits it on blanks and tabs, and reads the
// second piece as KiB: "MemTotal:  16384000 kB" gives 16000 MiB. No such line, or one with a
// single piece, throws MonitorError; a piece that is not a number makes stoull throw.
double ParseMemTotal(std::istream& meminfo) {
    std::string line;
    while (std::getline(meminfo, line)) {
        if (line.compare(0, 8, "MemTotal") != 0) {
            continue;
        }
        std::vector<std::string> pieces;
        std::size_t pos = 0;
        while (pos < line.size()) {
            const std::size_t start = line.find_first_not_of(" \t", pos);
            if (start == std::string::npos) {
                break;
            }
            const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
            pieces.emplace_back(line, start, end - start);
            pos = end;
        }
        if (pieces.size() < 2) {
            break;
        }
        const uint64_t kib = std::stoull(pieces[1]);
        return static_cast<double>(kib) * (1.0 / 1024.0);
    }
    throw MonitorError("could not parse /proc/meminfo file");
}

double ReadMemTotal() {
    // A stream that fails to open yields no lines, so a missing file ends in the parse error.
    std::ifstream meminfo{"/proc/meminfo"};
    return ParseMemTotal(meminfo);
}

int64_t PageSize() {
    // Cleared first, so the error carries 0 when sysconf fails without setting errno.
    errno = 0;
    const long size = sysconf(_SC_PAGESIZE);
    if (size <= 0) {
        throw MonitorSystemError(errno, "could not determine page size");
    }
    return size;
}

// The rate is cached in one static shared by every caller. Relaxed ordering is enough because only
// this single value is shared and every thread computes the same figure. At 100 ticks per second
// the factor is 10^7, so 250 ticks give 2.5 × 10^9 ns.
double ClockTicksToNanoseconds(uint64_t ticks) {
    // 0 until the tick rate has been read; a failed read is tried again next time
    static std::atomic<double> nsPerTick{0.0};
    double factor = nsPerTick.load(std::memory_order_relaxed);
    if (factor == 0.0) {
        errno = 0;
        const long rate = sysconf(_SC_CLK_TCK);
        if (rate <= 0) {
            throw MonitorSystemError(errno, "unable to determine clock ticks per second");
        }
        factor = 1000000000.0 / static_cast<double>(rate);
        nsPerTick.store(factor, std::memory_order_relaxed);
    }
    return static_cast<double>(ticks) * factor;
}

namespace internal {

// CPU time that has not grown counts as 0, a wall interval of 0 or less is taken as 1 ns, and the
// result is capped at 100 per thread: 1.5 s of CPU over 1 s of wall time gives 150 with 4 threads
// but only 100 with 1.
double CpuLoadPercent(uint64_t cpuNs, uint64_t lastCpuNs, int64_t wallNs, int64_t lastWallNs,
                      int32_t numThreads) {
    const double cpuDelta = cpuNs > lastCpuNs ? static_cast<double>(cpuNs - lastCpuNs) : 0.0;
    int64_t wallDelta = wallNs - lastWallNs;
    if (wallDelta <= 0) {
        wallDelta = 1;
    }
    return std::min(100.0 * cpuDelta / static_cast<double>(wallDelta), 100.0 * numThreads);
}

}  // namespace internal

void ProcessMonitor::FileCloser::operator()(std::FILE* file) const {
    Utility::CloseFile(file);
}

// PageSize and ReadMemTotal run in the initialisers and may throw before either file is opened.
ProcessMonitor::ProcessMonitor()
    : pid_{static_cast<int32_t>(getpid())},
      pageSizeMiB_{static_cast<double>(PageSize()) * kBytesToMiB},
      totalMemoryMiB_{ReadMemTotal()} {
    const std::string statPath = "/proc/self/stat";
    statFile_.reset(std::fopen(statPath.c_str(), "r"));
    if (!statFile_) {
        throw MonitorError("could not open stat file: " + statPath);
    }
    const std::string statmPath = statPath + 'm';
    statmFile_.reset(std::fopen(statmPath.c_str(), "r"));
    if (!statmFile_) {
        throw MonitorError("could not open statm file: " + statmPath);
    }
    // read straight into buffer_, with no stream buffer in between
    std::setvbuf(statFile_.get(), nullptr, _IONBF, 0);
    std::setvbuf(statmFile_.get(), nullptr, _IONBF, 0);

    errno = 0;
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    if (cpus <= 0) {
        throw MonitorSystemError(errno, "could not determine CPU count");
    }
    cpuCount_ = static_cast<int32_t>(cpus);

    // The start time is converted from ticks to nanoseconds; Sample subtracts it from the
    // monotonic clock to get wallTimeNs.
    const ProcStat stat = ParseProcStat(ReadFile(statFile_.get()));
    startTimeNs_ = static_cast<uint64_t>(ClockTicksToNanoseconds(stat.startTicks));
}

ProcessMonitor::~ProcessMonitor() = default;

// At most kBufferSize - 1 bytes are read, so the terminator always fits and longer content is cut
// there. The returned view points into buffer_, so it stays valid only until the next ReadFile.
std::string_view ProcessMonitor::ReadFile(std::FILE* file) {
    std::rewind(file);
    const std::size_t count = std::fread(buffer_.data(), 1, kBufferSize - 1, file);
    buffer_[count] = '\0';
    // the text ends at its first zero byte
    return {buffer_.data(), std::strlen(buffer_.data())};
}

ProcessSnapshot ProcessMonitor::Sample() {
    ProcessSnapshot snapshot;
    snapshot.pid = pid_;

    // Taken while the start time is still 0: the time is read again, and the sample returns marked
    // initial with only pid filled in.
    if (startTimeNs_ == 0) {
        const ProcStat stat = ParseProcStat(ReadFile(statFile_.get()));
        startTimeNs_ = static_cast<uint64_t>(ClockTicksToNanoseconds(stat.startTicks));
        snapshot.initial = true;
        return snapshot;
    }

    // statm is parsed completely before stat is read, because both reads share buffer_.
    const ProcStatm statm = ParseProcStatm(ReadFile(statmFile_.get()));
    snapshot.virtualMemoryMiB = static_cast<double>(statm.totalPages) * pageSizeMiB_;
    snapshot.residentMemoryMiB = static_cast<double>(statm.residentPages) * pageSizeMiB_;

    const ProcStat stat = ParseProcStat(ReadFile(statFile_.get()));
    // The casts narrow the 64-bit counts to int32_t.
    snapshot.majorFaults = static_cast<int32_t>(stat.majorFaults);
    snapshot.numThreads = static_cast<int32_t>(stat.numThreads);
    snapshot.cpuTimeNs = static_cast<uint64_t>(ClockTicksToNanoseconds(stat.userTicks) +
                                               ClockTicksToNanoseconds(stat.systemTicks));

    // When no total memory is known, memoryPercent keeps its default.
    if (totalMemoryMiB_ > 0.0) {
        snapshot.memoryPercent = 100.0 * snapshot.residentMemoryMiB / totalMemoryMiB_;
    }

    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        throw MonitorSystemError(errno, "could not read system clock time");
    }
    const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    snapshot.wallTimeNs = nowNs - static_cast<int64_t>(startTimeNs_);

    // Load is measured against the previous call's figures, which are replaced just below.
    snapshot.cpuPercent = internal::CpuLoadPercent(
        snapshot.cpuTimeNs, lastCpuNs_, snapshot.wallTimeNs, lastWallNs_, snapshot.numThreads);
    lastCpuNs_ = snapshot.cpuTimeNs;
    lastWallNs_ = snapshot.wallTimeNs;
    return snapshot;
}

}  // namespace Veltra::System
