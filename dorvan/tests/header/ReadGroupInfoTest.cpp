/*
 * Tests ReadGroupInfo, the record behind an @RG line. It covers derived and parsed identifiers,
 * where a base identifier may carry a "/forward--reverse" barcode suffix, and the hex conversions
 * of identifiers. It also covers defaults, barcode metadata, equality rules, codecs and
 * base-feature tags. Finally, it reads and writes whole @RG lines and their semicolon-separated DS
 * description. Expected identifiers are fixed texts, so any change in how they are derived fails
 * these tests. Error texts are compared exactly, and kMalformedPrefix and kMalformedSuffix wrap a
 * refused identifier into the expected message.
 */
#include <dorvan/header/ReadGroupInfo.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/TestSupport.h>

using namespace Veltra;
using namespace Veltra::BAM;

namespace {

using BarcodePair = std::pair<uint16_t, uint16_t>;

using Veltra::TestSupport::ThrownMessage;

// The full message is the prefix, then the refused identifier, then the suffix.
const std::string kMalformedPrefix =
    "[dorvan] read group ERROR: could not fetch barcodes from malformed read group ID: ";
const std::string kMalformedSuffix = " Must be in the form: {RGID_STRING}/{bcForward}--{bcReverse}";

}  // namespace

// ---------------------------------------------------------------------------------------------
// identifiers

TEST(ReadGroupIdTest, MakeReadGroupIdFormsGiveDigestPrefixes) {
    const std::optional<ReadGroupStrand> fwd = ReadGroupStrand::FORWARD;
    const std::optional<ReadGroupStrand> rev = ReadGroupStrand::REVERSE;
    const std::optional<ReadGroupStrand> none;
    const std::pair<int16_t, int16_t> pair01{0, 1};

    struct Case {
        std::string form;
        std::string actual;
        std::string expected;
    };
    // Two forms are checked. With a strand argument, the pair or label is appended after the
    // digest of movie, type and strand. Without one, the pair or label takes part in the digest,
    // which is why "hashed pair" differs from "no strand and pair". A strand that is absent gives
    // the plain identifier.
    const std::vector<Case> cases{
        {"plain", MakeReadGroupId("movieA", "CCS"), "54f3b063"},
        {"strand absent", MakeReadGroupId("movieA", "CCS", none), "54f3b063"},
        {"strand forward", MakeReadGroupId("movieA", "CCS", fwd), "5b6753bc"},
        {"strand reverse", MakeReadGroupId("movieA", "CCS", rev), "8eeae757"},
        {"strand and pair", MakeReadGroupId("movieA", "CCS", fwd, pair01), "5b6753bc/0--1"},
        {"no strand and pair", MakeReadGroupId("movieA", "CCS", none, pair01), "54f3b063/0--1"},
        {"strand and label", MakeReadGroupId("movieA", "CCS", rev, "lbl"), "8eeae757/lbl"},
        {"negative index", MakeReadGroupId("movieA", "CCS", none, {-1, 2}), "54f3b063/-1--2"},
        {"hashed pair", MakeReadGroupId("movieA", "CCS", pair01), "a350d3b4/0--1"},
        {"hashed label", MakeReadGroupId("movieA", "CCS", "0--1"), "a350d3b4/0--1"},
        {"segment", MakeReadGroupId("movieA", "SEGMENT"), "93418939"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, c.actual) << c.form;
    }
}

TEST(ReadGroupIdTest, SetIdSplitsBaseIdentifierAndBarcodePair) {
    struct Case {
        std::string id;
        std::string baseId;
        std::optional<BarcodePair> barcodes;
    };
    // The text after the first '/' is split at its first and last '-'. A lone middle piece such as
    // "8" in "7-8-9" is not examined, and an identifier without '/' has no pair.
    const std::vector<Case> cases{
        {"54f3b063/0--1", "54f3b063", BarcodePair{0, 1}},
        {"54f3b063", "54f3b063", std::nullopt},
        {"54f3b063/7-8-9", "54f3b063", BarcodePair{7, 9}},         // middle piece not examined
        {"54f3b063/65535--0", "54f3b063", BarcodePair{65535, 0}},  // the largest index
        {"54f3b063/12--345", "54f3b063", BarcodePair{12, 345}},
        {"any text", "any text", std::nullopt},
    };
    for (const auto& c : cases) {
        ReadGroupInfo rg;
        rg.SetId(c.id);
        EXPECT_EQ(c.id, rg.Id()) << c.id;
        EXPECT_EQ(c.baseId, rg.BaseId()) << c.id;
        EXPECT_EQ(c.barcodes, rg.BarcodeIds()) << c.id;
        EXPECT_EQ(c.barcodes ? std::optional<uint16_t>{c.barcodes->first} : std::nullopt,
                  rg.BarcodeForward());
        EXPECT_EQ(c.barcodes ? std::optional<uint16_t>{c.barcodes->second} : std::nullopt,
                  rg.BarcodeReverse());
    }
}

TEST(ReadGroupIdTest, SetIdRefusesMalformedLabelAndKeepsIdentifiers) {
    for (const std::string id :
         {"54f3b063/0-1", "54f3b063/", "54f3b063/a--b", "54f3b063/1--b", "54f3b063/a--1",
          "54f3b063/1---2", "54f3b063/99999999999999999999999--1"}) {
        ReadGroupInfo rg;
        // A well-formed identifier is set first so the test can show it survives the refused one.
        rg.SetId("keep/3--4");
        EXPECT_EQ(kMalformedPrefix + id + kMalformedSuffix,
                  ThrownMessage<std::runtime_error>([&] { rg.SetId(id); }));
        // The identifier texts keep their earlier value, while the barcode pair reads as absent
        // after the refusal.
        EXPECT_EQ("keep/3--4", rg.Id()) << id;
        EXPECT_EQ("keep", rg.BaseId()) << id;
        EXPECT_FALSE(rg.BarcodeIds()) << id;
    }
    // the identifier constructor goes through the same parse
    EXPECT_EQ(kMalformedPrefix + "x/1-2" + kMalformedSuffix,
              ThrownMessage<std::runtime_error>([] { ReadGroupInfo{std::string{"x/1-2"}}; }));
}

