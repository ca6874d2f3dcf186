// The alarms plexo raises: conditions a workflow manager running the tool must see. Every one is
// an AlarmException with severity "FATAL", empty info and exception texts, and the source
// location of the line that raises it.
//
//     throw internal::Alarm(Utility::AlarmType::FileFormatError, "Unknown file ...");
//     throw internal::PathError("Could not create file " + Utility::QuotedPath(path));
//     throw internal::CommandLineArgsError("Options --a and --b are mutually exclusive!");
//     throw internal::InternalError("no read group", "WriteBatchResults");  // named function
//
// The function the alarms file names is the caller's own (its bare name; "operator()" inside a
// lambda) unless the call names one, as alarms do whose function name users and scripts know.
#pragma once

#include <string>

#include <marnel/alarms/AlarmException.h>

namespace Veltra::Plexo::internal {

// An alarm's kind: one of the fixed types, or a name of its own ("PathError", "JsonError").
class AlarmKind {
  public:
    AlarmKind(Utility::AlarmType type);  // NOLINT: implicit on purpose
    AlarmKind(const char* name);         // NOLINT
    AlarmKind(std::string name);         // NOLINT
    const std::string& Name() const { return name_; }

  private:
    std::string name_;
};

// A place in the code: file, line and the bare name of the function around it ("Run"; a lambda's
// is "operator()"; GCC adds a function template's arguments). As a defaulted argument,
// CodeLocation::Here() is the place of the call that leaves it out, also through further
// defaulted arguments, so a wrapper taking one passes its own caller's place on.
struct CodeLocation {
    const char* file = "";
    int line = 0;
    const char* function = "";

    static constexpr CodeLocation Here(const char* file = __builtin_FILE(),
                                       const int line = __builtin_LINE(),
                                       const char* function = __builtin_FUNCTION()) noexcept {
        return {file, line, function};
    }
};

// Where an alarm is raised: the caller's file and line, and the function to name (the caller's
// bare function name when none is given).
class AlarmSite {
  public:
    AlarmSite(CodeLocation where = CodeLocation::Here());  // NOLINT: implicit on purpose
    AlarmSite(const char* function,                        // NOLINT
              CodeLocation where = CodeLocation::Here());
    const std::string& Function() const { return function_; }
    const CodeLocation& Where() const { return where_; }

  private:
    std::string function_;
    CodeLocation where_;
};

Utility::AlarmException Alarm(const AlarmKind& kind, std::string message,
                              const AlarmSite& site = {});

inline Utility::AlarmException CommandLineArgsError(std::string message,
                                                    const AlarmSite& site = {}) {
    return Alarm(Utility::AlarmType::CommandLineArgsError, std::move(message), site);
}

// An inconsistency inside the tool itself (a state its own code should never reach).
inline Utility::AlarmException InternalError(std::string message, const AlarmSite& site = {}) {
    return Alarm("Internal error", std::move(message), site);
}

// A file or directory the run cannot create, write or publish.
inline Utility::AlarmException PathError(std::string message, const AlarmSite& site = {}) {
    return Alarm("PathError", std::move(message), site);
}

}  // namespace Veltra::Plexo::internal
