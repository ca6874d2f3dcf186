/*
 * Tests how the clip code captures the part of a read before a kept span, and the part after it,
 * into ClipData's Lead and Trail regions. ConvertTagValue widens integer array tags to int32 over
 * an index range. CaptureClippedRegions slices bases, qualities and kinetics, and NativeBases and
 * NativeQualities read parts in native orientation. ConvertDeprecatedBaseModifications rewrites
 * the old Mm/Ml tags, while CaptureBaseModifications and CaptureSubreadPileup are checked against
 * the BAM clipping functions' own results. Tests that count log lines first reset the once-only
 * warnings with internal::RearmClipWarnings.
 */
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dorvan/bam/BaseModifications.h>
#include <dorvan/bam/RecordClipping.h>
#include <marnel/alarms/AlarmException.h>

#include "clip/ClippedRegions.h"
#include "support/DemuxFixtures.h"
#include "support/RunObservers.h"

namespace Veltra::Plexo {
namespace {

using test::CountOf;
using test::MakeRecord;
using test::WithTag;
using Ints = std::vector<int32_t>;

// Returns from, from + 1, ..., to - 1; from must not exceed to, as in every call here.
Ints Iota(int32_t from, int32_t to) {
    Ints values(static_cast<std::size_t>(to - from));
    std::iota(values.begin(), values.end(), from);
    return values;
}

template <typename T>
std::vector<T> IotaAs(int32_t count) {
    // Yields count values 0 to count - 1 in the element type, for building tags of each integer
    // array type.
    std::vector<T> values(static_cast<std::size_t>(count));
    std::iota(values.begin(), values.end(), T{0});
    return values;
}

TEST(ClippedRegionsTest, ConvertTagValueWidensEveryIntegerArray) {
    struct Case {
        const char* Name;
        BAM::Tag Value;
        int64_t Start;
        int64_t End;
        Ints Expected;
    };
    // Start and End form a half-open range of indices. A range past the end keeps only the
    // elements that exist, and an absent tag or empty array gives an empty result. uint32 values
    // are reinterpreted rather than saturated, so 0xFFFFFFFF becomes -1.
    const std::vector<Case> cases{
        {"absent", BAM::Tag{}, 0, 3, {}},
        {"empty array", BAM::Tag{std::vector<uint16_t>{}}, 0, 3, {}},
        {"uint8", BAM::Tag{std::vector<uint8_t>{1, 200, 3, 4}}, 1, 3, {200, 3}},
        {"uint16", BAM::Tag{std::vector<uint16_t>{1, 200, 3, 4}}, 1, 3, {200, 3}},
        {"uint32 bit for bit", BAM::Tag{std::vector<uint32_t>{0xFFFFFFFFU, 7}}, 0, 2, {-1, 7}},
        {"int8", BAM::Tag{std::vector<int8_t>{-5, 6}}, 0, 2, {-5, 6}},
        {"int16", BAM::Tag{std::vector<int16_t>{-300, 6}}, 0, 1, {-300}},
        {"int32", BAM::Tag{std::vector<int32_t>{9, -70000}}, 1, 2, {-70000}},
        {"range past the end keeps what is there",
         BAM::Tag{std::vector<uint8_t>{1, 2, 3}},
         1,
         10,
         {2, 3}},
        {"range wholly past the end", BAM::Tag{std::vector<uint8_t>{1, 2, 3}}, 5, 10, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertTagValue(c.Value, c.Start, c.End), c.Expected) << c.Name;
    }
}

TEST(ClippedRegionsTest, ConvertTagValueRefusesNonIntegerArrays) {
    // A float array, a scalar integer and a string are all rejected, so only integer arrays
    // convert.
    for (const BAM::Tag& tag :
         {BAM::Tag{std::vector<float>{1.0F}}, BAM::Tag{int32_t{5}}, BAM::Tag{std::string{"12"}}}) {
        try {
            ConvertTagValue(tag, 0, 1);
            ADD_FAILURE() << tag.Typename() << " was converted";
        } catch (const Utility::AlarmException& e) {
            // The alarm is raised from inside a lambda, hence the function name "operator()", and
            // its message carries the tag's type name.
            EXPECT_STREQ(e.Name(), "Internal error");
            EXPECT_STREQ(e.Severity(), "FATAL");
            EXPECT_STREQ(e.FunctionName(), "operator()");
            EXPECT_EQ(std::string{e.Message()}, "Unknown tag type " + tag.Typename());
        }
    }
}

TEST(ClippedRegionsTest, RegionsTakeKineticsForwardAndReversed) {
    const std::string bases(100, 'A');
    std::string qualities(100, '#');
    // The first 20 qualities are 'I' and the rest '#', so each region's qualities show which end
    // they came from.
    qualities.replace(0, 20, 20, 'I');
    BAM::BamRecord record = MakeRecord("m/1/0_100", bases, qualities);
    WithTag(record, "pw", BAM::Tag{IotaAs<uint16_t>(100)});
    WithTag(record, "ip", BAM::Tag{IotaAs<uint8_t>(100)});
    WithTag(record, "ri", BAM::Tag{IotaAs<uint8_t>(100)});

    ClipData data;
    // Keeping bases [20, 90) leaves the lead [0, 20) and the trail [90, 100).
    CaptureClippedRegions(record, 20, 90, data);
    EXPECT_EQ(data.Lead.sq, bases.substr(0, 20));
    EXPECT_EQ(data.Lead.ql, std::string(20, 'I'));
    EXPECT_EQ(data.Lead.pw, Iota(0, 20));
    EXPECT_EQ(data.Lead.ip, Iota(0, 20));
    // pw and ip are taken forward, but ri is read from the far end. The lead [0, 20) takes
    // elements 100 - 20 = 80 through 99, and the trail [90, 100) takes elements 0 through 9.
    EXPECT_EQ(data.Lead.ri, Iota(80, 100));
    EXPECT_EQ(data.Trail.sq, bases.substr(90));
    EXPECT_EQ(data.Trail.ql, std::string(10, '#'));
    EXPECT_EQ(data.Trail.pw, Iota(90, 100));
    EXPECT_EQ(data.Trail.ri, Iota(0, 10));
    // Tags the record does not carry stay empty.
    EXPECT_TRUE(data.Lead.rp.empty() && data.Trail.rp.empty() && data.Lead.fi.empty());

    ClipData whole;
    // Keeping the whole read leaves both regions empty for every tag.
    CaptureClippedRegions(record, 0, 100, whole);
    EXPECT_TRUE(whole.Lead.sq.empty() && whole.Lead.pw.empty() && whole.Trail.sq.empty() &&
                whole.Trail.ri.empty());
}

// The parts of a read decoded on their own are those parts of the whole read in native orientation,
// on both strands, with bases whose complement is no letter ('=') and qualities above 93 (stored
// as 93), and no qualities for a record without them.
TEST(ClippedRegionsTest, NativePartsAreThosePartsOfTheWholeRead) {
    // The stored sequence includes '=' and IUPAC codes, so reverse-strand complementing is
    // exercised beyond plain ACGT.
    const std::string stored = "=ACMGRSVTWYHKDBNAACCGGTT";
    std::string qualities;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        qualities.push_back(static_cast<char>('!' + 9 * i));  // up to 207
    }
    for (const bool withQualities : {true, false}) {
        for (const bool reverse : {false, true}) {
            BAM::BamRecord record =
                MakeRecord("m/1/ccs", stored, withQualities ? qualities : std::string{});
            record.Impl().SetReverseStrand(reverse);
            // The expected values come from slicing the record's own Sequence and Fastq strings,
            // over every [from, to), including empty ranges.
            const std::string bases = record.Sequence();
            const std::string fastq = record.Qualities().Fastq();
            const auto n = static_cast<int64_t>(stored.size());
            for (int64_t from = 0; from <= n; ++from) {
                for (int64_t to = from; to <= n; ++to) {
                    const auto at = static_cast<std::size_t>(from);
                    const auto count = static_cast<std::size_t>(to - from);
                    EXPECT_EQ(NativeBases(record, from, to), bases.substr(at, count));
                    EXPECT_EQ(NativeQualities(record, from, to),
                              withQualities ? fastq.substr(at, count) : std::string{});
                }
            }
        }
    }
}

TEST(ClippedRegionsTest, ShortPerBaseDataIsCutAndWarnedAboutOnce) {
    // The warnings fire once per process, so they are re-armed here in case an earlier test
    // already spent them.
    internal::RearmClipWarnings();
    test::CapturedLog log;
    const std::string bases(100, 'C');
    BAM::BamRecord record = MakeRecord("m/1/0_100", bases);
    // pw and rp cover only 50 of the 100 bases.
    WithTag(record, "pw", BAM::Tag{IotaAs<uint8_t>(50)});
    WithTag(record, "rp", BAM::Tag{IotaAs<uint8_t>(50)});

    for (int run = 0; run < 3; ++run) {
        ClipData data;
        CaptureClippedRegions(record, 20, 90, data);
        // A record without qualities has none to give.
        EXPECT_TRUE(data.Lead.ql.empty() && data.Trail.ql.empty());
        // Forward pw reaches the lead [0, 20), but the trail [90, 100) lies wholly past the 50
        // values, so the trail gets nothing.
        EXPECT_EQ(data.Lead.pw, Iota(0, 20));
        EXPECT_TRUE(data.Trail.pw.empty());
        EXPECT_TRUE(data.Lead.rp.empty());
        // rp is reversed: the lead [0, 20) maps to [80, 100), past the data, while the trail [90,
        // 100) maps to [0, 10), which is present.
        EXPECT_EQ(data.Trail.rp, Iota(0, 10));
    }
    const std::string text = log.Text();
    // Two short tags over three runs still give one warning, so the warning is once for the run,
    // not once per tag or per record.
    EXPECT_EQ(CountOf(text, "values for 100 bases"), 1U) << text;
    EXPECT_THAT(text, testing::HasSubstr("of record m/1/0_100 holds 50 values for 100 bases"));
}

TEST(ClippedRegionsTest, DeprecatedModificationTagsBecomeMatchingMmAndMl) {
    internal::RearmClipWarnings();
    test::CapturedLog log;
    // The old and new pairs carry different calls and probabilities, so the result shows which
    // pair survived.
    const BAM::Tag oldCalls{std::string{"C+m?,0;"}};
    const BAM::Tag oldProbabilities{std::vector<uint8_t>{200}};
    const BAM::Tag newCalls{std::string{"C+h?,1;"}};
    const BAM::Tag newProbabilities{std::vector<uint8_t>{7}};

    struct Case {
        const char* Name;
        bool Mm, Ml, MM, ML;
        BAM::Tag ExpectedMM, ExpectedML;
    };
    // Only a complete Mm/Ml pair converts. It fills MM/ML unless both new tags already exist, and
    // it replaces a lone MM or ML. The deprecated tags themselves stay on the record.
    const std::vector<Case> cases{
        {"only the deprecated pair", true, true, false, false, oldCalls, oldProbabilities},
        {"all four keep MM/ML", true, true, true, true, newCalls, newProbabilities},
        {"a lone MM is replaced with its partner", true, true, true, false, oldCalls,
         oldProbabilities},
        {"a lone ML is replaced with its partner", true, true, false, true, oldCalls,
         oldProbabilities},
        {"a lone Mm is left alone", true, false, false, false, BAM::Tag{}, BAM::Tag{}},
    };
    for (const Case& c : cases) {
        BAM::BamRecord record = MakeRecord("m/1/ccs", "CCCC");
        if (c.Mm)
            WithTag(record, "Mm", oldCalls);
        if (c.Ml)
            WithTag(record, "Ml", oldProbabilities);
        if (c.MM)
            WithTag(record, "MM", newCalls);
        if (c.ML)
            WithTag(record, "ML", newProbabilities);
        ConvertDeprecatedBaseModifications(record);
        EXPECT_EQ(record.Impl().TagValue("MM"), c.ExpectedMM) << c.Name;
        EXPECT_EQ(record.Impl().TagValue("ML"), c.ExpectedML) << c.Name;
        EXPECT_EQ(record.Impl().HasTag("Mm"), c.Mm) << c.Name;
        EXPECT_EQ(record.Impl().HasTag("Ml"), c.Ml) << c.Name;
    }
    // One warning for the whole run, whichever came first.
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text,
                      "Deprecated basemod tags 'Mm'/'Ml' are present. Will convert to "
                      "'MM'/'ML' in output!"),
              1U)
        << text;
    // Even though one case carries all four tags, the message about both sets is expected never to
    // appear.
    EXPECT_EQ(CountOf(text, "Basemod tags 'MM'/'ML' and 'Mm'/'Ml' are present."), 0U) << text;
}

