#include "pass/BatchResultWriter.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dorvan/io/IndexedBamWriter.h>
#include <marnel/alarms/AlarmException.h>
#include <support/RecordBuilder.h>
#include <support/TestSupport.h>

#include "demux/DemultiplexZmw.h"
#include "output/FastxWriters.h"
#include "score/DemuxContext.h"
#include "score/Summary.h"
#include "score/TaskResult.h"
#include "score/ZmwReport.h"
#include "support/DemuxFixtures.h"
#include "support/RunTestSupport.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using TestSupport::Lines;
using TestSupport::ReadFile;
using TestSupport::TestDirectory;

// Keeps the names and read groups of what it is given; Close() makes its file, and so does
// destruction without Close() or Abandon(), as the real writers do.
struct FakeWriter final : BAM::IRecordWriter {
    FakeWriter(std::vector<std::string>& names, fs::path path)
        : seen{names}, file{std::move(path)} {}
    FakeWriter(const FakeWriter&) = delete;
    FakeWriter& operator=(const FakeWriter&) = delete;
    ~FakeWriter() override {
        if (!done) {
            FakeWriter::Close();
        }
    }
    void Write(const BAM::BamRecord& record) override {
        seen.push_back(record.FullName() + " " +
                       std::get<std::string>(record.Impl().TagValue("RG").Data()));
    }
    void Write(const BAM::RawBamRecord&) override { ADD_FAILURE() << "raw record written"; }
    void Close() override {
        done = true;
        std::ofstream{file} << "done";
    }
    void Abandon() noexcept override { done = true; }
    std::vector<std::string>& seen;
    fs::path file;
    bool done = false;
};

std::string Insert(std::size_t n) {
    std::string bases;
    for (std::size_t i = 0; i < n; ++i) {
        bases += "ACGT"[(i * 7 + i / 3) % 4];
    }
    return bases;
}

struct WriterRun {
    explicit WriterRun(std::vector<std::string> options = {"--store-unbarcoded"})
        : settings{test::Settings(options)}, context{test::MakeContext(settings, bases)} {}

    // A passing CCS ZMW flanked by barcodes `left` and `right`, or a failing one without them.
    TaskResult Zmw(int32_t hole, int left = -1, int right = -1) {
        std::string read = Insert(300);
        if (left >= 0) {
            read = context.Barcodes[static_cast<std::size_t>(left)].Bases + read +
                   context.Barcodes[static_cast<std::size_t>(right)].ReverseComplement;
        }
        return DemultiplexZmw(context, {test::MakeZmwRecord("CCS", hole, read)}, summary);
    }

    std::unique_ptr<BatchResultWriter> Make(bool unbarcoded = true) {
        PassOutputs outputs;
        outputs.main =
            RecordFile{std::make_unique<FakeWriter>(main, dir / "out.bam"), {dir / "out.bam"}};
        if (unbarcoded) {
            outputs.unbarcoded = RecordFile{
                std::make_unique<FakeWriter>(removed, dir / "removed.bam"), {dir / "removed.bam"}};
        }
        outputs.reportFile = dir / "out.plexo.report";
        outputs.clipsFile = dir / "out.plexo.clips";
        // The read groups of every pair the run keeps, as the producer prepares them.
        const std::vector<BAM::ReadGroupInfo> inputs{BAM::ReadGroupInfo{"m54", "CCS"}};
        std::vector<BAM::ReadGroupInfo> prepared;
        PrepareAllPairReadGroups(
            PairReadGroupContext{
                settings, {}, inputs, context.Barcodes, "bc.fasta", "hash", readGroups, prepared},
            policy);
        header.SetReadGroups(prepared);
        return std::make_unique<BatchResultWriter>(Rules(), readGroups, header, std::move(outputs));
    }

    ResultRules Rules() { return {settings, summary, context.Barcodes, policy}; }

