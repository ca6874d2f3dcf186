// FASTQ reading and writing throughput on a file the caller provides, for the scripts in
// scripts/bench: MB/s of FASTQ text and records/s.
//   PLEXO_BENCH_FASTQ     the input: plain, gzip or bgzip FASTQ (required)
//   PLEXO_BENCH_OUT_DIR   where the writer benchmarks put their output (default: the working
//                         directory)
//   PLEXO_BENCH_REPEAT    the writer benchmarks write the input's records this many times
//                         (default 1); the input is held in memory, so keep it moderate
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <dorvan/fastx/BgzipFastqWriter.h>
#include <dorvan/fastx/FastqReader.h>
#include <dorvan/fastx/FastqWriter.h>

namespace {

using namespace Veltra;
using namespace Veltra::Fastx;

const char* InputOrSkip(benchmark::State& state) {
    const char* input = std::getenv("PLEXO_BENCH_FASTQ");
    if (input == nullptr)
        state.SkipWithError("PLEXO_BENCH_FASTQ is not set");
    return input;
}

// The bytes of one record as the writers produce it.
std::size_t TextSize(const FastqSequence& record) {
    return record.Name().size() + record.Bases().size() + record.Qualities().size() + 6;
}

void SetRates(benchmark::State& state, const std::size_t bytes, const std::size_t records) {
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["records_per_second"] =
        benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.counters["MB"] =
        static_cast<double>(bytes) / 1e6 / static_cast<double>(state.iterations());
}

void BM_FastqReader(benchmark::State& state) {
    const char* input = InputOrSkip(state);
    if (input == nullptr)
        return;
    std::size_t bytes = 0;
    std::size_t records = 0;
    try {
        for (auto _ : state) {
            FastqReader reader{input};
            for (FastqSequence record; reader.GetNext(record);) {
                bytes += TextSize(record);
                ++records;
            }
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    SetRates(state, bytes, records);
}

template <typename Writer>
void WriteRecords(benchmark::State& state, const std::string& outputName) try {
    const char* input = InputOrSkip(state);
    if (input == nullptr)
        return;
    const std::vector<FastqSequence> records = FastqReader::ReadAll(input);
    const char* repeatText = std::getenv("PLEXO_BENCH_REPEAT");
    const int repeat = repeatText != nullptr ? std::atoi(repeatText) : 1;
    const char* dir = std::getenv("PLEXO_BENCH_OUT_DIR");
    const std::filesystem::path output =
        std::filesystem::path{dir != nullptr ? dir : "."} / outputName;

    std::size_t bytes = 0;
    std::size_t count = 0;
    for (auto _ : state) {
        Writer writer{output.string()};
        for (int r = 0; r < repeat; ++r) {
            for (const FastqSequence& record : records) {
                // The form the tool writes through: name, bases and quality values.
                writer.Write(record.Name(), record.Bases(), record.Qualities());
                bytes += TextSize(record);
            }
        }
        writer.Close();
        count += records.size() * static_cast<std::size_t>(repeat);
    }
    SetRates(state, bytes, count);
} catch (const std::exception& e) {
    state.SkipWithError(e.what());
}

void BM_BgzipFastqWriter(benchmark::State& state) {
    WriteRecords<BgzipFastqWriter>(state, "bench_out.fastq.gz");
}

void BM_FastqWriter(benchmark::State& state) {
    WriteRecords<FastqWriter>(state, "bench_out.fastq");
}

}  // namespace

BENCHMARK(BM_FastqReader)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BgzipFastqWriter)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FastqWriter)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