TEST(ClippedRegionsTest, ModificationCaptureSplitsCallsAtTheInsert) {
    const std::string bases = "CACCGCCTCC";
    // Four C calls with skip counts 0, 1, 2 and 1, and one probability for each in ml.
    const std::string mm = "C+m?,0,1,2,1;";
    const std::vector<uint8_t> ml{10, 20, 30, 40};
    BAM::BamRecord record = MakeRecord("m/1/ccs", bases);
    WithTag(record, "MM", BAM::Tag{mm});
    WithTag(record, "ML", BAM::Tag{ml});

    ClipData data;
    // The library gets the kept span [2, 8) as start 2 and count 6, and every captured field must
    // equal its counterpart in the library's result.
    CaptureBaseModifications(record, 2, 8, data);
    const BAM::BaseModificationClipResult expected =
        BAM::ClipBaseModifications(bases, mm, ml, 2, 6);
    EXPECT_EQ(data.Lead.MM, expected.LeadingSkipCounts);
    EXPECT_EQ(data.Lead.ML, expected.LeadingProbabilities);
    EXPECT_EQ(data.Trail.MM, expected.TrailingSkipCounts);
    EXPECT_EQ(data.Trail.ML, expected.TrailingProbabilities);
    // The library's leading gaps become KeptModifications, which BuildClipJson writes out as pMM.
    EXPECT_EQ(data.KeptModifications, expected.LeadingGaps);
    EXPECT_FALSE(data.Lead.ML.empty());
    EXPECT_FALSE(data.Trail.ML.empty());

    ClipData none;
    // A record without MM/ML yields no modification data and raises no alarm.
    CaptureBaseModifications(MakeRecord("m/1/ccs", bases), 2, 8, none);
    EXPECT_TRUE(none.Lead.MM.empty() && none.KeptModifications.empty());
}

