/*
 * Implements AlarmException, an exception that carries the source location of the throw plus the
 * name, message, severity, info and exception text that an Alarm is built from. The second
 * constructor takes an AlarmType and turns it into a name through a fixed table of five type
 * names. Each accessor returns a C string owned by the exception, valid only while the exception
 * object lives.
 */
#include <marnel/alarms/AlarmException.h>

#include <array>
#include <utility>

namespace Veltra {
namespace Utility {

namespace {

struct AlarmTypeEntry {
    AlarmType type;
    const char* name;
};

// One entry per listed AlarmType; the order plays no role, because AlarmTypeName searches
// linearly.
constexpr std::array<AlarmTypeEntry, 5> kAlarmTypeNames{{
    {AlarmType::BarcodeError, "BarcodeError"},
    {AlarmType::ChemistryModelError, "ChemistryModelError"},
    {AlarmType::CommandLineArgsError, "CommandLineArgsError"},
    {AlarmType::FileFormatError, "FileFormatError"},
    {AlarmType::FileNotFoundError, "FileNotFoundError"},
}};

}  // namespace

// A type missing from the table gives an empty name rather than an error, so an alarm built from
// it shows "" as its name.
std::string AlarmTypeName(const AlarmType type) {
    for (const auto& entry : kAlarmTypeNames) {
        if (entry.type == type) {
            return entry.name;
        }
    }
    return {};
}

AlarmException::AlarmException(std::string sourceFile, std::string functionName,
                               const int32_t lineNumber, std::string name, std::string message,
                               std::string severity, std::string info, std::string exception)
    : sourceFile_{std::move(sourceFile)},
      functionName_{std::move(functionName)},
      lineNumber_{lineNumber},
      name_{std::move(name)},
      message_{std::move(message)},
      severity_{std::move(severity)},
      info_{std::move(info)},
      exception_{std::move(exception)} {}

// Delegates so that both constructors share one member initialisation; e.g.
// AlarmType::FileNotFoundError becomes the name "FileNotFoundError".
AlarmException::AlarmException(std::string sourceFile, std::string functionName,
                               const int32_t lineNumber, const AlarmType type, std::string message,
                               std::string severity, std::string info, std::string exception)
    : AlarmException{std::move(sourceFile), std::move(functionName), lineNumber,
                     AlarmTypeName(type),   std::move(message),      std::move(severity),
                     std::move(info),       std::move(exception)} {}

// These noexcept accessors hand out pointers into the member strings; copy them into std::string
// if they must outlive the exception.
const char* AlarmException::SourceFilename() const noexcept {
    return sourceFile_.c_str();
}
const char* AlarmException::FunctionName() const noexcept {
    return functionName_.c_str();
}
int32_t AlarmException::LineNumber() const noexcept {
    return lineNumber_;
}
const char* AlarmException::Name() const noexcept {
    return name_.c_str();
}
const char* AlarmException::Message() const noexcept {
    return message_.c_str();
}
const char* AlarmException::Severity() const noexcept {
    return severity_.c_str();
}
const char* AlarmException::Info() const noexcept {
    return info_.c_str();
}
const char* AlarmException::Exception() const noexcept {
    return exception_.c_str();
}

}  // namespace Utility
}  // namespace Veltra
