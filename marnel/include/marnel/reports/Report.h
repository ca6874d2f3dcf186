// In-memory model of a JSON report and its writer.
//
// A Report has an id, a title, a random UUID, dataset UUIDs, attributes (named single values)
// and tables of columns; every value is a ReportValue. Build the parts in any order (setters and
// Add operations return the object, so calls chain), then write the report with Report::Print.
// Identifiers are free text while building and are checked by ValidateReportId only when the
// report is written: lower-case letters, digits, underscores and dots.
//
// The document is indented by 4 spaces with its keys in ascending order; doubles are written in
// their shortest round-trip form (2 as 2.0), NaN and infinities as null. Text that is not valid
// UTF-8 is written with replacement characters rather than failing.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Veltra {
namespace Reports {

// The alternatives' order is part of the contract: none, int32, uint32, int64, double, bool,
// string. A default-constructed value holds none (written as null).
using ReportValue =
    std::variant<std::monostate, int32_t, uint32_t, int64_t, double, bool, std::string>;

// Throws std::runtime_error when `id` is empty or holds a character other than a-z, 0-9, '_'
// or '.'.
void ValidateReportId(const std::string& id);

// The JSON value of a ReportValue. Throws std::runtime_error for a valueless variant.
nlohmann::json ReportValueToJson(const ReportValue& value);

class ReportAttribute {
  public:
    ReportAttribute(std::string id, ReportValue value);
    ReportAttribute(std::string id, ReportValue value, std::string name);

    const std::string& Id() const noexcept { return id_; }
    const std::string& Name() const noexcept { return name_; }
    const ReportValue& Value() const noexcept { return value_; }

    ReportAttribute& Name(std::string name);
    ReportAttribute& Value(ReportValue value);

    // A copy of the value when it holds alternative T; std::bad_variant_access otherwise (no
    // conversion between alternatives).
    template <typename T>
    T ValueAs() const {
        return std::get<T>(value_);
    }

  private:
    std::string id_;
    std::string name_;
    ReportValue value_;
};

class ReportColumn {
  public:
    ReportColumn(std::string id, std::vector<ReportValue> values, std::string header);

    const std::string& Id() const noexcept { return id_; }
    const std::string& Header() const noexcept { return header_; }
    const std::vector<ReportValue>& Values() const noexcept { return values_; }

    ReportColumn& Header(std::string header);
    ReportColumn& Values(std::vector<ReportValue> values);
    ReportColumn& AddValue(ReportValue value);

  private:
    std::string id_;
    std::string header_;
    std::vector<ReportValue> values_;
};

class ReportTable {
  public:
    explicit ReportTable(std::string id);
    ReportTable(std::string id, std::vector<ReportColumn> columns, std::string title);

    const std::string& Id() const noexcept { return id_; }
    const std::string& Title() const noexcept { return title_; }
    const std::vector<ReportColumn>& Columns() const noexcept { return columns_; }

    ReportTable& Title(std::string title);
    ReportTable& Columns(std::vector<ReportColumn> columns);
    ReportTable& AddColumn(ReportColumn column);

  private:
    std::string id_;
    std::string title_;
    std::vector<ReportColumn> columns_;
};

class Report {
  public:
    // Both constructors draw a new random version-4 UUID.
    explicit Report(std::string id);
    Report(std::string id, std::string title);

    const std::string& Id() const noexcept { return id_; }
    const std::string& Title() const noexcept { return title_; }
    const std::string& Uuid() const noexcept { return uuid_; }
    const std::vector<std::string>& DatasetUuids() const noexcept { return datasetUuids_; }
    const std::vector<ReportAttribute>& Attributes() const noexcept { return attributes_; }
    const std::vector<ReportTable>& Tables() const noexcept { return tables_; }

    Report& Title(std::string title);
    Report& Uuid(std::string uuid);  // replaces the drawn UUID, unchecked
    Report& DatasetUuids(std::vector<std::string> uuids);
    Report& AddDatasetUuid(std::string uuid);
    Report& Attributes(std::vector<ReportAttribute> attributes);
    Report& AddAttribute(ReportAttribute attribute);
    Report& Tables(std::vector<ReportTable> tables);
    Report& AddTable(ReportTable table);

    // The report document; every id is written as prefix + id and validated with
    // ValidateReportId (the first bad one throws).
    nlohmann::json ToJson(const std::string& prefix = std::string{}) const;

    // Writes the document and "\n".
    void Print(std::ostream& out, const std::string& prefix = std::string{}) const;

    // Replaces the file with the document, written under a temporary name beside it and
    // renamed when complete. The document is built first, so a bad id throws without touching
    // the file; a file that cannot be written throws std::runtime_error naming it and leaves
    // the earlier file as it was.
    void Print(const std::string& fileName, const std::string& prefix = std::string{}) const;

    // Writes one object mapping each attribute id (as stored, unvalidated) to its value, then
    // "\n"; a later attribute with the same id wins.
    void PrintAttributes(std::ostream& out) const;
    void PrintAttributes(const std::string& fileName) const;

  private:
    std::string id_;
    std::string title_;
    std::string uuid_;
    std::vector<std::string> datasetUuids_;
    std::vector<ReportAttribute> attributes_;
    std::vector<ReportTable> tables_;
};

}  // namespace Reports
}  // namespace Veltra