TEST(ReadGroupIdTest, BarcodeIndicesBeyondTheirFieldAreRefusedNotNarrowed) {
    // Each index must fit the unsigned 16-bit pair; cutting it would name another barcode.
    for (const std::string id : {"x/70000--1", "x/1--70000", "x/65536--0", "x/0--65536",
                                 "x/4294967296--1", "x/-1--2", "x/1---1"}) {
        ReadGroupInfo rg;
        EXPECT_EQ(kMalformedPrefix + id + kMalformedSuffix,
                  ThrownMessage<std::runtime_error>([&] { rg.SetId(id); }));
        EXPECT_FALSE(rg.BarcodeIds()) << id;
    }

    // A negative index in a derived identifier is refused too, never stored as 65535.
    struct Case {
        std::pair<int16_t, int16_t> barcodes;
        std::string id;
    };
    // Negative int16 indices are written into the derived identifier as text. That text is then
    // parsed and refused, with the same message as a typed one.
    for (const Case& c : std::vector<Case>{{{-1, 2}, "54f3b063/-1--2"},
                                           {{2, -1}, "54f3b063/2---1"},
                                           {{-32768, 0}, "54f3b063/-32768--0"}}) {
        EXPECT_EQ(kMalformedPrefix + c.id + kMalformedSuffix,
                  ThrownMessage<std::runtime_error>([&] {
                      ReadGroupInfo{"movieA", "CCS", c.barcodes};
                  }))
            << c.id;
    }
    // reading an @RG line goes through the same parse
    EXPECT_EQ(kMalformedPrefix + "x/70000--1" + kMalformedSuffix,
              ThrownMessage<std::runtime_error>(
                  [] { ReadGroupInfo::FromSamText("@RG\tID:x/70000--1\tDS:READTYPE=CCS"); }));
}

TEST(ReadGroupIdTest, IdentifierNumbers) {
    // BaseIdOf keeps the text before the first '/'.
    EXPECT_EQ("abc", ReadGroupInfo::BaseIdOf("abc/def/ghi"));
    EXPECT_EQ("abc", ReadGroupInfo::BaseIdOf("abc"));

    // IdToInt reads hex. For example, "0000002a" gives 42, and a '/' suffix ends the number.
    EXPECT_EQ(42u, ReadGroupInfo::IdToInt("0000002a"));
    EXPECT_EQ(0x54f3b063u, ReadGroupInfo::IdToInt("54f3b063/0--1"));
    EXPECT_EQ(0xABCDEF01u, ReadGroupInfo::IdToInt("ABCDEF01"));
    // A "0x" prefix is accepted. For " 2azz", leading space is skipped and reading stops at the
    // first non-hex character, giving 0x2a = 42.
    EXPECT_EQ(0x89abcdefu, ReadGroupInfo::IdToInt("0x89abcdef"));
    EXPECT_EQ(42u, ReadGroupInfo::IdToInt(" 2azz"));
    // Twelve hex digits still fit while parsing, and only the low 32 bits are kept.
    EXPECT_EQ(0xb063b063u, ReadGroupInfo::IdToInt("54f3b063b063"));  // low 32 bits
    // Text with no leading hex digit throws std::invalid_argument, and more digits than the parse
    // can hold throw std::out_of_range.
    EXPECT_EQ("stoul", ThrownMessage<std::invalid_argument>([] { ReadGroupInfo::IdToInt("ZZ"); }));
    EXPECT_EQ("stoul", ThrownMessage<std::invalid_argument>([] { ReadGroupInfo::IdToInt("/1"); }));
    EXPECT_EQ("stoul", ThrownMessage<std::out_of_range>(
                           [] { ReadGroupInfo::IdToInt("1ffffffffffffffff"); }));

    // IntToId writes eight lowercase hex digits of the two's-complement pattern. For example, -1
    // gives ffffffff and the int32 minimum gives 80000000.
    EXPECT_EQ("0000002a", ReadGroupInfo::IntToId(42));
    EXPECT_EQ("ffffffff", ReadGroupInfo::IntToId(-1));
    EXPECT_EQ("80000000", ReadGroupInfo::IntToId(std::numeric_limits<int32_t>::min()));
    EXPECT_EQ("00000000", ReadGroupInfo::IntToId(0));

    // every 32-bit pattern survives IntToId then IdToInt; walk the range with a prime stride
    for (int64_t v = std::numeric_limits<int32_t>::min(); v <= std::numeric_limits<int32_t>::max();
         v += 104729) {
        const auto value = static_cast<int32_t>(v);
        ASSERT_EQ(static_cast<uint32_t>(value),
                  ReadGroupInfo::IdToInt(ReadGroupInfo::IntToId(value)));
    }
    // The stride need not land on the maximum, so that value is checked on its own.
    ASSERT_EQ(0x7fffffffu, ReadGroupInfo::IdToInt(ReadGroupInfo::IntToId(0x7fffffff)));
}

