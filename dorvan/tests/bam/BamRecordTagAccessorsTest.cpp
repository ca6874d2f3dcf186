/*
 * Tests BamRecord's typed tag setters and getters, along with three free helpers: EncodePhotons,
 * FlattenByteVectorMap and EditOrAddTag. Setters are checked in two ways. StoredType reads the raw
 * BAM type byte through htslib, which proves which integer, float, string or array type was
 * written, and the raw record's TagValue confirms the stored value. Getters are checked for
 * conversion from other stored integer types, for clamping, and for the exact message each failure
 * gives. The tests also show that a replaced tag is moved to the end of the aux block, both
 * through the record setters and through EditOrAddTag on a RawBamRecord.
 */
#include <dorvan/bam/BamRecord.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <htslib/sam.h>

#include <support/TestSupport.h>
#include "support/RecordBuilder.h"

using Veltra::BAM::BamRecord;
using Veltra::BAM::BamRecordTag;
using Veltra::BAM::EditOrAddTag;
using Veltra::BAM::EncodePhotons;
using Veltra::BAM::FlattenByteVectorMap;
using Veltra::BAM::FrameCodecKind;
using Veltra::BAM::RawBamRecord;
using Veltra::BAM::Tag;
using Veltra::BAM::test::RecordBuilder;
using Veltra::Data::Accuracy;
using Veltra::Data::Frames;
using Veltra::Data::QualityValues;
using Veltra::Data::SNR;
using Veltra::TestSupport::ThrownMessage;

