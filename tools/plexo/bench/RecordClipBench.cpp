// Clipping one consensus read: 15 kb with per-base kinetics ("fi", "fp", "ri", "rp" as 8-bit codes
// or 16-bit frames) and CpG base modifications ("MM"/"ML") made by the fixture generator, or 2 kb
// with the plain tags of a consensus read. The record clip alone (BamRecord::Clip to the insert
// between two 16-base barcodes, on a fresh copy each time) and the tool's whole Clip of a passing
// one-record ZMW (copy, clipped-region capture, record clip, barcode tags and clip record) into a
// result recycled from clip to clip.
// BM_RecordCopy is the copy alone, so the clip's own cost is the difference.
//
// allocs/op counts the global operator new calls per operation once every buffer is warm; htslib's
// own malloc calls are not counted.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <marnel/cli2/CommandLineParser.h>
#include <marnel/cli2/Interface.h>
#include <marnel/cli2/Results.h>

#include "CountingAllocations.h"
#include "DemuxFixtures.h"
#include "align/Barcode.h"
#include "clip/ClipBarcodes.h"
#include "score/BarcodeHit.h"
#include "score/BarcodeHitPair.h"
#include "score/DemuxContext.h"
#include "score/DemuxParameters.h"
#include "score/Summary.h"
#include "score/TaskResult.h"
#include "settings/PlexoSettings.h"

namespace {

using namespace Veltra;
using namespace Veltra::Plexo;

constexpr int32_t kBarcodeLength = 16;

// The read of a benchmark argument: 15 kb with 8-bit codes (0) or 16-bit frames (1), or 2 kb
// without kinetics (2).
int32_t InsertLength(const benchmark::State& state) {
    return state.range(0) == 2 ? 2000 : 15000;
}

std::string RandomBases(std::mt19937& random, const int32_t n) {
    static constexpr char kBases[] = "ACGT";
    std::string bases(static_cast<std::size_t>(n), 'A');
    for (char& base : bases) {
        base = kBases[random() % 4];
    }
    return bases;
}

// Arguments: state.range(0) as InsertLength says; state.range(1) 1 for a record flagged
// reverse-strand.
BAM::BamRecord MakeRecord(const benchmark::State& state) {
    const auto kinetics = state.range(0) == 0   ? fixtures::Kinetics::Codes
                          : state.range(0) == 1 ? fixtures::Kinetics::Frames
                                                : fixtures::Kinetics::None;
    BAM::ReadGroupInfo readGroup{"m84001_260101_000000_s1", "CCS"};
    if (kinetics == fixtures::Kinetics::Frames) {
        readGroup.SetIpdCodec(BAM::FrameCodecKind::Frames)
            .SetPulseWidthCodec(BAM::FrameCodecKind::Frames);
    }
    BAM::BamHeader header;
    header.AddReadGroup(readGroup);

    std::mt19937 random{7};
    const std::string bases = RandomBases(random, InsertLength(state) + 2 * kBarcodeLength);
    std::string qualities(bases.size(), '~');
    for (char& quality : qualities) {
        quality = static_cast<char>('!' + random() % 94);
    }
    BAM::BamRecord record{header};
    record.Impl().SetSequenceAndQualities(bases, qualities);
    record.SetReadGroup(readGroup).SetHoleNumber(4391);
    record.SetLocalContextFlags(3).SetNumPasses(12).SetReadAccuracy(0.998F);
    record.UpdateName();
    fixtures::SetKinetics(record, bases, false, 12, kinetics, random);
    record.Impl().SetReverseStrand(state.range(1) != 0);
    return record;
}

void Report(benchmark::State& state, const int64_t allocationsBefore) {
    const int64_t allocations = bench::AllocationsSoFar() - allocationsBefore;
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["allocs/op"] = static_cast<double>(allocations) / iterations;
    state.counters["bases/s"] = benchmark::Counter(
        iterations * (InsertLength(state) + 2 * kBarcodeLength), benchmark::Counter::kIsRate);
}

void BM_RecordCopy(benchmark::State& state) {
    const BAM::BamRecord record = MakeRecord(state);
    BAM::BamRecord copy = record;
    const int64_t before = bench::AllocationsSoFar();
    for (auto _ : state) {
        copy = record;
        benchmark::DoNotOptimize(copy.Impl().RawData());
        benchmark::ClobberMemory();
    }
    Report(state, before);
}

void BM_RecordClip(benchmark::State& state) {
    const BAM::BamRecord record = MakeRecord(state);
    const int32_t n = record.Impl().SequenceLength();
    BAM::BamRecord copy = record;
    copy.Clip(BAM::ClipType::CLIP_TO_QUERY, kBarcodeLength, n - kBarcodeLength, false);
    const int64_t before = bench::AllocationsSoFar();
    for (auto _ : state) {
        copy = record;
        copy.Clip(BAM::ClipType::CLIP_TO_QUERY, kBarcodeLength, n - kBarcodeLength, false);
        benchmark::DoNotOptimize(copy.Impl().RawData());
        benchmark::ClobberMemory();
    }
    Report(state, before);
}

DemuxContext MakeContext() {
    static const CLI_v2::Interface interface = PlexoSettings::CreateCLI();
    const std::vector<std::string> arguments{"plexo", "in.bam", "barcodes.fa", "out.bam"};
    const PlexoSettings settings{CLI_v2::CommandLineParser{interface.Data()}.Parse(arguments)};
    std::vector<Barcode> barcodes;
    barcodes.emplace_back("bc1001", std::string(kBarcodeLength, 'A'));
    std::vector<bool> mask(barcodes.size(), true);
    return DemuxContext{DemuxParameters{settings, std::move(mask), {}}, std::move(barcodes)};
}

// A passing pair of barcode 0 at both ends of the one record, clipped to its insert.
TaskResult PassingResult(const int32_t n) {
    BarcodeHit hit;
    hit.Index = 0;
    hit.Clips = {kBarcodeLength, n - kBarcodeLength};
    hit.Scores = {100, 100};
    hit.Idxs = {0, 0};
    hit.Counted = {true, true};
    hit.NormFactors = {64, 64};
    TaskResult result{BarcodeHitPair{hit, {n}}};
    result.HitPair.ScoreCombined = 100;
    result.PassedFilters = true;
    return result;
}

void BM_ClipBarcodes(benchmark::State& state) {
    const DemuxContext context = MakeContext();
    const std::vector<BAM::BamRecord> records{MakeRecord(state)};
    const TaskResult passing = PassingResult(records[0].Impl().SequenceLength());
    TaskResult result = passing;
    Summary summary;
    Clip(context, records, result, summary);
    const int64_t before = bench::AllocationsSoFar();
    for (auto _ : state) {
        // As a recycled result does: the records become the copies of the next clip.
        result.RecycleRecords();
        Clip(context, records, result, summary);
        benchmark::DoNotOptimize(result.Records.data());
        benchmark::ClobberMemory();
    }
    Report(state, before);
}

}  // namespace

// Arguments: 15 kb with kinetics as 8-bit codes (0) or 16-bit frames (1), or 2 kb without (2);
// forward (0) or reverse (1) strand.
BENCHMARK(BM_RecordCopy)->ArgsProduct({{0, 1, 2}, {0}});
BENCHMARK(BM_RecordClip)->ArgsProduct({{0, 1, 2}, {0, 1}});
BENCHMARK(BM_ClipBarcodes)->ArgsProduct({{0, 1, 2}, {0, 1}});