TEST(ReadGroupIdTest, ConstructorsDeriveIdentifiers) {
    // The movie and read type constructor derives the identifier, and the platform model defaults
    // to MORANE.
    const ReadGroupInfo plain{"movieA", "CCS"};
    EXPECT_EQ("54f3b063", plain.Id());
    EXPECT_EQ("54f3b063", plain.BaseId());
    EXPECT_EQ(PlatformModel::MORANE, plain.PlatformModel());
    EXPECT_EQ("movieA", plain.MovieName());
    EXPECT_EQ("CCS", plain.ReadType());
    EXPECT_FALSE(plain.BarcodeIds());

    const ReadGroupInfo barcoded{"movieA", "CCS", std::pair<int16_t, int16_t>{3, 4}};
    EXPECT_EQ("54f3b063/3--4", barcoded.Id());
    EXPECT_EQ("54f3b063", barcoded.BaseId());
    EXPECT_EQ((BarcodePair{3, 4}), barcoded.BarcodeIds());

    // The platform model given here does not enter the identifier, which matches the plain one
    // plus the pair.
    const ReadGroupInfo kiro{"movieA", "CCS", PlatformModel::KIRO, {5, 6}};
    EXPECT_EQ("54f3b063/5--6", kiro.Id());
    EXPECT_EQ(PlatformModel::KIRO, kiro.PlatformModel());

    const ReadGroupInfo stranded{ReadGroupInfoConfig{"movieA", "CCS", PlatformModel::QM,
                                                     std::pair<int16_t, int16_t>{0, 1},
                                                     ReadGroupStrand::FORWARD}};
    EXPECT_EQ("5b6753bc/0--1", stranded.Id());
    EXPECT_EQ(ReadGroupStrand::FORWARD, stranded.Strand());
    EXPECT_EQ(PlatformModel::QM, stranded.PlatformModel());

    // Base identifier and pair join as "base/fwd--rev". 40000 exceeds int16 but fits the stored
    // unsigned index.
    const ReadGroupInfo fromParts{"abc", BarcodePair{3, 40000}};
    EXPECT_EQ("abc/3--40000", fromParts.Id());
    EXPECT_EQ("abc", fromParts.BaseId());
    EXPECT_EQ((BarcodePair{3, 40000}), fromParts.BarcodeIds());

    // The two-argument SetId derives the identifier from movie and read type, as the constructor
    // does.
    ReadGroupInfo fromMovie;
    fromMovie.SetId("movieA", "CCS");
    EXPECT_EQ("54f3b063", fromMovie.Id());
}

TEST(ReadGroupIdTest, ComputedIdentifiers) {
    // ComputedId reflects a strand set after construction, but the stored Id stays as it was.
    ReadGroupInfo rg{"movieA", "CCS"};
    rg.SetStrand(ReadGroupStrand::FORWARD);
    EXPECT_EQ("5b6753bc", rg.ComputedId());
    EXPECT_EQ("54f3b063", rg.ComputedIdHashedLabel());  // strand takes no part
    EXPECT_EQ("54f3b063", rg.Id());                     // neither changes the record

    ReadGroupInfo barcoded{"movieA", "CCS", std::pair<int16_t, int16_t>{0, 1}};
    barcoded.SetStrand(ReadGroupStrand::FORWARD);
    EXPECT_EQ("5b6753bc/0--1", barcoded.ComputedId());
    // The hashed-label form digests the pair label along with movie and type, so it differs from
    // the strand form's digest.
    EXPECT_EQ("a350d3b4/0--1", barcoded.ComputedIdHashedLabel());

    // stored indices are unsigned: an index above the signed 16-bit range keeps its value
    ReadGroupInfo wide{"54f3b063", BarcodePair{40000, 1}};
    wide.SetMovieName("movieA").SetReadType("CCS");
    EXPECT_EQ("54f3b063/40000--1", wide.ComputedId());
    EXPECT_EQ(MakeReadGroupId("movieA", "CCS", "40000--1"), wide.ComputedIdHashedLabel());
}

TEST(ReadGroupIdTest, SegmentConversionRecomputesIdentifier) {
    // MakeSegment keeps the old read type as SOURCE, switches to SEGMENT and recomputes the
    // identifier.
    ReadGroupInfo rg{"movieA", "CCS"};
    rg.MakeSegment();
    EXPECT_EQ("SEGMENT", rg.ReadType());
    EXPECT_EQ(std::optional<std::string>{"CCS"}, rg.SourceReadType());
    EXPECT_EQ("93418939", rg.Id());
    EXPECT_TRUE(rg.IsSegment());

    // Reverting restores the SOURCE type, clears it and recomputes the plain identifier.
    rg.RevertFromSegment();
    EXPECT_EQ("CCS", rg.ReadType());
    EXPECT_FALSE(rg.SourceReadType());
    EXPECT_EQ("54f3b063", rg.Id());

    // With no SOURCE left, a second revert throws and leaves the read type and identifier
    // unchanged.
    EXPECT_EQ("[dorvan] read group ERROR: cannot revert from SEGMENT without a SOURCE read type",
              ThrownMessage<std::runtime_error>([&] { rg.RevertFromSegment(); }));
    EXPECT_EQ("CCS", rg.ReadType());
    EXPECT_EQ("54f3b063", rg.Id());

    // strand and barcode pair take part in the recomputed identifier
    ReadGroupInfo barcoded{ReadGroupInfoConfig{"movieA", "CCS", std::nullopt,
                                               std::pair<int16_t, int16_t>{0, 1},
                                               ReadGroupStrand::REVERSE}};
    barcoded.MakeSegment();
    EXPECT_EQ("7c940530/0--1", barcoded.Id());  // MD5 of "movieA//SEGMENT//rev"
    EXPECT_EQ((BarcodePair{0, 1}), barcoded.BarcodeIds());
}

// ---------------------------------------------------------------------------------------------
// record

TEST(ReadGroupInfoTest, DefaultRecord) {
    // A default record has an empty identifier, so it is invalid. Its read type is UNKNOWN and
    // both frame codecs are CodecV1.
    const ReadGroupInfo rg;
    EXPECT_TRUE(rg.Id().empty());
    EXPECT_FALSE(rg.IsValid());
    EXPECT_EQ("UNKNOWN", rg.ReadType());
    EXPECT_EQ(PlatformModel::MORANE, rg.PlatformModel());
    EXPECT_EQ(FrameCodecKind::CodecV1, rg.IpdCodec());
    EXPECT_EQ(FrameCodecKind::CodecV1, rg.PulseWidthCodec());
    EXPECT_EQ("CodecV1", rg.IpdFrameEncoder().Name());
    EXPECT_EQ("CodecV1", rg.PulseWidthFrameEncoder().Name());
    EXPECT_FALSE(rg.HasBarcodeData());
    EXPECT_FALSE(rg.Strand());
    EXPECT_FALSE(rg.BarcodeIds());
    EXPECT_FALSE(rg.SourceReadType());
    EXPECT_FALSE(rg.IsControl());
    EXPECT_FALSE(rg.HasBaseFeature(BaseFeatureKind::Ipd));
    EXPECT_TRUE(rg.CustomTags().empty());
    EXPECT_EQ("VELTRA", ReadGroupInfo::Platform());
}

