/*
 * Tests a wrapper around an htslib bam1_t that holds name, CIGAR, sequence, qualities and a binary
 * tag block in place, with an index of tag offsets beside them. Records are built through the
 * class, or filled behind its back through htslib as a reader would; in the second case
 * UpdateTagMap must run before lookups. Checks compare raw tag block bytes, the index against one
 * rebuilt from those bytes, SAM text from htslib, a BAM file round trip and exact error messages.
 * Malformed or randomly mutated blocks must be refused whole, agreeing with BinaryTagCodec, and
 * failed writes must leave the record unchanged.
 */
#include <dorvan/bam/RawBamRecord.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#include <htslib/kstring.h>
#include <htslib/sam.h>

#include <dorvan/bam/BinaryTagCodec.h>
#include <dorvan/header/BamHeader.h>
#include <support/TestSupport.h>

using Veltra::BAM::BamRecordTag;
using Veltra::BAM::BinaryTagCodec;
using Veltra::BAM::RawBamRecord;
using Veltra::BAM::Tag;
using Veltra::BAM::TagMap;
using Veltra::BAM::TagModifier;
using Veltra::TestSupport::ThrownMessage;

namespace {

using Bytes = std::vector<uint8_t>;

// Lets unique_ptr free htslib records with bam_destroy1.
struct BamDeleter {
    void operator()(bam1_t* b) const { bam_destroy1(b); }
};
using BamPtr = std::unique_ptr<bam1_t, BamDeleter>;

using HeaderPtr = std::unique_ptr<sam_hdr_t, Veltra::BAM::HtslibHeaderDeleter>;

// An htslib record named "r1" with bases ACG and 'block' as its raw tag block, written the
// way a reader fills a record: behind the class's back.
BamPtr HtslibRecordWithTagBlock(const Bytes& block) {
    BamPtr b{bam_init1()};
    // Arguments: a two-character name, the unmapped flag, reference and position -1, map quality
    // 255, no CIGAR, no mate, and three bases without qualities. The last argument only reserves
    // room for the tag block; it does not copy it.
    const int written = bam_set1(b.get(), 2, "r1", BAM_FUNMAP, -1, -1, 255, 0, nullptr, -1, -1, 0,
                                 3, "ACG", nullptr, block.size());
    EXPECT_GE(written, 0);
    if (!block.empty()) {
        std::memcpy(bam_get_aux(b.get()), block.data(), block.size());
    }
    // bam_set1 leaves l_data covering only the fixed parts, so it is grown by the block size after
    // the copy. Without this step the copied block would lie outside the record's data.
    b->l_data += static_cast<int>(block.size());
    return b;
}

// The raw tag block of a record.
Bytes TagBlockOf(RawBamRecord& record) {
    const bam1_t* b = record.RawData();
    // The tag block is the last part of the record's data.
    return Bytes(bam_get_aux(b), b->data + b->l_data);
}

// The record's index agrees with one rebuilt from scratch, for every name of 'names'.
void ExpectIndexMatchesBlock(RawBamRecord& record, const std::vector<std::string>& names) {
    // Copying the raw struct into a fresh RawBamRecord and calling UpdateTagMap gives an index
    // built from the bytes alone. Comparing offsets and values for every name, absent names
    // included, catches an index that an earlier write left stale.
    RawBamRecord rebuilt{*record.RawData()};
    rebuilt.UpdateTagMap();
    for (const std::string& name : names) {
        EXPECT_EQ(rebuilt.TagOffset(name), record.TagOffset(name)) << name;
        EXPECT_EQ(rebuilt.TagValue(name), record.TagValue(name)) << name;
    }
}

// Uses a fixed name and four bases with qualities, so tag tests can also check that these fields
// survive tag writes.
RawBamRecord RecordWithTags(const TagMap& tags) {
    RawBamRecord record;
    record.SetName("movie/1/0_4");
    record.SetSequenceAndQualities("ACGT", "!+5?");
    record.SetTags(tags);
    return record;
}

}  // namespace

// An empty name is stored as its NUL plus three padding NULs. That is why l_data and l_qname are 4
// and l_extranul is 3. Flag 4 is the unmapped bit. The size estimate is asserted as a fixed
// overhead plus the allocated capacity m_data.
TEST(RawBamRecordTest, DefaultRecordIsEmptyAndUnmapped) {
    RawBamRecord record;
    EXPECT_EQ("", record.Name());
    EXPECT_EQ(4, record.Flag());
    EXPECT_FALSE(record.IsMapped());
    EXPECT_EQ(255, record.MapQuality());
    EXPECT_EQ(-1, record.Position());
    EXPECT_EQ(-1, record.MatePosition());
    EXPECT_EQ(-1, record.ReferenceId());
    EXPECT_EQ(-1, record.MateReferenceId());
    EXPECT_EQ(0, record.InsertSize());
    EXPECT_EQ(0, record.Bin());
    EXPECT_EQ(0, record.SequenceLength());
    EXPECT_TRUE(record.Qualities().empty());
    EXPECT_TRUE(record.CigarData().empty());
    EXPECT_TRUE(record.Tags().empty());
    EXPECT_EQ(4, record.RawData()->l_data);
    EXPECT_EQ(4, record.RawData()->core.l_qname);
    EXPECT_EQ(3, record.RawData()->core.l_extranul);
    EXPECT_EQ(24u + 32u * 8u + 88u + record.RawData()->m_data, record.EstimatedBytesUsed());
}

