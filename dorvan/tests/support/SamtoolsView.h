// The records of a BAM file as `samtools view` prints them, for tests that compare what the library
// selects with a brute-force pass over an independent decoder's output:
//     if (!test::SamtoolsInstalled()) GTEST_SKIP() << "samtools is not installed";
//     for (const test::SamtoolsRecord& line : test::SamtoolsView(path)) {
//         line.name; line.Int("zm"); line.Float("rq"); line.Array("bc");
//     }
// A failed run or a missing tag throws std::logic_error (a broken fixture, not a case under test).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Veltra {
namespace BAM {
namespace test {

// One record as printed: its name and its tags, each as the text after "XX:T:" (for a B array,
// "S,3,5").
struct SamtoolsRecord {
    std::string name;
    std::map<std::string, std::string> tags;

    const std::string& TagText(const std::string& label) const {
        const auto found = tags.find(label);
        if (found == tags.end())
            throw std::logic_error{"record " + name + " has no " + label + " tag"};
        return found->second;
    }
    int64_t Int(const std::string& label) const { return std::stoll(TagText(label)); }
    float Float(const std::string& label) const { return std::stof(TagText(label)); }
    // The elements of a B array, without its element type.
    std::vector<int64_t> Array(const std::string& label) const {
        const std::string& text = TagText(label);
        std::vector<int64_t> values;
        for (std::size_t comma = text.find(','); comma != std::string::npos;
             comma = text.find(',', comma + 1)) {
            values.push_back(std::stoll(text.substr(comma + 1)));
        }
        return values;
    }
};

inline bool SamtoolsInstalled() {
    return std::system("samtools --version > /dev/null 2>&1") == 0;
}

// Every record of the file, in file order. The path is quoted for the shell, so test paths must
// not hold a single quote.
inline std::vector<SamtoolsRecord> SamtoolsView(const std::filesystem::path& path) {
    const std::string command = "samtools view '" + path.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::logic_error{"could not run " + command};
    std::string output;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    if (::pclose(pipe) != 0)
        throw std::logic_error{"failed: " + command};

    std::vector<SamtoolsRecord> records;
    std::size_t begin = 0;
    while (begin < output.size()) {
        std::size_t end = output.find('\n', begin);
        if (end == std::string::npos)
            end = output.size();
        std::vector<std::string> fields;
        for (std::size_t field = begin; field <= end;) {
            std::size_t tab = output.find('\t', field);
            if (tab == std::string::npos || tab > end)
                tab = end;
            fields.push_back(output.substr(field, tab - field));
            field = tab + 1;
        }
        if (fields.size() < 11)
            throw std::logic_error{"short SAM line from " + command};
        SamtoolsRecord record{fields[0], {}};
        for (std::size_t i = 11; i < fields.size(); ++i) {
            if (fields[i].size() < 5 || fields[i][2] != ':' || fields[i][4] != ':')
                throw std::logic_error{"malformed SAM tag " + fields[i]};
            record.tags[fields[i].substr(0, 2)] = fields[i].substr(5);
        }
        records.push_back(std::move(record));
        begin = end + 1;
    }
    return records;
}

}  // namespace test
}  // namespace BAM
}  // namespace Veltra
