/*
 * Builds reports in memory and writes them as JSON. A Report holds a title, a uuid drawn fresh
 * when it is built, dataset uuids, attributes, and tables of columns; each setter replaces or
 * appends a member and returns the object for chaining. ToJson turns the report into one document,
 * prefixing and validating every id as it goes. The Print overloads serialise that document to a
 * stream or rewrite a file with it, and PrintAttributes writes only a flat object mapping
 * attribute ids to values.
 */
#include <marnel/reports/Report.h>

#include <ostream>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include <marnel/utility/MarnelVersion.h>

#include "utility/JsonDocument.h"
#include "utility/MarnelErrors.h"

namespace Veltra {
namespace Reports {

namespace {

// Written into every document as "version", apart from the library version placed in "_comment".
const char kReportFormatVersion[] = "1.0.1";

std::runtime_error ReportsError(const std::string& detail) {
    return std::runtime_error{Utility::internal::ErrorText("reports", detail)};
}

// The document followed by a line feed.
std::string Serialise(const nlohmann::json& doc) {
    return Utility::internal::DumpJson(doc) + '\n';
}

// Validation runs on the prefixed id, so the prefix must use allowed characters as well: "ccs."
// with "num_reads" gives "ccs.num_reads".
std::string ValidatedId(const std::string& prefix, const std::string& id) {
    std::string full = prefix + id;
    ValidateReportId(full);
    return full;
}

// RewriteFile reports failure by returning false; here that becomes an exception naming the file.
void RewriteReportFile(const std::string& fileName, const std::string& text) {
    if (!Utility::internal::RewriteFile(fileName, text)) {
        throw ReportsError("could not write report file: " + fileName);
    }
}

}  // namespace

// Accepts lowercase letters, digits, underscores and dots, and rejects the empty id; "Reads" fails
// on its capital R.
void ValidateReportId(const std::string& id) {
    if (id.empty()) {
        throw ReportsError("id is empty");
    }
    for (const char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        if (!ok) {
            throw ReportsError("id '" + id +
                               "' contains invalid characters. Only lowercase letters, "
                               "underscores, and dots are allowed.");
        }
    }
}

// A variant left empty by a throwing assignment has no alternative to visit, so it is refused here
// rather than letting std::visit throw bad_variant_access.
nlohmann::json ReportValueToJson(const ReportValue& value) {
    if (value.valueless_by_exception()) {
        throw ReportsError("invalid report value type");
    }
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            // std::monostate is the empty value and becomes JSON null; every other alternative
            // goes through nlohmann's own conversion.
            if constexpr (std::is_same_v<T, std::monostate>) {
                return nullptr;
            } else {
                return v;
            }
        },
        value);
}

// ---- ReportAttribute

ReportAttribute::ReportAttribute(std::string id, ReportValue value)
    : id_{std::move(id)}, value_{std::move(value)} {}

ReportAttribute::ReportAttribute(std::string id, ReportValue value, std::string name)
    : id_{std::move(id)}, name_{std::move(name)}, value_{std::move(value)} {}

ReportAttribute& ReportAttribute::Name(std::string name) {
    name_ = std::move(name);
    return *this;
}

ReportAttribute& ReportAttribute::Value(ReportValue value) {
    value_ = std::move(value);
    return *this;
}

// ---- ReportColumn

ReportColumn::ReportColumn(std::string id, std::vector<ReportValue> values, std::string header)
    : id_{std::move(id)}, header_{std::move(header)}, values_{std::move(values)} {}

ReportColumn& ReportColumn::Header(std::string header) {
    header_ = std::move(header);
    return *this;
}

ReportColumn& ReportColumn::Values(std::vector<ReportValue> values) {
    values_ = std::move(values);
    return *this;
}

ReportColumn& ReportColumn::AddValue(ReportValue value) {
    values_.push_back(std::move(value));
    return *this;
}

// ---- ReportTable

ReportTable::ReportTable(std::string id) : id_{std::move(id)} {}

ReportTable::ReportTable(std::string id, std::vector<ReportColumn> columns, std::string title)
    : id_{std::move(id)}, title_{std::move(title)}, columns_{std::move(columns)} {}

ReportTable& ReportTable::Title(std::string title) {
    title_ = std::move(title);
    return *this;
}

ReportTable& ReportTable::Columns(std::vector<ReportColumn> columns) {
    columns_ = std::move(columns);
    return *this;
}

ReportTable& ReportTable::AddColumn(ReportColumn column) {
    columns_.push_back(std::move(column));
    return *this;
}

