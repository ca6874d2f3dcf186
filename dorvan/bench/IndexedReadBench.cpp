// Selecting and reading records through the '.vxi' index, and reading ZMW groups.
//
// BM_Selection/<filter>: VxiIndexedBamReader::SetFilter over a synthetic 10M-row index (hole
// numbers 0, 0, 1, 1, 2, ...), rows/s for an empty filter, a modulo-10 ZMW filter and a
// 10,000-ZMW whitelist. Needs no input.
//
// Over DORVAN_BENCH_BAM (written by dorvan_bam_read_bench's BM_WriteCcsLikeBam):
//   BM_WriteVxi            writes '<bam>.vxi' from the file when it does not exist yet;
//   BM_PlainRead           a BamReader loop reading each hole number;
//   BM_IndexedRead/<sel>   the same through the index: all rows, every tenth ZMW (modulo) or a
//                          1% whitelist; reports records, seek blocks and seeks;
//   BM_GroupedRead         a sequential ZmwGroupQuery without a filter, reading each group.
// scripts/bench/indexed-read.sh runs them with VX_BAMREADER_THREADS set.
//
// The I/O floor of a demultiplexing run (scripts/bench/zmw-split.sh):
//   BM_WriteGroupedBam     writes DORVAN_BENCH_BAM when missing: subreads of 1 to 8 per ZMW in
//                          96 read groups (one per movie), about DORVAN_BENCH_BAM_MB uncompressed;
//   BM_SplitByReadGroup    a sequential ZmwGroupQuery writing each group to the IndexedBamWriter
//                          of its read group under DORVAN_BENCH_OUT (opened on first use, all on
//                          one compression pool of DORVAN_BENCH_WRITE_THREADS threads), then
//                          Close() of every writer.
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <htslib/sam.h>
#include <htslib/thread_pool.h>

#include <benchmark/benchmark.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/index/VxiFileIO.h>
#include <dorvan/index/VxiFilter.h>
#include <dorvan/index/VxiRawData.h>
#include <dorvan/index/VxiZmwFilter.h>
#include <dorvan/io/BamReader.h>
#include <dorvan/io/IndexedBamWriter.h>
#include <dorvan/io/VxiIndexedBamReader.h>
#include <dorvan/io/ZmwGroupQuery.h>

#include "BenchSupport.h"

namespace {

using namespace Veltra::BAM;
using Veltra::BAM::bench::BenchFile;
using Veltra::BAM::bench::HtsFileOwner;
using Veltra::BAM::bench::ThreadPoolOwner;

// Ten million rows with two rows per hole number give 5,000,000 distinct ZMWs in the synthetic
// index.
constexpr uint32_t kSelectionRows = 10'000'000;

// A BAM with one record and the synthetic index the selection benchmarks run over (every row
// points at that record: only the selection is timed).
struct SelectionInput {
    // The process id in the file name keeps concurrent runs in one temporary directory from
    // sharing a file.
    SelectionInput() {
        const std::filesystem::path dir = std::filesystem::temp_directory_path();
        bam = dir / ("dorvan-selection-bench-" + std::to_string(::getpid()) + ".bam");
        BamHeader header;
        header.AddReadGroup(ReadGroupInfo{"m1", "CCS"});
        const std::shared_ptr<sam_hdr_t> rawHeader = MakeRawHeader(header);
        {
            HtsFileOwner out{sam_open(bam.c_str(), "wb")};
            BamRecord record{header};
            record.Impl().SetName("m1/0/ccs");
            // An empty quality string: the record carries bases only.
            record.Impl().SetSequenceAndQualities("ACGT", "");
            if (!out || sam_hdr_write(out.get(), rawHeader.get()) != 0 ||
                sam_write1(out.get(), rawHeader.get(), record.Impl().RawData()) < 0) {
                throw std::runtime_error{"cannot write " + bam.string()};
            }
        }
        index = std::make_shared<VxiRawData>();
        index->SetFileSections(0);
        VxiRawBasicData& basic = index->BasicData();
        basic.holeNumber.resize(kSelectionRows);
        basic.fileOffset.assign(kSelectionRows, 0);
        // Row r gets hole r / 2: rows 0 and 1 hold hole 0, row 9,999,999 holds hole 4,999,999.
        for (uint32_t row = 0; row < kSelectionRows; ++row) {
            basic.holeNumber[row] = static_cast<int32_t>(row / 2);
        }
        // Set once the columns are filled; it matches the row count of both columns.
        index->SetNumReads(kSelectionRows);
    }
    // The instance is a function-local static, so the file is removed at program exit.
    ~SelectionInput() { std::filesystem::remove(bam); }

