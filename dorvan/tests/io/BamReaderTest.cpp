#include <dorvan/io/BamReader.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <htslib/sam.h>
#include <htslib/thread_pool.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/QuotedPath.h>
#include <support/TestSupport.h>

#include "IoTestFiles.h"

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
         prefix + "could not open for reading:\n  file: " + QuotedPath(dir / "missing.bam")},
    };
    for (const auto& [path, message] : cases) {
        EXPECT_EQ(message, ReadError(path)) << path;
    }
    EXPECT_EQ("", ReadError(dir / "good.bam"));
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