TEST(RawBamRecordTest, FixedFieldsAndFlagBits) {
    RawBamRecord record;
    // Negative and very large values are read back unchanged.
    record.SetPosition(-5);
    record.SetMatePosition(2000000000);
    record.SetReferenceId(3);
    record.SetMateReferenceId(4);
    record.SetInsertSize(-100);
    record.SetMapQuality(60);
    record.SetBin(4680);
    EXPECT_EQ(-5, record.Position());
    EXPECT_EQ(2000000000, record.MatePosition());
    EXPECT_EQ(3, record.ReferenceId());
    EXPECT_EQ(4, record.MateReferenceId());
    EXPECT_EQ(-100, record.InsertSize());
    EXPECT_EQ(60, record.MapQuality());
    EXPECT_EQ(4680, record.Bin());

    // setMeansTrue is false where the getter reads the negation of its bit: 0x4 unmapped, 0x8 mate
    // unmapped and 0x100 secondary. So SetMapped(true) clears 0x4 rather than setting it.
    struct Case {
        uint16_t bit;
        bool setMeansTrue;
        std::function<bool(const RawBamRecord&)> get;
        std::function<void(RawBamRecord&, bool)> set;
    };
    const std::vector<Case> cases{
        {0x1, true, &RawBamRecord::IsPaired, &RawBamRecord::SetPaired},
        {0x2, true, &RawBamRecord::IsProperPair, &RawBamRecord::SetProperPair},
        {0x4, false, &RawBamRecord::IsMapped, &RawBamRecord::SetMapped},
        {0x8, false, &RawBamRecord::IsMateMapped, &RawBamRecord::SetMateMapped},
        {0x10, true, &RawBamRecord::IsReverseStrand, &RawBamRecord::SetReverseStrand},
        {0x20, true, &RawBamRecord::IsMateReverseStrand, &RawBamRecord::SetMateReverseStrand},
        {0x40, true, &RawBamRecord::IsFirstMate, &RawBamRecord::SetFirstMate},
        {0x80, true, &RawBamRecord::IsSecondMate, &RawBamRecord::SetSecondMate},
        {0x100, false, &RawBamRecord::IsPrimaryAlignment, &RawBamRecord::SetPrimaryAlignment},
        {0x200, true, &RawBamRecord::IsFailedQC, &RawBamRecord::SetFailedQC},
        {0x400, true, &RawBamRecord::IsDuplicate, &RawBamRecord::SetDuplicate},
        {0x800, true, &RawBamRecord::IsSupplementaryAlignment,
         &RawBamRecord::SetSupplementaryAlignment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        // Each bit is tried against all-clear and all-set flags, which shows the setter changes
        // only its own bit in either surrounding.
        for (const uint16_t others : {uint16_t{0}, uint16_t{0xFFFF}}) {
            record.SetFlag(others);
            c.set(record, true);
            EXPECT_EQ(c.setMeansTrue, (record.Flag() & c.bit) != 0);
            EXPECT_EQ(others | c.bit, record.Flag() | c.bit);  // no other bit touched
            EXPECT_TRUE(c.get(record));
            c.set(record, false);
            EXPECT_EQ(!c.setMeansTrue, (record.Flag() & c.bit) != 0);
            EXPECT_FALSE(c.get(record));
        }
    }
}

TEST(RawBamRecordTest, NameIsPaddedToWholeWordsWithoutDisturbingLaterData) {
    RawBamRecord record;
    record.SetCigar("3=1X");
    record.SetSequenceAndQualities("ACGTA", "IIIII");
    ASSERT_TRUE(record.AddTag("zm", Tag{int32_t{7}}));

    struct Case {
        std::string name;
        int storedLength;
        int extraNuls;
    };
    // The stored length is the name plus its NUL, rounded up to a multiple of 4, and the extra
    // NULs are the padding. "abcd" needs 5 bytes, rounds to 8 and pads 3. 254 characters need 255,
    // round to 256 and pad 1. Every case renames the same record, so both shrinking and growing
    // shift the CIGAR, sequence and tags that follow the name.
    const std::vector<Case> cases{
        {"", 4, 3},
        {"abc", 4, 0},
        {"abcd", 8, 3},
        {"m/1/ccs", 8, 0},
        {std::string(254, 'n'), 256, 1},
        {"ab", 4, 1},
    };
    for (const Case& c : cases) {
        // before is the data length outside the name. It must be the same after renaming, so only
        // the name region changes size.
        const int before = record.RawData()->l_data - record.RawData()->core.l_qname;
        record.SetName(c.name);
        EXPECT_EQ(c.name, record.Name());
        EXPECT_EQ(c.storedLength, record.RawData()->core.l_qname);
        EXPECT_EQ(c.extraNuls, record.RawData()->core.l_extranul);
        EXPECT_EQ(before, record.RawData()->l_data - c.storedLength);
        EXPECT_EQ("3=1X", record.CigarData().ToStdString());
        EXPECT_EQ("ACGTA", record.Sequence());
        EXPECT_EQ(Tag{int32_t{7}}, record.TagValue("zm"));
    }
    // BAM stores the name length in one byte: a longer name would be cut or corrupt the file.
    EXPECT_EQ(0u, ThrownMessage<std::runtime_error>([&] {
                      record.SetName(std::string(255, 'x'));
                  }).find("[dorvan] BAM record ERROR: record name of 255 characters"));
    // The refused rename leaves the previous name "ab" in place.
    EXPECT_EQ("ab", record.Name());
}

TEST(RawBamRecordTest, SequenceAndQualities) {
    RawBamRecord record;
    // Without qualities, each base's quality byte is 0xFF and Qualities() reports empty.
    record.SetSequenceAndQualities("ACGT", "");
    EXPECT_EQ("ACGT", record.Sequence());
    EXPECT_TRUE(record.Qualities().empty());
    const uint8_t* qual = bam_get_qual(record.RawData());
    EXPECT_EQ(Bytes(4, 0xFF), Bytes(qual, qual + 4));

    // Lowercase letters are stored as uppercase, and characters outside the accepted letters,
    // digits and punctuation alike, come back as N.
    record.SetSequenceAndQualities("acgtn=MRSVWYHKDB", "");
    EXPECT_EQ("ACGTN=MRSVWYHKDB", record.Sequence());
    record.SetSequenceAndQualities("0123XZ.", "");
    EXPECT_EQ("ACGTNNN", record.Sequence());

    // Quality text is Phred+33: '!' is 0, '5' is 20 and '~' is 93.
    record.SetSequenceAndQualities("ACG", "!5~");
    EXPECT_EQ(3, record.SequenceLength());
    EXPECT_EQ(0x12, bam_get_seq(record.RawData())[0]);
    EXPECT_EQ(0x40, bam_get_seq(record.RawData())[1]);  // odd count: low half of the last is 0
    const auto qvs = record.Qualities();
    ASSERT_EQ(3u, qvs.size());
    EXPECT_EQ(0, qvs[0]);
    EXPECT_EQ(20, qvs[1]);
    EXPECT_EQ(93, qvs[2]);
    // A raw quality of 120 reads back as 93, so values above 93 are capped when read.
    bam_get_qual(record.RawData())[1] = 120;
    EXPECT_EQ(93, record.Qualities()[1]);

    // A length mismatch throws and leaves the previous sequence "ACG".
    EXPECT_EQ(
        "[dorvan] BAM record ERROR: if qualities are provided, the length must match the sequence "
        "length:\n  sequence length: 4\n  qualities length: 2",
        ThrownMessage<std::runtime_error>([&] { record.SetSequenceAndQualities("ACGT", "II"); }));
    EXPECT_EQ("ACG", record.Sequence());

    // Pre-encoded bases are passed packed, together with a count. The same two bytes serve as four
    // bases or as three, and the count decides how many are read.
    const uint8_t packed[] = {0x12, 0x48};
    record.SetPreencodedSequenceAndQualities(packed, 4, "IIII");
    EXPECT_EQ("ACGT", record.Sequence());
    EXPECT_EQ("IIII", record.Qualities().Fastq());
    record.SetPreencodedSequenceAndQualities(packed, 3, "");
    EXPECT_EQ("ACG", record.Sequence());
    EXPECT_TRUE(record.Qualities().empty());
    // A quality text shorter than the bases would be read past its end.
    EXPECT_NE("", ThrownMessage<std::runtime_error>(
                      [&] { record.SetPreencodedSequenceAndQualities(packed, 4, "I"); }));
    // The refused pre-encoded write leaves the earlier three bases.
    EXPECT_EQ("ACG", record.Sequence());
}

// The clip's way of writing a record: SEQ, QUAL and tag block already encoded, in one step, with a
// tag index that finds the new fields; bytes too few for the bases are refused, record unchanged.
TEST(RawBamRecordTest, EncodedSequenceAndTagsReplaceBothAtOnce) {
    RawBamRecord record;
    record.SetName("m/1/ccs");
    record.SetCigar("4=");
    record.SetSequenceAndQualities("ACGT", "IIII");
    ASSERT_TRUE(record.AddTag("zm", Tag{int32_t{1}}));
    ASSERT_TRUE(record.AddTag("RG", Tag{std::string{"0f1e2d3c"}}));

    TagMap tags{{"np", Tag{int32_t{9}}}, {"dt", Tag{std::string{"AC"}}}};
    Bytes encoded{0x12, 0x80, 30, 31, 32};  // bases ACT, their qualities
    const Bytes block = BinaryTagCodec::Encode(tags);
    encoded.insert(encoded.end(), block.begin(), block.end());
    // The buffer holds the packed bases, then one quality byte per base, then the tag block.
    // Qualities 30, 31 and 32 read as "?@A" in Phred+33. The whole old tag block, zm and RG
    // included, is replaced, while name and CIGAR stay.
    record.SetEncodedSequenceAndTags(encoded, 3);

    EXPECT_EQ("m/1/ccs", record.Name());
    EXPECT_EQ("4=", record.CigarData().ToStdString());
    EXPECT_EQ("ACT", record.Sequence());
    EXPECT_EQ("?@A", record.Qualities().Fastq());
    EXPECT_EQ(tags, record.Tags());
    EXPECT_FALSE(record.HasTag("zm"));
    EXPECT_EQ(Tag{std::string{"AC"}}, record.TagValue("dt"));
    EXPECT_EQ(Tag{int32_t{9}}, record.TagValue("np"));

    // Three bases need two packed bytes plus three quality bytes, five bytes in all. So four bytes
    // are refused, and the sequence and tags stay as set above.
    const Bytes tooShort{0x12, 0x80, 30, 31};
    EXPECT_EQ(
        "[dorvan] BAM record ERROR: encoded data of 4 bytes cannot hold 3 bases",
        ThrownMessage<std::runtime_error>([&] { record.SetEncodedSequenceAndTags(tooShort, 3); }));
    EXPECT_EQ("ACT", record.Sequence());
    EXPECT_EQ(tags, record.Tags());
}

TEST(RawBamRecordTest, CigarReplacementAndValidation) {
    RawBamRecord record;
    record.SetSequenceAndQualities("ACGTACGTAC", "");
    ASSERT_TRUE(record.AddTag("CG", Tag{std::vector<uint32_t>{1, 2}}));
    ASSERT_TRUE(record.AddTag("zm", Tag{int32_t{1}}));
    // Replacing the CIGAR drops the CG tag. zm is now first in the block and has offset 2, because
    // TagOffset counts to a field's type byte, which follows its two name bytes.
    record.SetCigar("5S3=2X");
    EXPECT_EQ("5S3=2X", record.CigarData().ToStdString());
    EXPECT_FALSE(record.HasTag(BamRecordTag::CG));
    EXPECT_EQ(2, record.TagOffset("zm"));  // the index no longer lists the removed tag
    EXPECT_EQ("ACGTACGTAC", record.Sequence());

    // A CIGAR word holds the length shifted left four bits, with the operation code in the low
    // bits. Code 0 is M.
    const uint32_t alignmentMatch = 10u << 4 | 0u;  // 10M
    // SetCigarOps stores the word as given. The ban on M only shows when CigarData decodes it.
    record.SetCigarOps(std::vector<uint32_t>{alignmentMatch});
    EXPECT_EQ(1u, record.RawData()->core.n_cigar);
    EXPECT_EQ(
        "[marnel] CIGAR operation ERROR: 'M' is not allowed in Veltra BAM files. Use 'X/=' "
        "instead.",
        ThrownMessage<std::runtime_error>([&] { record.CigarData(); }));
    // An empty Cigar clears every operation and leaves the tags alone.
    record.SetCigar(Veltra::Data::Cigar{});
    EXPECT_EQ(0u, record.RawData()->core.n_cigar);
    EXPECT_EQ(Tag{int32_t{1}}, record.TagValue(BamRecordTag::ZM));
}

TEST(RawBamRecordTest, TagsByNameAndByEnumerator) {
    RawBamRecord record;
    EXPECT_TRUE(record.AddTag("RG", Tag{std::string{"0f1e2d3c"}}));
    EXPECT_TRUE(record.AddTag(BamRecordTag::ZM, Tag{int32_t{42}}));
    EXPECT_TRUE(record.AddTag(BamRecordTag::SN, Tag{std::vector<float>{1, 2, 3}}));
    EXPECT_TRUE(record.AddTag("sc", Tag{uint8_t{'A'}}, TagModifier::ASCII_CHAR));
    EXPECT_TRUE(record.AddTag("hx", Tag{std::string{"0F"}}, TagModifier::HEX_STRING));

    EXPECT_TRUE(record.HasTag("RG"));
    EXPECT_TRUE(record.HasTag(BamRecordTag::RG));
    // Names are case-sensitive and must be exactly two characters. HasTag and TagValue answer
    // false or an empty Tag for a wrong-length or absent name, while TagOffset and TagLength throw
    // on a bad name.
    EXPECT_FALSE(record.HasTag("rg"));
    EXPECT_FALSE(record.HasTag(BamRecordTag::SEQ));
    EXPECT_FALSE(record.HasTag("RGX"));
    EXPECT_EQ(Tag{}, record.TagValue("RGX"));
    EXPECT_EQ(Tag{}, record.TagValue("np"));
    EXPECT_EQ(Tag{std::string{"0f1e2d3c"}}, record.TagValue(BamRecordTag::RG));
    EXPECT_EQ(Tag{int32_t{42}}, record.TagValue("zm"));
    EXPECT_EQ(Tag{uint8_t{'A'}}.Modifier(TagModifier::ASCII_CHAR), record.TagValue("sc"));
    EXPECT_EQ(Tag(std::string{"0F"}, TagModifier::HEX_STRING), record.TagValue("hx"));

    // Offsets point at the type byte. RG starts the block, so its offset is 2. Its field takes 2
    // name bytes, a type byte, eight characters and a NUL, 12 bytes in all, so zm's type byte is
    // at 14. An absent tag gives -1.
    EXPECT_EQ(2, record.TagOffset("RG"));
    EXPECT_EQ(14, record.TagOffset("zm"));
    EXPECT_EQ(-1, record.TagOffset("np"));
    EXPECT_EQ("[dorvan] BAM record ERROR: tag name (RGX) must have 2 characters only",
              ThrownMessage<std::runtime_error>([&] { record.TagOffset("RGX"); }));

    // TagLength counts string characters or array elements. Scalars and absent tags give no value.
    EXPECT_EQ(8u, record.TagLength("RG"));
    EXPECT_EQ(3u, record.TagLength(BamRecordTag::SN));
    EXPECT_EQ(2u, record.TagLength("hx"));
    EXPECT_FALSE(record.TagLength("zm").has_value());
    EXPECT_FALSE(record.TagLength("np").has_value());
    EXPECT_NE("", ThrownMessage<std::runtime_error>([&] { record.TagLength("z"); }));

    // A present tag is not added again; an absent one is neither edited nor removed.
    EXPECT_FALSE(record.AddTag("zm", Tag{int32_t{1}}));
    EXPECT_EQ(Tag{int32_t{42}}, record.TagValue("zm"));
    EXPECT_FALSE(record.EditTag("np", Tag{int32_t{1}}));
    EXPECT_FALSE(record.HasTag("np"));
    EXPECT_FALSE(record.RemoveTag("np"));
    // A bad name makes every writer return false instead of throwing.
    EXPECT_FALSE(record.AddTag("zmm", Tag{int32_t{1}}));
    EXPECT_FALSE(record.EditTag("z", Tag{int32_t{1}}));
    EXPECT_FALSE(record.RemoveTag(""));
    // Five tags remain after all the refused writes, so none of those writes changed the block.
    EXPECT_EQ(5u, record.Tags().size());

    // An enumerator value outside the known tags throws out_of_range.
    EXPECT_THROW(record.HasTag(static_cast<BamRecordTag>(50)), std::out_of_range);
}

TEST(RawBamRecordTest, EditMovesTheTagToTheEndAndRemoveKeepsTheRest) {
    RawBamRecord record = RecordWithTags({});
    ASSERT_TRUE(record.AddTag("aa", Tag{int32_t{1}}));
    ASSERT_TRUE(record.AddTag("bb", Tag{std::string{"two"}}));
    ASSERT_TRUE(record.AddTag("cc", Tag{std::vector<int16_t>{3, 3}}));
    const std::vector<std::string> names{"aa", "bb", "cc", "dd"};

    // The edited tag is rewritten at the end of the block, so aa now lies after cc.
    ASSERT_TRUE(record.EditTag("aa", Tag{std::string{"one, longer now"}}));
    EXPECT_EQ(3u, record.Tags().size());
    EXPECT_EQ(Tag{std::string{"one, longer now"}}, record.TagValue("aa"));
    EXPECT_GT(record.TagOffset("aa"), record.TagOffset("cc"));
    ExpectIndexMatchesBlock(record, names);

    EXPECT_FALSE(record.EditTag(BamRecordTag::BC, Tag{std::vector<uint16_t>{1, 2}}));
    ASSERT_TRUE(record.RemoveTag("bb"));
    EXPECT_FALSE(record.HasTag("bb"));
    EXPECT_EQ((Tag{std::vector<int16_t>{3, 3}}), record.TagValue("cc"));
    ExpectIndexMatchesBlock(record, names);

    ASSERT_TRUE(record.AddTag("dd", Tag{uint8_t{4}}));
    ASSERT_TRUE(record.EditTag("cc", Tag{uint8_t{'Z'}}, TagModifier::ASCII_CHAR));
    ExpectIndexMatchesBlock(record, names);
    // Tracing the block: after editing aa the order is bb, cc, aa. Removing bb leaves cc, aa.
    // Adding dd appends it. Editing cc moves cc last. The uint8 4 is stored with type C, and the
    // ASCII char with type A.
    EXPECT_EQ(Bytes({'a', 'a', 'Z', 'o', 'n', 'e', ',', ' ', 'l', 'o', 'n', 'g', 'e', 'r',
                     ' ', 'n', 'o', 'w', 0,   'd', 'd', 'C', 4,   'c', 'c', 'A', 'Z'}),
              TagBlockOf(record));
    // The sequence and qualities, which lie before the block, survive every edit.
    EXPECT_EQ("ACGT", record.Sequence());
    EXPECT_EQ("!+5?", record.Qualities().Fastq());
}

TEST(RawBamRecordTest, FailedTagWritesLeaveRecordAndIndexUnchanged) {
    const TagMap tags{{"aa", Tag{int32_t{1}}}, {"bb", Tag{std::string{"two"}}}};
    RawBamRecord record = RecordWithTags(tags);
    const Bytes before = TagBlockOf(record);
    const int32_t offsetOfBb = record.TagOffset("bb");
    const auto ascii = TagModifier::ASCII_CHAR;

    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // The cases cover an empty Tag, values an ASCII char cannot hold, and strings with NUL bytes
    // through both the Tag and string_view forms. They also cover SetTags with one bad entry among
    // several; the valid aa entry of that map must not be written either.
    const std::vector<Case> cases{
        {[&] { record.AddTag("cc", Tag{}); },
         "[dorvan] BAM tag format ERROR: unsupported tag-type encountered: 0"},
        {[&] { record.AddTag("cc", Tag{int32_t{127}}, ascii); },
         "[dorvan] BAM tag format ERROR: invalid integer value for ASCII char, value: 127"},
        {[&] {
             record.AddTag("cc", Tag{std::string{"a\0b", 3}});
         },
         "[dorvan] BAM tag format ERROR: tag 'cc' holds a string with a NUL byte at position 1, "
         "which a 'Z' or 'H' value cannot carry"},
        {[&] { record.EditTag("aa", Tag{int32_t{200}}, ascii); },
         "[dorvan] tag ERROR: char is outside valid ASCII range"},
        {[&] { record.EditTag("aa", Tag{1.5f}, ascii); },
         "[dorvan] tag ERROR: cannot convert float to ASCII"},
        {[&] { record.EditTag("bb", Tag{}); },
         "[dorvan] BAM tag format ERROR: unsupported tag-type encountered: 0"},
        {[&] {
             record.EditTag("bb", Tag{std::string{"x\0", 2}});
         },
         "[dorvan] BAM tag format ERROR: tag 'bb' holds a string with a NUL byte at position 1, "
         "which a 'Z' or 'H' value cannot carry"},
        {[&] {
             record.AddStringTag("cc", std::string_view{"a\0b", 3});
         },
         "[dorvan] BAM tag format ERROR: tag 'cc' holds a string with a NUL byte at position 1, "
         "which a 'Z' or 'H' value cannot carry"},
        {[&] {
             record.EditStringTag("bb", std::string_view{"x\0", 2});
         },
         "[dorvan] BAM tag format ERROR: tag 'bb' holds a string with a NUL byte at position 1, "
         "which a 'Z' or 'H' value cannot carry"},
        {[&] {
             record.SetTags(TagMap{{"aa", Tag{int8_t{1}}}, {"bad", Tag{int8_t{1}}}});
         },
         "[dorvan] BAM tag format ERROR: tag name (bad) must have 2 characters only"},
        {[&] {
             record.SetTags(TagMap{{"zz", Tag{uint8_t{1}}.Modifier(ascii)}});
         },
         "[dorvan] tag ERROR: char is outside valid ASCII range"},
    };
    // After each throw, the block bytes, bb's offset and the decoded map must equal the originals,
    // so no failed write leaves a partial change.
    for (const Case& c : cases) {
        EXPECT_EQ(c.message, ThrownMessage<std::runtime_error>(c.call));
        EXPECT_EQ(before, TagBlockOf(record));
        EXPECT_EQ(offsetOfBb, record.TagOffset("bb"));
        EXPECT_EQ(tags, record.Tags());
        EXPECT_FALSE(record.HasTag("cc"));
    }
}

// The forms without a Tag write what AddTag and EditTag write for the same value, answer as they
// do for a bad name, a present tag (add) or an absent one (edit), and keep the index exact.
TEST(RawBamRecordTest, TagFreeWritesMatchTagWrites) {
    // Builds a vector whose element type is the common type of the arguments, so each array case
    // gets exactly the width it names.
    const auto array = [](const auto&... values) {
        return std::vector<std::common_type_t<std::decay_t<decltype(values)>...>>{values...};
    };
    struct Case {
        std::string what;
        Tag value;
        // Writes the value as the Tag-free form does; add or edit.
        std::function<bool(RawBamRecord&, std::string_view, bool)> write;
    };
    // The case's writer calls AddArrayTag or EditArrayTag with the element type taken from the
    // vector, and its Tag holds the same vector.
    const auto arrayCase = [](std::string what, const auto& values) {
        using T = typename std::decay_t<decltype(values)>::value_type;
        return Case{std::move(what), Tag{values},
                    [values](RawBamRecord& record, std::string_view name, bool add) {
                        return add ? record.AddArrayTag<T>(name, values)
                                   : record.EditArrayTag<T>(name, values);
                    }};
    };
    const std::vector<Case> cases{
        {"text", Tag{std::string{"ACGT ql!"}},
         [](RawBamRecord& record, std::string_view name, bool add) {
             return add ? record.AddStringTag(name, "ACGT ql!")
                        : record.EditStringTag(name, "ACGT ql!");
         }},
        {"empty text", Tag{std::string{}},
         [](RawBamRecord& record, std::string_view name, bool add) {
             return add ? record.AddStringTag(name, "") : record.EditStringTag(name, "");
         }},
        arrayCase("int8", array(int8_t{-128}, int8_t{127})),
        arrayCase("uint8", array(uint8_t{0}, uint8_t{255}, uint8_t{7})),
        arrayCase("int16", array(int16_t{-32768}, int16_t{1})),
        arrayCase("uint16", array(uint16_t{65535}, uint16_t{2})),
        arrayCase("int32", array(int32_t{-5}, int32_t{1} << 30)),
        arrayCase("uint32", array(uint32_t{4000000000U})),
        arrayCase("float", array(1.5f, -0.25f)),
        arrayCase("empty array", std::vector<int32_t>{}),
    };
    const TagMap tags{{"aa", Tag{int32_t{1}}}, {"zz", Tag{std::string{"two"}}}};
    const std::vector<std::string> names{"aa", "zz", "xy"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Appended.
        RawBamRecord expected = RecordWithTags(tags);
        RawBamRecord record = RecordWithTags(tags);
        ASSERT_TRUE(expected.AddTag("xy", c.value));
        ASSERT_TRUE(c.write(record, "xy", true));
        EXPECT_EQ(TagBlockOf(expected), TagBlockOf(record));
        ExpectIndexMatchesBlock(record, names);
        // A second add of xy fails because the tag is present, and xyz fails as a bad name.
        EXPECT_FALSE(c.write(record, "xy", true));
        EXPECT_FALSE(c.write(record, "xyz", true));
        // Replacing a field of another type, which moves to the end of the block.
        ASSERT_TRUE(expected.EditTag("aa", c.value));
        ASSERT_TRUE(c.write(record, "aa", false));
        EXPECT_EQ(TagBlockOf(expected), TagBlockOf(record));
        ExpectIndexMatchesBlock(record, names);
        // qq is absent and a is a bad name, so both edits return false and leave the block equal
        // to expected's.
        EXPECT_FALSE(c.write(record, "qq", false));
        EXPECT_FALSE(c.write(record, "a", false));
        EXPECT_EQ(TagBlockOf(expected), TagBlockOf(record));
    }
}

// SetTags writes the block sorted by name in byte order, so uppercase RG comes before aa and zz.
// The result matches BinaryTagCodec::Encode of the same map.
TEST(RawBamRecordTest, SetTagsWritesTheBlockSortedByName) {
    RawBamRecord record = RecordWithTags({});
    ASSERT_TRUE(record.AddTag("zz", Tag{int32_t{1}}));
    ASSERT_TRUE(record.AddTag("RG", Tag{std::string{"x"}}));
    ASSERT_TRUE(record.AddTag("aa", Tag{std::vector<float>{0.5f}}));
    const TagMap tags = record.Tags();
    record.SetTags(tags);
    EXPECT_EQ(tags, record.Tags());
    EXPECT_EQ(BinaryTagCodec::Encode(tags), TagBlockOf(record));
    EXPECT_LT(record.TagOffset("RG"), record.TagOffset("aa"));
    EXPECT_LT(record.TagOffset("aa"), record.TagOffset("zz"));
    ExpectIndexMatchesBlock(record, {"zz", "RG", "aa"});

    // Emptying the tags keeps the name and qualities, which lie before the block.
    record.SetTags({});
    EXPECT_TRUE(record.Tags().empty());
    EXPECT_FALSE(record.HasTag("zz"));
    EXPECT_EQ("movie/1/0_4", record.Name());
    EXPECT_EQ("!+5?", record.Qualities().Fastq());
}

TEST(RawBamRecordTest, CopiesAreDeepAndMovesHandTheRecordOver) {
    RawBamRecord original = RecordWithTags({{"zm", Tag{int32_t{5}}}});
    RawBamRecord copy{original};
    ASSERT_TRUE(copy.EditTag("zm", Tag{int32_t{6}}));
    copy.SetName("other");
    EXPECT_EQ(Tag{int32_t{5}}, original.TagValue("zm"));
    EXPECT_EQ("movie/1/0_4", original.Name());

    RawBamRecord assigned;
    assigned = original;
    EXPECT_EQ(Tag{int32_t{5}}, assigned.TagValue("zm"));
    // The assigned record owns a separate htslib struct.
    EXPECT_NE(original.RawData(), assigned.RawData());
    assigned = *&assigned;  // self-assignment changes nothing
    EXPECT_EQ("movie/1/0_4", assigned.Name());

    RawBamRecord moved{std::move(copy)};
    // A moved-from record holds no htslib struct, so RawData is null until the record is assigned
    // again.
    EXPECT_EQ(nullptr, copy.RawData());
    EXPECT_EQ("other", moved.Name());
    EXPECT_EQ(Tag{int32_t{6}}, moved.TagValue("zm"));

    copy = original;  // a moved-from record takes a copy again
    EXPECT_EQ("movie/1/0_4", copy.Name());
    RawBamRecord target;
    target = std::move(moved);
    EXPECT_EQ("other", target.Name());
    EXPECT_EQ(nullptr, moved.RawData());
}

TEST(RawBamRecordTest, RecordFromHtslibBuildsItsIndexOnFirstLookup) {
    const Bytes block =
        BinaryTagCodec::Encode(TagMap{{"np", Tag{int32_t{3}}}, {"RG", Tag{std::string{"abc"}}}});
    const BamPtr source = HtslibRecordWithTagBlock(block);
    // Built from an htslib struct, the record has bytes but no index yet. The first lookup builds
    // the index, even through a const reference.
    RawBamRecord record{*source};
    const RawBamRecord& view = record;  // const lookups build the index as well
    EXPECT_TRUE(view.HasTag("RG"));
    EXPECT_EQ(3u, view.TagLength("RG"));
    EXPECT_EQ("r1", record.Name());
    EXPECT_EQ("ACG", record.Sequence());
    EXPECT_EQ(Tag{int32_t{3}}, record.TagValue(BamRecordTag::NP));
    EXPECT_EQ(Tag{std::string{"abc"}}, record.TagValue("RG"));
    // In the encoded block RG sorts first. Its 2 name bytes, type byte, "abc" and NUL make 7
    // bytes, so np's type byte is at 9.
    EXPECT_EQ(9, record.TagOffset("np"));

    // A reader that refills the record in place refreshes the index itself.
    const Bytes other = BinaryTagCodec::Encode(TagMap{{"zm", Tag{int32_t{8}}}});
    const BamPtr next = HtslibRecordWithTagBlock(other);
    // bam_copy1 overwrites the bytes behind the class's back, so the old index would still list np
    // until UpdateTagMap runs.
    ASSERT_NE(nullptr, bam_copy1(record.RawData(), next.get()));
    record.UpdateTagMap();
    EXPECT_FALSE(record.HasTag("np"));
    EXPECT_EQ(Tag{int32_t{8}}, record.TagValue("zm"));
}

TEST(RawBamRecordTest, FormatsAsTheExactSamLine) {
    const std::string headerText = "@HD\tVN:1.6\tSO:unknown\n@SQ\tSN:ref\tLN:100\n";
    const HeaderPtr header{sam_hdr_parse(headerText.size(), headerText.c_str())};
    ASSERT_NE(nullptr, header);

    RawBamRecord record;
    record.SetName("movie/7/0_6");
    record.SetSequenceAndQualities("ACGTNA", "I5+!~#");
    record.AddTag("RG", Tag{std::string{"0f1e2d3c"}});
    record.AddTag("zm", Tag{int32_t{7}});
    record.AddTag("np", Tag{uint8_t{2}});
    record.AddTag("rq", Tag{0.5f});
    record.AddTag("sc", Tag{uint8_t{'H'}}, TagModifier::ASCII_CHAR);
    record.AddTag("hx", Tag{std::string{"1AE3"}}, TagModifier::HEX_STRING);
    record.AddTag("bc", Tag{std::vector<uint16_t>{3, 5}});
    record.AddTag("sn", Tag{std::vector<float>{1.5f, 2.0f}});
    record.AddTag("ds", Tag{std::vector<uint8_t>{}});

    kstring_t text = KS_INITIALIZE;
    ASSERT_GE(sam_format1(header.get(), record.RawData(), &text), 0);
    const std::string line{ks_str(&text), ks_len(&text)};
    ks_free(&text);
    // The unmapped record prints flag 4, * for reference and mate, and 0 for positions. np's uint8
    // prints with type i, and the empty uint8 array prints only its subtype.
    EXPECT_EQ(
        "movie/7/0_6\t4\t*\t0\t255\t*\t*\t0\t0\tACGTNA\tI5+!~#\tRG:Z:0f1e2d3c\tzm:i:7\tnp:i:2\t"
        "rq:f:0.5\tsc:A:H\thx:H:1AE3\tbc:B:S,3,5\tsn:B:f,1.5,2\tds:B:C",
        line);

    // After mapping with the reverse-strand bit set, the flag is 16, and position 9 prints as 10
    // because SAM positions are 1-based. SetTags replaces all nine tags with zm alone.
    record.SetMapped(true);
    record.SetReferenceId(0);
    record.SetPosition(9);
    record.SetMapQuality(30);
    record.SetReverseStrand(true);
    record.SetCigar("1S4=1X");
    record.SetTags({{"zm", Tag{int32_t{7}}}});
    text = KS_INITIALIZE;
    ASSERT_GE(sam_format1(header.get(), record.RawData(), &text), 0);
    EXPECT_EQ("movie/7/0_6\t16\tref\t10\t30\t1S4=1X\t*\t0\t0\tACGTNA\tI5+!~#\tzm:i:7",
              std::string(ks_str(&text), ks_len(&text)));
    ks_free(&text);
}

TEST(RawBamRecordTest, TagsSurviveABamFileRoundTrip) {
    const std::filesystem::path dir =
        std::filesystem::path{PLEXO_TEST_BINARY_DIR} / "dorvan_bam_tests";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "raw_record_round_trip.bam").string();

    const TagMap tags{{"RG", Tag{std::string{"0f1e2d3c"}}},
                      {"zm", Tag{int32_t{123456}}},
                      {"ip", Tag{std::vector<uint8_t>{1, 2, 3}}},
                      {"sc", Tag{uint8_t{'A'}}.Modifier(TagModifier::ASCII_CHAR)},
                      {"hx", Tag(std::string{"00FF"}, TagModifier::HEX_STRING)},
                      {"rq", Tag{0.99f}},
                      {"sf", Tag{std::vector<uint32_t>{}}}};
    const std::string headerText = "@HD\tVN:1.6\tSO:unknown\n";
    {
        const HeaderPtr header{sam_hdr_parse(headerText.size(), headerText.c_str())};
        // Records are written by htslib straight from RawData, so the file holds exactly the
        // class's bytes. The block scope closes the file before it is read back.
        samFile* out = sam_open(path.c_str(), "wb");
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(0, sam_hdr_write(out, header.get()));
        RawBamRecord first = RecordWithTags(tags);
        RawBamRecord second = RecordWithTags({});
        second.SetName("movie/2/0_4");
        ASSERT_TRUE(second.AddTag("zm", Tag{int32_t{2}}));
        EXPECT_GE(sam_write1(out, header.get(), first.RawData()), 0);
        EXPECT_GE(sam_write1(out, header.get(), second.RawData()), 0);
        EXPECT_EQ(0, sam_close(out));
    }

    samFile* in = sam_open(path.c_str(), "r");
    ASSERT_NE(nullptr, in);
    const HeaderPtr header{sam_hdr_read(in)};
    ASSERT_NE(nullptr, header);
    RawBamRecord record;
    // sam_read1 fills the struct directly, so UpdateTagMap must follow before any tag lookup.
    ASSERT_GE(sam_read1(in, header.get(), record.RawData()), 0);
    record.UpdateTagMap();
    EXPECT_EQ("movie/1/0_4", record.Name());
    EXPECT_EQ("ACGT", record.Sequence());
    EXPECT_EQ("!+5?", record.Qualities().Fastq());
    EXPECT_EQ(tags, record.Tags());
    for (const auto& [name, tag] : tags) {
        EXPECT_EQ(tag, record.TagValue(name)) << name;
    }
    // After the edit moves zm last, the index must still agree with a rebuild for all seven names.
    EXPECT_TRUE(record.EditTag("zm", Tag{int32_t{1}}));
    ExpectIndexMatchesBlock(record, {"RG", "zm", "ip", "sc", "hx", "rq", "sf"});

    // Reading the next record into the same object and refreshing the index.
    ASSERT_GE(sam_read1(in, header.get(), record.RawData()), 0);
    record.UpdateTagMap();
    EXPECT_EQ("movie/2/0_4", record.Name());
    EXPECT_FALSE(record.HasTag("RG"));
    EXPECT_EQ(Tag{int32_t{2}}, record.TagValue("zm"));
    // After the two records, sam_read1 returns -1 at the end of the file.
    EXPECT_EQ(-1, sam_read1(in, header.get(), record.RawData()));
    sam_close(in);
    std::filesystem::remove(path);
}

