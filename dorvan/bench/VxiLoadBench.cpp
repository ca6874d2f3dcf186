// Loading a 10-million-row index with every section, next to `gzip -dc` of the same file: the
// loader inflates the same stream and should stay within a small factor of plain decompression.
// The index is written once per run into a fresh temporary directory (set VXI_BENCH_ROWS to change
// its size).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <dorvan/index/VxiFileIO.h>
#include <dorvan/index/VxiRawData.h>

namespace {

using namespace Veltra::BAM;
namespace fs = std::filesystem;

// Reads VXI_BENCH_ROWS on every call, or gives 10 million without it; MakeIndex and SetCounters
// both call it, so the rate counts the rows the written file holds.
uint32_t NumRows() {
    const char* rows = std::getenv("VXI_BENCH_ROWS");
    return rows != nullptr ? static_cast<uint32_t>(std::stoul(rows)) : 10'000'000U;
}

// Values shaped like a mapped, barcoded subread index: a few subreads per ZMW, ascending holes
// and offsets, qualities and alignment figures that vary from row to row.
VxiRawData MakeIndex(const uint32_t rows) {
    VxiRawData index;
    index.SetFileSections(VxiFileSections::MAPPED | VxiFileSections::REFERENCE |
                          VxiFileSections::BARCODE);
    index.SetNumReads(rows);
    // A fixed seed gives the same file contents on every run of the same row count.
    std::mt19937 rng{42};
    std::uniform_int_distribution<int32_t> length{500, 20000};
    std::uniform_real_distribution<float> accuracy{0.8F, 1.0F};
    std::uniform_int_distribution<int32_t> barcode{0, 95};
    VxiRawBasicData& basic = index.BasicData();
    VxiRawMappedData& mapped = index.MappedData();
    VxiRawBarcodeData& barcodes = index.BarcodeData();
    int32_t hole = 0;
    int32_t start = 0;
    int64_t offset = 0;
    for (uint32_t row = 0; row < rows; ++row) {
        // About one row in four starts a new ZMW: the hole moves up by 1 to 8, so holes only
        // ascend, and the query start goes back to 0.
        if (rng() % 4 == 0) {
            hole += 1 + static_cast<int32_t>(rng() % 8);
            start = 0;
        }
        const int32_t readLength = length(rng);
        basic.rgId.push_back(0x3f2a9c01);
        basic.qStart.push_back(start);
        basic.qEnd.push_back(start + readLength);
        basic.holeNumber.push_back(hole);
        basic.readQual.push_back(accuracy(rng));
        basic.ctxt_flag.push_back(static_cast<uint8_t>(rng() % 4));
        basic.fileOffset.push_back(offset);
        // Offsets ascend by 48 times the read length, e.g. 48000 after a 1000-base read.
        offset += (int64_t{readLength} * 3) << 4;
        // The next subread of the ZMW starts 40 past this one's end: start 0, length 1000 gives
        // 1040.
        start += readLength + 40;

        const auto tStart = static_cast<uint32_t>(rng() % 100'000'000);
        // Aligned length is 90% of the read, e.g. 900 of 1000; the target and query ends add up to
        // 49 more.
        const auto aligned = static_cast<uint32_t>(readLength * 9 / 10);
        mapped.tId.push_back(static_cast<int32_t>(rng() % 24));
        mapped.tStart.push_back(tStart);
        mapped.tEnd.push_back(tStart + aligned + static_cast<uint32_t>(rng() % 50));
        mapped.aStart.push_back(static_cast<uint32_t>(rng() % 100));
        mapped.aEnd.push_back(mapped.aStart.back() + aligned + static_cast<uint32_t>(rng() % 50));
        mapped.revStrand.push_back(static_cast<uint8_t>(rng() % 2));
        // Reads are at least 500 long, so aligned is at least 450 and subtracting up to 199 stays
        // positive.
        mapped.nM.push_back(aligned - static_cast<uint32_t>(rng() % 200));
        mapped.nMM.push_back(static_cast<uint32_t>(rng() % 200));
        mapped.mapQV.push_back(static_cast<uint8_t>(rng() % 61));
        mapped.nInsOps.push_back(static_cast<uint32_t>(rng() % 300));
        mapped.nDelOps.push_back(static_cast<uint32_t>(rng() % 300));

        barcodes.bc_forward.push_back(static_cast<int16_t>(barcode(rng)));
        // Forward and reverse barcodes are always the same.
        barcodes.bc_reverse.push_back(barcodes.bc_forward.back());
        barcodes.bc_qual.push_back(static_cast<int8_t>(rng() % 101));
    }
    // One reference entry per tId value 0 to 23, then one with id -1.
    for (int32_t id = 0; id < 24; ++id) {
        index.ReferenceData().entries.emplace_back(id);
    }
    index.ReferenceData().entries.emplace_back(-1);
    return index;
}

// The index file of this run, written on first use and removed at exit.
const fs::path& IndexFile() {
    // A function-local static builds the fixture on the first call and destroys it at exit; the
    // process id keeps concurrent runs out of each other's directories.
    static const struct Fixture {
        Fixture() : dir{fs::temp_directory_path() / ("vxi_bench_" + std::to_string(getpid()))} {
            fs::create_directories(dir);
            file = dir / "bench.bam.vxi";
            VxiFileIO::Save(MakeIndex(NumRows()), file);
        }
        ~Fixture() {
            std::error_code ignored;
            // The error_code overload keeps a failed removal from throwing out of the destructor.
            fs::remove_all(dir, ignored);
        }
        fs::path dir;
        fs::path file;
    } fixture;
    return fixture.file;
}

void SetCounters(benchmark::State& state) {
    const auto rows = static_cast<double>(NumRows());
    // An iteration-invariant rate multiplies the row count by the iterations and divides by
    // elapsed time, giving rows per second.
    state.counters["rows/s"] =
        benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file MB"] = static_cast<double>(fs::file_size(IndexFile())) / (1024.0 * 1024.0);
}

void BM_LoadIndex(benchmark::State& state) {
    // Fetched before the loop so that writing the index is never timed.
    const fs::path& file = IndexFile();
    for (auto _ : state) {
        const VxiRawData index{file};
        benchmark::DoNotOptimize(index.BasicData().holeNumber.data());
    }
    SetCounters(state);
}
// Real time is used because the gzip benchmark spends its time in a child process; both use it so
// they compare.
BENCHMARK(BM_LoadIndex)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_GzipDecompressToNull(benchmark::State& state) {
    const std::string command = "gzip -dc '" + IndexFile().string() + "' > /dev/null";
    for (auto _ : state) {
        // A non-zero exit status marks the benchmark as failed and stops the loop.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("gzip -dc failed");
            break;
        }
    }
    SetCounters(state);
}
BENCHMARK(BM_GzipDecompressToNull)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
