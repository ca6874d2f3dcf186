/*
 * Tests BatchResultWriter, which sends each demultiplexed ZMW's records to the main or unbarcoded
 * output, updates the Summary, and writes the per-ZMW report, clips, counts table and preview.
 * WriterRun builds settings, barcode context, read groups and a header, and Make() wires
 * FakeWriters that record the name and read group of each record they get. Outputs go under
 * temporary names into a FileCommit. Finish() publishes them together, while Abandon() or a
 * failure leaves older files byte for byte. The last tests hold the real BAM and FASTX writers to
 * the same rule.
 */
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
#include <marnel/utility/FileCommit.h>
#include <marnel/utility/StringUtils.h>
#include <support/RecordBuilder.h>
#include <support/TestSupport.h>
#include <nlohmann/json.hpp>

#include "demux/DemultiplexZmw.h"
#include "output/FastxWriters.h"
#include "score/DemuxContext.h"
#include "score/Summary.h"
#include "score/TaskResult.h"
#include "score/ZmwReport.h"
#include "support/DemuxFixtures.h"
#include "support/ReportTables.h"
#include "support/RunTestSupport.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using TestSupport::Lines;
using TestSupport::ReadFile;
using TestSupport::TestDirectory;

// Keeps the names and read groups of what it is given; Finish() hands its file, written under a
// temporary name, to the commit, Close() publishes it at once, and so does destruction without
// either or Abandon(), as the real writers do.
struct FakeWriter final : BAM::IRecordWriter {
    // seen is held by reference, so the caller's vector must outlive the writer; in the tests the
    // WriterRun is declared before the writer and so is destroyed after it.
    FakeWriter(std::vector<std::string>& names, fs::path path)
        : seen{names}, file{std::move(path)} {}
    FakeWriter(const FakeWriter&) = delete;
    FakeWriter& operator=(const FakeWriter&) = delete;
    // A writer neither finished nor abandoned publishes on destruction, so the Abandon test can
    // tell whether Abandon() reached each writer.
    ~FakeWriter() override {
        if (!done) {
            FakeWriter::Close();
        }
    }
    void Write(const BAM::BamRecord& record) override {
        // Stores the record's full name, a space and its RG tag, for example "m54/1/ccs <base
        // id>/1--1".
        seen.push_back(record.FullName() + " " +
                       std::get<std::string>(record.Impl().TagValue("RG").Data()));
    }
    // Only BamRecord writes are expected; a raw record fails the test.
    void Write(const BAM::RawBamRecord&) override { ADD_FAILURE() << "raw record written"; }
    void Close() override {
        // A private commit run at once, so Close() publishes immediately instead of joining a
        // shared commit.
        Utility::FileCommit commit;
        Finish(commit);
        commit.Commit();
    }
    void Finish(Utility::FileCommit& commit) override {
        // done makes Finish() act once: a second call, or a call after Abandon(), adds nothing to
        // the commit.
        if (done) {
            return;
        }
        done = true;
        const fs::path temporary = file.string() + ".fake.tmp";
        // The content "done" is what FinishPublishesEveryOutputOrNone expects under out.bam and
        // removed.bam.
        std::ofstream{temporary} << "done";
        // The file reaches its final name only when the commit runs.
        commit.Add(temporary, file);
    }
    // Marks the writer done without writing, so neither a later Finish() nor destruction creates a
    // file.
    void Abandon() noexcept override { done = true; }
    std::vector<std::string>& seen;
    fs::path file;
    bool done = false;
};

// Deterministic bases: i = 0 to 3 give indices 0, 3, 2, 2 into "ACGT", that is ATGG.
std::string Insert(std::size_t n) {
    std::string bases;
    for (std::size_t i = 0; i < n; ++i) {
        bases += "ACGT"[(i * 7 + i / 3) % 4];
    }
    return bases;
}

// Holds everything one BatchResultWriter needs. Members are built in declaration order, so bases
// must precede context, and settings and context must precede policy, which reads
// context.Params.BarcodeMask.
struct WriterRun {
    // Storing unbarcoded records by default gives failed and unwanted ZMWs a removed output.
    explicit WriterRun(std::vector<std::string> options = {"--store-unbarcoded"})
        : settings{test::Settings(options)}, context{test::MakeContext(settings, bases)} {}

