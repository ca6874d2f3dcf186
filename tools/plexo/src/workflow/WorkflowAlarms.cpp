/*
 * Builds the FATAL alarm exceptions raised while setting up a run, and the quoted form of paths
 * used in their messages. Both WorkflowAlarm overloads fill an AlarmException from a
 * std::source_location that the header defaults to the call site, with empty info and exception
 * texts. The two differ only in whether the alarm kind is an AlarmType or a free name. QuotedPath
 * stands apart from them.
 */
#include "workflow/WorkflowAlarms.h"

#include <utility>

namespace Veltra::Plexo::internal {

Utility::AlarmException WorkflowAlarm(const Utility::AlarmType type, std::string message,
                                      const char* function, const std::source_location where) {
    // line() is unsigned, so it is converted to the int32_t line number the exception takes.
    return Utility::AlarmException{where.file_name(),
                                   function,
                                   static_cast<int32_t>(where.line()),
                                   type,
                                   std::move(message),
                                   "FATAL",
                                   "",
                                   ""};
}

Utility::AlarmException WorkflowAlarm(std::string name, std::string message, const char* function,
                                      const std::source_location where) {
    return Utility::AlarmException{where.file_name(),
                                   function,
                                   static_cast<int32_t>(where.line()),
                                   std::move(name),
                                   std::move(message),
                                   "FATAL",
                                   "",
                                   ""};
}

std::string QuotedPath(const std::string_view path) {
    std::string quoted;
    // The two extra characters are the quotes. Each escape adds one more, so a path like ab"c
    // grows past the reserve to "ab\"c".
    quoted.reserve(path.size() + 2);
    quoted += '"';
    for (const char c : path) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace Veltra::Plexo::internal
