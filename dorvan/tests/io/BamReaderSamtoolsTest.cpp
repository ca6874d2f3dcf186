// About 100k generated records read back through BamReader equal what samtools prints for the
// same file, with and without decompression threads.
#include <dorvan/io/BamReader.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include <htslib/kstring.h>
#include <htslib/sam.h>

#include <gtest/gtest.h>

#include <support/TestSupport.h>

#include "IoTestFiles.h"

namespace {

using Veltra::BAM::BamHeader;
using Veltra::BAM::BamReader;
using Veltra::BAM::BamRecord;
using Veltra::BAM::ReadGroupInfo;
using Veltra::TestSupport::TestDirectory;
namespace test = Veltra::BAM::test;
namespace fs = std::filesystem;

// Record count and the index of the one record that is given 70,000 CIGAR operations.
constexpr int32_t kRecords = 100'000;
constexpr int32_t kLongCigarRecord = 4'321;

// CCS-like records with tags; every third one mapped, one of them with 70,000 CIGAR operations;
// the header, with its comments, is larger than one BGZF block.
void WriteGeneratedBam(const fs::path& path) {
    const ReadGroupInfo readGroup{"movie_0011", "CCS"};
    BamHeader header = test::HeaderWith({readGroup}, {{"chr1", "1000000"}, {"chr2", "5000"}});
    // 80 comments of more than 1000 characters each push the header text past 80,000 bytes, above
    // 65536; the assert below confirms this.
    for (int i = 0; i < 80; ++i) {
        header.AddComment("comment " + std::to_string(i) + " " + std::string(1000, 'c'));
    }
    ASSERT_GT(header.ToSamText().size(), 65536u);

    // A fixed seed makes the generated file the same on every run.
    std::mt19937 random{17};
    const char bases[] = "ACGT";
    test::TestBamWriter writer{path, header};
    std::string sequence;
    std::string qualities;
    for (int32_t i = 0; i < kRecords; ++i) {
        // Normal read lengths range from 20 to 319.
        std::size_t length = 20 + random() % 300;
        std::string cigar;
        if (i == kLongCigarRecord) {
            length = 70'000;
            for (int op = 0; op < 35'000; ++op) {
                // 35,000 repeats of "1=1X" give 70,000 operations of one base each, matching the
                // 70,000-base sequence.
                cigar += "1=1X";
            }
        } else {
            cigar = std::to_string(length) + "=";
        }
        sequence.resize(length);
        qualities.resize(length);
        for (std::size_t b = 0; b < length; ++b) {
            sequence[b] = bases[random() % 4];
            qualities[b] = static_cast<char>('!' + random() % 60);
        }
        test::RecordBuilder builder{header};
        builder.ReadGroup(readGroup)
            .Name(readGroup.MovieName() + "/" + std::to_string(i) + "/ccs")
            .Sequence(sequence, i % 7 == 0 ? std::string{} : qualities)
            .Tag("zm", int32_t{i})
            .Tag("np", int32_t(random() % 40))
            .Tag("rq", 0.9f + static_cast<float>(random() % 100) / 1000.0f);
        // 4321 is not a multiple of 3 (4+3+2+1 = 10), so the long-CIGAR record is added to the
        // mapped ones explicitly.
        if (i % 3 == 0 || i == kLongCigarRecord) {
            builder.Mapped(static_cast<int32_t>(random() % 2),
                           static_cast<int32_t>(random() % 4000), cigar);
        }
        writer.Write(builder.Build());
    }
    writer.Close();
}

struct PipeCloser {
    // Deleter that closes the popen stream with pclose when the unique_ptr goes away.
    void operator()(FILE* pipe) const { pclose(pipe); }
};

// Reads the file with BamReader and compares each record, printed as SAM, with the next line
// samtools prints; also checks the hole numbers and that a record's storage is only replaced
// when a record needs more room than any before it.
void ExpectEqualToSamtools(const fs::path& path) {
    // The path is single-quoted for the shell.
    const std::string command = "samtools view '" + path.string() + "'";
    const std::unique_ptr<FILE, PipeCloser> samtools{popen(command.c_str(), "r")};
    ASSERT_TRUE(samtools);

    BamReader reader{path};
    const auto rawHeader = Veltra::BAM::MakeRawHeader(reader.Header());
    BamRecord record;
    // The string starts empty; sam_format1 grows it as needed, and it is freed at the end.
    kstring_t ours{0, 0, nullptr};
    char* line = nullptr;
    std::size_t lineCapacity = 0;
    int32_t count = 0;
    const uint8_t* storage = nullptr;
    uint32_t capacity = 0;
    while (reader.GetNext(record)) {
        const bam1_t* raw = record.Impl().RawData();
        // When the record's data buffer changes, the new record must need more bytes than the old
        // buffer could hold, so the buffer is replaced only when it is too small.
        if (raw->data != storage) {
            EXPECT_GT(raw->l_data, static_cast<int>(capacity)) << "record " << count;
        }
        storage = raw->data;
        capacity = raw->m_data;

        ASSERT_EQ(count, record.HoleNumber());
        ASSERT_GE(sam_format1(rawHeader.get(), raw, &ours), 0);
        const ssize_t length = getline(&line, &lineCapacity, samtools.get());
        ASSERT_GT(length, 0) << "samtools ended before record " << count;
        // getline keeps the trailing newline, which length−1 drops before comparing with our SAM
        // line.
        ASSERT_EQ(std::string(line, static_cast<std::size_t>(length - 1)),
                  std::string(ours.s, ours.l))
            << "record " << count;
        if (count == kLongCigarRecord) {
            EXPECT_EQ(70'000u, record.CigarData().size());
        }
        ++count;
    }
    EXPECT_EQ(kRecords, count);
    // After the last record, samtools must have nothing left to print.
    EXPECT_EQ(-1, getline(&line, &lineCapacity, samtools.get()));
    free(line);
    free(ours.s);
}

TEST(BamReaderSamtoolsTest, GeneratedRecordsReadBackAsSamtoolsShowsThem) {
    // The test is skipped rather than failed where the samtools command is unavailable.
    if (std::system("samtools --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "samtools is not installed";
    }
    const TestDirectory dir{"bamreader_samtools"};
    WriteGeneratedBam(dir / "reads.bam");
    // nullptr stands for the unset variable and "4" asks for four decompression threads; both runs
    // must match samtools line for line.
    for (const char* threads : {static_cast<const char*>(nullptr), "4"}) {
        SCOPED_TRACE(threads ? threads : "unset");
        const test::ScopedEnv env{"VX_BAMREADER_THREADS", threads};
        ExpectEqualToSamtools(dir / "reads.bam");
    }
}

}  // namespace