TEST(ReadGroupInfoTest, BarcodeFieldsFailWithoutBarcodeData) {
    ReadGroupInfo rg;
    rg.SetBarcodeData("bc.fasta", "hash", 7, BarcodeMode::Symmetric, BarcodeQualityKind::Score);
    EXPECT_TRUE(rg.HasBarcodeData());
    EXPECT_EQ("bc.fasta", rg.BarcodeFile());
    EXPECT_EQ("hash", rg.BarcodeHash());
    EXPECT_EQ(7u, rg.BarcodeCount());
    EXPECT_EQ(BarcodeMode::Symmetric, rg.BarcodeMode());
    EXPECT_EQ(BarcodeQualityKind::Score, rg.BarcodeQuality());

    // After clearing, each barcode accessor throws its own message instead of returning stale
    // values.
    rg.ClearBarcodeData();
    EXPECT_FALSE(rg.HasBarcodeData());
    const std::string prefix = "[dorvan] read group ERROR: ";
    const std::vector<std::pair<std::string, std::function<void()>>> cases{
        {"barcode count requested but barcode data is missing", [&] { rg.BarcodeCount(); }},
        {"barcode file field is missing", [&] { rg.BarcodeFile(); }},
        {"barcode hash field is missing", [&] { rg.BarcodeHash(); }},
        {"barcode mode field is missing", [&] { rg.BarcodeMode(); }},
        {"barcode quality field is missing", [&] { rg.BarcodeQuality(); }},
    };
    for (const auto& [message, query] : cases) {
        EXPECT_EQ(prefix + message, ThrownMessage<std::runtime_error>(query));
    }

    // the count left behind by ClearBarcodeData still takes part in equality
    ReadGroupInfo other = rg;
    other.SetBarcodeData("x", "y", 8, BarcodeMode::Symmetric, BarcodeQualityKind::Score);
    other.ClearBarcodeData();
    EXPECT_FALSE(rg == other);
}

TEST(ReadGroupInfoTest, EqualityComparesDescribedFieldsOnly) {
    ReadGroupInfo base{"movieA", "CCS"};
    base.SetBaseFeatureTag(BaseFeatureKind::Ipd, "ip");
    base.SetCustomTags({{"AB", "1"}});

    struct Case {
        std::string change;
        std::function<void(ReadGroupInfo&)> apply;
        bool equal;
    };
    // Strand and frame encoder play no part in equality. Custom tag values, feature tags, codec
    // kinds, identifier, control flag, frame rate, platform and library all do.
    const std::vector<Case> cases{
        {"strand", [](ReadGroupInfo& r) { r.SetStrand(ReadGroupStrand::REVERSE); }, true},
        {"frame encoder",
         [](ReadGroupInfo& r) {
             r.SetIpdFrameEncoder(Data::V2FrameEncoder{2, 6});
         },
         true},
        {"custom tag value",
         [](ReadGroupInfo& r) {
             r.SetCustomTags({{"AB", "2"}});
         },
         false},
        {"feature tag", [](ReadGroupInfo& r) { r.SetBaseFeatureTag(BaseFeatureKind::Ipd, "fi"); },
         false},
        {"ipd codec", [](ReadGroupInfo& r) { r.SetIpdCodec(FrameCodecKind::Frames); }, false},
        {"identifier", [](ReadGroupInfo& r) { r.SetId("other"); }, false},
        {"control", [](ReadGroupInfo& r) { r.SetControl(true); }, false},
        {"frame rate", [](ReadGroupInfo& r) { r.SetFrameRateHz("80"); }, false},
        {"platform", [](ReadGroupInfo& r) { r.SetPlatformModel(PlatformModel::KIRO); }, false},
        {"library", [](ReadGroupInfo& r) { r.SetLibrary("lib"); }, false},
        // a text set and emptied again is no text, as one never set
        {"library set and emptied",
         [](ReadGroupInfo& r) { r.SetLibrary("lib").SetSample("s").SetLibrary("").SetSample(""); },
         true},
        {"barcode data cleared",
         [](ReadGroupInfo& r) {
             // Count 0 then clearing leaves the record equal to base, whose stored count is the
             // default one.
             r.SetBarcodeData("bc.fasta", "hash", 0, BarcodeMode::None, BarcodeQualityKind::None)
                 .ClearBarcodeData();
         },
         true},
    };
    for (const auto& c : cases) {
        ReadGroupInfo changed = base;
        c.apply(changed);
        EXPECT_EQ(c.equal, base == changed) << c.change;
    }

    // records that differ only in source read type or base identifier are equal
    ReadGroupInfo withSource = base;
    // The record becomes a segment and is then set back to CCS with the old identifier. SOURCE
    // remains set, and equality still holds.
    withSource.MakeSegment().SetReadType("CCS").SetId(base.Id());
    ASSERT_TRUE(withSource.SourceReadType());
    EXPECT_TRUE(base == withSource);
    // One record is built from a base identifier and pair, the other parsed from the joined text.
    // Both end with the same identifier and pair and compare equal.
    ReadGroupInfo split{"54f3b063", BarcodePair{1, 2}};
    ReadGroupInfo parsed{std::string{"54f3b063/1--2"}};
    split.SetBaseFeatureTag(BaseFeatureKind::Ipd, "ip");
    parsed.SetBaseFeatureTag(BaseFeatureKind::Ipd, "ip");
    EXPECT_TRUE(split == parsed);
}

