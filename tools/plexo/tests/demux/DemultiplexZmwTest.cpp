/*
 * Tests DemultiplexZmw, which takes the records of one ZMW, a shared DemuxContext and a Summary,
 * and returns a TaskResult that holds the scored barcode pair, the filter outcome, the clipped
 * records and a report line. Each record is built from the context's barcodes wrapped around a
 * deterministic insert, so every expected clip follows from lengths alone. The cases cover a
 * passing CCS read, single-side subreads, units that have no scored ends or no records, one
 * TaskResult reused across units, a call that throws, and concurrent workers whose shared Summary
 * must end equal to a single-threaded run.
 */
#include "demux/DemultiplexZmw.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <marnel/alarms/AlarmException.h>

#include "clip/ClippedRegions.h"
#include "score/BarcodeHitPair.h"
#include "score/Summary.h"
#include "score/TaskResult.h"
#include "support/DemuxFixtures.h"
#include "support/RunObservers.h"

namespace Veltra::Plexo {
namespace {

using test::MakeZmwRecord;
using test::WithTag;

// Builds a deterministic insert with no random source, so every run and every test sees the same
// bases; 'seed' shifts the pattern so that different units get different inserts.
std::string Insert(std::size_t n, std::size_t seed) {
    std::string bases;
    for (std::size_t i = 0; i < n; ++i) {
        // The index mixes i*7 with i/3 so the bases do not repeat with a short period; for seed 1
        // the first four bases are (0+0+1)%4=1 'C', (7+0+1)%4=0 'A', (14+0+1)%4=3 'T' and
        // (21+1+1)%4=3 'T'.
        bases += "ACGT"[(i * 7 + i / 3 + seed) % 4];
    }
    return bases;
}

// A CCS record of hole 'hole' flanked by barcode 'left' and the reverse complement of barcode
// 'right'.
BAM::BamRecord Flanked(const DemuxContext& context, int32_t hole, std::size_t left,
                       std::size_t right, const std::string& insert) {
    // The right barcode is appended as its reverse complement, so in this read it runs in the
    // opposite direction to the left one.
    return MakeZmwRecord(
        "CCS", hole,
        context.Barcodes[left].Bases + insert + context.Barcodes[right].ReverseComplement);
}

TEST(DemultiplexZmwTest, SymmetricCcsReadIsScoredFilteredAndClipped) {
    const DemuxContext context = test::MakeContext();
    const std::string insert = Insert(300, 1);
    const std::vector<BAM::BamRecord> records{Flanked(context, 12, 1, 1, insert)};
    Summary summary;

    // Takes 'records' as const; the checks at the end of the test confirm that the caller's copies
    // are not clipped or tagged.
    const TaskResult result = DemultiplexZmw(context, records, summary);

    EXPECT_TRUE(result.PassedFilters);
    EXPECT_EQ(result.HitPair.ScoreCombined, 100);
    // With 16-base barcodes the read is 16+300+16 = 332 bases, so the insert starts at 16 and ends
    // at 16+300 = 316.
    EXPECT_EQ(result.HitPair.Mixed.Clips, (std::vector<int32_t>{16, 316}));
    EXPECT_EQ(result.NumPasses, 1);
    // The line begins with the ZMW name m54/12 and the barcode index 1 for both ends, each
    // separated by a tab.
    EXPECT_THAT(result.ReportLine, testing::StartsWith("m54/12\t1\t1\t"));
    ASSERT_EQ(result.Records.size(), 1U);
    const BAM::BamRecord& kept = result.Records[0];
    EXPECT_EQ(kept.Sequence(), insert);
    EXPECT_EQ(kept.Impl().TagValue("bc"), (BAM::Tag{std::vector<uint16_t>{1, 1}}));
    EXPECT_EQ(kept.Impl().TagValue("bq"), BAM::Tag{uint8_t{100}});
    // One entry for each clipped end: 16 bases were removed on the left and 16 on the right.
    EXPECT_EQ(kept.Impl().TagValue("bx"), (BAM::Tag{std::vector<int32_t>{16, 16}}));
    EXPECT_TRUE(kept.Impl().HasTag("ls"));
    EXPECT_EQ(summary.ScoreTotal, 100);
    EXPECT_EQ(summary.ReadsAboveLength, 1);
    EXPECT_EQ(summary.AllowDiffPair, 1);
    // The caller's records stay as they were.
    EXPECT_EQ(records[0].Impl().SequenceLength(), 332);
    EXPECT_FALSE(records[0].Impl().HasTag("bc"));
}

// Barcodes on one side only, from a barcode file of one barcode: three subreads of one ZMW each
// start with the barcode; the barcode is clipped off their left ends and their right ends stay.
TEST(DemultiplexZmwTest, OneBarcodeSingleSideZmwIsDemultiplexed) {
    // The second argument limits the context to a single barcode, so the only index a call can
    // return is 0.
    const DemuxContext context = test::MakeContext({"--single-side"}, 1);
    BAM::BamHeader header;
    header.AddReadGroup(BAM::ReadGroupInfo{"m54", "SUBREAD"});
    std::vector<BAM::BamRecord> records;
    std::vector<std::string> inserts;
    for (int32_t i = 0; i < 3; ++i) {
        // Each insert begins with 150 Cs before the varied part, and each of the three subreads
        // gets a different seed.
        inserts.push_back(std::string(150, 'C') + Insert(150, static_cast<std::size_t>(i)));
        BAM::BamRecord record = MakeZmwRecord(
            "SUBREAD", 9, context.Barcodes[0].Bases + inserts.back(), {}, 400 * i, header);
        // Each subread gets the same context flag value 0x03; the record helper sets the query
        // start at 400*i, so the three subreads sit at different positions of hole 9.
        WithTag(record, "cx", BAM::Tag{uint8_t{0x03}});
        records.push_back(std::move(record));
    }
    Summary summary;

    const TaskResult result = DemultiplexZmw(context, records, summary);

    EXPECT_TRUE(result.PassedFilters);
    EXPECT_EQ(result.HitPair.ScoreCombined, 100);
    // In single-side mode Idxs holds one flag per end and not a barcode index: 1 for the flagged
    // left end and 0 for the right end, repeated for each of the three subreads.
    EXPECT_EQ(result.HitPair.Mixed.Idxs, (std::vector<int32_t>{1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(result.NumBarcodedRegions, 3);
    EXPECT_EQ(result.NumBarcodedRegionsPassed, 3);
    ASSERT_EQ(result.Records.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(result.Records[i].Sequence(), inserts[i]) << i;
        // The barcode tag holds index 0 for both sides even though only the left end carries a
        // barcode.
        EXPECT_EQ(result.Records[i].Impl().TagValue("bc"), (BAM::Tag{std::vector<uint16_t>{0, 0}}));
    }
}

TEST(DemultiplexZmwTest, UnitsWithoutScoredEndsStillGiveResults) {
    const DemuxContext plain = test::MakeContext();
    // A read shorter than the barcode windows is scored on shorter windows.
    const std::vector<BAM::BamRecord> shortRead{MakeZmwRecord("CCS", 1, "ACGTACGTAC")};
    Summary summary;
    const TaskResult scored = DemultiplexZmw(plain, shortRead, summary);
    // Even a 10-base read gets one score for each of its two ends, so later steps always see a
    // scored pair.
    EXPECT_EQ(scored.HitPair.Mixed.Scores.size(), 2U);
    EXPECT_FALSE(scored.PassedFilters);

    // An empty group is counted as input and must not stop the run either.
    const TaskResult empty = DemultiplexZmw(plain, {}, summary);
    // A unit with no records gives a result that did not pass and holds no records in either list.
    EXPECT_FALSE(empty.PassedFilters);
    EXPECT_TRUE(empty.Records.empty() && empty.UnbarcodedRecords.empty());

    // A subread without adapters has no scored end; with --neighbors it counts as no pair.
    const std::string bases = Insert(200, 2);
    // Context flag 0 with no flanking barcodes is the read that the following comment calls a
    // subread without adapters.
    BAM::BamRecord noAdapter = MakeZmwRecord("SUBREAD", 2, bases, {}, 0);
    WithTag(noAdapter, "cx", BAM::Tag{uint8_t{0}});
    const DemuxContext neighbours = test::MakeContext({"--neighbors"});
    Summary neighbourSummary;
    // Uses its own Summary, so the WithoutAdapter and NotDirectNeighbors counts of 1 come from
    // this unit alone.
    const TaskResult unscored = DemultiplexZmw(neighbours, {noAdapter}, neighbourSummary);
    EXPECT_EQ(unscored.HitPair.ScoreCombined, 0);
    EXPECT_FALSE(unscored.PassedFilters);
    EXPECT_EQ(neighbourSummary.WithoutAdapter, 1);
    EXPECT_EQ(neighbourSummary.NotDirectNeighbors, 1);

    // Per read, without a score lead, such a read passes and is kept whole.
    const DemuxContext perRead = test::MakeContext({"--per-read", "--min-score-lead", "-1"});
    Summary perReadSummary;
    // A minimum score lead of -1 together with --per-read lets the unscored read pass.
    const TaskResult whole = DemultiplexZmw(perRead, {noAdapter}, perReadSummary);
    EXPECT_TRUE(whole.PassedFilters);
    ASSERT_EQ(whole.Records.size(), 1U);
    EXPECT_EQ(whole.Records[0].Sequence(), bases);
    // Clip offsets of {0, 0} and context flags of 0 show that nothing was cut from either end.
    EXPECT_EQ(whole.Records[0].Impl().TagValue("bx"), (BAM::Tag{std::vector<int32_t>{0, 0}}));
    EXPECT_EQ(whole.Records[0].ContextFlags(), 0);
    EXPECT_EQ(perReadSummary.ReadsAboveLength, 1);
}

// Every field of two results, records compared byte for byte.
void ExpectSameResult(const TaskResult& reused, const TaskResult& fresh, const std::string& unit) {
    // The unit name and options appear in every failure, since the loop that calls this runs
    // through many combinations.
    SCOPED_TRACE(unit);
    const auto sameRecords = [](const std::vector<BAM::BamRecord>& a,
                                const std::vector<BAM::BamRecord>& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            // Only the variable-length data block of each htslib bam1_t is compared (name, CIGAR,
            // sequence, qualities and aux tags); 'l_data' must match before memcmp reads that many
            // bytes.
            const bam1_t* x = a[i].Impl().RawData();
            const bam1_t* y = b[i].Impl().RawData();
            if (x->l_data != y->l_data ||
                std::memcmp(x->data, y->data, static_cast<std::size_t>(x->l_data)) != 0) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(sameRecords(reused.Records, fresh.Records));
    EXPECT_TRUE(sameRecords(reused.UnbarcodedRecords, fresh.UnbarcodedRecords));
    EXPECT_EQ(reused.Clips, fresh.Clips);
    EXPECT_EQ(reused.ReportLine, fresh.ReportLine);
    EXPECT_EQ(reused.PassedFilters, fresh.PassedFilters);
    EXPECT_EQ(reused.NumPasses, fresh.NumPasses);
    EXPECT_EQ(reused.NumAdapters, fresh.NumAdapters);
    EXPECT_EQ(reused.NumScoredAdapters, fresh.NumScoredAdapters);
    EXPECT_EQ(reused.NumBarcodedRegions, fresh.NumBarcodedRegions);
    EXPECT_EQ(reused.NumBarcodedRegionsPassed, fresh.NumBarcodedRegionsPassed);
    EXPECT_EQ(reused.NumBadAdapters, fresh.NumBadAdapters);
    EXPECT_EQ(reused.NumBadAdapterRatio, fresh.NumBadAdapterRatio);
    const BarcodeHitPair& a = reused.HitPair;
    const BarcodeHitPair& b = fresh.HitPair;
    EXPECT_EQ(a.ScoreCombined, b.ScoreCombined);
    EXPECT_EQ(a.ReadLengths, b.ReadLengths);
    EXPECT_EQ(a.SignalIncrease, b.SignalIncrease);
    EXPECT_EQ(a.ScoreLead, b.ScoreLead);
    EXPECT_EQ(a.MissingAdapterSeen, b.MissingAdapterSeen);
    // All five hits of each pair are put into arrays in the same order, so hit h of 'reused' is
    // compared field by field with hit h of 'fresh'.
    const BarcodeHit* const hitsA[] = {&a.First, &a.Second, &a.Mixed, &a.FirstAlt, &a.SecondAlt};
    const BarcodeHit* const hitsB[] = {&b.First, &b.Second, &b.Mixed, &b.FirstAlt, &b.SecondAlt};
    for (std::size_t h = 0; h < 5; ++h) {
        const BarcodeHit& x = *hitsA[h];
        const BarcodeHit& y = *hitsB[h];
        EXPECT_EQ(x.Index, y.Index) << "hit " << h;
        EXPECT_EQ(x.MeanScore, y.MeanScore) << "hit " << h;
        EXPECT_EQ(x.ScoreSum, y.ScoreSum) << "hit " << h;
        EXPECT_EQ(x.NumCounted, y.NumCounted) << "hit " << h;
        EXPECT_EQ(x.ScoreCombinedFirst, y.ScoreCombinedFirst) << "hit " << h;
        EXPECT_EQ(x.ScoreCombinedSecond, y.ScoreCombinedSecond) << "hit " << h;
        EXPECT_EQ(x.Scores, y.Scores) << "hit " << h;
        EXPECT_EQ(x.Clips, y.Clips) << "hit " << h;
        EXPECT_EQ(x.Idxs, y.Idxs) << "hit " << h;
        EXPECT_EQ(x.NormFactors, y.NormFactors) << "hit " << h;
        EXPECT_EQ(x.Counted, y.Counted) << "hit " << h;
        EXPECT_EQ(x.Normalized, y.Normalized) << "hit " << h;
    }
}

// A worker may hand the same result back for unit after unit: nothing of an earlier unit (more
// records, a passing pair, a second barcode, clips, a report line) may survive into a later one.
TEST(DemultiplexZmwTest, AResultReusedFromUnitToUnitEndsAsANewOne) {
    // Each option set sends the units down a different route of scoring, filtering, clipping and
    // reporting, and the reuse check runs for each one.
    const std::vector<std::vector<std::string>> modes{
        {},
        {"--store-unbarcoded", "--dump-clips"},
        {"--single-side"},
        {"--per-read", "--min-score-lead", "-1"},
        {"--no-reports", "--min-passes", "1"},
    };
    for (const std::vector<std::string>& options : modes) {
        const DemuxContext context = test::MakeContext(options);
        const auto& barcodes = context.Barcodes;
        // Subreads of one ZMW between adapters, each flanked by barcodes 0 and 2.
        std::vector<BAM::BamRecord> subreads;
        BAM::BamHeader header;
        header.AddReadGroup(BAM::ReadGroupInfo{"m54", "SUBREAD"});
        for (int32_t i = 0; i < 3; ++i) {
            // Query starts at 0, 300 and 600 place the three subreads of hole 40 one after
            // another.
            BAM::BamRecord record =
                MakeZmwRecord("SUBREAD", 40,
                              barcodes[0].Bases + Insert(250, static_cast<std::size_t>(i)) +
                                  barcodes[2].ReverseComplement,
                              {}, 300 * i, header);
            // The flag values are 0x02, 0x03 and 0x01 for i = 0, 1 and 2, so the first and last
            // subreads differ from the middle one.
            WithTag(record, "cx",
                    BAM::Tag{static_cast<uint8_t>((i > 0 ? 0x01 : 0) | (i < 2 ? 0x02 : 0))});
            subreads.push_back(std::move(record));
        }
        // Qualities, kinetics and a tag of an earlier run: the copies made in the records of
        // earlier units, and the clipped regions captured into reused storage, must carry none
        // of them into the units without.
        const std::string tagged =
            barcodes[1].Bases + Insert(300, 9) + barcodes[2].ReverseComplement;
        BAM::BamRecord withKinetics =
            MakeZmwRecord("CCS", 46, tagged, std::string(tagged.size(), '7'));
        // 'i % 251' keeps each width inside uint8_t; with about 332 bases the largest IPD, 331*37
        // = 12247, fits in uint16_t.
        std::vector<uint8_t> widths(tagged.size());
        std::vector<uint16_t> ipds(tagged.size());
        for (std::size_t i = 0; i < tagged.size(); ++i) {
            widths[i] = static_cast<uint8_t>(i % 251);
            ipds[i] = static_cast<uint16_t>(i * 37);
        }
        WithTag(withKinetics, "pw", BAM::Tag{widths});
        WithTag(withKinetics, "ip", BAM::Tag{ipds});
        WithTag(withKinetics, "bl", BAM::Tag{std::string{"ACGT"}});
        // Units are ordered from many records through one record down to none, and include lengths
        // from 20 to 500 bases, so a larger result is followed by a smaller one.
        const std::vector<std::pair<std::string, std::vector<BAM::BamRecord>>> units{
            {"three subreads", subreads},
            {"kinetics", {withKinetics}},
            {"symmetric", {Flanked(context, 41, 1, 1, Insert(300, 5))}},
            {"asymmetric", {Flanked(context, 42, 0, 3, Insert(400, 6))}},
            {"no barcode", {MakeZmwRecord("CCS", 43, Insert(500, 7))}},
            {"too short", {Flanked(context, 44, 2, 2, Insert(20, 8))}},
            {"shorter than a window", {MakeZmwRecord("CCS", 45, "ACGTACGTAC")}},
            {"no records", {}},
        };
        // Declared outside both loops, so every call reuses the result left behind by the previous
        // unit and by the previous round.
        TaskResult reused;
        for (int round = 0; round < 2; ++round) {
            for (std::size_t u = 0; u < units.size(); ++u) {
                // Forward, then backward: every unit follows a larger and a smaller one.
                const auto& [name, records] = units[round == 0 ? u : units.size() - 1 - u];
                Summary freshSummary;
                Summary reusedSummary;
                const TaskResult fresh = DemultiplexZmw(context, records, freshSummary);
                // This overload writes into 'reused' and does not return a new result;
                // ExpectSameResult then checks that nothing from the earlier unit is left.
                DemultiplexZmw(context, records, reusedSummary, reused);
                ExpectSameResult(reused, fresh, name + " " + testing::PrintToString(options));
            }
        }
    }
}

TEST(DemultiplexZmwTest, ClippingErrorsLeaveTheCall) {
    // Both subreads have barcode 0 on both ends; with --keep-tag-idx-order the call must throw
    // AlarmException and must not return a result.
    const DemuxContext context = test::MakeContext({"--keep-tag-idx-order"});
    BAM::BamRecord first = MakeZmwRecord(
        "SUBREAD", 5,
        context.Barcodes[0].Bases + Insert(200, 3) + context.Barcodes[0].ReverseComplement, {}, 0);
    BAM::BamRecord second = MakeZmwRecord(
        "SUBREAD", 5,
        context.Barcodes[0].Bases + Insert(200, 4) + context.Barcodes[0].ReverseComplement, {},
        300);
    for (BAM::BamRecord* record : {&first, &second}) {
        WithTag(*record, "cx", BAM::Tag{uint8_t{0x03}});
    }
    Summary summary;
    EXPECT_THROW(DemultiplexZmw(context, {first, second}, summary), Utility::AlarmException);
}

// Several workers demultiplex their share of the same ZMWs at once against one context and one
// summary, every record sharing one header as records read from one file do; the totals and every
// result equal those of one thread alone.
TEST(DemultiplexZmwTest, WorkersShareContextCountersAndWarnings) {
    const DemuxContext context = test::MakeContext({"--dump-clips"});
    BAM::BamHeader header;
    header.AddReadGroup(BAM::ReadGroupInfo{"m54", "SUBREAD"});
    std::vector<std::vector<BAM::BamRecord>> units;
    // left = n%4 and right = (n/4)%4, so holes 0 to 15 cover all 16 pairs of barcodes 0 to 3, and
    // holes 16 to 47 repeat them; inserts grow from 120 to 167 bases.
    for (int32_t hole = 0; hole < 48; ++hole) {
        const auto n = static_cast<std::size_t>(hole);
        const std::size_t left = n % 4;
        const std::size_t right = (n / 4) % 4;
        const std::string bases = context.Barcodes[left].Bases + Insert(120 + n, n) +
                                  context.Barcodes[right].ReverseComplement;
        // All 48 records share one header, and the query start 100*hole gives each record its own
        // position.
        BAM::BamRecord record = MakeZmwRecord("SUBREAD", hole, bases, {}, 100 * hole, header);
        WithTag(record, "cx", BAM::Tag{uint8_t{0x03}});
        WithTag(record, "pw", BAM::Tag{std::vector<uint8_t>(bases.size(), 7)});
        // Every unit carries deprecated base-modification tags: one warning for the run.
        WithTag(record, "Mm", BAM::Tag{std::string{"A+a?,0,3;"}});
        WithTag(record, "Ml", BAM::Tag{std::vector<uint8_t>{9, 99}});
        units.push_back({std::move(record)});
    }

    // A single-threaded pass first: it gives the expected report line for each unit and the
    // reference counter totals.
    Summary alone;
    std::vector<std::string> expected;
    for (const auto& unit : units) {
        expected.push_back(DemultiplexZmw(context, unit, alone).ReportLine);
    }

    // The deprecated-tag warning was already issued in the single-threaded pass; rearming it lets
    // the threaded pass issue it once more, while the log is captured.
    internal::RearmClipWarnings();
    test::CapturedLog log;
    Summary shared;
    constexpr std::size_t kWorkers = 4;
    std::vector<std::future<std::vector<TaskResult>>> workers;
    for (std::size_t w = 0; w < kWorkers; ++w) {
        // Worker w is captured by value, and everything else by reference, including the one
        // shared Summary that all workers update at once.
        workers.push_back(std::async(std::launch::async, [&, w] {
            std::vector<TaskResult> results;
            // Units are dealt round-robin: worker w takes units w, w+4, w+8 and so on, 12 each.
            for (std::size_t u = w; u < units.size(); u += kWorkers) {
                results.push_back(DemultiplexZmw(context, units[u], shared));
            }
            return results;
        }));
    }
    for (std::size_t w = 0; w < kWorkers; ++w) {
        // Waits at most two minutes, so a deadlock fails the test without blocking it.
        ASSERT_EQ(workers[w].wait_for(std::chrono::minutes(2)), std::future_status::ready);
        const std::vector<TaskResult> results = workers[w].get();
        for (std::size_t k = 0; k < results.size(); ++k) {
            // Result k of worker w came from unit w + k*4, which is the index of its expected
            // line.
            EXPECT_EQ(results[k].ReportLine, expected[w + k * kWorkers]);
        }
    }

    // Every counter of the Summary shared by the threads must equal the single-threaded totals: no
    // update was lost and none was counted twice.
    EXPECT_EQ(test::Snapshot(shared), test::Snapshot(alone));
    EXPECT_GT(shared.ReadsAboveLength, 0);
    // Exactly one warning across the four workers, although all 48 units carried the deprecated
    // tags.
    EXPECT_EQ(test::CountOf(log.Text(), "Deprecated basemod tags"), 1U);
}

}  // namespace
}  // namespace Veltra::Plexo
