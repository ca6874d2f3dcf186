/*
 * Tests the parsers of /proc stat, statm and meminfo text, the CPU load arithmetic, tick
 * conversion and a live ProcessMonitor sampling the running test. Parser tests are tables: each
 * case either yields the values written into kStatFields or throws std::runtime_error with the one
 * message for that file kind. The live test takes two samples around a busy loop, so the second
 * has CPU time to count.
 */
#include <marnel/system/ProcessStats.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Veltra::System;

namespace {

// stat fields 3 to 22 followed by two more, as the kernel writes them: state S,
// tpgid -1, major faults 7, user 123 and system 45 ticks, 9 threads, start 55555
constexpr const char* kStatFields =
    "S 1 4242 4242 0 -1 4194560 1500 0 7 0 123 45 0 0 20 0 9 0 55555 1000000 300";

// Builds a stat line for pid 4242 with the command name in parentheses; the name goes in unchanged
// so cases can put blanks and parentheses into it.
std::string StatText(const std::string& name, const std::string& fields = kStatFields) {
    return "4242 (" + name + ") " + fields + "\n";
}

struct StatCase {
    std::string label;
    std::string text;
    bool parses;
};

// The name cases pass only if fields are read after the last ')': splitting "a) b (c)" at the
// first would take 'b' as the state. The two fields after the start time may be left out, but
// dropping the start time itself fails.
TEST(ProcessStats, ParseProcStatFindsFieldsAfterTheCommandName) {
    const std::string kStatError =
        "[marnel] process monitor ERROR: could not parse /proc/<pid>/stat file";
    const std::vector<StatCase> cases = {
        {"plain name", StatText("plexo"), true},
        {"blanks in name", StatText("my  tool x"), true},
        {"parentheses in name", StatText("a) b (c)"), true},
        {"name that looks like fields", StatText("x) S 1 2 3"), true},
        {"exactly the needed fields",
         StatText("plexo", "S 1 4242 4242 0 -1 4194560 1500 0 7 0 123 45 0 0 20 0 9 0 55555"),
         true},
        {"truncated before the start time",
         StatText("plexo", "S 1 4242 4242 0 -1 4194560 1500 0 7 0 123 45 0 0 20 0 9 0"), false},
        {"truncated inside the name", "4242 (plex", false},
        {"nothing after the name", "4242 (plexo)", false},
        {"only the state after the name", "4242 (plexo) S", false},
        {"text field among the numbers", StatText("plexo", "S 1 x 4242 0"), false},
        {"empty text", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (!c.parses) {
            try {
                ParseProcStat(c.text);
                // ADD_FAILURE keeps the loop going over later cases; an exception of another type
                // escapes the catch and ends the test.
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(e.what(), kStatError);
            }
            continue;
        }
        const ProcStat stat = ParseProcStat(c.text);
        EXPECT_EQ(stat.state, 'S');
        EXPECT_EQ(stat.majorFaults, 7u);
        EXPECT_EQ(stat.userTicks, 123u);
        EXPECT_EQ(stat.systemTicks, 45u);
        EXPECT_EQ(stat.numThreads, 9u);
        EXPECT_EQ(stat.startTicks, 55555u);
    }
}

TEST(ProcessStats, ParseProcStatm) {
    // Only total and resident pages, the first two numbers, are checked; each failure case below
    // lacks a second number or has a non-number.
    const ProcStatm statm = ParseProcStatm("51234 2345 678 9 0 1011 0\n");
    EXPECT_EQ(statm.totalPages, 51234u);
    EXPECT_EQ(statm.residentPages, 2345u);

    for (const std::string text : {"", "51234", "51234\n", "x 2345", "51234 ?"}) {
        SCOPED_TRACE(text);
        try {
            ParseProcStatm(text);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(),
                         "[marnel] process monitor ERROR: could not parse /proc/<pid>/statm file");
        }
    }
}

TEST(ProcessStats, ParseMemTotal) {
    struct Case {
        std::string text;
        std::optional<double> mib;  // empty: the parse error
    };
    // Expected values are kB divided by 1024, so 16384000 kB gives 16000 MiB and 2048 kB gives 2.
    // Blanks and tabs after the colon are skipped, and only the first MemTotal line is read, so an
    // empty one fails even when a later one holds a number.
    const std::vector<Case> cases = {
        {"MemTotal:       16384000 kB\nMemFree:  1 kB\n", 16000.0},
        {"MemFree:   1 kB\nMemTotal:\t \t2048 kB\n", 2.0},
        {"MemTotal:\nMemTotal: 4096 kB\n", std::nullopt},  // the first such line counts
        {"MemFree: 1 kB\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in{c.text};
        if (c.mib) {
            EXPECT_DOUBLE_EQ(ParseMemTotal(in), *c.mib);
            continue;
        }
        try {
            ParseMemTotal(in);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(),
                         "[marnel] process monitor ERROR: could not parse /proc/meminfo file");
        }
    }

    // the second piece is no number: the standard conversion's error
    for (const std::string text : {"MemTotal: many kB\n", "MemTotal:2048 kB\n"}) {
        // Without a blank after the colon, "2048" joins the label, so the second piece is "kB",
        // which the conversion rejects with std::invalid_argument.
        std::istringstream in{text};
        EXPECT_THROW(ParseMemTotal(in), std::invalid_argument) << text;
    }
}

TEST(ProcessStats, CpuLoadPercent) {
    struct Case {
        const char* label;
        uint64_t cpuNs, lastCpuNs;
        int64_t wallNs, lastWallNs;
        int32_t threads;
        double expected;
    };
    // Expectations follow (cpu delta / wall delta) × 100, capped at 100 × threads: 3000/2000 gives
    // 150, 2000/4000 gives 50, and 9000/1000 gives 900, cut to 200 for two threads. CPU time going
    // back gives 0, and a wall delta of zero or below acts as 1 ns, so 2/1 gives 200 and 1/1 gives
    // 100.
    const std::vector<Case> cases = {
        {"one and a half processors", 3000, 0, 2000, 0, 4, 150.0},
        {"since the preceding sample", 5000, 3000, 6000, 2000, 4, 50.0},
        {"capped at 100 per thread", 9000, 0, 1000, 0, 2, 200.0},
        {"CPU time went back", 1000, 3000, 6000, 2000, 4, 0.0},
        {"wall time did not advance", 1002, 1000, 500, 500, 8, 200.0},
        {"wall time went back", 1001, 1000, 400, 500, 8, 100.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_DOUBLE_EQ(
            internal::CpuLoadPercent(c.cpuNs, c.lastCpuNs, c.wallNs, c.lastWallNs, c.threads),
            c.expected);
    }
}

TEST(ProcessStats, ClockTicksToNanoseconds) {
    // sysconf returns -1 on failure, so a positive value is asserted first; one second's worth of
    // ticks must convert to exactly 1e9 ns.
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    ASSERT_GT(ticksPerSecond, 0);
    EXPECT_DOUBLE_EQ(ClockTicksToNanoseconds(static_cast<uint64_t>(ticksPerSecond)), 1e9);
    EXPECT_DOUBLE_EQ(ClockTicksToNanoseconds(0), 0.0);
}

TEST(ProcessStats, LiveProcess) {
    EXPECT_GT(PeakRss(), 0);
    EXPECT_EQ(PageSize(), sysconf(_SC_PAGESIZE));

    const auto monitor = std::make_unique<ProcessMonitor>();
    EXPECT_EQ(monitor->Pid(), getpid());
    EXPECT_GE(monitor->CpuCount(), 1);
    EXPECT_GT(monitor->TotalMemory(), 0.0);

    const ProcessSnapshot first = monitor->Sample();
    EXPECT_FALSE(first.initial);
    EXPECT_EQ(first.pid, getpid());
    EXPECT_GE(first.numThreads, 1);
    EXPECT_GT(first.residentMemoryMiB, 0.0);
    EXPECT_GE(first.virtualMemoryMiB, first.residentMemoryMiB);
    EXPECT_GT(first.memoryPercent, 0.0);
    EXPECT_LE(first.memoryPercent, 100.0);
    EXPECT_GT(first.wallTimeNs, 0);
    EXPECT_GE(first.cpuPercent, 0.0);
    EXPECT_LE(first.cpuPercent, 100.0 * first.numThreads);

    // burn a little CPU so the second sample has something to count
    volatile uint64_t sink = 0;
    // The volatile sink forces every addition to happen, so the optimizer cannot drop the loop and
    // it really spends CPU time.
    for (uint64_t i = 0; i < 20000000; ++i) {
        sink = sink + i;
    }
    const ProcessSnapshot second = monitor->Sample();
    EXPECT_GE(second.cpuTimeNs, first.cpuTimeNs);
    EXPECT_GE(second.wallTimeNs, first.wallTimeNs);
    EXPECT_LE(second.cpuPercent, 100.0 * second.numThreads);
}

}  // namespace
