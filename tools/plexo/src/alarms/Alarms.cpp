/*
 * Turns an alarm kind, a message and a site into one AlarmException. The kind supplies the alarm's
 * name, and the site supplies file, line and function. Severity is always "FATAL", with the two
 * trailing texts left empty.
 */
#include "alarms/Alarms.h"

#include <cstdint>
#include <utility>

namespace Veltra::Plexo::internal {

// A fixed type is stored under the name AlarmTypeName gives it, so every kind is just a name from
// here on.
AlarmKind::AlarmKind(const Utility::AlarmType type) : name_{Utility::AlarmTypeName(type)} {}
AlarmKind::AlarmKind(const char* name) : name_{name} {}
AlarmKind::AlarmKind(std::string name) : name_{std::move(name)} {}

// When no function name is given, the one recorded in the location is used.
AlarmSite::AlarmSite(const CodeLocation where) : function_{where.function}, where_{where} {}
AlarmSite::AlarmSite(const char* function, const CodeLocation where)
    : function_{function}, where_{where} {}

Utility::AlarmException Alarm(const AlarmKind& kind, std::string message, const AlarmSite& site) {
    return Utility::AlarmException{site.Where().file,
                                   site.Function(),
                                   int32_t{site.Where().line},
                                   kind.Name(),
                                   std::move(message),
                                   "FATAL",
                                   "",
                                   ""};
}

}  // namespace Veltra::Plexo::internal
