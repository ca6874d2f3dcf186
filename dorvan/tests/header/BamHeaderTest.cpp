/*
 * Tests BamHeader, a handle type whose copies share one state while Clone makes a separate one. It
 * parses SAM header text, prints it back in a fixed order, converts to and from htslib's
 * sam_hdr_t, and merges headers. Headers are built either from text through MakeHeader or through
 * the chained setters. Most checks compare ToSamText output, since that shows the whole state at
 * once. Errors are checked mostly by their exact message through ThrownMessage, so rewording a
 * message in the header code breaks these tests; the long-header case writes a real file into a
 * TestDirectory.
 */
#include <dorvan/header/BamHeader.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <htslib/hts.h>
#include <htslib/sam.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/TestSupport.h>

using namespace Veltra::BAM;

namespace {

using Veltra::TestSupport::TestDirectory;
using Veltra::TestSupport::ThrownMessage;

// The text a header prints when nothing is set: a default-constructed header and one parsed from
// empty text both give this, even though SortOrder() on a fresh header returns an empty string.
const std::string kEmptyHeaderText = "@HD\tVN:1.6\tSO:unknown\tvx:5.0.0\n";

// A header of the given sort order and profile version with the given @SQ lines.
BamHeader MakeHeader(const std::string& sortOrder, const std::vector<std::string>& sequenceLines,
                     const std::string& vx = "5.0.0") {
    // The profile version sits on the @HD line and is checked as the constructor parses, so
    // MakeHeader only works with accepted versions; a refused one has to be set afterwards through
    // SetVxVersion, as withVx does.
    std::string text = "@HD\tVN:1.6\tSO:" + sortOrder + "\tvx:" + vx + "\n";
    for (const auto& line : sequenceLines) {
        // Each line gets its own newline, so callers pass lines without one.
        text += line + "\n";
    }
    return BamHeader{text};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// model

TEST(BamHeaderTest, CopiesShareAndClonesDoNot) {
    // A default header counts as empty.
    BamHeader header;
    EXPECT_TRUE(header.IsEmpty());

    // A plain copy refers to the same state, so a comment added through either name is seen by
    // both.
    BamHeader shared = header;
    shared.AddComment("seen by both");
    EXPECT_EQ(std::vector<std::string>{"seen by both"}, header.Comments());

    // Clone takes a separate state: afterwards the read group added to the source and the comment
    // and sort order set on the clone stay on their own side.
    BamHeader clone = header.Clone();
    // Setters return the header, so calls can be chained.
    clone.AddComment("clone only").SortOrder("coordinate");
    header.AddReadGroup(ReadGroupInfo{"movieA", "CCS"});
    EXPECT_EQ(std::vector<std::string>{"seen by both"}, header.Comments());
    // The clone's sort order did not reach the source, whose sort order is still the empty
    // default.
    EXPECT_EQ("", header.SortOrder());
    EXPECT_EQ(2u, clone.Comments().size());
    // The read group added to the source after cloning does not show up in the clone.
    EXPECT_FALSE(clone.HasReadGroup("54f3b063"));
}

// A clone shares its sequences, programs and comments with its source until either changes them:
// every change, on either side and through every clone of a clone, stays on its own side.
TEST(BamHeaderTest, ClonesStayIndependentWhicheverSideChanges) {
    // The source has one line of each kind, so every change below alters the printed text
    // whichever header it hits.
    const std::string text =
        "@HD\tVN:1.6\tSO:unknown\tvx:5.0.0\n@SQ\tSN:chr1\tLN:100\n"
        "@RG\tID:54f3b063\tPL:VELTRA\tDS:READTYPE=CCS\tPU:movieA\n@PG\tID:first\n@CO\tone\n";
    // The merge partner has a program and a comment the source lacks, so merging it changes the
    // text.
    BamHeader other{"@HD\tVN:1.6\tSO:unknown\tvx:5.0.0\n@PG\tID:second\n@CO\ttwo\n"};
    // Each change must alter ToSamText: re-adding program first yields a renamed copy, and merging
    // a header with itself appends its comments again.
    const std::vector<std::pair<std::string, std::function<void(BamHeader&)>>> changes{
        {"comment", [](BamHeader& h) { h.AddComment("added"); }},
        {"program", [](BamHeader& h) { h.AddProgram(ProgramRecordInfo{"first"}); }},
        {"programs", [](BamHeader& h) { h.SetPrograms({ProgramRecordInfo{"other"}}); }},
        {"sequence",
         [](BamHeader& h) {
             h.AddSequence(ReferenceSequenceInfo{"chr2", "50"});
         }},
        {"sequences", [](BamHeader& h) { h.SetSequences({}); }},
        {"merge", [&other](BamHeader& h) { h.Merge(other); }},
        {"merge itself", [](BamHeader& h) { h.Merge(h); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // changed picks which of source, clone and cloneOfClone receives the change, from 0 to 2.
        for (int changed = 0; changed < 3; ++changed) {
            const BamHeader source{text};
            const BamHeader clone = source.Clone();
            const BamHeader cloneOfClone = clone.Clone();
            // The vector holds plain copies, which share state with source, clone and cloneOfClone
            // respectively, so changing an element changes that header.
            std::vector<BamHeader> headers{source, clone, cloneOfClone};
            // All three print the same text before the change, so one snapshot serves as the
            // reference for each.
            const std::string before = source.ToSamText();
            change(headers[static_cast<std::size_t>(changed)]);
            for (int k = 0; k < 3; ++k) {
                // Only the changed header may differ from the snapshot: for changed 1, headers 0
                // and 2 must still print before and header 1 must not.
                EXPECT_EQ(headers[static_cast<std::size_t>(k)].ToSamText() == before, k != changed)
                    << "changed " << changed << ", looked at " << k;
            }
        }
    }
}

TEST(BamHeaderTest, IsEmptyUntilAnythingIsSet) {
    // Covers every kind of value the header keeps: @HD fields, read groups, programs, comments and
    // sequences.
    const std::vector<std::function<void(BamHeader&)>> changes{
        [](BamHeader& h) { h.Version("1.6"); },
        [](BamHeader& h) { h.SortOrder("coordinate"); },
        [](BamHeader& h) { h.SetVxVersion("5.0.0"); },
        [](BamHeader& h) {
            h.AddReadGroup(ReadGroupInfo{"movieA", "CCS"});
        },
        [](BamHeader& h) { h.AddProgram(ProgramRecordInfo{"p"}); },
        [](BamHeader& h) { h.AddComment("c"); },
        [](BamHeader& h) {
            h.AddSequence(ReferenceSequenceInfo{"chr1", "10"});
        },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // A fresh header for each change, so one setter alone must be enough to make it non-empty.
        BamHeader header;
        changes[i](header);
        EXPECT_FALSE(header.IsEmpty()) << i;
    }
}

TEST(BamHeaderTest, ReadGroupLookupFallsBackToBaseIdentifier) {
    BamHeader header;
    header.AddReadGroup(ReadGroupInfo{std::string{"abcd1234"}}.SetMovieName("base"));
    header.AddReadGroup(ReadGroupInfo{std::string{"abcd1234/5--6"}}.SetMovieName("barcoded"));

    // An identifier that is stored is found directly.
    EXPECT_EQ("base", header.ReadGroup("abcd1234").MovieName());
    EXPECT_EQ("barcoded", header.ReadGroup("abcd1234/5--6").MovieName());
    // An identifier with a slash suffix that is not stored falls back to the part before the
    // slash, while HasReadGroup below does not fall back.
    EXPECT_EQ("base", header.ReadGroup("abcd1234/0--1").MovieName());
    EXPECT_TRUE(header.HasReadGroup("abcd1234/5--6"));
    EXPECT_FALSE(header.HasReadGroup("abcd1234/0--1"));

    // No fallback when the base is absent, when there is no slash (abcd12345 is not matched by
    // prefix), or when the base is empty; the message ends with the identifier as it was asked
    // for.
    for (const std::string id : {"ffff0000", "ffff0000/0--1", "abcd12345", "/0--1", ""}) {
        EXPECT_EQ("[dorvan] BAM header ERROR: read group ID not found: " + id,
                  ThrownMessage<std::runtime_error>([&] { header.ReadGroup(id); }));
    }

    // identifiers are unique: of two with the same identifier the first wins
    header.SetReadGroups({ReadGroupInfo{std::string{"b"}}.SetSample("first"),
                          ReadGroupInfo{std::string{"a"}},
                          ReadGroupInfo{std::string{"b"}}.SetSample("second")});
    // SetReadGroups keeps the first of each identifier and lists identifiers sorted, so a comes
    // before b.
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), header.ReadGroupIds());
    EXPECT_EQ("first", header.ReadGroup("b").Sample());
    // AddReadGroup with a taken identifier is ignored: the stored a keeps its empty sample.
    header.AddReadGroup(ReadGroupInfo{std::string{"a"}}.SetSample("late"));
    EXPECT_EQ("", header.ReadGroups().front().Sample());
}

TEST(BamHeaderTest, SequencesKeepOrderAndFirstOfAName) {
    BamHeader header;
    header.AddSequence(ReferenceSequenceInfo{"chr2", "20"});
    // The second chr2 is dropped, so chr1 gets index 1, not 2.
    header.AddSequence(ReferenceSequenceInfo{"chr2", "99"});
    header.AddSequence(ReferenceSequenceInfo{"chr1", "10"});

    EXPECT_EQ(2, header.NumSequences());
    EXPECT_EQ((std::vector<std::string>{"chr2", "chr1"}), header.SequenceNames());
    EXPECT_EQ("20", header.SequenceLength(0));
    EXPECT_EQ("chr1", header.SequenceName(1));
    EXPECT_EQ(1, header.SequenceId("chr1"));
    EXPECT_EQ("10", header.Sequence("chr1").Length());
    EXPECT_TRUE(header.HasSequence("chr2"));

    EXPECT_FALSE(header.HasSequence("chrX"));
    // Sequence with an unknown name returns a default entry instead of throwing; its text is the
    // bare @SQ tag with an empty SN.
    EXPECT_EQ("@SQ\tSN:", header.Sequence("chrX").ToSamText());
    // SequenceId, unlike Sequence, throws for an unknown name.
    EXPECT_EQ("[dorvan] BAM header ERROR: sequence name not found: chrX",
              ThrownMessage<std::runtime_error>([&] { header.SequenceId("chrX"); }));
    // Index lookups are bounds-checked at both ends: 2 is one past the last entry and -1 lies
    // below the first.
    for (const int32_t index : {2, -1}) {
        EXPECT_THROW(header.Sequence(index), std::out_of_range) << index;
        EXPECT_THROW(header.SequenceName(index), std::out_of_range) << index;
    }

    // SetSequences replaces the whole list and keeps the first of each name, so a keeps length 1
    // and b moves to index 1.
    header.SetSequences({ReferenceSequenceInfo{"a", "1"}, ReferenceSequenceInfo{"a", "2"},
                         ReferenceSequenceInfo{"b", "3"}});
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), header.SequenceNames());
    EXPECT_EQ(1, header.SequenceId("b"));
    EXPECT_FALSE(header.HasSequence("chr1"));
}

