/*
 * Implements Alarm, a record of name, message, severity, info, exception text, id and owner that
 * serializes to a JSON object, and writes lists of such records as one JSON array to a stream or a
 * file. Each construction draws a new id from internal::NewUuid, so two alarms with equal text
 * still differ by id. AlarmsDocument builds the text that both list writers share, and
 * RewriteAlarmsFile turns a failed file write into a runtime_error carrying the alarm component's
 * error text.
 */
#include <marnel/alarms/Alarm.h>

#include <ostream>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "utility/JsonDocument.h"
#include "utility/MarnelErrors.h"

namespace Veltra {
namespace Utility {

namespace {

std::runtime_error AlarmError(const std::string& detail) {
    return std::runtime_error{internal::ErrorText("alarm", detail)};
}

// Fills in 'owner' only for alarms whose own owner is empty, so an owner already set on an alarm
// wins. The array text ends in a newline, unlike Print's single object.
std::string AlarmsDocument(const std::vector<Alarm>& alarms, const std::string_view owner) {
    auto doc = nlohmann::json::array();
    for (const auto& alarm : alarms) {
        auto object = alarm.ToJson();
        if (alarm.Owner().empty() && !owner.empty()) {
            object["owner"] = std::string{owner};
        }
        doc.push_back(std::move(object));
    }
    return internal::DumpJson(doc) + '\n';
}

// A false result from internal::RewriteFile becomes a runtime_error naming the file, which goes on
// to the caller.
void RewriteAlarmsFile(const std::string& fileName, const std::string& text) {
    if (!internal::RewriteFile(fileName, text)) {
        throw AlarmError("could not write alarms file: " + fileName);
    }
}

}  // namespace

Alarm::Alarm(std::string name, std::string message, std::string severity, std::string info,
             std::string exception)
    : message_{std::move(message)},
      name_{std::move(name)},
      exception_{std::move(exception)},
      info_{std::move(info)},
      severity_{std::move(severity)},
      id_{internal::NewUuid()} {}

// Default severity "ERROR", with empty info and exception text.
Alarm Alarm::Make(std::string name, std::string message) {
    return Alarm{std::move(name), std::move(message), "ERROR", "", ""};
}

// Copies the exception's five text fields; the owner is not taken from it.
Alarm Alarm::FromException(const AlarmException& e) {
    return Alarm{e.Name(), e.Message(), e.Severity(), e.Info(), e.Exception()};
}

std::string Alarm::Name() const {
    return name_;
}
std::string Alarm::Message() const {
    return message_;
}
std::string Alarm::Id() const {
    return id_;
}
std::string Alarm::Exception() const {
    return exception_;
}
std::string Alarm::Severity() const {
    return severity_;
}
std::string Alarm::Owner() const {
    return owner_;
}
std::string Alarm::Info() const {
    return info_;
}

// Each setter returns *this so calls chain, e.g. Alarm::Make(n, m).Owner("tool").Severity("WARN").
Alarm& Alarm::Name(std::string name) {
    name_ = std::move(name);
    return *this;
}
Alarm& Alarm::Message(std::string message) {
    message_ = std::move(message);
    return *this;
}
Alarm& Alarm::Id(std::string id) {
    id_ = std::move(id);
    return *this;
}
Alarm& Alarm::Exception(std::string exception) {
    exception_ = std::move(exception);
    return *this;
}
Alarm& Alarm::Severity(std::string severity) {
    severity_ = std::move(severity);
    return *this;
}
Alarm& Alarm::Owner(std::string owner) {
    owner_ = std::move(owner);
    return *this;
}
Alarm& Alarm::Info(std::string info) {
    info_ = std::move(info);
    return *this;
}

// Six keys only: info_ is not part of the JSON, so neither Print nor the files show it.
nlohmann::json Alarm::ToJson() const {
    return nlohmann::json{
        {"exception", exception_}, {"id", id_},       {"message", message_},
        {"name", name_},           {"owner", owner_}, {"severity", severity_},
    };
}

void Alarm::Print(std::ostream& out) const {
    out << internal::DumpJson(ToJson());
}

// Writes one object, not the array that WriteAlarmsFile produces, and no trailing newline.
void Alarm::PrintToFile(const std::string& fileName) const {
    RewriteAlarmsFile(fileName, internal::DumpJson(ToJson()));
}

std::ostream& operator<<(std::ostream& out, const Alarm& alarm) {
    alarm.Print(out);
    return out;
}

void WriteAlarmsJson(std::ostream& out, const std::vector<Alarm>& alarms,
                     const std::string_view owner) {
    out << AlarmsDocument(alarms, owner);
}

void WriteAlarmsFile(const std::string& fileName, const std::vector<Alarm>& alarms,
                     const std::string_view owner) {
    // Checked first, so an empty name fails with its own message before any write is tried.
    if (fileName.empty()) {
        throw AlarmError("cannot write to empty alarm filename");
    }
    RewriteAlarmsFile(fileName, AlarmsDocument(alarms, owner));
}

}  // namespace Utility
}  // namespace Veltra
