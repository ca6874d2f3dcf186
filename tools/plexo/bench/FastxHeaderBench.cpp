// Cost of the FASTA/FASTQ header line per record: a consensus read's usual tags, and the same
// read with its four 8-bit kinetics arrays, which dominate the header when present.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/Tag.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>

#include "output/FastxWriters.h"

namespace {

using namespace Veltra;

// A 1000-base record with a fixed set of typed tags. With kinetics set, it also gets four
// 1000-element 8-bit arrays.
BAM::BamRecord MakeConsensusRecord(bool kinetics) {
    const BAM::ReadGroupInfo readGroup{"movie_0011", "CCS"};
    BAM::BamHeader header;
    header.AddReadGroup(readGroup);
    BAM::BamRecord record{header};
    BAM::RawBamRecord& raw = record.Impl();
    raw.SetName("movie_0011/4194374/ccs");
    raw.SetSequenceAndQualities(std::string(1000, 'A'), std::string(1000, 'I'));
    raw.AddTag("RG", BAM::Tag{readGroup.Id()});
    raw.AddTag("bc", BAM::Tag{std::vector<uint16_t>{3, 3}});
    raw.AddTag("bq", BAM::Tag{uint8_t{92}});
    raw.AddTag("bx", BAM::Tag{std::vector<uint8_t>{16, 16}});
    raw.AddTag("ec", BAM::Tag{12.4F});
    raw.AddTag("np", BAM::Tag{int32_t{11}});
    raw.AddTag("rq", BAM::Tag{0.999123F});
    raw.AddTag("sn", BAM::Tag{std::vector<float>{6.1F, 10.2F, 4.4F, 7.9F}});
    raw.AddTag("we", BAM::Tag{int32_t{12345678}});
    raw.AddTag("ws", BAM::Tag{int32_t{1234}});
    raw.AddTag("zm", BAM::Tag{int32_t{4194374}});
    if (kinetics) {
        std::vector<uint8_t> values(1000);
        for (std::size_t k = 0; k < values.size(); ++k) {
            // (k * 37) % 251 stays within 0..250, so every value fits in uint8_t and the values
            // vary along the read.
            values[k] = static_cast<uint8_t>((k * 37) % 251);
        }
        // The same value array is added under each of the four kinetics tag names.
        for (const char* name : {"fi", "fp", "ri", "rp"}) {
            raw.AddTag(name, BAM::Tag{values});
        }
    }
    return record;
}

void BM_FastxHeader(benchmark::State& state) {
    const BAM::BamRecord record = MakeConsensusRecord(state.range(0) != 0);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string header = Plexo::BuildFastxHeader(record, true);
        // Summing header sizes lets SetBytesProcessed report header bytes per second alongside
        // headers per second.
        bytes += header.size();
        // Passing the header's data to DoNotOptimize keeps the built string from being discarded
        // unused.
        benchmark::DoNotOptimize(header.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
// ArgName labels the two runs kinetics:0 and kinetics:1.
BENCHMARK(BM_FastxHeader)->ArgName("kinetics")->Arg(0)->Arg(1);

}  // namespace

// BENCHMARK_MAIN supplies main for this benchmark program.
BENCHMARK_MAIN();