namespace {

// The BAM type of a stored tag: "i", "C", "Z", ... or "B:" and the element type.
std::string StoredType(const BamRecord& record, const char* label) {
    // bam_aux_get returns a pointer to the named tag's type byte inside the record's aux data, or
    // null when the tag is absent.
    const uint8_t* field = bam_aux_get(record.Impl().RawData(), label);
    if (field == nullptr) {
        return "absent";
    }
    std::string type(1, static_cast<char>(field[0]));
    // For a "B" array, the byte after the type is the element type, so a uint16_t array gives
    // "B:S".
    if (field[0] == 'B') {
        type += ':';
        type += static_cast<char>(field[1]);
    }
    return type;
}

TEST(BamRecordTagAccessorsTest, SettersStoreEachTagWithItsType) {
    // One setter call, plus the label, BAM type and value it must leave behind; a label can appear
    // in several cases so that each overload is covered.
    struct Case {
        const char* label;
        std::function<void(BamRecord&)> set;
        std::string type;
        Tag value;
    };
    // The pd and px cases capture this by reference. CodecV2, Frames or true store the raw counts
    // from Data() as "B:S", while false or CodecV1 store the Encode() bytes as "B:C".
    const Frames frames{std::vector<uint16_t>{1, 70, 1000}};
    // sc and sz each appear twice: a char argument is stored as an int32 "i" holding its character
    // code ('A' is 65), and a uint8_t as "C". Quality-value setters store the FASTQ text as a "Z"
    // string.
    const Case cases[] = {
        {"bc",
         [](BamRecord& r) {
             r.SetBarcodes({3, 7});
         },
         "B:S", Tag{std::vector<uint16_t>{3, 7}}},
        {"bq", [](BamRecord& r) { r.SetBarcodeQuality(200); }, "C", Tag{uint8_t{200}}},
        {"cx", [](BamRecord& r) { r.SetLocalContextFlags(3); }, "C", Tag{uint8_t{3}}},
        {"zm", [](BamRecord& r) { r.SetHoleNumber(-5); }, "i", Tag{int32_t{-5}}},
        {"np", [](BamRecord& r) { r.SetNumPasses(12); }, "i", Tag{int32_t{12}}},
        {"rq", [](BamRecord& r) { r.SetReadAccuracy(Accuracy{0.5f}); }, "f", Tag{0.5f}},
        {"ec", [](BamRecord& r) { r.SetEffectiveCoverage(2.5f); }, "f", Tag{2.5f}},
        {"sn",
         [](BamRecord& r) {
             r.SetSnr(SNR{1, 2, 3, 4});
         },
         "B:f", Tag{std::vector<float>{1, 2, 3, 4}}},
        {"dl", [](BamRecord& r) { r.SetSegmentLeftAdapter(1); }, "i", Tag{int32_t{1}}},
        {"dr", [](BamRecord& r) { r.SetSegmentRightAdapter(2); }, "i", Tag{int32_t{2}}},
        {"di", [](BamRecord& r) { r.SetSegmentIndex(3); }, "i", Tag{int32_t{3}}},
        {"ff", [](BamRecord& r) { r.SetFailFlag(4); }, "i", Tag{int32_t{4}}},
        {"we", [](BamRecord& r) { r.SetWe(5); }, "i", Tag{int32_t{5}}},
        {"ws", [](BamRecord& r) { r.SetWs(6); }, "i", Tag{int32_t{6}}},
        {"dq", [](BamRecord& r) { r.SetDeletionQV(QualityValues::FromFastq("!+5")); }, "Z",
         Tag{std::string{"!+5"}}},
        {"iq", [](BamRecord& r) { r.SetInsertionQV(QualityValues::FromFastq("I")); }, "Z",
         Tag{std::string{"I"}}},
        {"mq", [](BamRecord& r) { r.SetMergeQV(QualityValues::FromFastq("J")); }, "Z",
         Tag{std::string{"J"}}},
        {"sq", [](BamRecord& r) { r.SetSubstitutionQV(QualityValues::FromFastq("K")); }, "Z",
         Tag{std::string{"K"}}},
        {"pv", [](BamRecord& r) { r.SetAltLabelQV(QualityValues::FromFastq("L")); }, "Z",
         Tag{std::string{"L"}}},
        {"pq", [](BamRecord& r) { r.SetLabelQV(QualityValues::FromFastq("M")); }, "Z",
         Tag{std::string{"M"}}},
        {"pg", [](BamRecord& r) { r.SetPulseMergeQV(QualityValues::FromFastq("N")); }, "Z",
         Tag{std::string{"N"}}},
        {"dt", [](BamRecord& r) { r.SetDeletionTag("AC"); }, "Z", Tag{std::string{"AC"}}},
        {"st", [](BamRecord& r) { r.SetSubstitutionTag("GT"); }, "Z", Tag{std::string{"GT"}}},
        {"pt", [](BamRecord& r) { r.SetAltLabel("ACG"); }, "Z", Tag{std::string{"ACG"}}},
        {"pc", [](BamRecord& r) { r.SetPulseCall("AcG"); }, "Z", Tag{std::string{"AcG"}}},
        {"pa",
         [](BamRecord& r) {
             // 65535, the largest uint16_t, must survive unchanged.
             r.SetPhotonsPa(std::vector<uint16_t>{1, 65535});
         },
         "B:S", Tag{std::vector<uint16_t>{1, 65535}}},
        {"ps",
         [](BamRecord& r) {
             // Float photons are multiplied by ten and truncated before storage: 1.25 becomes 12
             // and 0.07 becomes 0.
             r.SetPhotonsPs(std::vector<float>{1.25f, 0.07f});
         },
         "B:S", Tag{std::vector<uint16_t>{12, 0}}},
        {"pm", [](BamRecord& r) { r.SetPhotonsPm(std::vector<float>{12.34f}); }, "B:S",
         Tag{std::vector<uint16_t>{123}}},
        {"pi", [](BamRecord& r) { r.SetPhotonsPi(std::vector<uint16_t>{}); }, "B:S",
         Tag{std::vector<uint16_t>{}}},
        {"pe",
         [](BamRecord& r) {
             r.SetPulseExclusion({0, 2});
         },
         "B:C", Tag{std::vector<uint8_t>{0, 2}}},
        {"sf",
         [](BamRecord& r) {
             // 4000000000 does not fit in int32, so the start frames need the unsigned "I" element
             // type.
             r.SetStartFrame({10, 4000000000u});
         },
         "B:I", Tag{std::vector<uint32_t>{10, 4000000000u}}},
        {"sc", [](BamRecord& r) { r.SetRegionTypeCode('A'); }, "i", Tag{int32_t{65}}},
        {"sc", [](BamRecord& r) { r.SetRegionTypeCode(uint8_t{65}); }, "C", Tag{uint8_t{65}}},
        {"sz", [](BamRecord& r) { r.SetZmwTypeCode('N'); }, "i", Tag{int32_t{78}}},
        {"sz", [](BamRecord& r) { r.SetZmwTypeCode(uint8_t{78}); }, "C", Tag{uint8_t{78}}},
        {"pd", [&](BamRecord& r) { r.SetPrePulseFrames(frames, FrameCodecKind::CodecV2); }, "B:S",
         Tag{frames.Data()}},
        {"pd", [&](BamRecord& r) { r.SetPrePulseFrames(frames, true); }, "B:S", Tag{frames.Data()}},
        {"pd", [&](BamRecord& r) { r.SetPrePulseFrames(frames, false); }, "B:C",
         Tag{frames.Encode()}},
        {"px", [&](BamRecord& r) { r.SetPulseCallWidth(frames, FrameCodecKind::CodecV1); }, "B:C",
         Tag{frames.Encode()}},
        {"px", [&](BamRecord& r) { r.SetPulseCallWidth(frames, FrameCodecKind::Frames); }, "B:S",
         Tag{frames.Data()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string{c.label} + " as " + c.type);
        // A fresh record for each case, so no tag from an earlier case can change the stored type.
        BamRecord record = RecordBuilder{}.Name("m1/1/0_3").Sequence("ACG").Build();
        c.set(record);
        EXPECT_EQ(StoredType(record, c.label), c.type);
        EXPECT_EQ(record.Impl().TagValue(c.label), c.value);
        // Setting a tag must leave the name and sequence untouched.
        EXPECT_EQ(record.FullName(), "m1/1/0_3");
        EXPECT_EQ(record.Impl().Sequence(), "ACG");
    }
}

TEST(BamRecordTagAccessorsTest, SettersReplaceAPresentTagAtTheEndOfTheBlock) {
    BamRecord record;
    // Every setter returns the record itself, so calls chain; the second SetBarcodes replaces the
    // bc written first.
    BamRecord& chained = record.SetBarcodes({3, 7}).SetHoleNumber(5).SetBarcodes({4, 8});
    EXPECT_EQ(&chained, &record);
    EXPECT_EQ(record.Barcodes(), std::make_pair(int16_t{4}, int16_t{8}));
    // The replaced bc now sits after zm, so a replacement is appended at the end of the block
    // rather than edited in place.
    EXPECT_GT(record.Impl().TagOffset("bc"), record.Impl().TagOffset("zm"));
    // Only two tags remain, so no stale bc is left behind.
    EXPECT_EQ(record.Impl().Tags().size(), 2u);
}

TEST(BamRecordTagAccessorsTest, GettersReadTheStoredValues) {
    // Several tags are stored in narrower or different integer types than the setters write (np as
    // uint8_t, dl as int16_t), so getters must convert from any integer type.
    const BamRecord record = RecordBuilder{}
                                 .Tag("bc", std::vector<uint16_t>{32767, 0})
                                 .Tag("bq", uint8_t{200})
                                 .Tag("np", uint8_t{12})
                                 .Tag("dl", int16_t{-3})
                                 .Tag("dr", int32_t{4})
                                 .Tag("di", uint8_t{2})
                                 .Tag("ff", int32_t{1})
                                 .Tag("we", int32_t{77})
                                 .Tag("ws", int32_t{11})
                                 .Tag("rq", 1.5f)
                                 .Build();
    // 32767 is the largest value an int16_t barcode can hold.
    EXPECT_EQ(record.BarcodeForward(), 32767);
    EXPECT_EQ(record.BarcodeReverse(), 0);
    EXPECT_EQ(record.BarcodeQuality(), 200);
    EXPECT_EQ(record.NumPasses(), 12);
    EXPECT_EQ(record.SegmentLeftAdapter(), -3);
    EXPECT_EQ(record.SegmentRightAdapter(), 4);
    EXPECT_EQ(record.SegmentIndex(), 2);
    EXPECT_EQ(record.FailFlag(), 1);
    EXPECT_EQ(record.We(), 77);
    EXPECT_EQ(record.Ws(), 11);
    // A stored accuracy of 1.5 reads back as 1.0.
    EXPECT_EQ(static_cast<float>(record.ReadAccuracy()), 1.0f);  // clamped

    // -1 comes back as -1 rather than being raised, and missing we and ws tags read as 0 instead
    // of throwing.
    const BamRecord unset = RecordBuilder{}.Tag("rq", -1.0f).Build();
    EXPECT_EQ(static_cast<float>(unset.ReadAccuracy()), -1.0f);
    EXPECT_EQ(unset.We(), 0);
    EXPECT_EQ(unset.Ws(), 0);
}

TEST(BamRecordTagAccessorsTest, GettersNameWhatIsMissingOrMalformed) {
    const std::string prefix = "[dorvan] BAM record ERROR: ";
    const std::string malformedBarcodes =
        prefix + "barcode tag (bc) is malformed: should be a std::uint16_t array of size==2.";
    struct Case {
        std::string name;
        BamRecord record;
        std::function<void(const BamRecord&)> get;
        std::string message;
    };
    const BamRecord empty;
    // The named barcode and segment getters give a record-level message for a missing tag. np and
    // rq fail deeper, in the tag conversion or in std::get, so their text comes from there: the np
    // string case names the library's full string type.
    const Case cases[] = {
        {"bq", empty, [](const BamRecord& r) { r.BarcodeQuality(); },
         prefix + "barcode tag (bq) was requested but is missing"},
        {"bc", empty, [](const BamRecord& r) { r.Barcodes(); },
         prefix + "barcode tag (bc) was requested but is missing"},
        {"bc forward", empty, [](const BamRecord& r) { r.BarcodeForward(); },
         prefix + "barcode tag (bc) was requested but is missing"},
        {"bc reverse", empty, [](const BamRecord& r) { r.BarcodeReverse(); },
         prefix + "barcode tag (bc) was requested but is missing"},
        {"dl", empty, [](const BamRecord& r) { r.SegmentLeftAdapter(); },
         prefix + "segment read's left adapter tag (dl) was requested but is missing"},
        {"dr", empty, [](const BamRecord& r) { r.SegmentRightAdapter(); },
         prefix + "segment read's right adapter tag (dr) was requested but is missing"},
        {"di", empty, [](const BamRecord& r) { r.SegmentIndex(); },
         prefix + "segment read's index tag (di) was requested but is missing"},
        {"ff", empty, [](const BamRecord& r) { r.FailFlag(); },
         prefix + "fail flag tag (ff) requested but is missing"},
        {"np missing", empty, [](const BamRecord& r) { r.NumPasses(); },
         "[dorvan] tag ERROR: cannot convert type std::monostate to int"},
        {"rq missing", empty, [](const BamRecord& r) { r.ReadAccuracy(); },
         "std::get: wrong index for variant"},
        {"np string", RecordBuilder{}.Tag("np", std::string{"3"}).Build(),
         [](const BamRecord& r) { r.NumPasses(); },
         "[dorvan] tag ERROR: cannot convert type "
         "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > to "
         "int"},
        {"bq 300", RecordBuilder{}.Tag("bq", int32_t{300}).Build(),
         [](const BamRecord& r) { r.BarcodeQuality(); },
         "bad numeric conversion: positive overflow"},
        {"bc of three", RecordBuilder{}.Tag("bc", std::vector<uint16_t>{1, 2, 3}).Build(),
         [](const BamRecord& r) { r.Barcodes(); }, malformedBarcodes},
        {"bc of uint8", RecordBuilder{}.Tag("bc", std::vector<uint8_t>{1, 2}).Build(),
         [](const BamRecord& r) { r.Barcodes(); }, malformedBarcodes},
        {"bc int32", RecordBuilder{}.Tag("bc", int32_t{1}).Build(),
         [](const BamRecord& r) { r.Barcodes(); }, malformedBarcodes},
        {"bc reverse too large", RecordBuilder{}.Tag("bc", std::vector<uint16_t>{5, 32768}).Build(),
         [](const BamRecord& r) { r.Barcodes(); }, "bad numeric conversion: positive overflow"},
        {"bc forward too large", RecordBuilder{}.Tag("bc", std::vector<uint16_t>{32768, 5}).Build(),
         [](const BamRecord& r) { r.BarcodeReverse(); },
         "bad numeric conversion: positive overflow"},
    };
    // Every case must throw something derived from std::exception with exactly this text. The last
    // case asks only for the reverse barcode yet fails on the forward one, so both elements are
    // converted on every read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ThrownMessage<std::exception>([&] { c.get(c.record); }), c.message);
    }
}

TEST(BamRecordTagAccessorsTest, NegativeBarcodesAreRefusedBeforeAnythingIsWritten) {
    // A negative barcode cannot become a uint16_t. The conversion fails before bc is touched, so
    // bc keeps both its place and its value.
    for (const std::pair<int16_t, int16_t>& barcodes :
         {std::pair<int16_t, int16_t>{-1, 2}, std::pair<int16_t, int16_t>{2, -1}}) {
        BamRecord record =
            RecordBuilder{}.Tag("bc", std::vector<uint16_t>{1, 2}).Tag("zm", int32_t{5}).Build();
        // Recorded to show that the failed setter did not move bc to the end of the block.
        const int32_t offset = record.Impl().TagOffset("bc");
        EXPECT_EQ(ThrownMessage<std::exception>([&] { record.SetBarcodes(barcodes); }),
                  "bad numeric conversion: negative overflow");
        EXPECT_EQ(record.Impl().TagOffset("bc"), offset);
        EXPECT_EQ(record.Barcodes(), std::make_pair(int16_t{1}, int16_t{2}));
    }
}

TEST(BamRecordTagAccessorsTest, PresenceTests) {
    const BamRecord empty;
    // One tag for each Has method checked below: fi for HasIpdFi, sc for HasRegionTypeCode and qs
    // for HasQueryStart. Each method must report true here and false on the empty record.
    const BamRecord full = RecordBuilder{}
                               .Tag("zm", int32_t{1})
                               .Tag("rq", 0.9f)
                               .Tag("pc", std::string{"A"})
                               .Tag("fi", std::vector<uint8_t>{1})
                               .Tag("sc", uint8_t{'H'})
                               .Tag("bc", std::vector<uint16_t>{1, 2})
                               .Tag("qs", int32_t{0})
                               .Build();
    const std::function<bool(const BamRecord&)> tests[] = {
        [](const BamRecord& r) { return r.HasHoleNumber(); },
        [](const BamRecord& r) { return r.HasReadAccuracy(); },
        [](const BamRecord& r) { return r.HasPulseCall(); },
        [](const BamRecord& r) { return r.HasIpdFi(); },
        [](const BamRecord& r) { return r.HasRegionTypeCode(); },
        [](const BamRecord& r) { return r.HasBarcodes(); },
        [](const BamRecord& r) { return r.HasQueryStart(); },
    };
    for (const auto& test : tests) {
        EXPECT_TRUE(test(full));
        EXPECT_FALSE(test(empty));
    }
}

// Changing zm must not rewrite the hole number embedded in the read name.
TEST(BamRecordTagAccessorsTest, SetHoleNumberKeepsTheName) {
    BamRecord record = RecordBuilder{}.Name("m1/5/0_10").Tag("zm", int32_t{5}).Build();
    record.SetHoleNumber(6);
    EXPECT_EQ(record.HoleNumber(), 6);
    EXPECT_EQ(record.FullName(), "m1/5/0_10");
}

TEST(BamRecordTagAccessorsTest, EncodePhotonsTruncatesAndSaturates) {
    struct Case {
        float photon;
        uint16_t stored;
    };
    // Each value is multiplied by ten, truncated, and clamped to [0, 65535]. So 6553.6 gives
    // 65536, which saturates to 65535, while negatives, -0.05 (which gives -0.5) and NaN all give
    // 0.
    const Case cases[] = {
        {1.25f, 12},      {0.07f, 0},
        {12.34f, 123},    {6553.5f, 65535},
        {6553.6f, 65535},  // 65536 does not wrap to 0
        {1.0e9f, 65535},  {std::numeric_limits<float>::infinity(), 65535},
        {-1.0f, 0},  // does not wrap to 65526
        {-0.05f, 0},      {std::nanf(""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photon);
        EXPECT_EQ(EncodePhotons(std::vector<float>{c.photon}), std::vector<uint16_t>{c.stored});
    }
    // An empty input gives an empty output.
    EXPECT_TRUE(EncodePhotons(std::vector<float>{}).empty());
}

TEST(BamRecordTagAccessorsTest, FlattenByteVectorMapAppendsInKeyOrder) {
    const std::map<std::string, std::vector<uint8_t>> map{{"x", {1, 2}}, {"w", {3}}, {"y", {}}};
    // std::map iterates in key order, so w's byte comes first, then x's two bytes; the empty y
    // adds nothing.
    EXPECT_EQ(FlattenByteVectorMap(map), (std::vector<uint8_t>{3, 1, 2}));
    EXPECT_TRUE(FlattenByteVectorMap({}).empty());
}

TEST(BamRecordTagAccessorsTest, EditOrAddTagOnTheRawRecord) {
    RawBamRecord raw;
    EditOrAddTag(BamRecordTag::QS, Tag{int32_t{1}}, raw);
    EditOrAddTag(BamRecordTag::QE, Tag{int32_t{2}}, raw);
    // Writing qs a second time replaces it and moves it after qe, the same end-of-block rule the
    // record setters follow.
    EditOrAddTag(BamRecordTag::QS, Tag{int32_t{3}}, raw);
    EXPECT_EQ(raw.TagValue("qs"), Tag{int32_t{3}});
    EXPECT_GT(raw.TagOffset("qs"), raw.TagOffset("qe"));
}

}  // namespace