TEST(ClippedRegionsTest, ModificationTagsOfTheWrongTypeRaiseAlarms) {
    struct Case {
        BAM::Tag MM, ML;
        std::string Message;
    };
    // MM must be a string and ML a uint8 array; a uint16 ML is refused even though its values
    // would fit.
    const std::vector<Case> cases{
        {BAM::Tag{std::vector<uint8_t>{1}}, BAM::Tag{std::vector<uint8_t>{1}},
         "Tag 'MM' violates the spec and is not of type string for record m/4/ccs"},
        {BAM::Tag{std::string{"C+m?,0;"}}, BAM::Tag{std::vector<uint16_t>{1}},
         "Tag 'ML' violates the spec and is not of type uint8_t array for record m/4/ccs"},
    };
    for (const Case& c : cases) {
        BAM::BamRecord record = MakeRecord("m/4/ccs", "CCCC");
        WithTag(record, "MM", c.MM);
        WithTag(record, "ML", c.ML);
        ClipData data;
        try {
            CaptureBaseModifications(record, 1, 3, data);
            ADD_FAILURE() << c.Message;
        } catch (const Utility::AlarmException& e) {
            EXPECT_EQ(std::string{e.Message()}, c.Message);
            EXPECT_STREQ(e.FunctionName(), "Clip");
            EXPECT_STREQ(e.Name(), "Internal error");
        }
    }
}