TEST(BamHeaderTest, ProgramIdentifiersAreMadeUnique) {
    BamHeader header;
    // Adding the same identifier three times renames the second and third copies to prog.1 and
    // prog.2.
    for (int i = 0; i < 3; ++i) {
        header.AddProgram(ProgramRecordInfo{"prog"}.SetPriorProgramId("prog"));
    }
    // prog.1 is already taken by then, so a suffix is appended again, giving prog.1.1.
    header.AddProgram(ProgramRecordInfo{"prog.1"});
    EXPECT_EQ((std::vector<std::string>{"prog", "prog.1", "prog.2", "prog.1.1"}),
              header.ProgramIds());
    EXPECT_EQ("prog", header.Program("prog.2").PriorProgramId());  // PP is not rewritten
    EXPECT_EQ("[dorvan] BAM header ERROR: program ID not found: prog.3",
              ThrownMessage<std::runtime_error>([&] { header.Program("prog.3"); }));

    // SetPrograms renames in the same way and keeps both entries, unlike sequences and read
    // groups, which drop duplicates.
    header.SetPrograms({ProgramRecordInfo{"x"}, ProgramRecordInfo{"x"}});
    EXPECT_EQ((std::vector<std::string>{"x", "x.1"}), header.ProgramIds());
    EXPECT_EQ(2u, header.Programs().size());
}