// A header may hold a read group per barcode pair and input read group, hundreds of thousands:
// a read group keeps the fields it has, not room for every field it could have.
TEST(ReadGroupInfoTest, ReadGroupsStayCompact) {
    // Size bound for one record, with set fields still present on a copy.
    EXPECT_LE(sizeof(ReadGroupInfo), 320U);
    ReadGroupInfo readGroup{"movieA", "CCS"};
    readGroup.SetSample("s").SetBindingKit("kit");
    const ReadGroupInfo copy = readGroup;
    EXPECT_EQ(copy.Sample(), "s");
    EXPECT_EQ(copy.BindingKit(), "kit");
    EXPECT_EQ(copy.IpdFrameEncoder().Name(), "CodecV1");
    EXPECT_EQ(copy.ToSamText(), readGroup.ToSamText());
}

TEST(ReadGroupInfoTest, CodecsFeaturesAndTags) {
    ReadGroupInfo rg;
    // Setting the Ipd codec without a tag installs the default tag "ip".
    rg.SetIpdCodec(FrameCodecKind::CodecV1);
    EXPECT_EQ("ip", rg.BaseFeatureTag(BaseFeatureKind::Ipd));
    EXPECT_EQ("CodecV1", rg.IpdFrameEncoder().Name());
    rg.SetPulseWidthCodec(FrameCodecKind::Frames, "pw2");
    EXPECT_EQ("pw2", rg.BaseFeatureTag(BaseFeatureKind::PulseWidth));
    EXPECT_EQ(FrameCodecKind::Frames, rg.PulseWidthCodec());
    // Setting the codec again without a tag resets the tag to "pw", dropping "pw2".
    rg.SetPulseWidthCodec(FrameCodecKind::CodecV2);
    EXPECT_EQ("pw", rg.BaseFeatureTag(BaseFeatureKind::PulseWidth));
    EXPECT_EQ("CodecV1", rg.PulseWidthFrameEncoder().Name());  // kind and encoder are separate

    // copies hold their own encoders
    ReadGroupInfo copy = rg;
    // The encoder is per copy. Setting it on the copy leaves the original's encoder and the copy's
    // codec kind as they were.
    copy.SetIpdFrameEncoder(Data::V2FrameEncoder{2, 6});
    EXPECT_EQ("CodecV2/2/6", copy.IpdFrameEncoder().Name());
    EXPECT_EQ("CodecV1", rg.IpdFrameEncoder().Name());
    EXPECT_EQ(FrameCodecKind::CodecV1, copy.IpdCodec());

    // PkMid has no default tag, so it reads as empty until set.
    EXPECT_EQ("", rg.BaseFeatureTag(BaseFeatureKind::PkMid));
    rg.SetBaseFeatureTag(BaseFeatureKind::PkMid, "pm");
    EXPECT_TRUE(rg.HasBaseFeature(BaseFeatureKind::PkMid));
    rg.RemoveBaseFeature(BaseFeatureKind::PkMid);
    EXPECT_FALSE(rg.HasBaseFeature(BaseFeatureKind::PkMid));
    // Clearing features also removes the Ipd tag that SetIpdCodec installed.
    rg.ClearBaseFeatures();
    EXPECT_FALSE(rg.HasBaseFeature(BaseFeatureKind::Ipd));

    EXPECT_EQ("", rg.BarcodeSequenceTag());
    rg.SetCustomTags({{"BC", "AAA"}, {"ZZ", "1"}});
    // The barcode sequence is stored as the custom tag BC and overwrites the value AAA set before.
    rg.SetBarcodeSequenceTag("CCC");
    EXPECT_EQ("CCC", rg.BarcodeSequenceTag());
    EXPECT_EQ((std::map<std::string, std::string>{{"BC", "CCC"}, {"ZZ", "1"}}), rg.CustomTags());

    // Only the exact upper-case text SEGMENT counts as a segment.
    for (const auto& [readType, segment] : std::vector<std::pair<std::string, bool>>{
             {"SEGMENT", true}, {"segment", false}, {"SEGMENTS", false}, {"CCS", false}}) {
        EXPECT_EQ(segment, ReadGroupInfo{}.SetReadType(readType).IsSegment()) << readType;
    }
}

// ---------------------------------------------------------------------------------------------
// @RG text and DS description