TEST(RawBamRecordTest, HostileTagBlocksAreRejected) {
    const std::vector<Bytes> blocks{
        {'z', 'm', 'i', 1, 2},                               // truncated scalar
        {'z', 'm'},                                          // field without type character
        {'z', 'm', 'i', 1, 0, 0, 0, 'n'},                    // trailing partial field
        {'R', 'G', 'Z', 'a', 'b', 'c'},                      // string without its NUL
        {'i', 'p', 'B', 'C', 0xFF, 0xFF, 0xFF, 0x7F, 1, 2},  // huge array count
        {'i', 'p', 'B', 'I', 0x00, 0x00, 0x00, 0x40},        // count * width overflows 32 bits
        {'i', 'p', 'B', 'C', 2, 0},                          // truncated count
        {'i', 'p', 'B', 'q', 0, 0, 0, 0},                    // unknown subtype
        {'z', 'm', 'd', 1, 0, 0, 0},                         // unknown type
    };
    for (const Bytes& block : blocks) {
        SCOPED_TRACE(std::string(block.begin(), block.begin() + 2));
        const BamPtr source = HtslibRecordWithTagBlock(block);
        // Each malformed block must fail the index build with the record error prefix. Every tag
        // accessor, writes included, must then throw as well, and the bytes must stay as they
        // were.
        RawBamRecord record{*source};
        const std::string rebuild =
            ThrownMessage<std::runtime_error>([&] { record.UpdateTagMap(); });
        EXPECT_EQ(0u, rebuild.find("[dorvan] BAM record ERROR: ")) << rebuild;
        EXPECT_NE("", ThrownMessage<std::runtime_error>([&] { record.Tags(); }));
        EXPECT_NE("", ThrownMessage<std::runtime_error>([&] { record.TagValue("zm"); }));
        EXPECT_NE("", ThrownMessage<std::runtime_error>([&] { record.HasTag("ip"); }));
        EXPECT_NE("",
                  ThrownMessage<std::runtime_error>([&] { record.AddTag("xx", Tag{int8_t{1}}); }));
        EXPECT_EQ(block, TagBlockOf(record));
    }
    // These two cases check the exact messages, which name the unknown type character and the
    // unknown array subtype character.
    const BamPtr unknown = HtslibRecordWithTagBlock({'z', 'm', 'd', 1});
    RawBamRecord record{*unknown};
    EXPECT_EQ("[dorvan] BAM record ERROR: unsupported tag-type encountered: d",
              ThrownMessage<std::runtime_error>([&] { record.UpdateTagMap(); }));
    const BamPtr badArray = HtslibRecordWithTagBlock({'i', 'p', 'B', 'q', 0, 0, 0, 0});
    RawBamRecord arrayRecord{*badArray};
    EXPECT_EQ("[dorvan] BAM record ERROR: unsupported array-tag-type encountered: q",
              ThrownMessage<std::runtime_error>([&] { arrayRecord.UpdateTagMap(); }));
}

