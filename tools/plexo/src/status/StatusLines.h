// Status lines: machine-readable lines on standard error for a workflow manager
// (--stderr-json-log), one at the start, one about once a second while reads are processed, one
// when an alarm ends the run and one at the very end:
//
//     20261212 13:55:20.123 | PLEXO_STATUS_REPORT {"reads_processed":42,"state":"running"}
//
// Each line is composed first and handed to the stream in one write, then flushed, so that it
// never interleaves with a log line written to the same stream by the logger's thread. Texts
// that are not valid UTF-8 are written with replacement characters instead of failing.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace Veltra::Plexo {

// {"num_threads":N,"plexo_version":"<version> (commit <tag>)","state":"start"}
void WriteStartStatus(int32_t numThreads);
// {"reads_processed":N,"state":"running"}
void WriteRunningStatus(int64_t readsProcessed);
// {"message":"...","state":"exception"}
void WriteExceptionStatus(std::string_view message);
// {"cpu_time":C,"peak_rss_gb":G,"run_time":W,"state":"done"}, G from the process's peak RSS.
void WriteDoneStatus(int32_t wallSeconds, int32_t cpuSeconds);

namespace internal {

// The whole line, newline included, for a wall-clock time in nanoseconds since the epoch.
std::string StatusLine(int64_t nanosecondsSinceEpoch, const nlohmann::json& body);
// The done body for a peak resident size in bytes.
nlohmann::json DoneBody(int32_t wallSeconds, int32_t cpuSeconds, int64_t peakRssBytes);
// Writes the line to `out` in one write and flushes it.
void WriteStatusLine(std::ostream& out, const nlohmann::json& body);

}  // namespace internal
}  // namespace Veltra::Plexo
