/*
 * Unit tests for three batch-stage helpers. IsByStrandRead is judged only on the record's name.
 * SplitZmwPerRecord appends one single-record group per record to a batch and moves two counters.
 * ProcessBatch keeps or drops a record's "cx" context flags depending on its read type.
 */
#include "pass/BatchTask.h"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "score/DemuxContext.h"
#include "score/Summary.h"
#include "support/DemuxFixtures.h"

namespace Veltra::Plexo {
namespace {

using test::MakeZmwRecord;
using test::WithTag;

// Builds a fixed CCS record of hole 1 and swaps in the given name, so the name is the only thing
// that differs between cases.
BAM::BamRecord Named(const std::string& name) {
    BAM::BamRecord record = MakeZmwRecord("CCS", 1, "ACGTACGT");
    record.Impl().SetName(name);
    return record;
}

TEST(BatchTaskTest, ByStrandReadsByTheEndOfTheirName) {
    const struct {
        const char* name;
        bool byStrand;
    } cases[] = {
        {"m/1/ccs/fwd", true}, {"m/1/ccs/rev", true}, {"m/1/ccs", false},
        {"m/1/fwdx", false},   {"fwd", false},        {"m/1/ccs/FWD", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsByStrandRead(Named(c.name)), c.byStrand) << c.name;
    }
}

TEST(BatchTaskTest, SplittingAZmwCountsEveryRecordOnce) {
    // A one-record group is split too. The input counter starts at 1, as if the group were already
    // counted once, and ends at n: for n = 3 it goes from 1 to 3, while the record counter goes
    // from 5 to 8.
    for (const std::size_t n : {1U, 3U}) {
        const ZmwGroup group(n, MakeZmwRecord("CCS", 4, "ACGT"));
        Batch batch(2);  // groups already in the batch stay first
        int64_t counter = 5;
        std::atomic<int64_t> input{1};
        SplitZmwPerRecord(group, batch, counter, input);
        EXPECT_EQ(batch.size(), 2 + n);
        EXPECT_EQ(batch.back().size(), 1U);
        EXPECT_EQ(counter, 5 + static_cast<int64_t>(n));
        EXPECT_EQ(input.load(), static_cast<int64_t>(n));
    }
}

TEST(BatchTaskTest, ConsensusReadsLoseTheirContextFlagsOthersKeepThem) {
    const DemuxContext context = test::MakeContext();
    Batch batch;
    // CCS and SEGMENT records lose the flags while SUBREAD keeps them; lowercase "ccs" keeps them
    // too, so the read type is matched case-sensitively.
    for (const char* readType : {"CCS", "SEGMENT", "SUBREAD", "ccs"}) {
        BAM::BamRecord record = MakeZmwRecord(readType, 7, std::string(80, 'A'));
        WithTag(record, "cx", BAM::Tag{uint8_t{3}});
        batch.push_back({record});
    }
    Summary summary;
    std::vector<TaskResult> results;
    ProcessBatch(context, summary, batch, results);
    ASSERT_EQ(results.size(), 4U);
    const bool kept[] = {false, false, true, true};
    for (std::size_t i = 0; i < batch.size(); ++i) {
        EXPECT_EQ(batch[i][0].HasLocalContextFlags(), kept[i]) << i;
    }
}

}  // namespace
}  // namespace Veltra::Plexo
