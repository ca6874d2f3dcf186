/*
 * Builds the fatal alarm that the barcode core throws on an internal inconsistency. Because the
 * source location is a default argument, it is evaluated at each call site, so the alarm names the
 * caller's file and line.
 */
#include "score/DemuxAlarms.h"

#include <utility>

namespace Veltra::Plexo::internal {

Utility::AlarmException InternalError(std::string message, const char* function,
                                      const std::source_location where) {
    return Utility::AlarmException{where.file_name(),
                                   function,
                                   static_cast<int32_t>(where.line()),
                                   "Internal error",
                                   std::move(message),
                                   "FATAL",
                                   "",
                                   ""};
}

}  // namespace Veltra::Plexo::internal