TEST(BamHeaderTest, ProfileVersionBelowMinimumIsRefusedButKept) {
    const std::string refusal =
        "[dorvan] BAM header ERROR: invalid Veltra BAM version number (3.0.0) is older than the "
        "minimum supported version (3.0.1)";
    BamHeader header;
    // SetVxVersion stores the value before it checks it, so the call throws yet VxVersion returns
    // the refused value.
    EXPECT_EQ(refusal, ThrownMessage<std::runtime_error>([&] { header.SetVxVersion("3.0.0"); }));
    EXPECT_EQ("3.0.0", header.VxVersion());

    // A two-part version is shown as 2.9.0 in the message.
    EXPECT_EQ(
        "[dorvan] BAM header ERROR: invalid Veltra BAM version number (2.9.0) is older than "
        "the minimum supported version (3.0.1)",
        ThrownMessage<std::runtime_error>([&] { header.SetVxVersion("2.9"); }));

    // Versions are compared by numeric component: 3.0.10 is above 3.0.1, and a lone 4 passes.
    for (const std::string accepted : {"3.0.1", "5.0.0", "3.0.10", "4"}) {
        EXPECT_NO_THROW(header.SetVxVersion(accepted)) << accepted;
        EXPECT_EQ(accepted, header.VxVersion());
    }

    // A version that does not parse throws the parser's error rather than the refusal, and is
    // still stored.
    EXPECT_THAT(ThrownMessage<std::runtime_error>([&] { header.SetVxVersion("x.y"); }),
                ::testing::StartsWith("[dorvan] version string parsing ERROR: failed to parse:\n"));
    EXPECT_EQ("x.y", header.VxVersion());
}