// ---- Report

Report::Report(std::string id) : Report{std::move(id), std::string{}} {}

// Each report gets a new uuid here; Uuid() replaces it when a fixed one is wanted.
Report::Report(std::string id, std::string title)
    : id_{std::move(id)}, title_{std::move(title)}, uuid_{Utility::internal::NewUuid()} {}

Report& Report::Title(std::string title) {
    title_ = std::move(title);
    return *this;
}

Report& Report::Uuid(std::string uuid) {
    uuid_ = std::move(uuid);
    return *this;
}

Report& Report::DatasetUuids(std::vector<std::string> uuids) {
    datasetUuids_ = std::move(uuids);
    return *this;
}

Report& Report::AddDatasetUuid(std::string uuid) {
    datasetUuids_.push_back(std::move(uuid));
    return *this;
}

Report& Report::Attributes(std::vector<ReportAttribute> attributes) {
    attributes_ = std::move(attributes);
    return *this;
}

Report& Report::AddAttribute(ReportAttribute attribute) {
    attributes_.push_back(std::move(attribute));
    return *this;
}

Report& Report::Tables(std::vector<ReportTable> tables) {
    tables_ = std::move(tables);
    return *this;
}

Report& Report::AddTable(ReportTable table) {
    tables_.push_back(std::move(table));
    return *this;
}

// Ids are checked while the document is built, so one bad attribute, table or column id throws and
// no document is returned. Names, titles and headers are copied without any check.
nlohmann::json Report::ToJson(const std::string& prefix) const {
    nlohmann::json doc = nlohmann::json::object();
    doc["_comment"] = "Created by marnel v" + MarnelVersion();
    doc["version"] = kReportFormatVersion;
    doc["id"] = ValidatedId(prefix, id_);
    doc["title"] = title_;
    doc["uuid"] = uuid_;
    doc["dataset_uuids"] = datasetUuids_;

    auto attributes = nlohmann::json::array();
    for (const auto& attribute : attributes_) {
        nlohmann::json object = nlohmann::json::object();
        object["id"] = ValidatedId(prefix, attribute.Id());
        object["name"] = attribute.Name();
        object["value"] = ReportValueToJson(attribute.Value());
        attributes.push_back(std::move(object));
    }
    doc["attributes"] = std::move(attributes);

    auto tables = nlohmann::json::array();
    for (const auto& table : tables_) {
        nlohmann::json tableObject = nlohmann::json::object();
        tableObject["id"] = ValidatedId(prefix, table.Id());
        tableObject["title"] = table.Title();
        auto columns = nlohmann::json::array();
        for (const auto& column : table.Columns()) {
            nlohmann::json columnObject = nlohmann::json::object();
            columnObject["id"] = ValidatedId(prefix, column.Id());
            columnObject["header"] = column.Header();
            auto values = nlohmann::json::array();
            for (const auto& value : column.Values()) {
                values.push_back(ReportValueToJson(value));
            }
            columnObject["values"] = std::move(values);
            columns.push_back(std::move(columnObject));
        }
        tableObject["columns"] = std::move(columns);
        tables.push_back(std::move(tableObject));
    }
    doc["tables"] = std::move(tables);

    // Always an empty array; nothing in this code fills plot groups.
    doc["plotGroups"] = nlohmann::json::array();
    return doc;
}

// The whole document is built before anything reaches out, so an invalid id writes nothing to the
// stream.
void Report::Print(std::ostream& out, const std::string& prefix) const {
    out << Serialise(ToJson(prefix));
}

// The text is complete before the file is touched, and RewriteFile then replaces the file as a
// whole.
void Report::Print(const std::string& fileName, const std::string& prefix) const {
    RewriteReportFile(fileName, Serialise(ToJson(prefix)));
}

// Keys are the raw attribute ids, with no prefix and no validation, and a repeated id keeps the
// value of the last attribute that carries it. nlohmann's default object keeps its keys sorted, so
// the output order need not follow attributes_.
void Report::PrintAttributes(std::ostream& out) const {
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& attribute : attributes_) {
        doc[attribute.Id()] = ReportValueToJson(attribute.Value());
    }
    out << Serialise(doc);
}

// Renders through the stream overload into memory first, so the file is written in a single
// rewrite.
void Report::PrintAttributes(const std::string& fileName) const {
    std::ostringstream text;
    PrintAttributes(text);
    RewriteReportFile(fileName, text.str());
}

}  // namespace Reports
}  // namespace Veltra