TEST(ReadGroupTextTest, LineRoundTripsInFieldOrder) {
    const ReadGroupInfo parsed =
        ReadGroupInfo::FromSamText("@RG\tID:x\tPL:ANY\tDS:READTYPE=CCS\tZZ:1\tAB:2");
    EXPECT_EQ("x", parsed.Id());
    EXPECT_EQ("CCS", parsed.ReadType());
    EXPECT_EQ((std::map<std::string, std::string>{{"AB", "2"}, {"ZZ", "1"}}), parsed.CustomTags());
    // PL is always written as VELTRA whatever was read. PM defaults to MORANE, and custom tags
    // follow sorted by name.
    EXPECT_EQ("@RG\tID:x\tPL:VELTRA\tDS:READTYPE=CCS\tPM:MORANE\tAB:2\tZZ:1", parsed.ToSamText());

    EXPECT_EQ("@RG\tID:\tPL:VELTRA\tDS:READTYPE=UNKNOWN\tPM:MORANE", ReadGroupInfo{}.ToSamText());

    // every field, written in the fixed order; reading it back gives an equal record
    ReadGroupInfo full{ReadGroupInfoConfig{"movie_0011", "SUBREAD", PlatformModel::OSTRUM,
                                           std::pair<int16_t, int16_t>{2, 3},
                                           ReadGroupStrand::REVERSE}};
    full.SetSequencingCenter("cn").SetDate("dt").SetFlowOrder("fo").SetKeySequence("ks");
    full.SetLibrary("lb").SetPrograms("pg").SetPredictedInsertSize("200").SetSample("sm");
    full.SetIpdCodec(FrameCodecKind::Frames).SetPulseWidthCodec(FrameCodecKind::CodecV2);
    full.SetPulseWidthFrameEncoder(Data::V2FrameEncoder{3, 5});
    full.SetBaseFeatureTag(BaseFeatureKind::DeletionQV, "dq");
    full.SetBaseFeatureTag(BaseFeatureKind::PulseExclusion, "pe");
    full.SetBindingKit("bk").SetSequencingKit("sk").SetBasecallerVersion("5.0.1");
    full.SetCellKit("ck").SetCellId("ci").SetRunId("ri").SetIcsVersion("iv");
    full.SetMovieLength("30").SetFrameRateHz("100").SetControl(true);
    full.SetBarcodeData("bc.fasta", "h1", 96, BarcodeMode::Asymmetric,
                        BarcodeQualityKind::Probability);
    full.SetCustomTags({{"ZZ", "z"}, {"BC", "ACGT"}});
    const std::string id = full.Id();
    // DS puts READTYPE first, then base features in fixed feature order, with a codec-bearing
    // feature written as Name:Codec=tag. Kits and version follow, then cell, run, ICS, movie
    // fields, CONTROL, barcode fields and STRAND. After DS come CN to SM, with PU taken from the
    // movie name, then PM, then sorted custom tags.
    const std::string expected =
        "@RG\tID:" + id +
        "\tPL:VELTRA"
        "\tDS:READTYPE=SUBREAD;DeletionQV=dq;Ipd:Frames=ip;PulseWidth:CodecV2/3/5=pw;"
        "PulseExclusion=pe;BINDINGKIT=bk;SEQUENCINGKIT=sk;BASECALLERVERSION=5.0.1;"
        "KAVRCELLKIT=ck;KAVRCELLID=ci;RUNID=ri;ICSVERSION=iv;MOVIELENGTH=30;FRAMERATEHZ=100;"
        "CONTROL=TRUE;BarcodeFile=bc.fasta;BarcodeHash=h1;BarcodeCount=96;"
        "BarcodeMode=Asymmetric;BarcodeQuality=Probability;STRAND=REVERSE"
        "\tCN:cn\tDT:dt\tFO:fo\tKS:ks\tLB:lb\tPG:pg\tPI:200\tPU:movie_0011\tSM:sm"
        "\tPM:OSTRUM\tBC:ACGT\tZZ:z";
    EXPECT_EQ(id, "a585edb0/2--3");  // MD5 of "movie_0011//SUBREAD//rev"
    ASSERT_EQ(expected, full.ToSamText());

    const ReadGroupInfo back = ReadGroupInfo::FromSamText(expected);
    // Reading the written line back gives an equal record and the same text.
    EXPECT_TRUE(back == full);
    EXPECT_EQ(expected, back.ToSamText());
    EXPECT_EQ(ReadGroupStrand::REVERSE, back.Strand());
    EXPECT_EQ((BarcodePair{2, 3}), back.BarcodeIds());
    EXPECT_EQ("CodecV2/3/5", back.PulseWidthFrameEncoder().Name());
    EXPECT_EQ(ReadGroupInfo::ToSamText(back), back.ToSamText());
}

TEST(ReadGroupTextTest, LineReadingRules) {
    // PM:QTN reads as KIRO and is written back as PM:KIRO.
    EXPECT_EQ(PlatformModel::KIRO, ReadGroupInfo::FromSamText("@RG\tID:a\tPM:QTN").PlatformModel());
    EXPECT_EQ("@RG\tID:a\tPL:VELTRA\tDS:READTYPE=UNKNOWN\tPM:KIRO",
              ReadGroupInfo::FromSamText("@RG\tID:a\tPM:QTN").ToSamText());
    for (const auto& [text, model] :
         std::vector<std::pair<std::string, PlatformModel>>{{"PELIN", PlatformModel::PELIN},
                                                            {"QM", PlatformModel::QM},
                                                            {"MORANE", PlatformModel::MORANE},
                                                            {"MORANEII", PlatformModel::MORANEII},
                                                            {"OSTRUM", PlatformModel::OSTRUM},
                                                            {"KIRO", PlatformModel::KIRO}}) {
        const ReadGroupInfo rg = ReadGroupInfo::FromSamText("@RG\tPM:" + text);
        EXPECT_EQ(model, rg.PlatformModel()) << text;
        EXPECT_THAT(rg.ToSamText(), ::testing::EndsWith("\tPM:" + text));
    }
    // Platform model names are matched exactly, so 'kiro' is unknown and throws.
    EXPECT_EQ(
        "[dorvan] read group ERROR: unknown platform model 'foo'",
        ThrownMessage<std::runtime_error>([] { ReadGroupInfo::FromSamText("@RG\tID:a\tPM:foo"); }));
    EXPECT_EQ(
        "[dorvan] read group ERROR: unknown platform model 'kiro'",
        ThrownMessage<std::runtime_error>([] { ReadGroupInfo::FromSamText("@RG\tPM:kiro"); }));

    EXPECT_EQ("b", ReadGroupInfo::FromSamText("@RG\tSM:a\tSM:b").Sample());  // last wins
    EXPECT_EQ("", ReadGroupInfo::FromSamText("@RG\tSM:").Sample());
    // The tag comes from the first two characters and the value from the fourth, so "PU=chr" still
    // sets the movie name.
    EXPECT_EQ("chr", ReadGroupInfo::FromSamText("@RG\tPU=chr").MovieName());  // 3rd char unread
    EXPECT_TRUE(ReadGroupInfo::FromSamText("@RG\t") == ReadGroupInfo{});
    EXPECT_EQ(kMalformedPrefix + "a/b" + kMalformedSuffix,
              ThrownMessage<std::runtime_error>([] { ReadGroupInfo::FromSamText("@RG\tID:a/b"); }));

    // A bare @RG, a trailing or doubled tab and a field without a value part throw
    // std::out_of_range.
    for (const std::string line : {"@RG", "@RG\tID:x\t", "@RG\tID:x\t\tSM:y", "@RG\tID"}) {
        EXPECT_THROW(ReadGroupInfo::FromSamText(line), std::out_of_range) << line;
    }
}

