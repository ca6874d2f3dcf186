// Cost of counting the input's ZMWs once the index is in memory: 10 million rows of about four
// records per ZMW, without filters, with a hole-number range, and with a range and downsampling.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <dorvan/index/VxiFilter.h>
#include <dorvan/index/VxiRawData.h>
#include <dorvan/index/VxiZmwFilter.h>

#include "input/ZmwCount.h"

namespace {

using namespace Veltra;

// Ten million index rows.
constexpr uint32_t kRows = 10'000'000;

const BAM::VxiRawData& Index() {
    // The static local builds the index on first call only, keeping generation out of the timed
    // loops and sharing it across all three arguments.
    static const BAM::VxiRawData index = [] {
        BAM::VxiRawData data;
        data.SetNumReads(kRows);
        // BasicData is replaced by one sized for kRows, then its hole numbers are cleared and
        // refilled row by row.
        data.BasicData() = BAM::VxiRawBasicData{kRows};
        std::vector<int32_t>& holes = data.BasicData().holeNumber;
        holes.clear();
        for (uint32_t row = 0; row < kRows; ++row) {
            // row / 4 gives about four rows per hole, and every seventh row is bumped up one hole.
            // Rows 0..7 get holes 1, 0, 0, 0, 1, 1, 1, 2, so hole runs are broken and interleaved.
            holes.push_back(static_cast<int32_t>(row / 4 + (row % 7 == 0 ? 1 : 0)));
        }
        return data;
    }();
    return index;
}

void BM_CountZmws(benchmark::State& state) {
    const BAM::VxiRawData& index = Index();
    BAM::VxiFilter filter{BAM::VxiFilter::INTERSECT};
    // Argument 1 and above keeps holes from 100,000 up to, but not including, 2,000,000.
    if (state.range(0) >= 1) {
        filter.AddFilter(BAM::VxiZmwFilter{100'000, BAM::Compare::GREATER_THAN_EQUAL});
        filter.AddFilter(BAM::VxiZmwFilter{2'000'000, BAM::Compare::LESS_THAN});
    }
    // Argument 2 adds a modulo filter on top of the range.
    if (state.range(0) >= 2) {
        filter.AddFilter(
            BAM::VxiZmwModuloFilter{10, 0, BAM::FilterHash::BOOSTHASHCOMBINE, BAM::Compare::EQUAL});
    }
    for (auto _ : state) {
        // The predicate asks the filter about each row against the shared index.
        const int32_t count =
            Plexo::CountZmwRuns(index.BasicData().holeNumber,
                                [&](std::size_t row) { return filter.Accepts(index, row); });
        benchmark::DoNotOptimize(count);
    }
    // Items are rows scanned, so items per second is index rows per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
// Timings are reported in milliseconds.
BENCHMARK(BM_CountZmws)->ArgName("filters")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
