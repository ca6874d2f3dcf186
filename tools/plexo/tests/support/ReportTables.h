// The tables of a run's text and JSON reports as rows a test can compare whole: the lines of a
// tab-separated table (counts table, guess table) split into fields, and the rows of the preview
// report (name, share, mean length).
//
//     EXPECT_EQ(test::TableRows(ReadFile(dir / "out.plexo.counts")).at(1),
//               (std::vector<std::string>{"-1", "-1", "Not Barcoded", "Not Barcoded", "1", "0"}));
//     const auto report = nlohmann::json::parse(ReadFile(dir / "preview.json"));
//     EXPECT_EQ(test::PreviewRows(report).back(), (test::PreviewRow{"Not Barcoded", "9.5%", 300}));
//
// Every read of a JSON member goes through at(): a report without it fails the test that reads
// it. Header-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace Veltra::Plexo::test {

// The fields of every line of a tab-separated text, the header line first.
inline std::vector<std::vector<std::string>> TableRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines{text};
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream in{line};
        for (std::string field; std::getline(in, field, '\t');) {
            fields.push_back(field);
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

// One row of the preview report: the name, the share of the run ("33.3%") and the mean length.
using PreviewRow = std::tuple<std::string, std::string, int64_t>;

// The rows of the preview report's one table, in order; throws when the document lacks a member
// or its three columns differ in length.
inline std::vector<PreviewRow> PreviewRows(const nlohmann::json& document) {
    const nlohmann::json& columns = document.at("tables").at(0).at("columns");
    const nlohmann::json& names = columns.at(0).at("values");
    const nlohmann::json& shares = columns.at(1).at("values");
    const nlohmann::json& lengths = columns.at(2).at("values");
    std::vector<PreviewRow> rows;
    for (std::size_t i = 0; i < names.size(); ++i) {
        rows.emplace_back(names.at(i).get<std::string>(), shares.at(i).get<std::string>(),
                          lengths.at(i).get<int64_t>());
    }
    if (shares.size() != names.size() || lengths.size() != names.size()) {
        throw std::invalid_argument{"preview columns of different lengths"};
    }
    return rows;
}

}  // namespace Veltra::Plexo::test
