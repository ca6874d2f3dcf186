/*
 * Tests the FASTA/FASTQ writers and the header line they build from a record: which tags reach the
 * header and how each value type is printed. It also checks the exact bytes of plain and
 * compressed files. Compressed files stay under a temporary name until Close(), or Complete()
 * followed by Finish() and a commit, publishes them. gzip and samtools then check that the
 * compressed output is BGZF that can be indexed. The last test covers the factory's refusal of a
 * BAM type, an unsuitable extension and a missing directory.
 */
#include "output/FastxWriters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/BgzfWalk.h"
#include "support/RecordBuilder.h"
#include "support/RunTestSupport.h"
#include "support/TestSupport.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using BAM::test::RecordBuilder;

// One record shared by the tests, with a read group, a quality string and five tags; the expected
// headers below carry bc, bq, np and rq but neither zm nor the read group.
BAM::BamRecord ConsensusRecord() {
    return RecordBuilder{}
        .ReadGroup(BAM::ReadGroupInfo{"m", "CCS"})
        .Name("m/1/ccs")
        .Sequence("ACGTAC", "IIIII+")
        .Tag("bc", std::vector<uint16_t>{0, 1})
        .Tag("bq", uint8_t{40})
        .Tag("np", int32_t{5})
        .Tag("rq", 0.99F)
        .Tag("zm", int32_t{1})
        .Build();
}

TEST(FastxHeaderTest, CarriesNameAndTagsInTagOrder) {
    // Array tags are joined with commas (bc=0,1) and floats print in short form (rq=0.99).
    EXPECT_EQ(BuildFastxHeader(ConsensusRecord(), false), "m/1/ccs bc=0,1 bq=40 np=5 rq=0.99");

    // Carries za, the two quality-string tags and several tags (ls, ds, ML, MM) that the expected
    // header leaves out.
    const BAM::BamRecord fromFastq = RecordBuilder{}
                                         .Name("m/7/ccs")
                                         .Sequence("ACGT")
                                         .Tag("za", std::string{"read7 extra"})
                                         .Tag("qt", std::string{"IIII"})
                                         .Tag("ql", std::string{"!!!!"})
                                         .Tag("ls", std::vector<uint8_t>{1, 2})
                                         .Tag("ds", int32_t{3})
                                         .Tag("ML", std::vector<uint8_t>{9})
                                         .Tag("MM", std::string{"C+m,0;"})
                                         .Tag("xf", -1.5e-7F)
                                         .Tag("xi", std::vector<int8_t>{-1, 2})
                                         .Tag("xu", uint32_t{4000000000U})
                                         .Tag("xv", std::vector<float>{0.5F, 2.0F})
                                         .Tag("xe", std::vector<int32_t>{})
                                         .Build();
    // The za text takes the place of the record name, and tags print sorted by name whatever order
    // they were added in: xe, added last, comes before xf. An empty array prints as a bare xe=,
    // and a large unsigned value keeps all its digits.
    EXPECT_EQ(BuildFastxHeader(fromFastq, false),
              "read7 extra xe= xf=-1.5e-07 xi=-1,2 xu=4000000000 xv=0.5,2");
    // The second argument adds ql and qt; the other omitted tags stay out either way.
    EXPECT_EQ(BuildFastxHeader(fromFastq, true),
              "read7 extra ql=!!!! qt=IIII xe= xf=-1.5e-07 xi=-1,2 xu=4000000000 xv=0.5,2");
}

TEST(FastxHeaderTest, EightBitArraysAreWrittenAsNumbers) {
    // Kinetics arrays hold line feeds and NULs: written as bytes they would break the entry.
    const BAM::BamRecord record = RecordBuilder{}
                                      .Name("m/2/ccs")
                                      .Sequence("ACGT", "IIII")
                                      .Tag("fi", std::vector<uint8_t>{65, 66, 10, 13, 0})
                                      .Build();
    // Each byte, printable or not, is written as its decimal value.
    EXPECT_EQ(BuildFastxHeader(record, false), "m/2/ccs fi=65,66,10,13,0");

    TestSupport::TestDirectory dir{"fastx_kinetics"};
    const fs::path path = dir / "reads.fastq";
    auto writer = MakeFastxWriter(OutputFileType::FASTQ, path.string());
    writer->Write(record);
    writer->Close();
    // Read back, the FASTQ entry is exactly four lines, so none of the control bytes split the
    // header.
    EXPECT_EQ(TestSupport::Lines(TestSupport::ReadFile(path)),
              (std::vector<std::string>{"@m/2/ccs fi=65,66,10,13,0", "ACGT", "+", "IIII"}));
}