    std::filesystem::path bam;
    std::shared_ptr<VxiRawData> index;
};

// Built once, on the first call, and shared by every BM_Selection argument, so the ten-million-row
// setup is not timed or repeated per argument.
SelectionInput& Selection() {
    static SelectionInput input;
    return input;
}

// Kind 0 is an INTERSECT filter with no sub-filters. Kind 1 keeps ZMWs whose hash modulo 10 equals
// 0. Any other kind is a whitelist of 10,000 holes 0, 499, 998, …, 4,989,501, all below 5,000,000,
// so each is present in the synthetic index.
VxiFilter SelectionFilter(const int64_t kind) {
    switch (kind) {
        case 0:
            return VxiFilter{VxiFilter::INTERSECT};
        case 1:
            return VxiFilter{
                VxiZmwModuloFilter{10, 0, FilterHash::BOOSTHASHCOMBINE, Compare::EQUAL}};
        default: {
            std::vector<int32_t> holes;
            for (int32_t i = 0; i < 10000; ++i) {
                holes.push_back(i * 499);
            }
            return VxiFilter{VxiZmwFilter{holes, Compare::CONTAINS}};
        }
    }
}

// The filter is built outside the loop; each iteration hands the reader a fresh copy, because
// SetFilter takes ownership through a unique_ptr.
void BM_Selection(benchmark::State& state) {
    SelectionInput& input = Selection();
    const VxiFilter filter = SelectionFilter(state.range(0));
    VxiIndexedBamReader reader{BamFile{input.bam}, input.index};
    for (auto _ : state) {
        reader.SetFilter(std::make_unique<VxiFilter>(filter));
        benchmark::DoNotOptimize(reader.NumReads());
    }
    // Every SetFilter call scans all rows, so the items count is iterations times 10,000,000 and
    // the rate is rows per second.
    state.SetItemsProcessed(state.iterations() * kSelectionRows);
    // Both counters come from the selection made in the last iteration.
    state.counters["selected"] = reader.NumReads();
    state.counters["blocks"] = static_cast<double>(reader.SeekBlocks().size());
}
BENCHMARK(BM_Selection)
    ->ArgName("empty0_modulo1_whitelist2")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

// Refuses to replace an existing index; the check runs before any reading starts.
void BM_WriteVxi(benchmark::State& state) {
    const std::string bam = BenchFile();
    const std::string vxi = bam + ".vxi";
    for (auto _ : state) {
        if (std::filesystem::exists(vxi)) {
            state.SkipWithError("the index exists already; remove it to write it again");
            break;
        }
        VxiRawData index;
        index.SetFileSections(0);
        BamReader reader{bam};
        BamRecord record;
        // The offset is taken before each GetNext, so every row gets the virtual offset where its
        // own record starts; taking it after the read would give the next record's offset.
        for (int64_t offset = reader.VirtualTell(); reader.GetNext(record);
             offset = reader.VirtualTell()) {
            index.BasicData().AddRecord(record, offset);
        }
        // The row count is the number of records appended, one per record read.
        index.SetNumReads(static_cast<uint32_t>(index.BasicData().holeNumber.size()));
        VxiFileIO::Save(index, vxi);
    }
}
BENCHMARK(BM_WriteVxi)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Shared by the plain and the indexed benchmarks for any reader with GetNext(BamRecord&). It adds
// each hole number to 'holeSum' so the reads cannot be optimized away, and it returns the number
// of records read.
template <typename Reader>
int64_t ReadAll(Reader& reader, int64_t& holeSum) {
    int64_t records = 0;
    BamRecord record;
    while (reader.GetNext(record)) {
        holeSum += record.HoleNumber();
        ++records;
    }
    return records;
}

void BM_PlainRead(benchmark::State& state) {
    const std::string bam = BenchFile();
    int64_t records = 0;
    int64_t holeSum = 0;
    for (auto _ : state) {
        BamReader reader{bam};
        records += ReadAll(reader, holeSum);
    }
    benchmark::DoNotOptimize(holeSum);
    // Records per iteration; with Iterations(1) this is the file's record count.
    state.counters["records"] = static_cast<double>(records / state.iterations());
}
BENCHMARK(BM_PlainRead)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The seeks the reader makes for these blocks: where a run does not start at the stream's
// position after the previous run, and starts more than 256 KiB of compressed data ahead of it
// (or behind it). The reader itself starts after the header, at the first record.
std::size_t Seeks(const std::deque<VxiSeekBlock>& blocks, const std::string& bam) {
    // Loads the index file so that row numbers can be turned into virtual offsets.
    const VxiRawData index{bam + ".vxi"};
    const std::vector<int64_t>& offsets = index.BasicData().fileOffset;
    std::size_t seeks = 0;
    // The stream starts at the first record's offset; an empty index gives 0.
    int64_t here = offsets.empty() ? 0 : offsets.front();
    for (const VxiSeekBlock& block : blocks) {
        // Shifting a BGZF virtual offset right by 16 leaves the compressed-file offset. For
        // example, 'here' in the block at byte 65,536 and a block at byte 400,000 give a distance
        // of 334,464, more than 262,144, so that block counts as a seek.
        const int64_t distance = (block.virtualOffset >> 16) - (here >> 16);
        // A block that starts exactly at 'here' never counts; one behind it counts at any
        // distance.
        if (block.virtualOffset != here && (distance < 0 || distance > 256 * 1024)) {
            ++seeks;
        }
        const uint64_t next = block.firstRow + block.numRows;
        // After a block the stream stands at the record of row firstRow + numRows: firstRow 10
        // with numRows 5 gives offsets[15]. Past the last row it falls back to the block's own
        // start.
        here = next < offsets.size() ? offsets[next] : block.virtualOffset;
    }
    return seeks;
}

void BM_IndexedRead(benchmark::State& state) {
    const std::string bam = BenchFile();
    VxiFilter filter{VxiFilter::INTERSECT};
    // Argument 0 keeps the empty INTERSECT filter and so reads all rows.
    if (state.range(0) == 1) {
        filter.AddFilter(VxiZmwModuloFilter{10, 0, FilterHash::BOOSTHASHCOMBINE, Compare::EQUAL});
    } else if (state.range(0) == 2) {
        // Needs the '.vxi' written by BM_WriteVxi; the hole number of every 100th row gives the 1%
        // whitelist.
        const VxiRawData index{bam + ".vxi"};
        std::vector<int32_t> holes;
        const std::vector<int32_t>& column = index.BasicData().holeNumber;
        for (std::size_t row = 0; row < column.size(); row += 100) {
            holes.push_back(column[row]);
        }
        filter.AddFilter(VxiZmwFilter{holes, Compare::CONTAINS});
    }
    int64_t records = 0;
    int64_t holeSum = 0;
    std::size_t blocks = 0;
    std::size_t seeks = 0;
    for (auto _ : state) {
        // Blocks and seeks are counted from the reader's selection before any record is read.
        VxiIndexedBamReader reader{std::make_unique<VxiFilter>(filter), bam};
        blocks = reader.SeekBlocks().size();
        seeks = Seeks(reader.SeekBlocks(), bam);
        records += ReadAll(reader, holeSum);
    }
    benchmark::DoNotOptimize(holeSum);
    state.counters["records"] = static_cast<double>(records / state.iterations());
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["seeks"] = static_cast<double>(seeks);
}
BENCHMARK(BM_IndexedRead)
    ->ArgName("all0_modulo1_whitelist2")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_GroupedRead(benchmark::State& state) {
    const std::string bam = BenchFile();
    int64_t records = 0;
    int64_t groups = 0;
    int64_t holeSum = 0;
    for (auto _ : state) {
        // An INTERSECT filter with no sub-filters, so every group is read in file order.
        ZmwGroupQuery query{{bam}, ZmwGroupOrder::SEQUENTIAL, VxiFilter{VxiFilter::INTERSECT}};
        std::vector<BamRecord> group;
        while (query.GetNext(group)) {
            // Each group is summed through its first record's hole number.
            holeSum += group.front().HoleNumber();
            records += static_cast<int64_t>(group.size());
            ++groups;
        }
    }
    benchmark::DoNotOptimize(holeSum);
    state.counters["records"] = static_cast<double>(records / state.iterations());
    state.counters["groups"] = static_cast<double>(groups / state.iterations());
}
BENCHMARK(BM_GroupedRead)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Unset or empty gives 'fallback'; text that atoll cannot parse gives 0.
int64_t EnvNumber(const char* name, const int64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoll(text) : fallback;
}

void BM_WriteGroupedBam(benchmark::State& state) {
    const std::string path = BenchFile();
    // The megabyte setting is turned into bytes: the default 1024 gives 1,073,741,824.
    const int64_t targetBytes = EnvNumber("DORVAN_BENCH_BAM_MB", 1024) * 1024 * 1024;
    for (auto _ : state) {
        if (std::filesystem::exists(path)) {
            state.SkipWithError("the file exists already; remove it to write it again");
            break;
        }
        BamHeader header;
        std::vector<ReadGroupInfo> readGroups;
        for (int i = 0; i < 96; ++i) {
            // The 96 read groups all enter the header before it is written, so every record's RG
            // tag is declared.
            readGroups.emplace_back("m84011_220902_175841_s" + std::to_string(i), "SUBREAD");
            header.AddReadGroup(readGroups.back());
        }
        const std::shared_ptr<sam_hdr_t> rawHeader = MakeRawHeader(header);
        // Written under '.part' and renamed only after a clean close, so an interrupted run never
        // leaves a file that the exists check above would accept.
        const std::string partial = path + ".part";
        HtsFileOwner out{sam_open(partial.c_str(), "wb")};
        if (!out || hts_set_threads(out.get(), 4) != 0 ||
            sam_hdr_write(out.get(), rawHeader.get()) != 0) {
            throw std::runtime_error{"cannot write " + partial};
        }
        // A fixed seed makes each run write the same file.
        std::mt19937 random{7};
        const char bases[] = "ACGT";
        std::string sequence;
        BamRecord record{header};
        int64_t bytes = 0;
        int64_t records = 0;
        for (int32_t hole = 0; bytes < targetBytes; ++hole) {
            // Holes cycle through the read groups: hole 97 goes to group 1.
            const ReadGroupInfo& readGroup = readGroups[static_cast<std::size_t>(hole) % 96];
            const int subreads = 1 + static_cast<int>(random() % 8);
            int32_t start = 0;
            for (int i = 0; i < subreads; ++i) {
                // Subreads have 500 to 2,999 bases.
                const int32_t length = 500 + static_cast<int32_t>(random() % 2500);
                sequence.resize(static_cast<std::size_t>(length));
                for (char& base : sequence) {
                    base = bases[random() & 3];
                }
                RawBamRecord& raw = record.Impl();
                raw.InitializeData();
                raw.SetName(readGroup.MovieName() + "/" + std::to_string(hole) + "/" +
                            std::to_string(start) + "_" + std::to_string(start + length));
                raw.SetSequenceAndQualities(sequence, "");
                raw.AddTag("RG", Tag{readGroup.Id()});
                raw.AddTag("zm", Tag{hole});
                raw.AddTag("qs", Tag{start});
                raw.AddTag("qe", Tag{start + length});
                raw.AddTag("rq", Tag{0.8f});
                if (sam_write1(out.get(), rawHeader.get(), raw.RawData()) < 0) {
                    throw std::runtime_error{"cannot write " + partial};
                }
                // Counts the BAM record layout: a 4-byte block length, the 32-byte fixed core and
                // the variable data.
                bytes += 4 + 32 + raw.RawData()->l_data;
                ++records;
                start += length + 50;
            }
        }
        if (sam_close(out.release()) != 0) {
            throw std::runtime_error{"cannot finish " + partial};
        }
        std::filesystem::rename(partial, path);
        state.counters["records"] = static_cast<double>(records);
    }
}
BENCHMARK(BM_WriteGroupedBam)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SplitByReadGroup(benchmark::State& state) {
    const std::string bam = BenchFile();
    const char* outDir = std::getenv("DORVAN_BENCH_OUT");
    if (outDir == nullptr || *outDir == '\0') {
        // Unlike the other settings, a missing output directory throws instead of skipping.
        throw std::runtime_error{"set DORVAN_BENCH_OUT to the output directory"};
    }
    const int threads = static_cast<int>(EnvNumber("DORVAN_BENCH_WRITE_THREADS", 4));
    int64_t records = 0;
    for (auto _ : state) {
        // One header, read from the input, goes to every writer, so each output declares all read
        // groups.
        const BamHeader header = BamFile{bam}.Header();
        // Destroyed after the writers that compress on it.
        const ThreadPoolOwner poolOwner{hts_tpool_init(threads)};
        htsThreadPool pool{poolOwner.get(), 0};
        {
            std::unordered_map<std::string, std::unique_ptr<IndexedBamWriter>> writers;
            ZmwGroupQuery query{{bam}, ZmwGroupOrder::SEQUENTIAL, VxiFilter{VxiFilter::INTERSECT}};
            std::vector<BamRecord> group;
            while (query.GetNext(group)) {
                // operator[] inserts a null pointer for a read group seen for the first time; its
                // writer is opened only then.
                std::unique_ptr<IndexedBamWriter>& writer = writers[group.front().ReadGroupId()];
                if (!writer) {
                    const std::string name =
                        std::string{outDir} + "/" + group.front().ReadGroupId() + ".bam";
                    // The output is '<DORVAN_BENCH_OUT>/<read group id>.bam', and all writers
                    // compress on the shared pool.
                    writer = std::make_unique<IndexedBamWriter>(name, header, -1, pool, -1, 65536);
                }
                for (const BamRecord& record : group) {
                    writer->Write(record);
                }
                records += static_cast<int64_t>(group.size());
            }
            // Writers are closed in the map's unordered iteration order; every one finishes within
            // the timed loop.
            for (auto& entry : writers) {
                entry.second->Close();
            }
        }
    }
    // Records per iteration, summed over all read groups.
    state.counters["records"] = static_cast<double>(records / state.iterations());
}
BENCHMARK(BM_SplitByReadGroup)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