TEST(ReadGroupTextTest, DescriptionsRoundTrip) {
    ReadGroupInfo subread;
    subread.SetReadType("SUBREAD");
    subread.SetBaseFeatureTag(BaseFeatureKind::Ipd, "ip");
    subread.SetBaseFeatureTag(BaseFeatureKind::PulseWidth, "pw");
    subread.SetBindingKit("b").SetControl(true);
    const std::string description =
        "READTYPE=SUBREAD;Ipd:CodecV1=ip;PulseWidth:CodecV1=pw;BINDINGKIT=b;CONTROL=TRUE";
    EXPECT_EQ(description, subread.EncodeDescription());
    ReadGroupInfo decoded;
    decoded.DecodeDescription(description);
    EXPECT_TRUE(decoded == subread);

    struct Case {
        std::string description;
        std::string encoded;  // EncodeDescription after decoding into a default record
    };
    // In the encoded text, a feature without codec reads as CodecV1 and an empty tag is dropped.
    // Only exact CONTROL=TRUE sets the flag. STRAND=forward reads as REVERSE. Unknown keys, pieces
    // without '=' and empty pieces are skipped. Barcode fields without BarcodeFile are dropped,
    // and input order never matters.
    const std::vector<Case> cases{
        {"READTYPE=SUBREAD;Ipd:CodecV2/8/8=ip", "READTYPE=SUBREAD;Ipd:CodecV2/8/8=ip"},
        {"READTYPE=SUBREAD;Ipd=ip", "READTYPE=SUBREAD;Ipd:CodecV1=ip"},
        {"READTYPE=SUBREAD;PulseWidth:Frames=pw", "READTYPE=SUBREAD;PulseWidth:Frames=pw"},
        {"READTYPE=SUBREAD;PkMid=pm;DeletionTag=dt;Ipd:Frames=",
         "READTYPE=SUBREAD;DeletionTag=dt;PkMid=pm"},  // empty tag left out, feature order
        {"READTYPE=CCS;CONTROL=true;STRAND=forward", "READTYPE=CCS;STRAND=REVERSE"},
        {"READTYPE=CCS;STRAND=FORWARD;CONTROL=TRUE", "READTYPE=CCS;CONTROL=TRUE;STRAND=FORWARD"},
        {"READTYPE=CCS;XYZ=1;noequals;BarcodeSet=1;A:B:C=1", "READTYPE=CCS"},
        {"READTYPE=CCS;BarcodeHash=h;BarcodeCount=3", "READTYPE=CCS"},
        {"BarcodeQuality=Score;BarcodeMode=Tailed;BarcodeCount=3;BarcodeHash=h;"
         "BarcodeFile=bc.fasta;READTYPE=CCS",
         "READTYPE=CCS;BarcodeFile=bc.fasta;BarcodeHash=h;BarcodeCount=3;BarcodeMode=Tailed;"
         "BarcodeQuality=Score"},
        {"READTYPE=SEGMENT;SOURCE=CCS", "READTYPE=SEGMENT;SOURCE=CCS"},
        {"FRAMERATEHZ=80;MOVIELENGTH=10;ICSVERSION=i;RUNID=r;KAVRCELLID=c;KAVRCELLKIT=k;"
         "BASECALLERVERSION=v;SEQUENCINGKIT=s;BINDINGKIT=b",
         "READTYPE=UNKNOWN;BINDINGKIT=b;SEQUENCINGKIT=s;BASECALLERVERSION=v;KAVRCELLKIT=k;"
         "KAVRCELLID=c;RUNID=r;ICSVERSION=i;MOVIELENGTH=10;FRAMERATEHZ=80"},
        {"READTYPE=CCS;;", "READTYPE=CCS"},
        {"", "READTYPE=UNKNOWN"},
    };
    for (const auto& c : cases) {
        ReadGroupInfo rg;
        rg.DecodeDescription(c.description);
        EXPECT_EQ(c.encoded, rg.EncodeDescription()) << c.description;
        // Decoding what was encoded and encoding again must give the same text.
        ReadGroupInfo again;  // what was written reads back to the same text
        again.DecodeDescription(rg.EncodeDescription());
        EXPECT_EQ(c.encoded, again.EncodeDescription()) << c.description;
    }

    ReadGroupInfo v2;
    v2.DecodeDescription("READTYPE=SUBREAD;Ipd:CodecV2/8/8=ip");
    EXPECT_EQ(FrameCodecKind::CodecV2, v2.IpdCodec());
    EXPECT_EQ("CodecV2/8/8", v2.IpdFrameEncoder().Name());
    EXPECT_EQ("ip", v2.BaseFeatureTag(BaseFeatureKind::Ipd));
    EXPECT_EQ(FrameCodecKind::CodecV1, v2.PulseWidthCodec());

    ReadGroupInfo strand;
    strand.DecodeDescription("READTYPE=CCS;CONTROL=true;STRAND=forward");
    EXPECT_FALSE(strand.IsControl());
    EXPECT_EQ(ReadGroupStrand::REVERSE, strand.Strand());

    // a BarcodeFile piece with an empty value clears barcode data set before
    ReadGroupInfo cleared;
    cleared.SetBarcodeData("bc.fasta", "h", 2, BarcodeMode::Symmetric, BarcodeQualityKind::Score);
    // An empty BarcodeFile value clears barcode data that was set before.
    cleared.DecodeDescription("READTYPE=CCS;BarcodeFile=");
    EXPECT_FALSE(cleared.HasBarcodeData());

    // an empty description changes nothing and checks nothing
    ReadGroupInfo segment;
    segment.SetReadType("SEGMENT");
    // An empty description skips even the SOURCE check that "READTYPE=SEGMENT" alone would fail.
    segment.DecodeDescription("");
    EXPECT_EQ("SEGMENT", segment.ReadType());
}

