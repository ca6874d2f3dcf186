/*
 * Tests of RunPass, the multithreaded demultiplexing pass. A scripted FakeSource hands out ZMW
 * groups and a FakeOutput records, in write order, the report row of every result it is given.
 * Either fake can be told to throw at a chosen group, row, batch write or at Finish. PassRun holds
 * the settings, context, summary and processed counter, runs the pass on its own thread under a
 * watchdog, and returns the pass's error text (empty when the pass succeeds). The tests check that
 * output order follows input order for any thread count, that filtering and peeking behave as
 * expected, and that every failure abandons the outputs exactly once instead of finishing them.
 */
#include "pass/DemuxPass.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <marnel/alarms/AlarmException.h>
#include <support/TestSupport.h>

#include "score/DemuxContext.h"
#include "score/Summary.h"
#include "score/TaskResult.h"
#include "support/DemuxFixtures.h"
#include "support/RunObservers.h"

namespace Veltra::Plexo {
namespace {

using test::MakeZmwRecord;
using test::WithTag;

// Picks base (i*5 + i/7 + hole) % 4 for each of 120 positions, so neighbouring holes get different
// sequences; for i = 0 and hole 1 the first base is 'C'.
std::string Bases(int32_t hole) {
    std::string bases;
    for (int32_t i = 0; i < 120; ++i) {
        bases += "ACGT"[(i * 5 + i / 7 + hole) % 4];
    }
    return bases;
}

// With no name the fixture's default is kept; the tests expect that ZMW to show up as report row
// "m54/<hole>".
BAM::BamRecord Read(int32_t hole, const std::string& name = {}) {
    BAM::BamRecord record = MakeZmwRecord("CCS", hole, Bases(hole));
    if (!name.empty()) {
        record.Impl().SetName(name);
    }
    return record;
}

// ZMWs of one record each, holes 1..n.
std::vector<ZmwGroup> Zmws(int32_t n) {
    std::vector<ZmwGroup> groups;
    for (int32_t hole = 1; hole <= n; ++hole) {
        groups.push_back({Read(hole)});
    }
    return groups;
}

class FakeSource : public IZmwGroupSource {
  public:
    explicit FakeSource(std::vector<ZmwGroup> groups, std::optional<std::size_t> failAt = {})
        : groups_{std::move(groups)}, failAt_{failAt} {}
    bool NextGroup(ZmwGroup& group) override {
        // The failure check comes before the end check, so failAt equal to the group count throws
        // instead of ending the input; with failAt k, exactly k groups are delivered first.
        if (failAt_ && next_ == *failAt_) {
            throw std::runtime_error{"input read failed"};
        }
        if (next_ == groups_.size()) {
            return false;
        }
        group = groups_[next_++];
        return true;
    }

  private:
    std::vector<ZmwGroup> groups_;
    std::optional<std::size_t> failAt_;
    std::size_t next_ = 0;
};

// Records the ZMW names of the results it is given, as the writer thread hands them over, and
// whether each batch was prepared first.
class FakeOutput : public IPassOutput {
  public:
    std::optional<int> failAtBatch;
    bool alarmAtBatch = false;
    bool failFinish = false;
    // The ZMW whose preparation fails.
    std::optional<std::string> failPrepareAt;

    // Takes each report line up to its first tab as the row, e.g. "m54/7\t..." gives "m54/7"; a
    // line with no tab is kept whole. isPrepared is set only when every row succeeds, so a throw
    // leaves the batch unprepared.
    void Prepare(BatchResults& batch) const override {
        batch.prepared.resize(batch.results.size());
        for (std::size_t i = 0; i < batch.results.size(); ++i) {
            const std::string& line = batch.results[i].ReportLine;
            batch.prepared[i].reportRow = line.substr(0, line.find('\t'));
            if (failPrepareAt && batch.prepared[i].reportRow == *failPrepareAt) {
                throw std::runtime_error{"preparing failed"};
            }
        }
        batch.isPrepared = true;
    }

    // The failure check comes before the count, so failAtBatch counts successful writes: 0 fails
    // the very first write and 30 fails the 31st.
    void WriteBatch(BatchResults& batch) override {
        if (failAtBatch && batches == *failAtBatch) {
            if (alarmAtBatch) {
                throw Utility::AlarmException{
                    __FILE__, "WriteBatch", __LINE__, "PathError", "cannot write out.bam",
                    "FATAL",  "",           ""};
            }
            throw std::runtime_error{"batch write failed"};
        }
        ++batches;
        if (!batch.isPrepared) {
            throw std::runtime_error{"a batch reached the writer unprepared"};
        }
        for (std::size_t i = 0; i < batch.results.size(); ++i) {
            names.push_back(batch.prepared[i].reportRow);
        }
    }
    // Counts before throwing, so a failing Finish still records one call.
    void Finish() override {
        ++finished;
        if (failFinish) {
            throw std::runtime_error{"closing failed"};
        }
    }
    void Abandon() noexcept override { ++abandoned; }