    // A passing CCS ZMW flanked by barcodes `left` and `right`, or a failing one without them.
    TaskResult Zmw(int32_t hole, int left = -1, int right = -1) {
        // A barcoded read is the left barcode's bases, the 300-base insert, then the right
        // barcode's reverse complement. right is read only when left is set, so the two are given
        // together.
        std::string read = Insert(300);
        if (left >= 0) {
            read = context.Barcodes[static_cast<std::size_t>(left)].Bases + read +
                   context.Barcodes[static_cast<std::size_t>(right)].ReverseComplement;
        }
        // Demultiplexes a single CCS record and adds its counts to this run's summary.
        return DemultiplexZmw(context, {test::MakeZmwRecord("CCS", hole, read)}, summary);
    }

    std::unique_ptr<BatchResultWriter> Make(bool unbarcoded = true) {
        PassOutputs outputs;
        // Records for the main output land in the main vector and a file named out.bam.
        outputs.main = RecordFile{std::make_unique<FakeWriter>(main, dir / "out.bam")};
        if (unbarcoded) {
            outputs.unbarcoded =
                RecordFile{std::make_unique<FakeWriter>(removed, dir / "removed.bam")};
        }
        outputs.reportFile = dir / "out.plexo.report";
        outputs.clipsFile = dir / "out.plexo.clips";
        // Counts and preview files are set only on request, so other tests' directory snapshots
        // never hold them.
        if (countsAndPreview) {
            outputs.countsFile = dir / "out.plexo.counts";
            outputs.previewFile = dir / "preview.json";
        }
        // The read groups of every pair the run keeps, as the producer prepares them.
        const InputReadGroups inputs{{BAM::ReadGroupInfo{"m54", "CCS"}}};
        std::vector<BAM::ReadGroupInfo> prepared;
        // Fills readGroups with each pair's output read group and prepared with the list for the
        // header; WriteBatch later looks every pair up in readGroups.
        PrepareAllPairReadGroups(
            PairReadGroupContext{
                settings, {}, inputs, context.Barcodes, "bc.fasta", "hash", readGroups, prepared},
            policy);
        header.SetReadGroups(prepared);
        return std::make_unique<BatchResultWriter>(Rules(), readGroups, header, std::move(outputs));
    }

    // The writer's counts reach run.summary, which the tests read after WriteBatch.
    ResultRules Rules() { return {settings, summary, context.Barcodes, policy}; }

    const TestDirectory dir{"plexo_batch_writer"};
    // Make() also writes the counts table and the preview report.
    bool countsAndPreview = false;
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

// Splits on every tab and keeps empty fields, so "a\t" gives {"a", ""} and an empty line gives one
// empty field; the report's 44 columns are counted this way.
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
    run.countsAndPreview = true;
    auto writer = run.Make();
    BatchResults batch;
    // Pair bc1--bc1 and pair bc2--bc3 around a ZMW without barcodes.
    batch.results.push_back(run.Zmw(1, 1, 1));
    batch.results.push_back(run.Zmw(2));  // no barcode: fails the filters
    batch.results.push_back(run.Zmw(3, 2, 3));
    // The failed ZMW's one record is in one of its two lists, the other list empty.
    ASSERT_FALSE(batch.results[1].PassedFilters);
    ASSERT_EQ(batch.results[1].Records.size() + batch.results[1].UnbarcodedRecords.size(), 1U);
    // Taken before WriteBatch; each counts-table group holds one ZMW, so its MeanScore must equal
    // that ZMW's score.
    std::vector<std::string> scores;
    for (const TaskResult& result : batch.results) {
        scores.push_back(std::to_string(result.HitPair.ScoreCombined));
    }
    // The read group base id, reused to build each main record's expected RG value.
    const std::string baseId = batch.results[0].Records.at(0).ReadGroupBaseId();
    writer->WriteBatch(batch);
    EXPECT_FALSE(fs::exists(run.dir / "out.plexo.report")) << "published before Finish()";
    writer->Finish();