// ---------------------------------------------------------------------------------------------
// SAM text

TEST(BamHeaderTextTest, EmptyHeaderPrintsDefaults) {
    // Empty text yields an empty header that prints the same defaults as a default-constructed
    // one.
    const BamHeader header{""};
    EXPECT_TRUE(header.IsEmpty());
    EXPECT_EQ(kEmptyHeaderText, header.ToSamText());
    EXPECT_EQ(kEmptyHeaderText, BamHeader{}.ToSamText());
}

TEST(BamHeaderTextTest, PrintsSequencesInOrderAndReadGroupsByIdentifier) {
    // Mixed input: duplicate records, a line that is not a header line, an empty comment, an
    // unknown record type, and a last line ending in a carriage return with no newline.
    const std::string text =
        "@HD\tVN:1.5\tSO:coordinate\tGO:query\tvx:3.0.1\n"
        "@SQ\tSN:chr2\tLN:20\n"
        "@RG\tID:b\tPL:VELTRA\tDS:READTYPE=CCS\tPU:mb\n"
        "@PG\tID:p\tPN:tool\n"
        "some data line\n"
        "@SQ\tSN:chr1\tLN:10\tM5:abc\n"
        "@RG\tID:a\tDS:READTYPE=SUBREAD\n"
        "@PG\tID:p\tVN:2\n"
        "@RG\tID:a\tDS:READTYPE=DROPPED\n"
        "@SQ\tSN:chr1\tLN:99\n"
        "@CO\t\n"
        "@CO\tx\n"
        "@XY\tfoo:bar\n"
        "@CO\tlast comment\r";
    // Output order is @HD, @SQ in input order, @RG sorted by identifier, @PG, then comments. GO,
    // the data line, @XY and the empty @CO are gone. The first chr1 and the first read group a
    // win, the second program p becomes p.1, read groups gain extra fields, and the final carriage
    // return is kept with a newline added.
    const std::string expected =
        "@HD\tVN:1.5\tSO:coordinate\tvx:3.0.1\n"
        "@SQ\tSN:chr2\tLN:20\n"
        "@SQ\tSN:chr1\tLN:10\tM5:abc\n"
        "@RG\tID:a\tPL:VELTRA\tDS:READTYPE=SUBREAD\tPM:MORANE\n"
        "@RG\tID:b\tPL:VELTRA\tDS:READTYPE=CCS\tPU:mb\tPM:MORANE\n"
        "@PG\tID:p\tPN:tool\n"
        "@PG\tID:p.1\tVN:2\n"
        "@CO\tx\n"
        "@CO\tlast comment\r\n";
    const BamHeader header{text};
    EXPECT_EQ("1.5", header.Version());
    EXPECT_EQ("coordinate", header.SortOrder());
    EXPECT_EQ("3.0.1", header.VxVersion());
    EXPECT_EQ("SUBREAD", header.ReadGroup("a").ReadType());
    EXPECT_EQ(expected, header.ToSamText());
    // The printed form is a fixed point: parsing it and printing it again gives the same text.
    EXPECT_EQ(expected, BamHeader{expected}.ToSamText());
}

