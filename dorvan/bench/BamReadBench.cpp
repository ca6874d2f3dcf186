// BAM input throughput: a GetNext loop over a CCS-like BAM file that reads each record's hole
// number, as the demultiplexing producer does. scripts/bench/bam-read.sh runs it next to
// samtools on the same file for several VX_BAMREADER_THREADS values.
//
//   DORVAN_BENCH_BAM      the BAM file (required)
//   DORVAN_BENCH_BAM_MB   uncompressed size BM_WriteCcsLikeBam aims at (default 1024)
//
// BM_WriteCcsLikeBam writes the file when it does not exist yet; BM_BamReaderGetNext reads it
// once with the reader's threads as the environment sets them.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <htslib/sam.h>

#include <benchmark/benchmark.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/io/BamReader.h>

#include "BenchSupport.h"

namespace {

using namespace Veltra::BAM;
using Veltra::BAM::bench::BenchFile;
using Veltra::BAM::bench::HtsFileOwner;

// CCS-like unmapped records of 5 to 25 kb with qualities and the usual per-read tags, until
// the records' uncompressed size reaches 'targetBytes'. Returns the number of records.
int64_t WriteCcsLikeBam(const std::string& path, int64_t targetBytes) {
    const ReadGroupInfo readGroup{"movie_0042", "CCS"};
    BamHeader header;
    header.AddReadGroup(readGroup);
    const std::shared_ptr<sam_hdr_t> rawHeader = MakeRawHeader(header);
    const std::string partial = path + ".part";
    HtsFileOwner out{sam_open(partial.c_str(), "wb")};
    if (!out || hts_set_threads(out.get(), 4) != 0 ||
        sam_hdr_write(out.get(), rawHeader.get()) != 0) {
        throw std::runtime_error{"cannot write " + partial};
    }
    std::mt19937 random{11};
    const char bases[] = "ACGT";
    std::string sequence;
    std::string qualities;
    BamRecord record{header};
    int64_t bytes = 0;
    int64_t count = 0;
    while (bytes < targetBytes) {
        const std::size_t length = 5000 + random() % 20000;
        sequence.resize(length);
        qualities.resize(length);
        for (std::size_t i = 0; i < length; ++i) {
            const auto r = static_cast<uint32_t>(random());
            sequence[i] = bases[r & 3];
            // Mostly high qualities, as consensus reads have.
            qualities[i] = static_cast<char>('!' + ((r >> 2) % 8 == 0 ? (r >> 5) % 40 : 93));
        }
        RawBamRecord& raw = record.Impl();
        raw.InitializeData();
        raw.SetName(readGroup.MovieName() + "/" + std::to_string(count) + "/ccs");
        raw.SetSequenceAndQualities(sequence, qualities);
        raw.AddTag("RG", Tag{readGroup.Id()});
        raw.AddTag("zm", Tag{static_cast<int32_t>(count)});
        raw.AddTag("np", Tag{static_cast<int32_t>(random() % 30)});
        raw.AddTag("rq", Tag{0.99f});
        raw.AddTag("ec", Tag{12.5f});
        raw.AddTag("sn", Tag{std::vector<float>{9.1f, 16.2f, 5.3f, 10.4f}});
        if (sam_write1(out.get(), rawHeader.get(), raw.RawData()) < 0) {
            throw std::runtime_error{"cannot write " + partial};
        }
        bytes += 4 + 32 + raw.RawData()->l_data;
        ++count;
    }
    if (sam_close(out.release()) != 0) {
        throw std::runtime_error{"cannot finish " + partial};
    }
    std::filesystem::rename(partial, path);
    return count;
}

void BM_WriteCcsLikeBam(benchmark::State& state) {
    const std::string path = BenchFile();
    const char* megabytes = std::getenv("DORVAN_BENCH_BAM_MB");
    const int64_t target = (megabytes ? std::atoll(megabytes) : 1024) * 1024 * 1024;
    for (auto _ : state) {
        if (std::filesystem::exists(path)) {
            state.SkipWithError("the file exists already; remove it to write it again");
            break;
        }
        state.counters["records"] = static_cast<double>(WriteCcsLikeBam(path, target));
    }
}
BENCHMARK(BM_WriteCcsLikeBam)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BamReaderGetNext(benchmark::State& state) {
    const std::string path = BenchFile();
    int64_t records = 0;
    int64_t holeSum = 0;
    for (auto _ : state) {
        BamReader reader{path};
        BamRecord record;
        while (reader.GetNext(record)) {
            holeSum += record.HoleNumber();
            ++records;
        }
    }
    benchmark::DoNotOptimize(holeSum);
    state.SetItemsProcessed(records);
    state.counters["records"] = static_cast<double>(records / state.iterations());
}
BENCHMARK(BM_BamReaderGetNext)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
