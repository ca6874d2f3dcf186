/*
 * Tests Clip, which takes a unit's records and its TaskResult and fills the result's kept records,
 * unbarcoded records and clip entries, along with the Summary's length counts. Each case builds a
 * DemuxContext from command-line arguments, makes records with MakeZmwRecord and a passing result
 * with PassingResult, and may then edit them. It then runs Clip and checks sequences, names, tags,
 * context flags and clip entries. ClipOne packages this sequence for a 200-base CCS record.
 */
#include "clip/ClipBarcodes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <marnel/alarms/AlarmException.h>

#include "clip/ClippedRegions.h"
#include "score/BarcodeHitPair.h"
#include "score/Summary.h"
#include "score/TaskResult.h"
#include "support/DemuxFixtures.h"
#include "support/RunObservers.h"

namespace Veltra::Plexo {
namespace {

using nlohmann::json;
using test::MakeZmwRecord;
using test::WithTag;
using Entries = std::vector<std::pair<std::string, std::string>>;

// A passing result for these records: barcode 'index' at every end, scored 100, clipped at
// 'clips' (two per record).
TaskResult PassingResult(const std::vector<BAM::BamRecord>& records, std::vector<int32_t> clips,
                         uint16_t index = 0) {
    // Every end gets the same index, score 100, counted, with norm factor 64. The hit pair is
    // built from these and the records' sequence lengths, and PassedFilters is set so that Clip
    // treats the unit as passing.
    BarcodeHit hit;
    hit.Index = index;
    hit.Clips = std::move(clips);
    std::vector<int32_t> readLengths;
    for (const BAM::BamRecord& record : records) {
        readLengths.push_back(record.Impl().SequenceLength());
        hit.Scores.insert(hit.Scores.end(), {100, 100});
        hit.Idxs.insert(hit.Idxs.end(), {index, index});
        hit.Counted.insert(hit.Counted.end(), {true, true});
        hit.NormFactors.insert(hit.NormFactors.end(), {64, 64});
    }
    TaskResult result{BarcodeHitPair{hit, readLengths}};
    result.HitPair.ScoreCombined = 100;
    result.PassedFilters = true;
    return result;
}

// Deterministic, mixed bases. For seed 0, i = 0..5 gives 0, 7, 14, 21, 28, 36 mod 4, which is A T
// G C A A. A different seed shifts every letter, so two records differ.
std::string Bases(std::size_t n, std::size_t seed = 0) {
    std::string bases;
    for (std::size_t i = 0; i < n; ++i) {
        bases += "ACGT"[(i * 7 + i / 5 + seed) % 4];
    }
    return bases;
}

BAM::Tag TagOf(const BAM::BamRecord& record, const char* name) {
    return record.Impl().TagValue(name);
}

TEST(ClipBarcodesTest, SymmetricPairIsClippedAndTagged) {
    DemuxContext context = test::MakeContext({"--dump-clips"});
    const std::string barcode = context.Barcodes[0].Bases;
    const std::string insert = Bases(100);
    const std::string tail = context.Barcodes[0].ReverseComplement;
    // Each region gets its own quality symbol, so ql and qt can be told from the insert's
    // qualities.
    const std::string qualities =
        std::string(16, '+') + std::string(100, 'I') + std::string(16, '5');
    const std::vector<BAM::BamRecord> records{
        MakeZmwRecord("CCS", 7, barcode + insert + tail, qualities)};
    const BAM::BamRecord original = records[0];
    // The left clip at 16 is the barcode's length, and the right clip at 116 = 16 + 100 is where
    // the tail starts.
    TaskResult result = PassingResult(records, {16, 116});
    Summary summary;

    Clip(context, records, result, summary);

    ASSERT_EQ(result.Records.size(), 1U);
    const BAM::BamRecord& kept = result.Records[0];
    EXPECT_EQ(kept.Sequence(), insert);
    EXPECT_EQ(kept.Qualities().Fastq(), std::string(100, 'I'));
    EXPECT_EQ(kept.FullName(), "m54/7/ccs");
    // bc holds the indices of both ends. The flags are 0x0C, and a later case shows that 0x08 is
    // BARCODE_AFTER.
    EXPECT_EQ(TagOf(kept, "bc"), (BAM::Tag{std::vector<uint16_t>{0, 0}}));
    EXPECT_EQ(TagOf(kept, "bq"), BAM::Tag{uint8_t{100}});
    EXPECT_EQ(kept.ContextFlags(), 0x04 | 0x08);
    // bx holds the number of bases cut from each end: 16 on the left and 132 − 116 = 16 on the
    // right.
    EXPECT_EQ(TagOf(kept, "bx"), (BAM::Tag{std::vector<int32_t>{16, 16}}));
    EXPECT_EQ(TagOf(kept, "bl"), BAM::Tag{barcode});
    EXPECT_EQ(TagOf(kept, "bt"), BAM::Tag{tail});
    EXPECT_EQ(TagOf(kept, "ql"), BAM::Tag{std::string(16, '+')});
    EXPECT_EQ(TagOf(kept, "qt"), BAM::Tag{std::string(16, '5')});

    // The ls tag is a MessagePack record of what was cut. Its "bc" is written from the two indices
    // as "0--0".
    const json clipRecord = json::from_msgpack(TagOf(kept, "ls").ToUInt8Array());
    EXPECT_EQ(clipRecord.at("bc"), "0--0");
    EXPECT_EQ(clipRecord.at("bq"), 100);
    EXPECT_EQ(clipRecord.at("lead"), (json{{"ql", std::string(16, '+')}, {"sq", barcode}}));
    EXPECT_EQ(clipRecord.at("trail"), (json{{"ql", std::string(16, '5')}, {"sq", tail}}));
    EXPECT_TRUE(clipRecord.at("nested").is_null());

    // Each entry is named movie/zmw/start_end for the cut region, followed by bq and bc. Entries
    // exist only because of --dump-clips.
    EXPECT_EQ(result.Clips,
              (Entries{{"m54/7/0_16 bq:100 bc:0", barcode}, {"m54/7/116_132 bq:100 bc:0", tail}}));
    EXPECT_TRUE(result.UnbarcodedRecords.empty());
    EXPECT_EQ(summary.ReadsAboveLength, 1);
    EXPECT_EQ(summary.ReadsBelowLength, 0);
    // The input is only read.
    EXPECT_EQ(records[0].Impl().Tags(), original.Impl().Tags());
    EXPECT_EQ(records[0].Sequence(), original.Sequence());
}

TEST(ClipBarcodesTest, SubreadsAreCutInZmwCoordinatesAndCcsInTheirOwn) {
    DemuxContext context = test::MakeContext({"--dump-clips"});
    const std::string bases = Bases(600);
    struct Case {
        BAM::BamRecord Record;
        int32_t QueryStart;
        int32_t QueryEnd;
        std::string Name;
        Entries Clips;
    };
    // The subread's last argument places it at ZMW position 1000. Clips at 30 and 530 in the
    // record become 1030_1530 in the name, and the cut ends become 1000_1030 and 1530_1600. The
    // CCS record keeps its own 0-based coordinates and a "ccs" name.
    const std::vector<Case> cases{
        {MakeZmwRecord("SUBREAD", 9, bases, {}, 1000), 1030, 1530, "m54/9/1030_1530",
         Entries{{"m54/9/1000_1030 bq:100 bc:0", bases.substr(0, 30)},
                 {"m54/9/1530_1600 bq:100 bc:0", bases.substr(530)}}},
        {MakeZmwRecord("CCS", 9, bases), 30, 530, "m54/9/ccs",
         Entries{{"m54/9/0_30 bq:100 bc:0", bases.substr(0, 30)},
                 {"m54/9/530_600 bq:100 bc:0", bases.substr(530)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<BAM::BamRecord> records{c.Record};
        TaskResult result = PassingResult(records, {30, 530});
        Summary summary;
        Clip(context, records, result, summary);
        ASSERT_EQ(result.Records.size(), 1U);
        const BAM::BamRecord& kept = result.Records[0];
        EXPECT_EQ(kept.QueryStart(), c.QueryStart);
        EXPECT_EQ(kept.QueryEnd(), c.QueryEnd);
        EXPECT_EQ(kept.FullName(), c.Name);
        EXPECT_EQ(kept.Sequence(), bases.substr(30, 500));
        // 70 = 600 − 530 bases are cut from the right end.
        EXPECT_EQ(TagOf(kept, "bx"), (BAM::Tag{std::vector<int32_t>{30, 70}}));
        EXPECT_EQ(result.Clips, c.Clips);
    }
}

// Runs Clip on one record of 200 bases with the given clip positions after 'change'.
struct ClipRun {
    TaskResult Result;
    // These are ReadsAboveLength and ReadsBelowLength of a fresh Summary after the single Clip
    // call.
    int64_t Above;
    int64_t Below;
};
ClipRun ClipOne(std::vector<int32_t> clips, const std::vector<std::string>& arguments,
                const std::function<void(BAM::BamRecord&, TaskResult&, DemuxParameters&)>& change) {
    DemuxContext context = test::MakeContext(arguments);
    std::vector<BAM::BamRecord> records{MakeZmwRecord("CCS", 3, Bases(200), std::string(200, 'I'))};
    TaskResult result = PassingResult(records, std::move(clips));
    // 'change' runs after the passing result is built and before Clip, so a case can edit the
    // record, the result or the parameters.
    change(records[0], result, context.Params);
    Summary summary;
    Clip(context, records, result, summary);
    return {std::move(result), summary.ReadsAboveLength, summary.ReadsBelowLength};
}

auto NoChange = [](BAM::BamRecord&, TaskResult&, DemuxParameters&) {};

TEST(ClipBarcodesTest, InsertLengthDecidesWhatIsKept) {
    struct Case {
        const char* Name;
        std::vector<int32_t> Clips;
        std::vector<std::string> Arguments;
        std::function<void(BAM::BamRecord&, TaskResult&, DemuxParameters&)> Change;
        std::size_t Kept, Unbarcoded;
        int32_t Above, Below;
    };
    // With the default parameters, an insert of 70 − 20 = 50 bases is rejected and one of 51 is
    // kept, so an insert must be longer than the minimum. An inverted pair gives −3 bases, which
    // is above a MinLength of −5, yet it is still unbarcoded. A unit that failed the filters
    // counts in neither Above nor Below.
    const std::vector<Case> cases{
        {"an insert of the minimum length is too short",
         {20, 70},
         {"--store-unbarcoded"},
         NoChange,
         0,
         1,
         0,
         1},
        {"too short without storing the unbarcoded", {20, 70}, {}, NoChange, 0, 0, 0, 1},
        {"one base more is kept", {20, 71}, {"--store-unbarcoded"}, NoChange, 1, 0, 1, 0},
        {"an inverted insert is never clipped",
         {60, 57},
         {"--store-unbarcoded"},
         [](BAM::BamRecord&, TaskResult&, DemuxParameters& p) { p.MinLength = -5; },
         0,
         1,
         0,
         1},
        {"a rejected unit goes unchanged to the unbarcoded list",
         {20, 180},
         {"--store-unbarcoded"},
         [](BAM::BamRecord&, TaskResult& r, DemuxParameters&) { r.PassedFilters = false; },
         0,
         1,
         0,
         0},
        {"a rejected unit without storing leaves nothing",
         {20, 180},
         {},
         [](BAM::BamRecord&, TaskResult& r, DemuxParameters&) { r.PassedFilters = false; },
         0,
         0,
         0,
         0},
        {"no output counts the kept record only", {20, 180}, {"--no-output"}, NoChange, 0, 0, 1, 0},
        {"a unit that passed without clip positions keeps its reads whole",
         {},
         {},
         NoChange,
         1,
         0,
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const ClipRun run = ClipOne(c.Clips, c.Arguments, c.Change);
        EXPECT_EQ(run.Result.Records.size(), c.Kept);
        EXPECT_EQ(run.Result.UnbarcodedRecords.size(), c.Unbarcoded);
        EXPECT_EQ(run.Above, c.Above);
        EXPECT_EQ(run.Below, c.Below);
        // Unbarcoded records keep all 200 bases and carry no bc tag.
        for (const BAM::BamRecord& record : run.Result.UnbarcodedRecords) {
            EXPECT_EQ(record.Sequence(), Bases(200));
            EXPECT_FALSE(record.Impl().HasTag("bc"));
        }
    }

    // No clip positions, even with --dump-clips, means the record stays whole and no clip entries
    // are made.
    const ClipRun whole = ClipOne({}, {"--dump-clips"}, NoChange);
    ASSERT_EQ(whole.Result.Records.size(), 1U);
    EXPECT_EQ(whole.Result.Records[0].Sequence(), Bases(200));
    EXPECT_TRUE(whole.Result.Clips.empty());

    // --no-output drops the records but still fills the clip entries.
    const ClipRun noOutput = ClipOne({20, 180}, {"--no-output", "--dump-clips"}, NoChange);
    EXPECT_EQ(noOutput.Result.Clips.size(), 2U);
}

TEST(ClipBarcodesTest, BarcodeTagsAndFlags) {
    struct Case {
        const char* Name;
        std::vector<int32_t> Clips;
        std::function<void(BAM::BamRecord&, TaskResult&, DemuxParameters&)> Change;
        BAM::Tag Bc;
        uint8_t Cx;
        BAM::Tag Bx;
        bool Reverse = false;
    };
    // 20 bases are cut from the left, and 200 − 180 = 20 from the right.
    const BAM::Tag bx{std::vector<int32_t>{20, 20}};
    const std::vector<Case> cases{
        {"indices sorted: first 7 and combined 3",
         {20, 180},
         [](BAM::BamRecord&, TaskResult& r, DemuxParameters&) {
             // By default the tag sorts the indices, so First 7 and Mixed 3 are written as {3, 7}.
             r.HitPair.First.Index = 7;
             r.HitPair.Mixed.Index = 3;
         },
         BAM::Tag{std::vector<uint16_t>{3, 7}},
         0x0C,
         bx},
        {"kept index order of a CCS record",
         {20, 180},
         [](BAM::BamRecord&, TaskResult& r, DemuxParameters& p) {
             r.HitPair.Mixed.Idxs = {7, 3};
             p.NoTagSort = true;
         },
         BAM::Tag{std::vector<uint16_t>{7, 3}},
         0x0C,
         bx},
        {"kept index order with an unscored end names the pair's other barcode",
         {20, 180},
         [](BAM::BamRecord&, TaskResult& r, DemuxParameters& p) {
             // The −1 end is not written as is. The tag comes out {3, 7}, the same pair as the
             // First and Mixed indices.
             r.HitPair.First.Index = 7;
             r.HitPair.Mixed.Index = 3;
             r.HitPair.Mixed.Idxs = {-1, 7};
             p.NoTagSort = true;
         },
         BAM::Tag{std::vector<uint16_t>{3, 7}},
         0x0C,
         bx},
        {"kept index order in single-side mode reads the flags as the chosen barcode",
         {20, 180},
         [](BAM::BamRecord&, TaskResult& r, DemuxParameters& p) {
             // In single-side mode the Idxs {1, 0} are ignored, and both ends get the chosen
             // barcode 3.
             r.HitPair.First.Index = 3;
             r.HitPair.Mixed.Index = 3;
             r.HitPair.Mixed.Idxs = {1, 0};
             p.NoTagSort = true;
             p.SingleSide = true;
         },
         BAM::Tag{std::vector<uint16_t>{3, 3}},
         0x0C,
         bx},
        {"a transcript whose first barcode is a 3' primer is reversed",
         {20, 180},
         [](BAM::BamRecord&, TaskResult& r, DemuxParameters& p) {
             // Barcode 0 is marked 5' and barcode 1 is not. The first index is 1, so the record
             // ends up on the reverse strand while bc keeps {1, 0}.
             r.HitPair.Mixed.Idxs = {1, 0};
             p.NoTagSort = true;
             p.KelpraMode = true;
             p.FivePrimeMask = {true, false};
         },
         BAM::Tag{std::vector<uint16_t>{1, 0}},
         0x0C,
         bx,
         true},
        {"existing bc, bq replaced; existing bx kept",
         {20, 180},
         [](BAM::BamRecord& record, TaskResult&, DemuxParameters&) {
             WithTag(record, "bc", BAM::Tag{std::vector<uint16_t>{5, 5}});
             WithTag(record, "bq", BAM::Tag{uint8_t{3}});
             WithTag(record, "bx", BAM::Tag{std::vector<int32_t>{1, 2}});
         },
         BAM::Tag{std::vector<uint16_t>{0, 0}},
         0x0C,
         BAM::Tag{std::vector<int32_t>{1, 2}}},
        {"an unscored left end adds only BARCODE_AFTER to the flags",
         {20, 180},
         [](BAM::BamRecord& record, TaskResult& r, DemuxParameters&) {
             // The unscored left end and an existing cx of 0x03 give 0x0B = 0x03 | 0x08. Existing
             // bits stay, and 0x04 is not added for the unscored end.
             r.HitPair.Mixed.Scores = {-1, 100};
             WithTag(record, "cx", BAM::Tag{uint8_t{0x03}});
         },
         BAM::Tag{std::vector<uint16_t>{0, 0}},
         0x0B,
         bx},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const ClipRun run = ClipOne(c.Clips, {}, c.Change);
        ASSERT_EQ(run.Result.Records.size(), 1U);
        const BAM::BamRecord& kept = run.Result.Records[0];
        EXPECT_EQ(TagOf(kept, "bc"), c.Bc);
        EXPECT_EQ(TagOf(kept, "bq"), BAM::Tag{uint8_t{100}});
        EXPECT_EQ(kept.ContextFlags(), c.Cx);
        EXPECT_EQ(TagOf(kept, "bx"), c.Bx);
        EXPECT_EQ(kept.Impl().IsReverseStrand(), c.Reverse);
    }

    // Nothing cut off: empty texts, no clips entries.
    const ClipRun whole = ClipOne({0, 200}, {"--dump-clips"}, NoChange);
    const BAM::BamRecord& kept = whole.Result.Records.at(0);
    // With nothing cut, bx is {0, 0}, the four clip-text tags are empty strings, and no clip
    // entries are made.
    EXPECT_EQ(TagOf(kept, "bx"), (BAM::Tag{std::vector<int32_t>{0, 0}}));
    for (const char* name : {"bl", "bt", "ql", "qt"}) {
        EXPECT_EQ(TagOf(kept, name), BAM::Tag{std::string{}}) << name;
    }
    EXPECT_TRUE(whole.Result.Clips.empty());

    // Without clipping the record keeps its bases and gets no clip record.
    const ClipRun unclipped = ClipOne({20, 180}, {"--no-clip"}, NoChange);
    const BAM::BamRecord& uncut = unclipped.Result.Records.at(0);
    EXPECT_EQ(uncut.Sequence(), Bases(200));
    EXPECT_FALSE(uncut.Impl().HasTag("ls"));
    EXPECT_EQ(TagOf(uncut, "bl"), BAM::Tag{Bases(200).substr(0, 20)});
}

TEST(ClipBarcodesTest, DeprecatedModificationTagsAreConvertedBeforeTheCut) {
    // Re-arms the clip warnings, so this test sees the deprecation message whatever earlier tests
    // logged.
    internal::RearmClipWarnings();
    test::CapturedLog log;
    const ClipRun run =
        ClipOne({20, 180}, {}, [](BAM::BamRecord& record, TaskResult&, DemuxParameters&) {
            WithTag(record, "Mm", BAM::Tag{std::string{"A+a?,0,30,10;"}});
            WithTag(record, "Ml", BAM::Tag{std::vector<uint8_t>{1, 2, 3}});
        });
    const BAM::BamRecord& kept = run.Result.Records.at(0);
    // The deprecated Mm/Ml pair is converted to MM/ML before cutting, and Mm itself is left
    // unchanged.
    EXPECT_TRUE(kept.Impl().HasTag("MM"));
    EXPECT_TRUE(kept.Impl().HasTag("ML"));
    EXPECT_EQ(TagOf(kept, "Mm"), BAM::Tag{std::string{"A+a?,0,30,10;"}});
    // ML loses entries along with the cut bases, and the lead part of the ls record carries the ML
    // values that were cut off.
    EXPECT_LT(TagOf(kept, "ML").ToUInt8Array().size(), 3U);
    const json clipRecord = json::from_msgpack(TagOf(kept, "ls").ToUInt8Array());
    EXPECT_TRUE(clipRecord.at("lead").contains("ML"));
    EXPECT_THAT(log.Text(), testing::HasSubstr("Deprecated basemod tags 'Mm'/'Ml' are present."));
}

TEST(ClipBarcodesTest, KeptIndexOrderNeedsOneRecordPerZmw) {
    DemuxContext context = test::MakeContext({"--keep-tag-idx-order"});
    // Two subreads of ZMW 4, at 0 and 250, form one unit of more than one record.
    const std::vector<BAM::BamRecord> records{MakeZmwRecord("SUBREAD", 4, Bases(200), {}, 0),
                                              MakeZmwRecord("SUBREAD", 4, Bases(200, 1), {}, 250)};
    TaskResult result = PassingResult(records, {20, 180, 20, 180});
    Summary summary;
    try {
        // With --keep-tag-idx-order, Clip must raise a FATAL CommandLineArgsError from inside Clip
        // instead of clipping.
        Clip(context, records, result, summary);
        FAIL() << "two records with kept index order were clipped";
    } catch (const Utility::AlarmException& e) {
        EXPECT_STREQ(e.Name(), "CommandLineArgsError");
        EXPECT_STREQ(e.Severity(), "FATAL");
        EXPECT_STREQ(e.FunctionName(), "Clip");
        EXPECT_STREQ(e.Message(),
                     "ERROR: --keep-idx-order can only be used with CCS data, single record per "
                     "ZMW");
    }
}

}  // namespace
}  // namespace Veltra::Plexo
