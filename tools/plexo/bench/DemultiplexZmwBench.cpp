// Demultiplexing throughput of one worker: DemultiplexZmw (scoring, filter, clipping) into a
// result reused from ZMW to ZMW, as a worker whose results come back to it does, and into a new
// result each time; the scoring and the filter without the clipping; the scoring alone. On
// generated CCS ZMWs of a 2 kb insert between two of 96 or 384 barcodes of 16 bases, read in
// forward or in reverse-complement orientation. One thread, so ZMWs/s is per core.
//
// allocs/ZMW counts the global operator new calls of one ZMW once every ZMW has been through
// once (the scratch pool and buffers warmed up); htslib's own malloc calls are not counted.
// BM_SetOutputReadGroup is the writer's renaming of each output record.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <marnel/cli2/CommandLineParser.h>
#include <marnel/cli2/Interface.h>
#include <marnel/cli2/Results.h>
#include <marnel/data/Sequence.h>

#include "CountingAllocations.h"
#include "align/Barcode.h"
#include "demux/DemultiplexZmw.h"
#include "filter/Filter.h"
#include "score/DemuxContext.h"
#include "score/DemuxParameters.h"
#include "score/ScoreBarcodes.h"
#include "score/Summary.h"
#include "score/TaskResult.h"
#include "settings/PlexoSettings.h"

