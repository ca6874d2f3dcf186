// dorvan-fuzz-seeds: writes the seed corpus of the library's fuzz targets whose input only the
// library's own encoders make, one directory per target named after it (beside those that
// plexo-fuzz-seeds writes): the segment read's supplemental tag 'ds' as the record's setter packs
// it, for values of every MessagePack kind, nested up to the decoder's limit and one level beyond.
//
//     dorvan-fuzz-seeds <directory>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <dorvan/bam/BamRecord.h>

#include "bam/SegmentDataCodec.h"

namespace {

namespace fs = std::filesystem;
namespace BAM = Veltra::BAM;
using nlohmann::json;

void WriteSeed(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(dir);
    std::ofstream out{dir / name, std::ios::binary};
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw std::runtime_error{"could not write " + (dir / name).string()};
    }
}

// 'value' inside 'levels' arrays or single-member maps.
json Nested(json value, const std::size_t levels, const bool maps) {
    for (std::size_t i = 0; i < levels; ++i) {
        value = maps ? json{{"k", std::move(value)}} : json::array({std::move(value)});
    }
    return value;
}

// Values of every MessagePack kind the encoder writes: integers of each width and sign, floats,
// strings and binaries of each length class, arrays and maps of each size class.
std::vector<std::pair<std::string, json>> SeedValues() {
    json numbers = json::array();
    for (const int64_t n : {int64_t{0}, int64_t{127}, int64_t{-32}, int64_t{-33}, int64_t{200},
                            int64_t{-200}, int64_t{60000}, int64_t{-40000}, int64_t{4000000000},
                            int64_t{-3000000000}, std::numeric_limits<int64_t>::min()}) {
        numbers.push_back(n);
    }
    numbers.push_back(std::numeric_limits<uint64_t>::max());
    for (const double x : {0.5, -1.25e300, 3.0e-310, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
        numbers.push_back(x);
    }
    json record = {{"name", "segment 0"},
                   {"adapters", {{"left", 12}, {"right", -1}}},
                   {"scores", {0.99, 0.5, 1}},
                   {"kept", true},
                   {"reason", nullptr}};
    json wide = json::object();
    for (int i = 0; i < 20; ++i) {
        wide["key" + std::to_string(i)] = i * 1000;
    }
    return {
        {"record", record},
        {"numbers", numbers},
        {"scalar-string", "read 7"},
        {"scalar-number", 42},
        {"scalar-false", false},
        {"null", nullptr},
        {"empty-object", json::object()},
        {"empty-array", json::array()},
        {"strings", json::array({std::string(31, 's'), std::string(200, 'm'), std::string(300, 'l'),
                                 "\xc3\xa9t\xc3\xa9"})},
        {"binaries", json::array({json::binary({1, 2, 3}), json::binary({0xff, 0}, 7),
                                  json::binary(std::vector<uint8_t>(300, 9), 1),
                                  json::binary(std::vector<uint8_t>(16, 5))})},
        {"wide-map", wide},
        {"long-array", json(std::vector<int>(40, 3))},
        // The record nests two levels, and the setter stores an array inside one more.
        {"nested-arrays", Nested(record, BAM::internal::kMaxSegmentDataDepth - 3, false)},
        {"nested-maps", Nested(1, BAM::internal::kMaxSegmentDataDepth, true)},
        {"nested-too-deep", Nested(1, BAM::internal::kMaxSegmentDataDepth + 1, true)},
    };
}

void WriteSeeds(const fs::path& out) {
    const fs::path dir = out / "segment_data";
    for (const auto& [name, value] : SeedValues()) {
        BAM::BamRecord record;
        record.SetSegmentSupplementalData(value);
        WriteSeed(dir, name, record.Impl().TagValue("ds").ToUInt8Array());
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: dorvan-fuzz-seeds <directory>\n";
        return 2;
    }
    try {
        WriteSeeds(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "dorvan-fuzz-seeds: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