    // A main record's RG is the base id, a slash and the pair; the failed ZMW is not among them.
    EXPECT_EQ(run.main, (std::vector<std::string>{"m54/1/ccs " + baseId + "/1--1",
                                                  "m54/3/ccs " + baseId + "/2--3"}));
    ASSERT_EQ(run.removed.size(), 1U);
    EXPECT_THAT(run.removed[0], testing::StartsWith("m54/2/ccs "));
    // Two passing ZMWs, one same pair (1--1) and one different (2--3).
    EXPECT_EQ(run.summary.AboveThresholds.load(), 2);
    EXPECT_EQ(run.summary.WithSamePair, 1);
    EXPECT_EQ(run.summary.WithDifferentPair, 1);

    const auto report = Lines(ReadFile(run.dir / "out.plexo.report"));
    // The header plus one line per ZMW, the failed one included.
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
        // Column 34 holds 1 for a passing ZMW; columns 42 and 43 hold the lowest and highest
        // barcode names.
        EXPECT_EQ(fields[34], expected[i].passed);
        if (expected[i].lowest != nullptr) {  // a weak hit of a failed ZMW is the scorer's
            EXPECT_EQ(fields[42], expected[i].lowest);
            EXPECT_EQ(fields[43], expected[i].highest);
        }
    }
    EXPECT_TRUE(fs::exists(run.dir / "out.plexo.clips"));

    // The failed ZMW, its one record in the unbarcoded output, counts as not barcoded: a row of
    // the counts table and of the preview, each of the three groups a third of the run.
    using Row = std::vector<std::string>;
    // Rows sort by index, so not barcoded (-1) comes first.
    EXPECT_EQ(
        test::TableRows(ReadFile(run.dir / "out.plexo.counts")),
        (std::vector<Row>{
            {"IdxFirst", "IdxCombined", "IdxFirstNamed", "IdxCombinedNamed", "Counts", "MeanScore"},
            {"-1", "-1", "Not Barcoded", "Not Barcoded", "1", scores[1]},
            {"1", "1", "bc1", "bc1", "1", scores[0]},
            {"2", "3", "bc2", "bc3", "1", scores[2]},
        }));
    const auto preview = nlohmann::json::parse(ReadFile(run.dir / "preview.json"));
    // Each of the three ZMWs is 1/3 = 33.3%, and each length is 300, the insert without its
    // barcodes.
    EXPECT_EQ(test::PreviewRows(preview), (std::vector<test::PreviewRow>{
                                              {"bc1--bc1", "33.3%", 300},
                                              {"bc2--bc3", "33.3%", 300},
                                              {"Not Barcoded", "33.3%", 300},
                                          }));
}

TEST(BatchResultWriterTest, UnwantedPairsAreSetAsideAndCounted) {
    {
        // With --different, same pairs are unwanted, so 1--1 and 2--2 both go to the unbarcoded
        // output.
        WriterRun run{{"--different", "--store-unbarcoded"}};
        auto writer = run.Make();
        BatchResults batch;
        batch.results.push_back(run.Zmw(1, 1, 1));
        batch.results.push_back(run.Zmw(2, 2, 2));
        // Failed after demultiplexing, to show the same-pair counter skips failed ZMWs.
        batch.results.back().PassedFilters = false;
        writer->WriteBatch(batch);
        EXPECT_TRUE(run.main.empty());
        EXPECT_EQ(run.removed.size(), 2U);
        EXPECT_EQ(run.summary.UndesiredSamePairs.load(), 1);  // passed only
        // An unwanted pair is not counted above thresholds, though ZMW 1 passed.
        EXPECT_EQ(run.summary.AboveThresholds.load(), 0);
    }
    {
        WriterRun run{{"--same"}};
        // With --same and no unbarcoded output, only the main output and the counter are checked.
        auto writer = run.Make(false);
        BatchResults batch;
        batch.results.push_back(run.Zmw(1, 1, 2));
        batch.results.push_back(run.Zmw(2, 0, 3));
        batch.results.back().PassedFilters = false;
        writer->WriteBatch(batch);
        EXPECT_TRUE(run.main.empty());
        EXPECT_EQ(run.summary.UndesiredDiffPairs.load(), 2);  // passed or not
    }
}

// Every entry under a directory with its content ("name/" for a directory).
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    // A sorted map, so two snapshots compare equal only when names, directories and file contents
    // all match; a leftover temporary would show up.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator{dir}) {
        const std::string name = entry.path().lexically_relative(dir).string();
        if (entry.is_directory()) {
            files[name + "/"];
        } else {
            files[name] = ReadFile(entry.path());
        }
    }
    return files;
}