namespace {

using namespace Veltra;
using namespace Veltra::Plexo;

constexpr int kBarcodeLength = 16;
constexpr int kInsertLength = 2000;
constexpr int kNumZmws = 64;

std::string RandomBases(std::mt19937& rng, int length) {
    static const char kBases[] = "ACGT";
    std::string s;
    for (int i = 0; i < length; ++i) {
        s += kBases[rng() % 4];
    }
    return s;
}

DemuxContext MakeContext(int numBarcodes) {
    static const CLI_v2::Interface interface = PlexoSettings::CreateCLI();
    const std::vector<std::string> arguments{"plexo", "in.bam", "barcodes.fa", "out.bam"};
    const PlexoSettings settings{CLI_v2::CommandLineParser{interface.Data()}.Parse(arguments)};
    std::mt19937 rng{11};
    std::vector<Barcode> barcodes;
    for (int b = 0; b < numBarcodes; ++b) {
        barcodes.emplace_back("bc" + std::to_string(b), RandomBases(rng, kBarcodeLength));
    }
    std::vector<bool> mask(barcodes.size(), true);
    return DemuxContext{DemuxParameters{settings, std::move(mask), {}}, std::move(barcodes)};
}

// One CCS record per ZMW: barcode, insert, reverse complement of the barcode (a symmetric pair),
// the whole read reverse-complemented for the reverse orientation.
std::vector<std::vector<BAM::BamRecord>> MakeZmws(const DemuxContext& context, bool reverse) {
    // A movie name as long as real ones, past the short-string buffer of std::string.
    const BAM::ReadGroupInfo readGroup{"m84011_220902_175841_s1", "CCS"};
    BAM::BamHeader header;
    header.AddReadGroup(readGroup);
    std::mt19937 rng{reverse ? 29U : 23U};
    std::vector<std::vector<BAM::BamRecord>> zmws;
    for (int z = 0; z < kNumZmws; ++z) {
        const Barcode& barcode = context.Barcodes[rng() % context.Barcodes.size()];
        std::string bases =
            barcode.Bases + RandomBases(rng, kInsertLength) + barcode.ReverseComplement;
        if (reverse) {
            bases = Data::ReverseComplement(bases);
        }
        BAM::BamRecord record{header};
        record.Impl().SetSequenceAndQualities(bases, std::string(bases.size(), '5'));
        record.SetReadGroup(readGroup).SetHoleNumber(z);
        record.UpdateName();
        zmws.push_back({std::move(record)});
    }
    return zmws;
}

template <typename Call>
void RunZmws(benchmark::State& state, Call call) {
    const DemuxContext context = MakeContext(static_cast<int>(state.range(0)));
    const auto zmws = MakeZmws(context, state.range(1) != 0);
    Summary summary;
    for (const auto& zmw : zmws) {
        call(context, zmw, summary);
    }
    const int64_t before = bench::AllocationsSoFar();
    std::size_t z = 0;
    for (auto _ : state) {
        call(context, zmws[z++ % zmws.size()], summary);
        benchmark::ClobberMemory();
    }
    const int64_t allocations = bench::AllocationsSoFar() - before;
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["ZMWs/s"] = benchmark::Counter(iterations, benchmark::Counter::kIsRate);
    state.counters["allocs/ZMW"] = static_cast<double>(allocations) / iterations;
}

void BM_DemultiplexZmw(benchmark::State& state) {
    TaskResult result;
    RunZmws(state, [&result](const DemuxContext& context, const std::vector<BAM::BamRecord>& zmw,
                             Summary& summary) {
        DemultiplexZmw(context, zmw, summary, result);
        benchmark::DoNotOptimize(result);
    });
}

void BM_DemultiplexZmwNewResult(benchmark::State& state) {
    RunZmws(state, [](const DemuxContext& context, const std::vector<BAM::BamRecord>& zmw,
                      Summary& summary) {
        benchmark::DoNotOptimize(DemultiplexZmw(context, zmw, summary));
    });
}

void BM_ScoreAndFilter(benchmark::State& state) {
    TaskResult result;
    RunZmws(state, [&result](const DemuxContext& context, const std::vector<BAM::BamRecord>& zmw,
                             Summary& summary) {
        result.Reset();
        ScoreBarcodes(context, zmw, result.HitPair);
        Filter(context, zmw, result, summary);
        benchmark::DoNotOptimize(result);
    });
}

void BM_ScoreBarcodes(benchmark::State& state) {
    BarcodeHitPair pair;
    RunZmws(state,
            [&pair](const DemuxContext& context, const std::vector<BAM::BamRecord>& zmw, Summary&) {
                ScoreBarcodes(context, zmw, pair);
                benchmark::DoNotOptimize(pair);
            });
}

// What the writer does to every output record: share the output file's header and set the
// record's read group of its barcode pair, which renames the record (to the name it already has,
// as the clip named it after the same movie).
void BM_SetOutputReadGroup(benchmark::State& state) {
    const DemuxContext context = MakeContext(96);
    auto zmws = MakeZmws(context, false);
    const BAM::ReadGroupInfo output{"m84011_220902_175841_s1", "CCS",
                                    std::pair<int16_t, int16_t>{3, 7}};
    BAM::BamHeader header;
    header.AddReadGroup(output);
    const std::string id = output.Id();
    for (auto& zmw : zmws) {
        zmw.front().SetHeader(header);
        zmw.front().SetReadGroupId(id);
    }
    const int64_t before = bench::AllocationsSoFar();
    std::size_t z = 0;
    for (auto _ : state) {
        BAM::BamRecord& record = zmws[z++ % zmws.size()].front();
        record.SetHeader(header);
        record.SetReadGroupId(id);
        benchmark::DoNotOptimize(record.Impl().RawData());
    }
    const int64_t allocations = bench::AllocationsSoFar() - before;
    state.counters["allocs/record"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

}  // namespace

// Arguments: number of barcodes, orientation (0 forward, 1 reverse complement).
BENCHMARK(BM_DemultiplexZmw)->ArgsProduct({{96, 384}, {0, 1}})->UseRealTime();
BENCHMARK(BM_DemultiplexZmwNewResult)->ArgsProduct({{96, 384}, {0, 1}})->UseRealTime();
BENCHMARK(BM_ScoreAndFilter)->ArgsProduct({{96, 384}, {0, 1}})->UseRealTime();
BENCHMARK(BM_ScoreBarcodes)->ArgsProduct({{96, 384}, {0, 1}})->UseRealTime();
BENCHMARK(BM_SetOutputReadGroup);
