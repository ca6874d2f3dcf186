// Alarm records and the alarms JSON file read by a workflow manager.
//
// An Alarm is a plain value of seven texts (message, name, exception, info, severity, owner and
// a random version-4 UUID id). Make one from an AlarmException (FromException) or from a name and
// a message (Make), collect them in a list and write the list with WriteAlarmsFile or
// WriteAlarmsJson. The written document is a JSON array of objects with the members "exception",
// "id", "message", "name", "owner" and "severity"; `info` is carried but never written. Text that
// is not valid UTF-8 is written with replacement characters rather than failing.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <marnel/alarms/AlarmException.h>

namespace Veltra {
namespace Utility {

class Alarm {
  public:
    // Leaves the owner empty and draws a new random id.
    Alarm(std::string name, std::string message, std::string severity, std::string info,
          std::string exception);

    // An alarm with severity "ERROR" and empty info and exception.
    static Alarm Make(std::string name, std::string message);

    // An alarm with the exception's name, message, severity, info and exception texts.
    static Alarm FromException(const AlarmException& e);

    std::string Name() const;
    std::string Message() const;
    std::string Id() const;
    std::string Exception() const;
    std::string Severity() const;
    std::string Owner() const;
    std::string Info() const;

    Alarm& Name(std::string name);
    Alarm& Message(std::string message);
    Alarm& Id(std::string id);
    Alarm& Exception(std::string exception);
    Alarm& Severity(std::string severity);
    Alarm& Owner(std::string owner);
    Alarm& Info(std::string info);

    // The alarm object with the alarm's own owner (info is not part of it).
    nlohmann::json ToJson() const;

    // Writes ToJson indented by 4 spaces, without a line break after it.
    void Print(std::ostream& out) const;

    // Replaces the file with Print's text as WriteAlarmsFile does. Throws std::runtime_error
    // naming the file when it cannot be written.
    void PrintToFile(const std::string& fileName) const;

  private:
    std::string message_;
    std::string name_;
    std::string exception_;
    std::string info_;
    std::string severity_;
    std::string owner_;
    std::string id_;
};

std::ostream& operator<<(std::ostream& out, const Alarm& alarm);

// Writes the alarms document (a JSON array, indented by 4 spaces) and "\n". An alarm without an
// owner of its own is written with `owner` when that is not empty; the alarms are not changed.
void WriteAlarmsJson(std::ostream& out, const std::vector<Alarm>& alarms, std::string_view owner);

// Replaces `fileName` with the WriteAlarmsJson document, written under a temporary name beside
// it and renamed when complete (a device such as /dev/stdout is written in place). Throws
// std::runtime_error for an empty file name and for a file that cannot be written (the message
// names the file); the earlier file is then left as it was. The one writer of alarms files.
void WriteAlarmsFile(const std::string& fileName, const std::vector<Alarm>& alarms,
                     std::string_view owner);

}  // namespace Utility
}  // namespace Veltra