TEST(BamHeaderTextTest, HeaderLineRules) {
    // An @HD line without VN takes htslib's own version string as the header version.
    EXPECT_EQ(std::string{hts_version()}, BamHeader{"@HD\tSO:queryname\n"}.Version());
    EXPECT_EQ("", BamHeader{"@CO\tx\n"}.Version());  // no @HD line: version stays empty
    // Two @HD lines are combined: VN comes from the first and SO from the second.
    EXPECT_EQ("@HD\tVN:1.6\tSO:queryname\tvx:5.0.0\n",
              BamHeader{"@HD\tVN:1.6\n@HD\tSO:queryname"}.ToSamText());

    const std::string refusal =
        "[dorvan] BAM header ERROR: invalid Veltra BAM version number (3.0.0) is older than the "
        "minimum supported version (3.0.1)";
    // The constructor runs the same vx check as SetVxVersion and lets its error through.
    EXPECT_EQ(refusal, ThrownMessage<std::runtime_error>(
                           [] { BamHeader{"@HD\tVN:1.6\tvx:3.0.0\n@CO\tc\n"}; }));
    EXPECT_NO_THROW(BamHeader{"@HD\tVN:1.6\tvx:3.0.1\n"});

    // For every record type, an empty field after a tab or a tag without a colon throws
    // std::out_of_range from parsing.
    for (const std::string text :
         {"@HD\tVN:1.6\t\n", "@SQ\tSN:a\t\n", "@RG\tID:a\t\tSM:b\n", "@PG\tID:a\t\n", "@HD\tV\n"}) {
        EXPECT_THROW(BamHeader{text}, std::out_of_range) << text;
    }
    // A READTYPE value the read group does not know throws a runtime_error instead.
    EXPECT_THROW(BamHeader{"@RG\tID:a\tDS:READTYPE=SEGMENT\n"}, std::runtime_error);
}

// ---------------------------------------------------------------------------------------------
// htslib bridges

TEST(BamHeaderHtslibTest, TextRoundTripsThroughHtslib) {
    BamHeader header;
    header.SortOrder("coordinate").SetVxVersion("5.0.0");
    header.AddSequence(ReferenceSequenceInfo{"chr1", "1000"});
    // chr0 is added after chr1 and keeps index 1, because sequences are not sorted.
    header.AddSequence(ReferenceSequenceInfo{"chr0", "10"});
    ReadGroupInfo readGroup{"movieA", "SUBREAD"};
    readGroup.SetIpdCodec(FrameCodecKind::CodecV1).SetSample("s");
    header.AddReadGroup(readGroup);
    header.AddProgram(ProgramRecordInfo{"plexo"}.SetName("plexo").SetVersion("2.13.0"));
    header.AddComment("a comment");
    const std::string text = header.ToSamText();

    // MakeRawHeader hands htslib exactly the text ToSamText prints.
    const std::shared_ptr<sam_hdr_t> raw = MakeRawHeader(header);
    ASSERT_TRUE(raw);
    ASSERT_EQ(text.size(), raw->l_text);
    EXPECT_EQ(text, std::string(raw->text, raw->l_text));
    // The text buffer is null-terminated one byte past l_text.
    EXPECT_EQ('\0', raw->text[raw->l_text]);
    EXPECT_EQ(2, sam_hdr_nref(raw.get()));
    // htslib's reference index follows @SQ order, so tid 1 is chr0.
    EXPECT_STREQ("chr0", sam_hdr_tid2name(raw.get(), 1));

    const BamHeader back = RawHeaderToBamHeader(raw.get());
    EXPECT_EQ(text, back.ToSamText());
    // The read group, with its codec and sample, comes back from htslib equal to the one added.
    EXPECT_TRUE(back.ReadGroup(readGroup.Id()) == readGroup);

    // a second bridge of the same header is independent of the first
    const std::shared_ptr<sam_hdr_t> again = MakeRawHeader(back);
    // Distinct text buffers show that each call builds its own sam_hdr_t.
    EXPECT_NE(raw->text, again->text);
    EXPECT_EQ(text, std::string(again->text, again->l_text));
}