TEST(ReadGroupTextTest, DescriptionFailures) {
    const std::string prefix = "[dorvan] read group ERROR: ";
    struct Case {
        std::string description;
        std::string message;
    };
    const std::vector<Case> runtimeCases{
        {"READTYPE=SEGMENT", prefix + "segment read group is missing SOURCE type;"},
        {"READTYPE=CCS;SOURCE=SUBREAD",
         prefix + "non-segment read groups cannot have a SOURCE type"},
        {"READTYPE=CCS;Ipd:Bogus=ip", prefix + "unknown codec name 'Bogus'"},
        {"READTYPE=CCS;PulseWidth:codecv1=pw", prefix + "unknown codec name 'codecv1'"},
    };
    for (const auto& c : runtimeCases) {
        ReadGroupInfo rg;
        EXPECT_EQ(c.message,
                  ThrownMessage<std::runtime_error>([&] { rg.DecodeDescription(c.description); }))
            << c.description;
    }

    // An unknown barcode mode or quality name throws map::at. Number fields too large for their
    // parse throw the parser's out_of_range.
    const std::vector<Case> outOfRangeCases{
        {"READTYPE=CCS;BarcodeMode=Other", "map::at"},
        {"READTYPE=CCS;BarcodeQuality=score", "map::at"},
        {"READTYPE=CCS;BarcodeCount=99999999999999999999999", "stoul"},
        {"READTYPE=CCS;Ipd:CodecV2/99999999999/8=ip", "stoi"},
    };
    for (const auto& c : outOfRangeCases) {
        ReadGroupInfo rg;
        EXPECT_EQ(c.message,
                  ThrownMessage<std::out_of_range>([&] { rg.DecodeDescription(c.description); }))
            << c.description;
    }

    // Non-numeric counts and CodecV2 parameters throw std::invalid_argument, as does an empty
    // parameter.
    const std::vector<Case> invalidArgumentCases{
        {"READTYPE=CCS;BarcodeCount=x", "stoul"},
        {"READTYPE=CCS;Ipd:CodecV2/x/8=ip", "stoi"},
        {"READTYPE=CCS;PulseWidth:CodecV2/8/=pw", "stoi"},
    };
    for (const auto& c : invalidArgumentCases) {
        ReadGroupInfo rg;
        EXPECT_EQ(c.message, ThrownMessage<std::invalid_argument>(
                                 [&] { rg.DecodeDescription(c.description); }))
            << c.description;
    }
    // a bare CodecV2 lacks its parameters: refused without reading past the parts present
    ReadGroupInfo bare;
    // A bare CodecV2 throws and leaves the Ipd codec at its default.
    EXPECT_THROW(bare.DecodeDescription("READTYPE=CCS;Ipd:CodecV2=ip"), std::invalid_argument);
    EXPECT_EQ(FrameCodecKind::CodecV1, bare.IpdCodec());

    // pieces before a failure stay applied
    ReadGroupInfo partial;
    // Pieces apply one by one. READTYPE and BINDINGKIT stay set after BarcodeMode fails, and RUNID
    // after it is never read.
    EXPECT_THROW(partial.DecodeDescription("READTYPE=CCS;BINDINGKIT=b;BarcodeMode=x;RUNID=r"),
                 std::out_of_range);
    EXPECT_EQ("CCS", partial.ReadType());
    EXPECT_EQ("b", partial.BindingKit());
    EXPECT_EQ("", partial.RunId());

    // segment checks also run when the description comes inside an @RG line
    EXPECT_EQ(prefix + "segment read group is missing SOURCE type;",
              ThrownMessage<std::runtime_error>(
                  [] { ReadGroupInfo::FromSamText("@RG\tID:a\tDS:READTYPE=SEGMENT"); }));
    EXPECT_NO_THROW(ReadGroupInfo::FromSamText("@RG\tID:a\tDS:READTYPE=SEGMENT;SOURCE=CCS"));
}

TEST(ReadGroupTextTest, WritingFailsForValuesWithoutText) {
    const std::string prefix = "[dorvan] read group ERROR: ";
    struct Case {
        std::string message;
        std::function<void(ReadGroupInfo&)> apply;
    };
    // Out-of-range enum values can be set freely but have no text, so writing them throws. DS
    // encoding and the whole @RG line fail with the same message.
    const std::vector<Case> cases{
        {"unrecognized base feature",
         [](ReadGroupInfo& r) { r.SetBaseFeatureTag(static_cast<BaseFeatureKind>(12), ""); }},
        {"unrecognized frame codec",
         [](ReadGroupInfo& r) { r.SetIpdCodec(static_cast<FrameCodecKind>(3)); }},
        {"unrecognized barcode mode type",
         [](ReadGroupInfo& r) {
             r.SetBarcodeData("f", "h", 1, static_cast<BarcodeMode>(4), BarcodeQualityKind::None);
         }},
        {"unrecognized barcode quality type",
         [](ReadGroupInfo& r) {
             r.SetBarcodeData("f", "h", 1, BarcodeMode::None, static_cast<BarcodeQualityKind>(3));
         }},
    };
    for (const auto& c : cases) {
        ReadGroupInfo rg;
        c.apply(rg);
        EXPECT_EQ(prefix + c.message,
                  ThrownMessage<std::runtime_error>([&] { rg.EncodeDescription(); }));
        EXPECT_EQ(prefix + c.message, ThrownMessage<std::runtime_error>([&] { rg.ToSamText(); }));
    }
    ReadGroupInfo rg;
    // The platform model is written only in the @RG line, so only ToSamText is checked for it.
    rg.SetPlatformModel(static_cast<PlatformModel>(6));
    EXPECT_EQ(prefix + "unrecognized platform model type",
              ThrownMessage<std::runtime_error>([&] { rg.ToSamText(); }));
}
