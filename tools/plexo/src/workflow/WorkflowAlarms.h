// Alarms of the run's set-up: the argument checks, the barcode parsing, the output naming and
// the input counting. Every one is FATAL with empty info and exception texts, carrying the
// function that raised it and the caller's file and line.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include <marnel/alarms/AlarmException.h>

namespace Veltra::Plexo::internal {

Utility::AlarmException WorkflowAlarm(Utility::AlarmType type, std::string message,
                                      const char* function,
                                      std::source_location where = std::source_location::current());

// For the alarm kinds that have no AlarmType ("JsonError", "PathError", ...).
Utility::AlarmException WorkflowAlarm(std::string name, std::string message, const char* function,
                                      std::source_location where = std::source_location::current());

// A path as messages show it: in double quotes, with '"' and '\' escaped by a backslash.
std::string QuotedPath(std::string_view path);

}  // namespace Veltra::Plexo::internal