// A header of many read groups: moved into the header, not copied; handed to htslib as its text
// with no parsed lines kept beside it, written and read back as it is; htslib checks a long text
// in parts, and still finds a line it refuses in the last of them.
TEST(BamHeaderHtslibTest, LongHeadersAreCheckedInPartsAndKeptAsText) {
    const TestDirectory dir{"bam_header_long"};
    BamHeader header;
    header.AddSequence(ReferenceSequenceInfo{"chr1", "100"});
    std::vector<ReadGroupInfo> readGroups;
    // 150 by 200 pairs give 30000 read groups, each with a 250-character library, so the text
    // grows long.
    for (int16_t first = 0; first < 150; ++first) {
        for (int16_t second = 0; second < 200; ++second) {
            ReadGroupInfo readGroup{"movie", "CCS", std::pair<int16_t, int16_t>{first, second}};
            readGroup.SetLibrary(std::string(250, 'L'));
            readGroups.push_back(std::move(readGroup));
        }
    }
    header.SetReadGroups(std::move(readGroups));
    // SetReadGroups took the vector by move, leaving the caller's vector empty.
    EXPECT_TRUE(readGroups.empty());
    ASSERT_EQ(header.NumReadGroups(), 30000U);
    const std::string text = header.ToSamText();
    // 8 << 20 is 8,388,608 bytes; the text must be larger than that so that htslib checks it in
    // several parts.
    ASSERT_GT(text.size(), std::size_t{8} << 20);  // three parts at least

    const std::shared_ptr<sam_hdr_t> raw = MakeRawHeader(header);
    EXPECT_EQ(std::string(raw->text, raw->l_text), text);
    // hrecs stays null: htslib holds only the text, with no parsed records beside it.
    EXPECT_EQ(raw->hrecs, nullptr);
    // Reference lookups still work without parsed records.
    EXPECT_EQ(sam_hdr_nref(raw.get()), 1);
    EXPECT_STREQ(sam_hdr_tid2name(raw.get(), 0), "chr1");
    const std::string file = (dir / "long.bam").string();
    {
        // The block scope makes hts_close run and finish the file before it is opened for reading.
        const std::unique_ptr<htsFile, int (*)(htsFile*)> out{hts_open(file.c_str(), "wb"),
                                                              hts_close};
        ASSERT_TRUE(out);
        ASSERT_EQ(sam_hdr_write(out.get(), raw.get()), 0);
    }
    const std::unique_ptr<htsFile, int (*)(htsFile*)> in{hts_open(file.c_str(), "rb"), hts_close};
    ASSERT_TRUE(in);
    // Reading the file back yields the identical text.
    const std::unique_ptr<sam_hdr_t, HtslibHeaderDeleter> back{sam_hdr_read(in.get())};
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->text, back->l_text), text);

    // "zzzzzzzz" sorts after every digest: its line is the last read group's
    header.AddReadGroup(ReadGroupInfo{std::string{"zzzzzzzz"}}.SetSample("a\nb"));
    // A newline inside the sample breaks the last read group line, which htslib refuses;
    // MakeRawHeader reports this as a runtime_error.
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { MakeRawHeader(header); }),
              "[dorvan] BAM header ERROR: htslib refused the SAM header text");
}

TEST(BamHeaderHtslibTest, BridgeFailures) {
    // A null pointer throws instead of being read.
    EXPECT_EQ("[dorvan] BAM header ERROR: null BAM header",
              ThrownMessage<std::runtime_error>([] { RawHeaderToBamHeader(nullptr); }));

    const std::unique_ptr<sam_hdr_t, HtslibHeaderDeleter> noText{sam_hdr_init()};
    ASSERT_TRUE(noText);
    // A header with no text converts to an empty BamHeader.
    EXPECT_TRUE(RawHeaderToBamHeader(noText.get()).IsEmpty());

    // htslib refuses an @SQ line without a length: no header structure may be used then
    BamHeader header;
    // BamHeader itself accepts an empty length; only htslib's check of the text rejects it.
    header.AddSequence(ReferenceSequenceInfo{"chr1", ""});
    EXPECT_THAT(ThrownMessage<std::runtime_error>([&] { MakeRawHeader(header); }),
                ::testing::StartsWith("[dorvan] BAM header ERROR: "));
}

// ---------------------------------------------------------------------------------------------
// merging