// A pass that fails before Finish() changes nothing: its outputs never appear and the older files
// of the same names stay as they were.
TEST(BatchResultWriterTest, AbandonLeavesTheDirectoryAsItWas) {
    // Run once on an empty directory and once over older outputs with the same names.
    for (const bool older : {false, true}) {
        WriterRun run;
        if (older) {
            std::ofstream{run.dir / "out.bam"} << "older run";
            std::ofstream{run.dir / "out.plexo.report"} << "older report";
        }
        // Taken before Make(), so the comparison also covers anything the writer's construction
        // creates.
        const auto before = Snapshot(run.dir.Path());
        auto writer = run.Make();
        BatchResults batch;
        batch.results.push_back(run.Zmw(1, 1, 1));
        writer->WriteBatch(batch);
        writer->Abandon();
        EXPECT_EQ(before, Snapshot(run.dir.Path())) << "older files: " << older;
        // Destruction after Abandon() must not publish either; a FakeWriter left alone would
        // publish here.
        writer.reset();
        EXPECT_EQ(before, Snapshot(run.dir.Path())) << "older files: " << older;
    }
}

// Finish() publishes the outputs together once every one is complete. When one name cannot take
// its file (the clips name is a directory holding a file), none appears: the earlier set is left
// byte for byte and no temporary file remains.
TEST(BatchResultWriterTest, FinishPublishesEveryOutputOrNone) {
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "clips name blocked" : "all names free");
        WriterRun run;
        std::ofstream{run.dir / "out.bam"} << "older run";
        std::ofstream{run.dir / "removed.bam"} << "older removed";
        std::ofstream{run.dir / "out.plexo.report"} << "older report";
        if (blocked) {
            // A directory under the clips name, holding a user's file, which the publish cannot
            // replace.
            fs::create_directory(run.dir / "out.plexo.clips");
            std::ofstream{run.dir / "out.plexo.clips" / "kept"} << "a file of the user's";
        }
        const auto before = Snapshot(run.dir.Path());
        auto writer = run.Make();
        BatchResults batch;
        batch.results.push_back(run.Zmw(1, 1, 1));
        batch.results.push_back(run.Zmw(2));
        writer->WriteBatch(batch);
        if (!blocked) {
            writer->Finish();
            const auto after = Snapshot(run.dir.Path());
            // Exactly four entries: the three older files replaced plus clips, and no temporary
            // left.
            EXPECT_EQ(after.size(), 4U);
            EXPECT_EQ(after.at("out.bam"), "done");
            EXPECT_EQ(after.at("removed.bam"), "done");
            // The header plus the two ZMWs.
            EXPECT_EQ(Lines(after.at("out.plexo.report")).size(), 3U);
            EXPECT_EQ(after.count("out.plexo.clips"), 1U);
            continue;
        }
        // Finish() fails while publishing and raises PathError naming the clips path.
        const test::RaisedAlarm alarm = test::AlarmOf([&] { writer->Finish(); });
        EXPECT_EQ(alarm.name, "PathError");
        EXPECT_EQ(alarm.message, "Could not write file " +
                                     Utility::QuotedPath((run.dir / "out.plexo.clips").string()) +
                                     ": Is a directory");
        // Abandon() after the failed Finish(); the directory, the kept file included, must match
        // the snapshot.
        writer->Abandon();
        EXPECT_EQ(before, Snapshot(run.dir.Path()));
    }
}