TEST(ClippedRegionsTest, PileupCaptureNeedsAllThreeTagsOfTheirTypes) {
    const std::vector<uint32_t> sa{4, 1, 6, 2};
    const auto sm = IotaAs<uint8_t>(10);
    const auto sx = IotaAs<uint8_t>(10);
    BAM::BamRecord record = MakeRecord("m/5/ccs", "ACGTACGTAC");
    WithTag(record, "sa", BAM::Tag{sa});
    WithTag(record, "sm", BAM::Tag{sm});

    ClipData withoutSx;
    // The arguments are the record's 10 bases and the kept span [2, 8).
    CaptureSubreadPileup(record, 10, 2, 8, withoutSx);
    // With any of the three tags missing, the defaults stay: no trims, Csa -1 and empty arrays.
    EXPECT_EQ(withoutSx.Psa, 0);
    EXPECT_EQ(withoutSx.Ssa, 0);
    EXPECT_EQ(withoutSx.Csa, -1);
    EXPECT_TRUE(withoutSx.Lead.sa.empty() && withoutSx.Trail.sm.empty());

    WithTag(record, "sx", BAM::Tag{sx});
    ClipData data;
    CaptureSubreadPileup(record, 10, 2, 8, data);
    const BAM::SubreadPileupClipResult expected = BAM::ClipSubreadPileup(10, sa, sm, sx, 2, 6);
    EXPECT_EQ(data.Lead.sa, expected.LeadingSa);
    EXPECT_EQ(data.Lead.sm, expected.LeadingSm);
    EXPECT_EQ(data.Lead.sx, expected.LeadingSx);
    EXPECT_EQ(data.Trail.sa, expected.TrailingSa);
    EXPECT_EQ(data.Trail.sm, expected.TrailingSm);
    EXPECT_EQ(data.Trail.sx, expected.TrailingSx);
    EXPECT_EQ(data.Psa, expected.LeftTrim);
    EXPECT_EQ(data.Ssa, expected.RightTrim);
    EXPECT_EQ(data.Csa, expected.EmptiedRunValue);
    // sm and sx hold 0 to 9, so the lead [0, 2) gives {0, 1} and the trail [8, 10) gives {8, 9}.
    EXPECT_EQ(data.Lead.sm, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(data.Trail.sx, (std::vector<uint8_t>{8, 9}));

    // The checks run in the order sa, sm, sx: the first bad tag is reported.
    const BAM::Tag badSa{std::vector<uint16_t>{4, 1, 6, 2}};
    const BAM::Tag badSm{std::vector<int8_t>{1}};
    const BAM::Tag badSx{std::string{"x"}};
    const std::string saMessage =
        "Tag 'sa' violates the spec and is not of type uint32_t array for record m/5/ccs";
    const std::string smMessage =
        "Tag 'sm' violates the spec and is not of type uint8_t array for record m/5/ccs";
    const std::string sxMessage =
        "Tag 'sx' violates the spec and is not of type uint8_t array for record m/5/ccs";
    struct Case {
        std::vector<std::pair<const char*, BAM::Tag>> Replaced;
        std::string Message;
    };
    // When several tags are bad, the message names the first one in check order, whatever order
    // the tags were replaced in.
    const std::vector<Case> cases{
        {{{"sa", badSa}}, saMessage},
        {{{"sm", badSm}}, smMessage},
        {{{"sx", badSx}}, sxMessage},
        {{{"sx", badSx}, {"sa", badSa}}, saMessage},
        {{{"sx", badSx}, {"sm", badSm}}, smMessage},
    };
    for (const Case& c : cases) {
        // Each case starts from a copy of the valid record, so only the listed tags are wrong.
        BAM::BamRecord bad = record;
        for (const auto& [name, value] : c.Replaced) {
            WithTag(bad, name, value);
        }
        ClipData ignored;
        try {
            CaptureSubreadPileup(bad, 10, 2, 8, ignored);
            ADD_FAILURE() << c.Message;
        } catch (const Utility::AlarmException& e) {
            EXPECT_EQ(std::string{e.Message()}, c.Message);
        }
    }
}

}  // namespace
}  // namespace Veltra::Plexo