    int batches = 0;
    int finished = 0;
    int abandoned = 0;
    std::vector<std::string> names;
};

struct PassRun {
    PlexoSettings settings = test::Settings();
    DemuxContext context = test::MakeContext();
    Summary summary;
    std::atomic<int64_t> processed{0};

    PassRun(int32_t threads, int32_t chunks) {
        settings.NumThreads = threads;
        settings.Chunks = chunks;
    }

    // Runs the pass; fails the test instead of hanging when the pass never returns.
    std::string Run(IZmwGroupSource& source, IPassOutput& output) {
        // The pass runs on a separate thread so that a deadlock can be detected rather than
        // blocking the test forever.
        auto pass = std::async(std::launch::async, [&] {
            return TestSupport::ThrownMessage<std::exception>(
                [&] { RunPass(settings, context, summary, source, output, -1, processed); });
        });
        if (pass.wait_for(std::chrono::seconds{120}) != std::future_status::ready) {
            ADD_FAILURE() << "the pass hangs";
            // Aborts because a std::async future's destructor would wait for the hung pass anyway.
            std::abort();
        }
        return pass.get();
    }
};

std::vector<std::string> Names(int32_t from, int32_t to) {
    std::vector<std::string> names;
    for (int32_t hole = from; hole <= to; ++hole) {
        names.push_back("m54/" + std::to_string(hole));
    }
    return names;
}

TEST(DemuxPassTest, OutputKeepsInputOrderWhateverTheThreads) {
    // Covers one thread with chunks of 10, eight threads with single-ZMW batches, and a case in
    // between; 97 divides by neither 10 nor 4, so the last batch is always partial.
    for (const auto& [threads, chunks] : {std::pair{1, 10}, std::pair{8, 1}, std::pair{3, 4}}) {
        PassRun run{threads, chunks};
        FakeSource source{Zmws(97)};
        FakeOutput output;
        EXPECT_EQ(run.Run(source, output), "");
        EXPECT_EQ(output.names, Names(1, 97)) << threads << " threads, chunks of " << chunks;
        EXPECT_EQ(output.finished, 1);
        EXPECT_EQ(output.abandoned, 0);
        EXPECT_EQ(run.processed.load(), 97);
        EXPECT_EQ(run.summary.Input.load(), 97);
    }
}

// Even with no groups there are no writes, yet Finish is still called exactly once.
TEST(DemuxPassTest, EmptyInputStillFinishesItsOutputs) {
    PassRun run{4, 1};
    FakeSource source{{}};
    FakeOutput output;
    EXPECT_EQ(run.Run(source, output), "");
    EXPECT_EQ(output.batches, 0);
    EXPECT_EQ(output.finished, 1);
}

// Six groups yield four rows. Holes 1 and 2 fail the filters and the empty group is dropped. Hole
// 4's two records stay a single result, while hole 5's by-strand records split into two. Hole 6's
// np of 3 equals MinPasses and is kept, so that bound is inclusive. Input reaches 7: five unsplit
// groups plus the split one counted per record. Only the low-pass read counts as BelowMinPasses.
TEST(DemuxPassTest, ProducerDropsSplitsAndStops) {
    PassRun run{2, 2};
    run.settings.MinPasses = 3;
    run.settings.MinAccuracy = 0.99;
    std::vector<ZmwGroup> groups;
    BAM::BamRecord fewPasses = Read(1);
    WithTag(fewPasses, "np", BAM::Tag{int32_t{2}});
    groups.push_back({fewPasses});  // below --min-passes: dropped
    BAM::BamRecord inaccurate = Read(2);
    WithTag(inaccurate, "rq", BAM::Tag{0.5F});
    groups.push_back({inaccurate});        // below --min-qv: dropped
    groups.push_back({});                  // empty: dropped
    groups.push_back({Read(4), Read(4)});  // one group of two records
    groups.push_back({Read(5, "m54/5/ccs/fwd"), Read(5, "m54/5/ccs/rev")});  // by strand: split
    BAM::BamRecord enoughPasses = Read(6);
    WithTag(enoughPasses, "np", BAM::Tag{int32_t{3}});
    groups.push_back({enoughPasses});
    FakeSource source{groups};
    FakeOutput output;

    test::CapturedLog log{Logging::LogLevel::ERROR};
    EXPECT_EQ(run.Run(source, output), "");
    EXPECT_EQ(output.names, (std::vector<std::string>{"m54/4", "m54/5", "m54/5", "m54/6"}));
    EXPECT_EQ(run.summary.Input.load(), 7);  // every group, the split one per record
    EXPECT_EQ(run.summary.BelowMinPasses.load(), 1);
    EXPECT_EQ(test::CountOf(log.Text(), "Internal error: Empty ZMW, skipping"), 1U);
}

TEST(DemuxPassTest, PerReadAndPeekCountRecords) {
    PassRun run{2, 10};
    run.context.Params.PerRead = true;
    run.settings.Peek = 4;
    // A ZMW of three records takes the counter from 2 to 5: it is added whole, then reading
    // stops.
    FakeSource source{{{Read(1)}, {Read(2)}, {Read(3), Read(3), Read(3)}, {Read(4)}}};
    FakeOutput output;
    EXPECT_EQ(run.Run(source, output), "");
    EXPECT_EQ(output.names,
              (std::vector<std::string>{"m54/1", "m54/2", "m54/3", "m54/3", "m54/3"}));
}

// A record whose read group is not in its header fails its batch task.
BAM::BamRecord Unreadable(int32_t hole) {
    BAM::BamRecord record = Read(hole);
    WithTag(record, "RG", BAM::Tag{std::string{"deadbeef"}});
    WithTag(record, "cx", BAM::Tag{uint8_t{3}});
    return record;
}

// Every failure ends the pass with its own message, abandons the outputs and never finishes
// them as if the pass were complete; nothing hangs, with many threads and small batches.
TEST(DemuxPassTest, AnyFailureEndsThePassAndAbandonsTheOutputs) {
    const struct {
        const char* name;
        std::optional<std::size_t> sourceFailsAt;
        std::optional<int> jobFailsAt;
        std::optional<int> writeFailsAt;
        bool finishFails;
        const char* prepareFailsAt;
        const char* message;
    } cases[] = {
        {"reading", 150, {}, {}, false, nullptr, "input read failed"},
        {"batch task", {}, 120, {}, false, nullptr, "deadbeef"},
        {"preparing", {}, {}, {}, false, "m54/200", "preparing failed"},
        {"batch write", {}, {}, 30, false, nullptr, "batch write failed"},
        {"first batch write", {}, {}, 0, false, nullptr, "batch write failed"},
        {"end phase", {}, {}, {}, true, nullptr, "closing failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight threads with one ZMW per batch maximise the number of tasks in flight while the
        // failure spreads.
        PassRun run{8, 1};
        std::vector<ZmwGroup> groups = Zmws(400);
        if (c.jobFailsAt) {
            groups[static_cast<std::size_t>(*c.jobFailsAt)] = {Unreadable(*c.jobFailsAt + 1)};
        }
        FakeSource source{groups, c.sourceFailsAt};
        FakeOutput output;
        output.failAtBatch = c.writeFailsAt;
        output.failFinish = c.finishFails;
        if (c.prepareFailsAt != nullptr) {
            output.failPrepareAt = c.prepareFailsAt;
        }

        EXPECT_THAT(run.Run(source, output), testing::HasSubstr(c.message));
        EXPECT_EQ(output.abandoned, 1);
        EXPECT_EQ(output.finished, c.finishFails ? 1 : 0);
        // Only a failing Finish can follow a complete write of all 400 rows; every other failure
        // must stop short of that.
        EXPECT_LT(output.names.size(), c.finishFails ? 401U : 400U);
        // What was written is a prefix of the input, without holes.
        const auto n = static_cast<int32_t>(output.names.size());
        EXPECT_EQ(output.names, Names(1, n));
    }
}

// RunPass is called directly rather than through Run, so the exception's own type can be checked.
// failAtBatch 3 makes the fourth write raise the alarm.
TEST(DemuxPassTest, AnAlarmWhileWritingReachesTheCallerAsAnAlarm) {
    PassRun run{4, 2};
    FakeSource source{Zmws(50)};
    FakeOutput output;
    output.failAtBatch = 3;
    output.alarmAtBatch = true;
    EXPECT_THROW(RunPass(run.settings, run.context, run.summary, source, output, -1, run.processed),
                 Utility::AlarmException);
    EXPECT_EQ(output.abandoned, 1);
    EXPECT_EQ(output.finished, 0);
}

}  // namespace
}  // namespace Veltra::Plexo