// The tool's real writers behind a RecordFile publish nothing unless their commit succeeds:
// abandoned, or finished into a commit that is dropped, the directory is as it was, older BAM,
// index, FASTQ and FASTA files byte for byte; committed, each output stands under its name and
// no temporary file is left.
TEST(BatchResultWriterTest, RecordFilesOfTheRealWritersPublishOnlyThroughTheCommit) {
    // The same record is written 200 times to each writer.
    const BAM::BamRecord record = test::MakeZmwRecord("CCS", 1, Insert(300));
    const BAM::BamHeader header = BAM::test::HeaderWith({BAM::ReadGroupInfo{"m54", "CCS"}});
    enum class End { Abandoned, Dropped, Committed };
    for (const bool older : {false, true}) {
        for (const End end : {End::Abandoned, End::Dropped, End::Committed}) {
            SCOPED_TRACE(std::string{older ? "older files" : "no older files"} + ", end " +
                         std::to_string(static_cast<int>(end)));
            // A fresh directory per case, so older files exist only where set up here.
            const TestDirectory dir{"plexo_record_file"};
            const fs::path bam = dir / "out.bam";
            const fs::path vxi = dir / "out.bam.vxi";
            const fs::path fastq = dir / "out.fastq.gz";
            const fs::path fasta = dir / "out.fasta";
            if (older) {
                std::ofstream{bam} << "an earlier BAM";
                std::ofstream{vxi} << "an index of the earlier BAM";
                std::ofstream{fastq} << "an earlier FASTQ";
                std::ofstream{fasta} << "an earlier FASTA";
            }
            const auto before = Snapshot(dir.Path());
            // The entries under the outputs' final names.
            const auto finals = [&] {
                auto entries = Snapshot(dir.Path());
                std::erase_if(entries, [](const auto& entry) {
                    return entry.first.find(".tmp") != std::string::npos;
                });
                return entries;
            };
            {
                std::vector<RecordFile> files;
                // Besides out.bam, this writer leaves out.bam.vxi, as the four entries after
                // Commit() show.
                files.emplace_back(
                    std::make_unique<BAM::IndexedBamWriter>(bam, header, -1, 2, -1, 2, 0, 64));
                files.emplace_back(MakeFastxWriter(OutputFileType::FASTQ_GZ, fastq.string()));
                files.emplace_back(MakeFastxWriter(OutputFileType::FASTA, fasta.string()));
                Utility::FileCommit commit;
                for (RecordFile& file : files) {
                    for (int i = 0; i < 200; ++i) {
                        file.Write(record);
                    }
                    // Abandoned writers never reach Finish(); Dropped ones finish into a commit
                    // that is never run.
                    if (end != End::Abandoned) {
                        file.Finish(commit);
                    }
                }
                // Even when finished, nothing stands under a final name before Commit().
                EXPECT_TRUE(before == finals()) << "published before the commit";
                if (end == End::Committed) {
                    commit.Commit();
                }
                for (RecordFile& file : files) {
                    file.Abandon();  // after Finish(): the commit's files are not the writer's
                }
            }
            // Leaving the scope destroys the writers and any uncommitted commit. After that the
            // whole directory, temporaries included, must equal the first snapshot.
            if (end != End::Committed) {
                EXPECT_EQ(before, Snapshot(dir.Path()));
                continue;
            }
            const auto after = Snapshot(dir.Path());
            // The BAM, its index, the FASTQ and the FASTA, with no temporary left.
            EXPECT_EQ(after.size(), 4U);
            for (const fs::path& path : {bam, vxi, fastq, fasta}) {
                ASSERT_EQ(after.count(path.filename().string()), 1U) << path;
                EXPECT_NE(after.at(path.filename().string()).substr(0, 8), "an earli") << path;
            }
            // The FASTA holds the new record, not the older text.
            EXPECT_THAT(after.at("out.fasta"), testing::StartsWith(">m54/1/ccs"));
        }
    }
}

// The report is opened when the writer is built, so a missing parent directory raises PathError
// from the constructor, with the quoted path in the message.
TEST(BatchResultWriterTest, AReportThatCannotBeCreatedIsAPathError) {
    WriterRun run;
    run.settings.NoReports = false;
    PassOutputs outputs;
    outputs.reportFile = run.dir / "missing" / "out.plexo.report";
    try {
        BatchResultWriter writer{run.Rules(), run.readGroups, run.header, std::move(outputs)};
        // Reached only when construction raised no alarm.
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
    outputs.main = RecordFile{std::make_unique<FakeWriter>(seen, run.dir / "o")};
    // An empty table, so the 1--1 ZMW has no output read group.
    const ReadGroupTable none;
    BatchResultWriter writer{run.Rules(), none, run.header, std::move(outputs)};
    BatchResults batch;
    batch.results.push_back(run.Zmw(1, 1, 1));
    const test::RaisedAlarm alarm = test::AlarmOf([&] { writer.WriteBatch(batch); });
    EXPECT_EQ(alarm.name, "Internal error");
    EXPECT_THAT(alarm.message, testing::HasSubstr("no output read group for barcode pair 1--1"));
    // The batch fails before any record reaches the writer.
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace Veltra::Plexo
