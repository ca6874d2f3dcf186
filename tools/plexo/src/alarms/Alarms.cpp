#include "alarms/Alarms.h"

#include <cstdint>
#include <utility>

namespace Veltra::Plexo::internal {

AlarmKind::AlarmKind(const Utility::AlarmType type) : name_{Utility::AlarmTypeName(type)} {}
AlarmKind::AlarmKind(const char* name) : name_{name} {}
AlarmKind::AlarmKind(std::string name) : name_{std::move(name)} {}

AlarmSite::AlarmSite(const std::source_location where)
    : function_{BareFunctionName(where.function_name())}, where_{where} {}
AlarmSite::AlarmSite(const char* function, const std::source_location where)
    : function_{function}, where_{where} {}

Utility::AlarmException Alarm(const AlarmKind& kind, std::string message, const AlarmSite& site) {
    return Utility::AlarmException{site.Where().file_name(),
                                   site.Function(),
                                   static_cast<int32_t>(site.Where().line()),
                                   kind.Name(),
                                   std::move(message),
                                   "FATAL",
                                   "",
                                   ""};
}

std::string BareFunctionName(std::string_view signature) {
    signature = signature.substr(0, signature.find('('));
    const auto start = signature.find_last_of(": ");
    return std::string{start == std::string_view::npos ? signature : signature.substr(start + 1)};
}

}  // namespace Veltra::Plexo::internal
