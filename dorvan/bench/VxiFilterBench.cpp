// Rows per second of index filters over a 10M-row index held in memory: every benchmark tests
// every row once per iteration and counts the accepted ones.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/index/VxiCompareFilter.h>
#include <dorvan/index/VxiFilter.h>
#include <dorvan/index/VxiNameFilters.h>
#include <dorvan/index/VxiNumSubreadsFilter.h>
#include <dorvan/index/VxiQueryNameFilter.h>
#include <dorvan/index/VxiRawData.h>
#include <dorvan/index/VxiZmwFilter.h>

namespace Veltra {
namespace BAM {
namespace {

constexpr uint32_t kRows = 10'000'000;
constexpr int kMovies = 4;
const std::vector<std::string> kReadTypes{"SUBREAD", "CCS"};

std::string MovieName(const int movie) {
    return "movie_" + std::to_string(movie);
}

// Four movies of subreads and CCS reads, 1 to 9 rows per ZMW, 16 x 16 barcode pairs, read
// qualities spread over [0.8, 1], context flags 0 to 63. The read groups of a barcoded index have
// IDs that hash the label; those of the other the plain IDs of movie and read type.
VxiRawData MakeIndex(const bool barcoded) {
    std::mt19937 random{42};
    std::uniform_int_distribution<int> rowsPerZmw{1, 9};
    std::uniform_int_distribution<int> barcode{0, 15};
    std::uniform_real_distribution<float> quality{0.8f, 1.0f};
    std::uniform_int_distribution<int> flags{0, 63};

    VxiRawData data;
    data.SetFileSections(VxiFileSections::BARCODE);
    data.SetNumReads(kRows);
    VxiRawBasicData& basic = data.BasicData();
    VxiRawBarcodeData& barcodes = data.BarcodeData();
    basic = VxiRawBasicData{kRows};
    barcodes = VxiRawBarcodeData{kRows};
    int32_t hole = 0;
    int left = 0;
    int movie = 0;
    std::size_t readType = 0;
    int16_t forward = 0;
    int16_t reverse = 0;
    for (uint32_t row = 0; row < kRows; ++row) {
        if (left == 0) {
            left = rowsPerZmw(random);
            hole += 1 + (hole % 3);
            movie = (hole / 7) % kMovies;
            readType = left == 1 ? 1 : 0;
            forward = static_cast<int16_t>(barcode(random));
            reverse = static_cast<int16_t>(barcode(random));
        }
        --left;
        const std::string id =
            barcoded ? MakeReadGroupId(MovieName(movie), kReadTypes[readType], {forward, reverse})
                     : MakeReadGroupId(MovieName(movie), kReadTypes[readType]);
        basic.rgId.push_back(static_cast<int32_t>(ReadGroupInfo::IdToInt(id)));
        basic.qStart.push_back(static_cast<int32_t>(row % 1000) * 10);
        basic.qEnd.push_back(static_cast<int32_t>(row % 1000) * 10 + 5000);
        basic.holeNumber.push_back(hole);
        basic.readQual.push_back(quality(random));
        basic.ctxt_flag.push_back(static_cast<uint8_t>(flags(random)));
        basic.fileOffset.push_back(static_cast<int64_t>(row) << 16);
        barcodes.bc_forward.push_back(forward);
        barcodes.bc_reverse.push_back(reverse);
        barcodes.bc_qual.push_back(100);
    }
    return data;
}

const VxiRawData& Index() {
    static const VxiRawData index = MakeIndex(true);
    return index;
}

const VxiRawData& PlainIndex() {
    static const VxiRawData index = MakeIndex(false);
    return index;
}

std::size_t CountAccepted(const VxiFilter& filter, const VxiRawData& index) {
    std::size_t accepted = 0;
    for (std::size_t row = 0; row < index.NumReads(); ++row) {
        accepted += filter.Accepts(index, row) ? 1U : 0U;
    }
    return accepted;
}

// With 'warmUp', one untimed pass first, so that caches the filter fills are full.
void RunFilter(benchmark::State& state, const VxiFilter& filter, const VxiRawData& index = Index(),
               const bool warmUp = false) {
    if (warmUp)
        benchmark::DoNotOptimize(CountAccepted(filter, index));
    for (auto _ : state) {
        const std::size_t accepted = CountAccepted(filter, index);
        benchmark::DoNotOptimize(accepted);
        state.counters["accepted"] = static_cast<double>(accepted);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * index.NumReads());
}

void BM_EmptyFilter(benchmark::State& state) {
    RunFilter(state, VxiFilter{VxiFilter::INTERSECT});
}

void BM_ZmwModulo10(benchmark::State& state) {
    VxiFilter filter{VxiFilter::INTERSECT};
    filter.AddFilter(VxiZmwModuloFilter{10, 0, FilterHash::BOOSTHASHCOMBINE, Compare::EQUAL});
    RunFilter(state, filter);
}

void BM_ZmwWhitelist10k(benchmark::State& state) {
    const std::vector<int32_t>& holes = Index().BasicData().holeNumber;
    std::vector<int32_t> whitelist;
    for (std::size_t i = 0; i < 10'000; ++i) {
        whitelist.push_back(holes[i * (holes.size() / 10'000)]);
    }
    RunFilter(state, VxiFilter{VxiZmwFilter{whitelist, Compare::CONTAINS}});
}

void BM_ReadAccuracyAtLeast099(benchmark::State& state) {
    RunFilter(state, VxiFilter{VxiReadAccuracyFilter{0.99f, Compare::GREATER_THAN_EQUAL}});
}

void BM_LocalContextContains(benchmark::State& state) {
    RunFilter(state, VxiFilter{VxiLocalContextFilter{3, Compare::CONTAINS}});
}

void BM_NumSubreadsAtLeast3(benchmark::State& state) {
    // Built on the first row of the first iteration, as a reader's filter is.
    RunFilter(state, VxiFilter{VxiNumSubreadsFilter{3, Compare::GREATER_THAN_EQUAL}});
}

void BM_MovieNameMostlyMissing(benchmark::State& state) {
    // One of the four movies is asked for: three quarters of the rows match nothing. Timed once
    // every read group has been seen.
    RunFilter(state, VxiFilter{VxiMovieNameFilter{MovieName(0), Compare::EQUAL}}, Index(), true);
}

void BM_QueryName100k(benchmark::State& state) {
    const VxiRawData& index = PlainIndex();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 100'000; ++i) {
        const std::size_t row = i * (index.NumReads() / 100'000);
        const int32_t hole = index.BasicData().holeNumber[row];
        names.push_back(MovieName((hole / 7) % kMovies) + "/" + std::to_string(hole) + "/" +
                        std::to_string(index.BasicData().qStart[row]) + "_" +
                        std::to_string(index.BasicData().qEnd[row]));
    }
    RunFilter(state, VxiFilter{VxiQueryNameFilter{names, Compare::EQUAL}}, index);
}

BENCHMARK(BM_EmptyFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZmwModulo10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZmwWhitelist10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAccuracyAtLeast099)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalContextContains)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumSubreadsAtLeast3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieNameMostlyMissing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryName100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace BAM
}  // namespace Veltra