TEST(RawBamRecordTest, MutatedTagBlocksNeverReadOutOfBounds) {
    const TagMap tags{{"RG", Tag{std::string{"0f1e2d3c"}}},
                      {"zm", Tag{int32_t{123456}}},
                      {"np", Tag{uint8_t{9}}},
                      {"bc", Tag{std::vector<uint16_t>{1, 2}}},
                      {"sn", Tag{std::vector<float>{1.5f, 2.5f, 3.5f, 4.5f}}},
                      {"ip", Tag{std::vector<uint8_t>{1, 2, 3, 4, 5, 6}}},
                      {"sc", Tag{uint8_t{'A'}}.Modifier(TagModifier::ASCII_CHAR)},
                      {"hx", Tag(std::string{"00FF"}, TagModifier::HEX_STRING)},
                      {"rq", Tag{0.99f}},
                      {"qs", Tag{int16_t{-3}}}};
    const Bytes valid = BinaryTagCodec::Encode(tags);
    const Bytes interesting{0,   1,   2,   'A', 'B', 'C',  'H',  'I', 'S',
                            'Z', 'c', 'f', 'i', 's', 0x7F, 0x80, 0xFF};
    std::mt19937 rng{20240611};
    // Returns a uniform index in [0, n-1]. n must not be zero; for the block-size picks, the
    // loop's guard against an empty block ensures this.
    auto pick = [&rng](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>{0, n - 1}(rng);
    };

    int accepted = 0;
    for (int iteration = 0; iteration < 3000; ++iteration) {
        Bytes block = valid;
        // Each block gets one to four mutations: overwrite a byte with one from interesting,
        // overwrite a byte with a random value, truncate to a random shorter length, or insert a
        // random byte. A truncation to zero ends the loop early.
        const std::size_t mutations = 1 + pick(4);
        for (std::size_t m = 0; m < mutations && !block.empty(); ++m) {
            switch (pick(4)) {
                case 0:
                    block[pick(block.size())] = interesting[pick(interesting.size())];
                    break;
                case 1:
                    block[pick(block.size())] = static_cast<uint8_t>(pick(256));
                    break;
                case 2:
                    block.resize(pick(block.size()));
                    break;
                default:
                    block.insert(block.begin() + static_cast<long>(pick(block.size())),
                                 static_cast<uint8_t>(pick(256)));
                    break;
            }
        }

        // The codec's verdict is the reference: the index build must accept exactly the blocks
        // that Decode accepts.
        bool decoded = true;
        try {
            const TagMap map = BinaryTagCodec::Decode(block);
            (void)map;
        } catch (const std::runtime_error&) {
            decoded = false;
        }

        const BamPtr source = HtslibRecordWithTagBlock(block);
        RawBamRecord record{*source};
        bool indexed = true;
        try {
            record.UpdateTagMap();
        } catch (const std::runtime_error&) {
            indexed = false;
        }
        // The codec and the index check the same structure.
        ASSERT_EQ(decoded, indexed) << "iteration " << iteration;
        if (!indexed) {
            continue;
        }
        ++accepted;
        // Every tag the map lists must be readable by value and by length without throwing.
        for (const auto& [name, tag] : record.Tags()) {
            EXPECT_NO_THROW(record.TagValue(name));
            EXPECT_NO_THROW(record.TagLength(name));
        }
        // Rewriting the block either succeeds or leaves it as it was.
        try {
            record.SetTags(record.Tags());
            // A successful rewrite must be canonical: decoding the new block and encoding it again
            // reproduces it byte for byte.
            EXPECT_EQ(TagBlockOf(record),
                      BinaryTagCodec::Encode(BinaryTagCodec::Decode(TagBlockOf(record))));
        } catch (const std::runtime_error&) {
            EXPECT_EQ(block, TagBlockOf(record));
        }
        // A mutation may leave zm with another type. The edit replaces it with int32 1 regardless,
        // and the removal must then succeed.
        if (record.HasTag("zm")) {
            EXPECT_TRUE(record.EditTag("zm", Tag{int32_t{1}}));
            // The edited field is now the last "zm" of the block, so the decoded map shows it.
            EXPECT_EQ(1, record.Tags().at("zm").ToInt32());
            EXPECT_TRUE(record.RemoveTag("zm"));
        }
    }
    // At least one mutated block must be accepted, so the checks after a successful index build
    // actually run.
    EXPECT_GT(accepted, 0);
}