TEST(BamHeaderMergeTest, MergeCombinesReadGroupsProgramsAndComments) {
    // Left and right differ in sort order, sequences, version and vx; they share one read group
    // identifier and one program identifier and repeat a comment.
    BamHeader left = MakeHeader("coordinate", {"@SQ\tSN:chr1\tLN:10"});
    left.AddReadGroup(ReadGroupInfo{std::string{"rg1"}}.SetSample("left"));
    left.AddProgram(ProgramRecordInfo{"p"}.SetVersion("left"));
    left.AddComment("shared");

    BamHeader right = MakeHeader("queryname", {"@SQ\tSN:chr9\tLN:90"}, "3.0.1");
    right.Version("1.0");
    right.AddReadGroup(ReadGroupInfo{std::string{"rg1"}}.SetSample("right"));
    right.AddReadGroup(ReadGroupInfo{std::string{"rg0"}});
    right.AddProgram(ProgramRecordInfo{"p"}.SetVersion("right"));
    right.AddProgram(ProgramRecordInfo{"q"});
    right.AddComment("shared");
    const std::string rightBefore = right.ToSamText();

    left.Merge(right);
    EXPECT_EQ("unknown", left.SortOrder());  // sort orders differ; sequences not compared
    EXPECT_EQ((std::vector<std::string>{"chr1"}), left.SequenceNames());
    // Merge keeps left's @HD values; right's version 1.0 and vx 3.0.1 are not taken.
    EXPECT_EQ("1.6", left.Version());
    EXPECT_EQ("5.0.0", left.VxVersion());
    // Read groups are united and printed sorted; on a shared identifier, left's entry wins.
    EXPECT_EQ((std::vector<std::string>{"rg0", "rg1"}), left.ReadGroupIds());
    EXPECT_EQ("left", left.ReadGroup("rg1").Sample());
    EXPECT_EQ((std::vector<std::string>{"p", "q"}), left.ProgramIds());  // taken id dropped
    // A program whose identifier left already has is dropped, not renamed as AddProgram would do.
    EXPECT_EQ("left", left.Program("p").Version());
    // Comments are appended, and repeats are not removed.
    EXPECT_EQ((std::vector<std::string>{"shared", "shared"}), left.Comments());
    // Merge only reads right and leaves it unchanged.
    EXPECT_EQ(rightBefore, right.ToSamText());

    // equal non-coordinate sort orders do not compare sequences either
    BamHeader unknownA = MakeHeader("unknown", {"@SQ\tSN:a\tLN:1"});
    // Sequences are only compared when both sides are coordinate-sorted, so left's list is kept as
    // it is.
    unknownA.Merge(MakeHeader("unknown", {"@SQ\tSN:b\tLN:2"}));
    EXPECT_EQ((std::vector<std::string>{"a"}), unknownA.SequenceNames());

    // coordinate headers with equal sequence lists merge
    BamHeader coordinate = MakeHeader("coordinate", {"@SQ\tSN:a\tLN:1\tM5:x\tZZ:1"});
    // Equal lists merge, including the checksum and the custom tag.
    EXPECT_NO_THROW(coordinate.Merge(MakeHeader("coordinate", {"@SQ\tSN:a\tLN:1\tM5:x\tZZ:1"})));
    EXPECT_EQ("coordinate", coordinate.SortOrder());

    // merging a header with itself keeps its records once, its comments twice
    BamHeader self = MakeHeader("unknown", {});
    self.AddComment("c").AddProgram(ProgramRecordInfo{"p"});
    // Merging with itself adds each comment again but keeps one of each program, since the
    // incoming identifiers are already present.
    self.Merge(self);
    EXPECT_EQ((std::vector<std::string>{"c", "c"}), self.Comments());
    EXPECT_EQ(std::vector<std::string>{"p"}, self.ProgramIds());
}

