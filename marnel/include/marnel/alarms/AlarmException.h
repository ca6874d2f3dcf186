// The exception that carries an alarm: a condition a workflow manager running the tool must see.
// Code that detects such a condition throws an AlarmException with its source location; the
// catcher turns it into an Alarm (<marnel/alarms/Alarm.h>) and writes it to the alarms file.
// AlarmException derives from no standard exception class, so handlers for it must stand before
// handlers for std::exception.
#pragma once

#include <cstdint>
#include <string>

namespace Veltra {
namespace Utility {

// The alarm kinds that have fixed names; other kinds are passed to AlarmException as text.
enum class AlarmType : int32_t {
    BarcodeError = 0,
    ChemistryModelError = 1,
    CommandLineArgsError = 2,
    FileFormatError = 3,
    FileNotFoundError = 4,
};

// The name of an alarm kind ("BarcodeError", ...); the empty string for a value outside the enum.
std::string AlarmTypeName(AlarmType type);

class AlarmException {
  public:
    AlarmException(std::string sourceFile, std::string functionName, int32_t lineNumber,
                   std::string name, std::string message, std::string severity, std::string info,
                   std::string exception);

    // As above, with the name taken from AlarmTypeName(type).
    AlarmException(std::string sourceFile, std::string functionName, int32_t lineNumber,
                   AlarmType type, std::string message, std::string severity, std::string info,
                   std::string exception);

    // Texts valid as long as the exception object lives.
    const char* SourceFilename() const noexcept;
    const char* FunctionName() const noexcept;
    int32_t LineNumber() const noexcept;
    const char* Name() const noexcept;
    const char* Message() const noexcept;
    const char* Severity() const noexcept;
    const char* Info() const noexcept;
    const char* Exception() const noexcept;

  private:
    std::string sourceFile_;
    std::string functionName_;
    int32_t lineNumber_;
    std::string name_;
    std::string message_;
    std::string severity_;
    std::string info_;
    std::string exception_;
};

}  // namespace Utility
}  // namespace Veltra