    const TestDirectory dir{"plexo_batch_writer"};
    const std::vector<std::string> bases = test::DistinctBarcodes(4);
    PlexoSettings settings;
    DemuxContext context;
    PairPolicy policy{settings, context.Params.BarcodeMask, {}};
    Summary summary;
    ReadGroupTable readGroups;
    BAM::BamHeader header;
    std::vector<std::string> main;
    std::vector<std::string> removed;
};

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (auto tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

TEST(BatchResultWriterTest, RecordsReportAndClipsFollowTheRoute) {
    WriterRun run;
    auto writer = run.Make();
    std::vector<TaskResult> batch;
    batch.push_back(run.Zmw(1, 1, 1));
    batch.push_back(run.Zmw(2));  // no barcode: fails the filters
    batch.push_back(run.Zmw(3, 2, 3));
    const std::string baseId = batch[0].Records.at(0).ReadGroupBaseId();
    writer->WriteBatch(batch);
    EXPECT_FALSE(fs::exists(run.dir / "out.plexo.report")) << "published before Finish()";
    writer->Finish();

    EXPECT_EQ(run.main, (std::vector<std::string>{"m54/1/ccs " + baseId + "/1--1",
                                                  "m54/3/ccs " + baseId + "/2--3"}));
    ASSERT_EQ(run.removed.size(), 1U);
    EXPECT_THAT(run.removed[0], testing::StartsWith("m54/2/ccs "));
    EXPECT_EQ(run.summary.AboveThresholds.load(), 2);
    EXPECT_EQ(run.summary.WithSamePair, 1);
    EXPECT_EQ(run.summary.WithDifferentPair, 1);

    const auto report = Lines(ReadFile(run.dir / "out.plexo.report"));
    ASSERT_EQ(report.size(), 4U);
    EXPECT_EQ(report[0], ZmwReportHeader());
    ASSERT_EQ(Fields(report[0]).size(), 44U);
    const struct {
        const char* zmw;
        const char* passed;
        const char* lowest;
        const char* highest;
    } expected[] = {{"m54/1", "1", "bc1", "bc1"},
                    {"m54/2", "0", nullptr, nullptr},
                    {"m54/3", "1", "bc2", "bc3"}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto fields = Fields(report[i + 1]);
        ASSERT_EQ(fields.size(), 44U) << report[i + 1];
        EXPECT_EQ(fields[0], expected[i].zmw);
        EXPECT_EQ(fields[34], expected[i].passed);
        if (expected[i].lowest != nullptr) {  // a weak hit of a failed ZMW is the scorer's
            EXPECT_EQ(fields[42], expected[i].lowest);
            EXPECT_EQ(fields[43], expected[i].highest);
        }
    }
    EXPECT_TRUE(fs::exists(run.dir / "out.plexo.clips"));
}

TEST(BatchResultWriterTest, UnwantedPairsAreSetAsideAndCounted) {
    {
        WriterRun run{{"--different", "--store-unbarcoded"}};
        auto writer = run.Make();
        std::vector<TaskResult> batch;
        batch.push_back(run.Zmw(1, 1, 1));
        writer->WriteBatch(batch);
        EXPECT_TRUE(run.main.empty());
        EXPECT_EQ(run.removed.size(), 1U);
        EXPECT_EQ(run.summary.UndesiredSamePairs.load(), 1);
        EXPECT_EQ(run.summary.AboveThresholds.load(), 0);
    }
    {
        WriterRun run{{"--same"}};
        auto writer = run.Make(false);
        std::vector<TaskResult> batch;
        batch.push_back(run.Zmw(1, 1, 2));
        batch.push_back(run.Zmw(2, 0, 3));
        batch.back().PassedFilters = false;
        writer->WriteBatch(batch);
        EXPECT_TRUE(run.main.empty());
        EXPECT_EQ(run.summary.UndesiredDiffPairs.load(), 2);  // passed or not
    }
}

TEST(BatchResultWriterTest, AbandonLeavesNoFileUnderAFinalName) {
    for (const bool finished : {false, true}) {
        WriterRun run;
        auto writer = run.Make();
        std::vector<TaskResult> batch;
        batch.push_back(run.Zmw(1, 1, 1));
        writer->WriteBatch(batch);
        if (finished) {
            writer->Finish();
            ASSERT_TRUE(fs::exists(run.dir / "out.bam"));
        }
        writer->Abandon();
        EXPECT_TRUE(fs::is_empty(run.dir.Path())) << "finished: " << finished;
    }
}

// An older file under an output's name is left alone by a pass that fails before replacing it.
TEST(BatchResultWriterTest, AbandonKeepsAFileItNeverReplaced) {
    WriterRun run;
    std::ofstream{run.dir / "out.bam"} << "older run";
    auto writer = run.Make(false);
    std::vector<TaskResult> batch;
    batch.push_back(run.Zmw(1, 1, 1));
    writer->WriteBatch(batch);
    writer->Abandon();
    EXPECT_EQ(ReadFile(run.dir / "out.bam"), "older run");
    EXPECT_FALSE(fs::exists(run.dir / "out.plexo.report"));
}

// Every entry of a directory with its content.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator{dir}) {
        files[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return files;
}

// The tool's real writers behind a RecordFile: abandoned before Close(), the directory is as it
// was, older BAM, index and FASTQ files byte for byte (they are never replaced on the way);
// abandoned after Close(), what Close() published is removed.
TEST(BatchResultWriterTest, AbandonedRecordFilesOfTheRealWritersPublishNothing) {
    const BAM::BamRecord record = test::MakeZmwRecord("CCS", 1, Insert(300));
    const BAM::BamHeader header = BAM::test::HeaderWith({BAM::ReadGroupInfo{"m54", "CCS"}});
    for (const bool older : {false, true}) {
        for (const bool closed : {false, true}) {
            SCOPED_TRACE(std::string{older ? "older files" : "no older files"} +
                         (closed ? ", after Close()" : ""));
            const TestDirectory dir{"plexo_record_file"};
            const fs::path bam = dir / "out.bam";
            const fs::path vxi = dir / "out.bam.vxi";
            const fs::path fastq = dir / "out.fastq.gz";
            const fs::path fasta = dir / "out.fasta";
            if (older) {
                std::ofstream{bam} << "an earlier BAM";
                std::ofstream{vxi} << "an index of the earlier BAM";
                std::ofstream{fastq} << "an earlier FASTQ";
            }
            const auto before = Snapshot(dir.Path());
            std::vector<RecordFile> files;
            files.emplace_back(
                std::make_unique<BAM::IndexedBamWriter>(bam, header, -1, 2, -1, 2, 0, 64),
                std::vector<fs::path>{bam, vxi});
            files.emplace_back(MakeFastxWriter(OutputFileType::FASTQ_GZ, fastq.string()),
                               std::vector<fs::path>{fastq});
            // A plain FASTA output writes its final name directly; a new one is removed.
            files.emplace_back(MakeFastxWriter(OutputFileType::FASTA, fasta.string()),
                               std::vector<fs::path>{fasta});
            for (RecordFile& file : files) {
                for (int i = 0; i < 200; ++i) {
                    file.Write(record);
                }
                if (closed) {
                    file.Close();
                }
            }
            for (RecordFile& file : files) {
                file.Abandon();
            }
            if (closed) {
                EXPECT_TRUE(fs::is_empty(dir.Path()));
            } else {
                EXPECT_EQ(before, Snapshot(dir.Path()));
            }
            files.clear();  // destroying the abandoned writers publishes nothing either
            EXPECT_EQ(closed ? decltype(before){} : before, Snapshot(dir.Path()));
        }
    }
}

TEST(BatchResultWriterTest, AReportThatCannotBeCreatedIsAPathError) {
    WriterRun run;
    run.settings.NoReports = false;
    PassOutputs outputs;
    outputs.reportFile = run.dir / "missing" / "out.plexo.report";
    try {
        BatchResultWriter writer{run.Rules(), run.readGroups, run.header, std::move(outputs)};
        ADD_FAILURE() << "no alarm";
    } catch (const Utility::AlarmException& e) {
        EXPECT_STREQ(e.Name(), "PathError");
        EXPECT_THAT(e.Message(), testing::HasSubstr("missing/out.plexo.report\""));
    }
}

TEST(BatchResultWriterTest, AMissingReadGroupFailsTheBatch) {
    WriterRun run;
    PassOutputs outputs;
    std::vector<std::string> seen;
    outputs.main = RecordFile{std::make_unique<FakeWriter>(seen, run.dir / "o"), {}};
    const ReadGroupTable none;
    BatchResultWriter writer{run.Rules(), none, run.header, std::move(outputs)};
    std::vector<TaskResult> batch;
    batch.push_back(run.Zmw(1, 1, 1));
    const test::RaisedAlarm alarm = test::AlarmOf([&] { writer.WriteBatch(batch); });
    EXPECT_EQ(alarm.name, "Internal error");
    EXPECT_THAT(alarm.message, testing::HasSubstr("no output read group for barcode pair 1--1"));
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace Veltra::Plexo
