/*
 * Builds status lines and writes them to standard error: each public writer fills a JSON body and
 * hands it to WriteStatusLine, which stamps the current wall-clock time and writes the finished
 * line. StatusLine and DoneBody take the time and the peak resident size as arguments, so their
 * text depends on nothing else.
 */
#include "status/StatusLines.h"

#include <chrono>
#include <iostream>
#include <sstream>

#include <marnel/logging/Logging.h>
#include <marnel/system/ProcessStats.h>

#include "settings/PlexoVersionInfo.h"

namespace Veltra::Plexo {
namespace internal {

std::string StatusLine(int64_t nanosecondsSinceEpoch, const nlohmann::json& body) {
    std::ostringstream line;
    Logging::internal::WriteTimestamp(line, nanosecondsSinceEpoch);
    line << " | PLEXO_STATUS_REPORT "
         << body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return line.str();
}

nlohmann::json DoneBody(int32_t wallSeconds, int32_t cpuSeconds, int64_t peakRssBytes) {
    // Converts bytes to GiB: 1610612736 bytes give 1.5.
    const double peakGiB = static_cast<double>(peakRssBytes) / 1024.0 / 1024.0 / 1024.0;
    return {{"cpu_time", cpuSeconds},
            {"peak_rss_gb", peakGiB},
            {"run_time", wallSeconds},
            {"state", "done"}};
}

void WriteStatusLine(std::ostream& out, const nlohmann::json& body) {
    // The system clock is used rather than the steady one, because the timestamp must be a
    // calendar time.
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::string line = StatusLine(now, body);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
}

}  // namespace internal

void WriteStartStatus(int32_t numThreads) {
    const PlexoVersionInfo version;
    internal::WriteStatusLine(
        std::cerr, {{"num_threads", numThreads},
                    {"plexo_version", version.Version + " (commit " + version.VersionTag + ")"},
                    {"state", "start"}});
}

void WriteRunningStatus(int64_t readsProcessed) {
    internal::WriteStatusLine(std::cerr,
                              {{"reads_processed", readsProcessed}, {"state", "running"}});
}

void WriteExceptionStatus(std::string_view message) {
    internal::WriteStatusLine(std::cerr,
                              {{"message", std::string{message}}, {"state", "exception"}});
}

void WriteDoneStatus(int32_t wallSeconds, int32_t cpuSeconds) {
    internal::WriteStatusLine(std::cerr,
                              internal::DoneBody(wallSeconds, cpuSeconds, System::PeakRss()));
}

}  // namespace Veltra::Plexo
