#include <dorvan/io/BamReader.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <htslib/bgzf.h>
#include <htslib/sam.h>
#include <htslib/thread_pool.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/QuotedPath.h>
#include <support/TestSupport.h>

#include "IoTestFiles.h"
#include "QueryTestFiles.h"
#include "support/BgzfWalk.h"
#include "support/RecordBuilder.h"

namespace {

using Veltra::BAM::BamFile;
using Veltra::BAM::BamReader;
using Veltra::BAM::BamRecord;
using Veltra::BAM::test::QuotedPath;
using Veltra::TestSupport::TestDirectory;
using Veltra::TestSupport::ThrownMessage;
namespace test = Veltra::BAM::test;
namespace fs = std::filesystem;

// Every record's hole number, read to the end; the reader's error text if it throws.
std::vector<int32_t> HoleNumbers(BamReader& reader) {
    std::vector<int32_t> holes;
    BamRecord record;
    while (reader.GetNext(record)) {
        holes.push_back(record.HoleNumber());
    }
    return holes;
}

std::string ReadError(const fs::path& path) {
    return ThrownMessage<std::runtime_error>([&] {
        BamReader reader{path};
        HoleNumbers(reader);
    });
}

const std::vector<int32_t> kThreeHoles{0, 1, 2};

TEST(BamReaderTest, RefusesInputThatIsNotCompleteBam) {
    const TestDirectory dir{"bamreader"};
    test::WriteSmallBam(dir / "good.bam");
    test::WriteText(dir / "empty.bam", "");
    test::WriteBgzf(dir / "reads.sam.gz", "@HD\tVN:1.6\n*\t4\t*\t0\t255\t*\t*\t0\t0\tACGT\tIIII\n");
    test::CopyWithoutTail(dir / "good.bam", dir / "no \"eof\\\".bam", 28);

    // Records cut short inside the length, the core data and the variable data, each followed
    // by a valid end-of-file block.
    const std::string bam = test::UncompressedBam(dir / "good.bam");
    const std::size_t first = test::FirstRecordOffset(bam);
    test::WriteBgzf(dir / "cut-length.bam", bam.substr(0, first + 2));
    test::WriteBgzf(dir / "cut-core.bam", bam.substr(0, first + 4 + 10));
    test::WriteBgzf(dir / "cut-data.bam", bam.substr(0, first + 4 + 32 + 3));

    const std::string prefix = "[dorvan] BAM reader ERROR: ";
    const std::string corrupted = prefix + "cannot read from corrupted file:\n  file: ";
    const std::pair<fs::path, std::string> cases[] = {
        {dir / "empty.bam",
         prefix + "could not read from empty input:\n  file: " + QuotedPath(dir / "empty.bam")},
        {dir / "reads.sam.gz",
         prefix + "could not read from empty input:\n  file: " + QuotedPath(dir / "reads.sam.gz")},
        {dir / "no \"eof\\\".bam", prefix + "missing EOF block:\n  file: \"" +
                                       (dir.Path() / "").string() + "no \\\"eof\\\\\\\".bam\""},
        {dir / "cut-length.bam",
         corrupted + QuotedPath(dir / "cut-length.bam") + "\n  reason: probably truncated"},
        {dir / "cut-core.bam", corrupted + QuotedPath(dir / "cut-core.bam") +
                                   "\n  reason: could not read BAM record's' core data"},
        {dir / "cut-data.bam", corrupted + QuotedPath(dir / "cut-data.bam") +
                                   "\n  reason: could not read BAM record's' variable-length data"},
        {dir / "missing.bam",
         prefix + "could not open for reading:\n  file: " + QuotedPath(dir / "missing.bam") +
             "\n  reason: " + std::strerror(ENOENT)},
    };
    for (const auto& [path, message] : cases) {
        EXPECT_EQ(message, ReadError(path)) << path;
    }
    EXPECT_EQ("", ReadError(dir / "good.bam"));
}

// A read error of the data ends the input with an error on every decompression setting, never
// as the end of the file (htslib's threads give up on a failed block as if the file ended): a
// block whose size field claims more bytes than the file holds, and a file cut while it is read,
// at a block boundary or inside a block. The message names the file and the offset of the block
// that cannot be read, or where the data ends.
TEST(BamReaderTest, ReadErrorsFailTheReadOnEveryThreadSetting) {
    const TestDirectory dir{"bamreader"};
    const fs::path good = dir / "good.bam";
    test::WriteZmwBam(good, std::vector<int32_t>(200, 7), 3000);
    const std::string bytes = Veltra::TestSupport::ReadFile(good);
    const std::vector<test::BgzfBlock> blocks = test::WalkBgzfBlocks(bytes);
    ASSERT_GT(blocks.size(), 12U);
    const uint64_t damaged = blocks[blocks.size() - 4].compressedOffset;
    const uint64_t cut = blocks[blocks.size() - 6].compressedOffset;

    std::string oversized = bytes;
    oversized[damaged + 16] = '\xff';
    oversized[damaged + 17] = '\xff';
    const std::string corrupted = "[dorvan] BAM reader ERROR: cannot read from corrupted file:\n";
    const std::string offsetOfDamage = "\n  offset: " + std::to_string(damaged);
    const std::string offsetOfCut = "\n  offset: " + std::to_string(cut);
    struct Case {
        const char* what;
        std::string content;               // the file as opened
        std::optional<std::size_t> cutTo;  // cut after the first record was read
        std::string unthreaded;            // reason and offset without threads
        // The offset line with them; empty where it depends on how far the threads had read
        // ahead when the file was cut. Which part of the reader meets the failure depends on
        // where the threads stand, so the reason may be either.
        std::string threadedOffset;
    };
    const std::vector<Case> cases{
        {"block size beyond the file", oversized, std::nullopt,
         "probably truncated" + offsetOfDamage, offsetOfDamage},
        {"cut at a block boundary", bytes, cut,
         "data ends without the EOF block (probably truncated)" + offsetOfCut, ""},
        {"cut inside a block", bytes, cut + 100, "probably truncated" + offsetOfCut, ""},
    };
    for (const Case& c : cases) {
        for (const char* threads : {static_cast<const char*>(nullptr), "1", "3"}) {
            SCOPED_TRACE(std::string{c.what} + ", threads " + (threads ? threads : "unset"));
            const fs::path path = dir / "reads.bam";
            test::WriteText(path, c.content);
            const test::ScopedEnv env{"VX_BAMREADER_THREADS", threads};
            int records = 0;
            const std::string message = ThrownMessage<std::runtime_error>([&] {
                BamReader reader{path};
                BamRecord record;
                while (reader.GetNext(record)) {
                    if (++records == 1 && c.cutTo) {
                        fs::resize_file(path, *c.cutTo);
                    }
                }
            });
            const std::string named = corrupted + "  file: " + QuotedPath(path) + "\n  reason: ";
            if (threads) {
                EXPECT_THAT(message, ::testing::StartsWith(named));
                EXPECT_THAT(message, ::testing::HasSubstr(c.threadedOffset.empty()
                                                              ? std::string{"\n  offset: "}
                                                              : c.threadedOffset));
            } else {
                EXPECT_EQ(named + c.unthreaded, message);
            }
            EXPECT_LT(records, 200);
        }
    }
}

// A record is refused when it is read if it names a reference the header does not list, or if
// a tag whose type the record's accessors fix holds another type or a value out of range; the
// message names the file, the record, the tag and its value, and keeps the conversion's text.
TEST(BamReaderTest, RecordsWithBadReferencesOrTagTypesAreRefusedWhenRead) {
    const TestDirectory dir{"bamreader"};
    const Veltra::BAM::BamHeader header = test::SmallHeader();
    const std::string stringType =
        "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";
    struct Case {
        std::string name;
        std::optional<int32_t> reference;  // mapped to this reference id
        std::string tag;                   // replaces the builder's tag of that name
        Veltra::BAM::Tag value;
        std::string detail;  // after the file line
    };
    const std::vector<Case> cases{
        {"movie1/1/0_4",
         5,
         "",
         {},
         "\n  record: movie1/1/0_4\n  reason: reference id 5 is outside the header's @SQ list of "
         "1"},
        {"movie1/2/0_4", std::nullopt, "zm", Veltra::BAM::Tag{std::string{"abc"}},
         "\n  record: movie1/2/0_4\n  tag: zm\n  value: abc\n  reason: [dorvan] tag ERROR: cannot "
         "convert type " +
             stringType + " to int"},
        {"movie1/3/0_4", std::nullopt, "zm", Veltra::BAM::Tag{uint32_t{4294967295U}},
         "\n  record: movie1/3/0_4\n  tag: zm\n  value: 4294967295\n  reason: bad numeric "
         "conversion: positive overflow"},
        {"movie1/4/0_4", std::nullopt, "np", Veltra::BAM::Tag{std::string{"x"}},
         "\n  record: movie1/4/0_4\n  tag: np\n  value: x\n  reason: [dorvan] tag ERROR: cannot "
         "convert type " +
             stringType + " to int"},
        {"movie1/5/0_4", std::nullopt, "rq", Veltra::BAM::Tag{std::string{"0.99"}},
         "\n  record: movie1/5/0_4\n  tag: rq\n  value: 0.99\n  reason: std::get: wrong index for "
         "variant"},
        {"movie1/6/0_4", std::nullopt, "RG", Veltra::BAM::Tag{int32_t{7}},
         "\n  record: movie1/6/0_4\n  tag: RG\n  value: 7\n  reason: std::get: wrong index for "
         "variant"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordBuilder builder{header};
        builder.Name(c.name).Sequence("ACGT").Tag("zm", int32_t{1});
        if (c.reference) {
            builder.Mapped(*c.reference, 10, "4=");
        }
        BamRecord record = builder.Build();
        if (!c.tag.empty()) {
            record.Impl().RemoveTag(c.tag);
            record.Impl().AddTag(c.tag, c.value);
        }
        const fs::path path = dir / "reads.bam";
        test::WriteBamFile(path, header, {test::SmallRecords(header, 1).front(), record});
        std::vector<int32_t> holes;
        const std::string message = ThrownMessage<std::runtime_error>([&] {
            BamReader reader{path};
            BamRecord read;
            while (reader.GetNext(read)) {
                holes.push_back(read.HoleNumber());
            }
        });
        const bool tagCase = !c.tag.empty();
        EXPECT_EQ(std::string{"[dorvan] BAM reader ERROR: "} +
                      (tagCase ? "invalid tag value:\n" : "cannot read from corrupted file:\n") +
                      "  file: " + QuotedPath(path) + c.detail,
                  message);
        EXPECT_EQ(holes, std::vector<int32_t>{0});
    }
}

TEST(BamReaderTest, ThreadCountFromTheEnvironment) {
    const TestDirectory dir{"bamreader"};
    test::WriteSmallBam(dir / "reads.bam");
    const std::string prefix =
        "[dorvan] BAM reader ERROR: environment variable VX_BAMREADER_THREADS is ";
    const std::pair<const char*, std::string> cases[] = {
        {"0", prefix + "not a positive, non-negative number:0"},
        {"-2", prefix + "not a positive, non-negative number:-2"},
        {"abc", prefix + "not a number:abc"},
        {"99999999999", prefix + "not a number:99999999999"},
        {" 3", ""},
        {"3x", ""},
        {"1", ""},
        {nullptr, ""},
    };
    for (const auto& [value, message] : cases) {
        const test::ScopedEnv env{"VX_BAMREADER_THREADS", value};
        std::vector<int32_t> holes;
        EXPECT_EQ(message, ThrownMessage<std::runtime_error>([&] {
                      BamReader reader{dir / "reads.bam"};
                      holes = HoleNumbers(reader);
                  }))
            << (value ? value : "unset");
        if (message.empty()) {
            EXPECT_EQ(kThreeHoles, holes) << (value ? value : "unset");
        }
    }
}

TEST(BamReaderTest, RecordsShareTheHeaderAndForgetThePreviousRecord) {
    const TestDirectory dir{"bamreader"};
    const auto header = test::SmallHeader();
    std::vector<BamRecord> records = test::SmallRecords(header, 2);
    // The second record has no 'zm': its hole number comes from the name, not the first record.
    records[1].Impl().RemoveTag("zm");
    records[1].Impl().SetName("movie1/77/0_4");
    records.push_back(test::RecordBuilder{header}
                          .Name("movie1/5/0_70")
                          .Sequence(std::string(70, 'A'))
                          .Mapped(0, 100, "10S60=")
                          .Build());
    test::WriteBamFile(dir / "reads.bam", header, records);

    const BamFile file{dir / "reads.bam"};
    BamReader reader{file};
    EXPECT_EQ(dir / "reads.bam", reader.Filename());
    const std::string readGroupId = reader.Header().ReadGroupIds().front();
    // The reader reads its own header, not the BamFile's.
    EXPECT_NE(&file.Header().ReadGroup(readGroupId), &reader.Header().ReadGroup(readGroupId));

    // A record mapped from elsewhere: its cached positions must not survive the reads.
    BamRecord record =
        test::RecordBuilder{}.Name("x/1/0_9").Sequence("ACGTACGTA").Mapped(0, 5, "3S6=").Build();
    EXPECT_EQ(3, record.AlignedStart());
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_EQ(&reader.Header().ReadGroup(readGroupId), &record.Header().ReadGroup(readGroupId));
    EXPECT_EQ(0, record.HoleNumber());
    EXPECT_EQ(-1, record.AlignedStart());
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_FALSE(record.HasHoleNumber());
    EXPECT_EQ(77, record.HoleNumber());
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_EQ(10, record.AlignedStart());
    EXPECT_EQ(160, record.ReferenceEnd());
    EXPECT_FALSE(reader.GetNext(record));
    EXPECT_FALSE(reader.GetNext(record));
}

TEST(BamReaderTest, PulseCallsFollowTheNewRecord) {
    const TestDirectory dir{"bamreader"};
    const auto header = test::SmallHeader();
    const auto withPulses = [&](const std::string& name, const std::string& bases,
                                const std::string& pulses) {
        return test::RecordBuilder{header}.Name(name).Sequence(bases).Tag("pc", pulses).Build();
    };
    test::WriteBamFile(
        dir / "pulses.bam", header,
        {withPulses("m/1/0_3", "CGT", "aCgGtT"), withPulses("m/2/0_2", "AC", "ACgt")});
    BamReader reader{dir / "pulses.bam"};
    BamRecord record;
    const auto basecalls = [&record] {
        return record.PulseCall(Veltra::Data::Orientation::NATIVE, false, false,
                                Veltra::BAM::PulseBehavior::BASECALLS_ONLY);
    };
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_EQ("CGT", basecalls());
    // The first record's pulse-to-base map must not be applied to the second one's pulses.
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_EQ("AC", basecalls());
}

TEST(BamReaderTest, VirtualTellAndSeekReturnToARecord) {
    const TestDirectory dir{"bamreader"};
    test::WriteSmallBam(dir / "reads.bam", 5);
    for (const char* threads : {static_cast<const char*>(nullptr), "2"}) {
        const test::ScopedEnv env{"VX_BAMREADER_THREADS", threads};
        BamReader reader{dir / "reads.bam"};
        const int64_t first = reader.VirtualTell();
        BamRecord record;
        ASSERT_TRUE(reader.GetNext(record));
        ASSERT_TRUE(reader.GetNext(record));
        const int64_t third = reader.VirtualTell();
        ASSERT_TRUE(reader.GetNext(record));
        EXPECT_EQ(2, record.HoleNumber());

        reader.VirtualSeek(first);
        ASSERT_TRUE(reader.GetNext(record));
        EXPECT_EQ(0, record.HoleNumber());
        reader.VirtualSeek(third);
        EXPECT_EQ((std::vector<int32_t>{2, 3, 4}), HoleNumbers(reader));
    }
    BamReader reader{dir / "reads.bam"};
    EXPECT_EQ("[dorvan] BAM reader ERROR: failed to seek:\n  file: " +
                  QuotedPath(dir / "reads.bam") + "\n  vOffset: -65536",
              ThrownMessage<std::runtime_error>([&] { reader.VirtualSeek(-65536); }));

    // With decompression threads a seek opens the file anew, which fails like any open, with the
    // system's reason.
    const test::ScopedEnv env{"VX_BAMREADER_THREADS", "2"};
    BamReader threaded{dir / "reads.bam"};
    fs::remove(dir / "reads.bam");
    EXPECT_EQ(
        "[dorvan] BAM reader ERROR: failed to seek:\n  file: " + QuotedPath(dir / "reads.bam") +
            "\n  vOffset: 0\n  reason: " + std::strerror(ENOENT),
        ThrownMessage<std::runtime_error>([&] { threaded.VirtualSeek(0); }));
}

TEST(BamReaderTest, ReadsStandardInput) {
    const TestDirectory dir{"bamreader"};
    test::WriteSmallBam(dir / "reads.bam");
    {
        const test::ScopedStdin input{dir / "reads.bam"};
        BamReader reader;
        EXPECT_EQ("-", reader.Filename());
        EXPECT_EQ(kThreeHoles, HoleNumbers(reader));
    }
    {
        const test::ScopedStdin input{"/dev/null"};
        EXPECT_EQ("[dorvan] BAM reader ERROR: could not read from empty input: stdin",
                  ThrownMessage<std::runtime_error>([] { BamReader{}; }));
    }
    {
        // From a pipe the end-of-file block cannot be checked: a file cut at a block boundary
        // reads as complete, a cut inside a block shows in the records.
        const std::string data = Veltra::TestSupport::ReadFile(dir / "reads.bam");
        int fds[2];
        ASSERT_EQ(0, ::pipe(fds));
        const std::string cut = data.substr(0, data.size() - 28);
        ASSERT_EQ(static_cast<ssize_t>(cut.size()), ::write(fds[1], cut.data(), cut.size()));
        ::close(fds[1]);
        const test::ScopedStdin input{fds[0]};
        BamReader reader;
        EXPECT_EQ(kThreeHoles, HoleNumbers(reader));
    }
    {
        const std::string data = Veltra::TestSupport::ReadFile(dir / "reads.bam");
        int fds[2];
        ASSERT_EQ(0, ::pipe(fds));
        const std::string cut = data.substr(0, data.size() - 28 - 10);
        ASSERT_EQ(static_cast<ssize_t>(cut.size()), ::write(fds[1], cut.data(), cut.size()));
        ::close(fds[1]);
        const test::ScopedStdin input{fds[0]};
        EXPECT_EQ(
            "[dorvan] BAM reader ERROR: cannot read from corrupted file:\n  file: \"-\"\n"
            "  reason: probably truncated",
            ThrownMessage<std::runtime_error>([] {
                BamReader reader;
                HoleNumbers(reader);
            }));
    }
}

TEST(BamReaderTest, ReadersShareACallerOwnedPool) {
    const TestDirectory dir{"bamreader"};
    test::WriteSmallBam(dir / "a.bam", 300);
    test::WriteSmallBam(dir / "b.bam", 300);
    // The variable is not read when a pool is given.
    const test::ScopedEnv env{"VX_BAMREADER_THREADS", "abc"};
    htsThreadPool pool{hts_tpool_init(3), 0};
    ASSERT_NE(nullptr, pool.pool);
    {
        BamReader a{dir / "a.bam", pool};
        BamReader b{BamFile{dir / "b.bam"}, pool};
        BamRecord ra;
        BamRecord rb;
        for (int32_t i = 0; i < 300; ++i) {
            ASSERT_TRUE(a.GetNext(ra));
            ASSERT_TRUE(b.GetNext(rb));
            EXPECT_EQ(i, ra.HoleNumber());
            EXPECT_EQ(i, rb.HoleNumber());
        }
        // A moved reader goes on where it was.
        BamReader moved{std::move(a)};
        EXPECT_FALSE(moved.GetNext(ra));
        EXPECT_FALSE(b.GetNext(rb));
    }
    hts_tpool_destroy(pool.pool);
}

}  // namespace