TEST(FastxWriterTest, WritesEveryOutputKind) {
    TestSupport::TestDirectory dir{"fastx_kinds"};
    const BAM::BamRecord record = ConsensusRecord();
    {
        // FASTA gets the header and sequence only; FASTQ adds the plus line and the qualities.
        auto fasta = MakeFastxWriter(OutputFileType::FASTA, (dir / "a.fasta").string());
        auto fastq = MakeFastxWriter(OutputFileType::FASTQ, (dir / "a.fq").string());
        fasta->Write(record);
        fastq->Write(record);
        fasta->Close();
        fastq->Close();
    }
    EXPECT_EQ(TestSupport::ReadFile(dir / "a.fasta"),
              ">m/1/ccs bc=0,1 bq=40 np=5 rq=0.99\nACGTAC\n");
    EXPECT_EQ(TestSupport::ReadFile(dir / "a.fq"),
              "@m/1/ccs bc=0,1 bq=40 np=5 rq=0.99\nACGTAC\n+\nIIIII+\n");

    for (const auto& [type, name] : {std::pair{OutputFileType::FASTA_GZ, "b.fa.gz"},
                                     std::pair{OutputFileType::FASTQ_GZ, "b.fastq.gz"}}) {
        SCOPED_TRACE(name);
        const fs::path path = dir / name;
        auto writer = MakeFastxWriter(type, path.string());
        writer->Write(record);
        EXPECT_FALSE(fs::exists(path));  // only complete files carry the final name
        writer->Close();
        ASSERT_TRUE(fs::exists(path));
        // gzip -t exits 0 only when the whole file decompresses without error.
        EXPECT_EQ(std::system(("gzip -t '" + path.string() + "'").c_str()), 0);
    }
    // samtools faidx indexes compressed FASTA only when it is BGZF, so success shows the writer
    // does not produce plain gzip.
    EXPECT_EQ(std::system(("samtools faidx '" + (dir / "b.fa.gz").string() + "'").c_str()), 0);
    // An index line starts with the name up to its first space and a tab: "m/1/ccs" plus the tab
    // is 8 characters.
    EXPECT_EQ(TestSupport::ReadFile(dir / "b.fa.gz.fai").substr(0, 8), "m/1/ccs\t");
}

// The run's writers pass Complete() on to their file: a compressed file is finished under its
// temporary name (the end-of-file block written; nothing more may be written), and the Finish()
// after it publishes through the commit what Close() publishes.
TEST(FastxWriterTest, CompleteFinishesACompressedFileBeforeItIsHandedOver) {
    TestSupport::TestDirectory dir{"fastx_complete"};
    const BAM::BamRecord record = ConsensusRecord();
    for (const auto& [type, name] : {std::pair{OutputFileType::FASTA_GZ, "c.fa.gz"},
                                     std::pair{OutputFileType::FASTQ_GZ, "c.fastq.gz"}}) {
        SCOPED_TRACE(name);
        const fs::path path = dir / name;
        // A second writer of the same record, ended with Close(), gives the bytes that the
        // Complete-then-Finish path must match.
        const fs::path closedPath = dir / ("closed." + std::string{name});
        auto writer = MakeFastxWriter(type, path.string());
        auto closed = MakeFastxWriter(type, closedPath.string());
        writer->Write(record);
        closed->Write(record);
        closed->Close();
        writer->Complete();
        std::vector<fs::path> temporaries;
        for (const auto& entry : fs::directory_iterator{dir.Path()}) {
            // The temporary is the final name followed by a dot and a suffix; the closed.* file
            // does not start with that prefix, so exactly one match is expected.
            if (entry.path().filename().string().starts_with(std::string{name} + ".")) {
                temporaries.push_back(entry.path());
            }
        }
        ASSERT_EQ(temporaries.size(), 1U);
        // The BGZF end-of-file block is already on disk, so Complete() finished the stream under
        // the temporary name.
        EXPECT_TRUE(TestSupport::ReadFile(temporaries[0]).ends_with(BAM::test::kBgzfEof));
        // After Complete() the writer refuses further records with a runtime_error.
        EXPECT_THROW(writer->Write(record), std::runtime_error);
        Utility::FileCommit commit;
        writer->Finish(commit);
        // Finish() only hands the temporary to the commit; the final name appears at Commit().
        EXPECT_FALSE(fs::exists(path));
        commit.Commit();
        EXPECT_EQ(TestSupport::ReadFile(path), TestSupport::ReadFile(closedPath));
        // Once committed, the temporary no longer exists beside the published file.
        EXPECT_FALSE(fs::exists(temporaries[0]));
    }
}

TEST(FastxWriterTest, RefusesBamAndBadNames) {
    // A BAM type raises an alarm instead of returning a writer; AlarmOf captures its name and
    // message.
    const test::RaisedAlarm alarm =
        test::AlarmOf([] { MakeFastxWriter(OutputFileType::BAM, "out.bam"); });
    EXPECT_EQ(alarm.name, "FileFormatError");
    EXPECT_EQ(alarm.message, "Requested unknown fastx writer");

    TestSupport::TestDirectory dir{"fastx_names"};
    // An extension that does not fit FASTA, and a path in a directory that does not exist, both
    // throw std::runtime_error when the writer is made.
    EXPECT_THROW(MakeFastxWriter(OutputFileType::FASTA, (dir / "out.txt").string()),
                 std::runtime_error);
    EXPECT_THROW(MakeFastxWriter(OutputFileType::FASTQ, (dir / "no/such/out.fq").string()),
                 std::runtime_error);
}

}  // namespace
}  // namespace Veltra::Plexo
