// BAM output throughput: every record of an input BAM (read on a 4-thread pool) written through
// IndexedBamWriter, or through a plain htslib writer for comparison, at level -1 with N
// compression threads. scripts/bench/bam-write.sh runs it next to samtools on the same file.
//
//   DORVAN_BENCH_BAM        the input BAM file (required; BM_WriteCcsLikeBam of
//                           dorvan_bam_read_bench writes one)
//   DORVAN_BENCH_OUT        the output BAM file (required; replaced)
//   DORVAN_BENCH_THREADS    N, compression threads of the BAM and of the index (default 4)
//
// Counters: records, records/s, close_s (the time Close() takes: the index is finished there).
// BM_SmallRecords needs no input: it shows the per-record cost of the index on a million short
// subreads made in memory.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <htslib/sam.h>
#include <htslib/thread_pool.h>

#include <benchmark/benchmark.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/RawBamRecord.h>
#include <dorvan/bam/Tag.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/io/BamReader.h>
#include <dorvan/io/IndexedBamWriter.h>

#include "BenchSupport.h"

namespace {

using namespace Veltra::BAM;
using Veltra::BAM::bench::HtsFileOwner;

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error{std::string{"set "} + name};
    }
    return value;
}

int Threads() {
    const char* value = std::getenv("DORVAN_BENCH_THREADS");
    return value != nullptr ? std::atoi(value) : 4;
}

// A decompression pool for the input that lives as long as the benchmark.
struct ReadPool {
    ReadPool() : owner{hts_tpool_init(4)}, pool{owner.get(), 0} {
        if (!owner) {
            throw std::runtime_error{"no thread pool"};
        }
    }
    Veltra::BAM::bench::ThreadPoolOwner owner;
    htsThreadPool pool;
};

double Seconds(const std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

void BM_IndexedBamWriter(benchmark::State& state) {
    const std::string input = Setting("DORVAN_BENCH_BAM");
    const std::string output = Setting("DORVAN_BENCH_OUT");
    const int threads = Threads();
    int64_t records = 0;
    double closeSeconds = 0;
    for (auto _ : state) {
        ReadPool readPool;
        BamReader reader{input, readPool.pool};
        IndexedBamWriter writer{output, reader.Header(), -1, threads, -1, threads, 0, 65536};
        BamRecord record;
        while (reader.GetNext(record)) {
            writer.Write(record);
            ++records;
        }
        const auto start = std::chrono::steady_clock::now();
        writer.Close();
        closeSeconds += Seconds(std::chrono::steady_clock::now() - start);
    }
    state.SetItemsProcessed(records);
    state.counters["records"] = static_cast<double>(records / state.iterations());
    state.counters["close_s"] = closeSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IndexedBamWriter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same loop with htslib's writer alone: what the index costs is the difference.
void BM_PlainHtslibWriter(benchmark::State& state) {
    const std::string input = Setting("DORVAN_BENCH_BAM");
    const std::string output = Setting("DORVAN_BENCH_OUT");
    const int threads = Threads();
    int64_t records = 0;
    double closeSeconds = 0;
    for (auto _ : state) {
        ReadPool readPool;
        BamReader reader{input, readPool.pool};
        const std::shared_ptr<sam_hdr_t> header = MakeRawHeader(reader.Header());
        HtsFileOwner out{sam_open(output.c_str(), "wb1")};
        if (!out || (threads > 1 && hts_set_threads(out.get(), threads) != 0) ||
            sam_hdr_write(out.get(), header.get()) != 0) {
            state.SkipWithError("cannot open the output");
            break;
        }
        BamRecord record;
        while (reader.GetNext(record)) {
            if (sam_write1(out.get(), header.get(), record.Impl().RawData()) < 0) {
                state.SkipWithError("cannot write a record");
                break;
            }
            ++records;
        }
        const auto start = std::chrono::steady_clock::now();
        if (sam_close(out.release()) != 0) {
            state.SkipWithError("cannot close the output");
        }
        closeSeconds += Seconds(std::chrono::steady_clock::now() - start);
    }
    state.SetItemsProcessed(records);
    state.counters["records"] = static_cast<double>(records / state.iterations());
    state.counters["close_s"] = closeSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlainHtslibWriter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Per-record cost on many small records (subreads of 300 bases with their tags), made in memory
// and written 'range(0)' times each, with the index (range(1) = 1) or without it (0).
void BM_SmallRecords(benchmark::State& state) {
    const std::string output = Setting("DORVAN_BENCH_OUT");
    const int threads = Threads();
    const ReadGroupInfo readGroup{"movie_0054", "SUBREAD"};
    BamHeader header;
    header.AddReadGroup(readGroup);
    std::vector<BamRecord> records;
    for (int32_t i = 0; i < 1000; ++i) {
        BamRecord record{header};
        RawBamRecord& raw = record.Impl();
        raw.SetName(readGroup.MovieName() + "/" + std::to_string(i) + "/0_300");
        raw.SetSequenceAndQualities(std::string(300, "ACGT"[i % 4]), std::string(300, '5'));
        raw.AddTag("RG", Tag{readGroup.Id()});
        raw.AddTag("zm", Tag{i});
        raw.AddTag("qs", Tag{int32_t{0}});
        raw.AddTag("qe", Tag{int32_t{300}});
        raw.AddTag("rq", Tag{0.8f});
        raw.AddTag("cx", Tag{uint8_t{3}});
        records.push_back(std::move(record));
    }
    const int64_t repeats = state.range(0);
    const bool indexed = state.range(1) != 0;
    int64_t written = 0;
    for (auto _ : state) {
        if (indexed) {
            IndexedBamWriter writer{output, header, -1, threads, -1, threads, 0, 65536};
            for (int64_t r = 0; r < repeats; ++r) {
                for (const BamRecord& record : records) {
                    writer.Write(record);
                }
            }
            writer.Close();
        } else {
            const std::shared_ptr<sam_hdr_t> raw = MakeRawHeader(header);
            HtsFileOwner out{sam_open(output.c_str(), "wb1")};
            if (!out || (threads > 1 && hts_set_threads(out.get(), threads) != 0) ||
                sam_hdr_write(out.get(), raw.get()) != 0) {
                state.SkipWithError("cannot open the output");
                break;
            }
            for (int64_t r = 0; r < repeats; ++r) {
                for (const BamRecord& record : records) {
                    if (sam_write1(out.get(), raw.get(), record.Impl().RawData()) < 0) {
                        state.SkipWithError("cannot write a record");
                        break;
                    }
                }
            }
            sam_close(out.release());
        }
        written += repeats * static_cast<int64_t>(records.size());
    }
    state.SetItemsProcessed(written);
}
BENCHMARK(BM_SmallRecords)
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