TEST(BamHeaderMergeTest, MergeRefusals) {
    const std::string prefix = "[dorvan] BAM header ERROR: could not merge headers:\n";
    const std::string mismatch = "  mismatched sequence lists (@SQ entries)\n";
    const std::vector<std::string> chr12 = {"@SQ\tSN:chr1\tLN:10\tM5:aa", "@SQ\tSN:chr2\tLN:20"};

    // a profile version left behind by a refused SetVxVersion
    const auto withVx = [](BamHeader header, const std::string& vx) {
        // The refusal is ignored because SetVxVersion has already stored the value.
        try {
            header.SetVxVersion(vx);
        } catch (const std::runtime_error&) {
        }
        return header;
    };

    struct Case {
        std::string name;
        BamHeader left;
        BamHeader right;
        std::string message;
    };
    // In a coordinate merge, any difference in the @SQ lists (checksum, order, count or custom
    // tag) brings the mismatch line; when both problems occur, the version line comes first.
    const std::vector<Case> cases{
        {"one checksum differs", MakeHeader("coordinate", chr12),
         MakeHeader("coordinate", {"@SQ\tSN:chr1\tLN:10\tM5:ab", "@SQ\tSN:chr2\tLN:20"}),
         prefix + mismatch},
        {"other order", MakeHeader("coordinate", chr12),
         MakeHeader("coordinate", {chr12[1], chr12[0]}), prefix + mismatch},
        {"fewer sequences", MakeHeader("coordinate", chr12), MakeHeader("coordinate", {chr12[0]}),
         prefix + mismatch},
        {"custom tag differs", MakeHeader("coordinate", {"@SQ\tSN:c\tLN:1\tXX:1"}),
         MakeHeader("coordinate", {"@SQ\tSN:c\tLN:1\tXX:2"}), prefix + mismatch},
        {"old left version", withVx(MakeHeader("unknown", {}), "3.0.0"), MakeHeader("unknown", {}),
         prefix + "  incompatible Veltra BAM versions (@HD:vx) : (3.0.0, 5.0.0)\n"},
        {"old right version", MakeHeader("unknown", {}), withVx(MakeHeader("unknown", {}), "2.1"),
         prefix + "  incompatible Veltra BAM versions (@HD:vx) : (5.0.0, 2.1)\n"},
        {"both", withVx(MakeHeader("coordinate", chr12), "3.0.0"), MakeHeader("coordinate", {}),
         prefix + "  incompatible Veltra BAM versions (@HD:vx) : (3.0.0, 5.0.0)\n" + mismatch},
    };
    for (const auto& c : cases) {
        // Cloning gives the merge a separate state, so the shared case data stays as it was built.
        BamHeader left = c.left.Clone();
        const std::string before = left.ToSamText();
        EXPECT_EQ(c.message, ThrownMessage<std::runtime_error>([&] { left.Merge(c.right); }))
            << c.name;
        // A refused merge with equal sort orders leaves left as it was.
        EXPECT_EQ(before, left.ToSamText()) << c.name;
    }

    // a failed merge has still set the sort order to unknown when they differed
    BamHeader old = withVx(MakeHeader("coordinate", {}), "3.0.0");
    // The sort orders differ, so left is set to unknown even though the vx check then throws.
    EXPECT_THROW(old.Merge(MakeHeader("queryname", {})), std::runtime_error);
    EXPECT_EQ("unknown", old.SortOrder());

    // a profile version that does not parse (also an empty one) fails with the parse error
    BamHeader noVx;
    // A default header has no vx, which fails to parse on either side of a merge.
    EXPECT_THAT(ThrownMessage<std::runtime_error>([&] { noVx.Merge(MakeHeader("unknown", {})); }),
                ::testing::StartsWith("[dorvan] version string parsing ERROR: failed to parse:\n"));
    BamHeader good = MakeHeader("unknown", {});
    EXPECT_THAT(ThrownMessage<std::runtime_error>([&] { good.Merge(BamHeader{}); }),
                ::testing::StartsWith("[dorvan] version string parsing ERROR: failed to parse:\n"));
}

TEST(BamHeaderMergeTest, MergeHeadersLeavesItsInputsUnchanged) {
    // MergeHeaders needs at least one header.
    EXPECT_EQ("[dorvan] BAM header merging ERROR: no input headers provided",
              ThrownMessage<std::runtime_error>([] { BamHeader::MergeHeaders({}); }));

    BamHeader first = MakeHeader("coordinate", {"@SQ\tSN:chr1\tLN:10"});
    first.AddReadGroup(ReadGroupInfo{std::string{"a"}});
    BamHeader second = MakeHeader("queryname", {});
    second.AddReadGroup(ReadGroupInfo{std::string{"b"}});
    BamHeader third = MakeHeader("queryname", {});
    third.AddComment("from third");
    const std::string firstBefore = first.ToSamText();
    // A plain copy shares state with first, so it shows whether MergeHeaders altered that shared
    // state.
    const BamHeader heldByARecord = first;

    // Merging all three gives read groups from first and second, sort order unknown because
    // coordinate and queryname differ, and the comment from third.
    const BamHeader merged = BamHeader::MergeHeaders({first, second, third});
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), merged.ReadGroupIds());
    EXPECT_EQ("unknown", merged.SortOrder());
    EXPECT_EQ(std::vector<std::string>{"from third"}, merged.Comments());
    EXPECT_EQ(firstBefore, first.ToSamText());
    EXPECT_EQ(firstBefore, heldByARecord.ToSamText());

    // A single input comes back with the same text.
    const BamHeader single = BamHeader::MergeHeaders({first});
    EXPECT_EQ(firstBefore, single.ToSamText());

    // a failure reaches the caller and leaves the inputs alone
    BamHeader old = MakeHeader("coordinate", {});
    try {
        old.SetVxVersion("3.0.0");
    } catch (const std::runtime_error&) {
    }
    // The old vx on the second input makes the merge fail, and first is left untouched.
    EXPECT_THROW(BamHeader::MergeHeaders({first, old}), std::runtime_error);
    EXPECT_EQ(firstBefore, first.ToSamText());

    // operator+ merges into a new header, and both operands keep the read groups they had.
    const BamHeader sum = first + second;
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), sum.ReadGroupIds());
    EXPECT_EQ(firstBefore, first.ToSamText());
    EXPECT_EQ(std::vector<std::string>{"b"}, second.ReadGroupIds());
}
