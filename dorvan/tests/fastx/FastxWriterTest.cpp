/*
 * Exercises the plain and bgzip FASTA and FASTQ writers against real files in a test directory.
 * Each writer fills a temporary file beside its target and publishes it under the target name only
 * through Close(), or through Complete() followed by Finish() and the FileCommit's Commit(). Until
 * then an older file under that name stays byte for byte. The tests cover the record text every
 * Write overload produces, refusal of unknown suffixes, open and write failures that name the
 * file, and that Abandon(), a dropped commit or destruction publish nothing.
 */
#include <dorvan/fastx/BgzipFastaWriter.h>
#include <dorvan/fastx/BgzipFastqWriter.h>
#include <dorvan/fastx/FastaWriter.h>
#include <dorvan/fastx/FastqWriter.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dorvan/io/FileUtils.h>
#include <marnel/logging/Logging.h>
#include <support/BgzfWalk.h>
#include <support/CapturedLog.h>
#include <support/FileSizeLimit.h>
#include <support/QuotedPath.h>
#include <support/RecordBuilder.h>
#include <support/SiblingTemporaries.h>
#include <support/TestSupport.h>

#include "FastxTestFiles.h"

using namespace Veltra;
using namespace Veltra::Fastx;
using Veltra::BAM::test::kBgzfEof;
using Veltra::BAM::test::OnlySiblingTemporary;
using Veltra::BAM::test::QuotedPath;
using Veltra::BAM::test::RecordBuilder;
using Veltra::BAM::test::SiblingTemporaries;
using Veltra::Fastx::test::DecompressedText;
using Veltra::TestSupport::ReadFile;
using Veltra::TestSupport::TestDirectory;
using Veltra::TestSupport::ThrownMessage;
namespace fs = std::filesystem;

namespace {

// A reverse-strand record: stored (genomic) bases AACG with qualities 0, 2, 4, 6.
BAM::BamRecord ReverseStrandRecord() {
    // Built on the reverse strand so the two record forms differ. Writing the BamRecord gives the
    // reverse complement CGTT with reversed qualities "'%#!". Writing Impl() gives the stored AACG
    // with "!#%'".
    return RecordBuilder{}
        .Name("m1/5/ccs")
        .Sequence("AACG", "!#%'")
        .Mapped(0, 10, "4=", Data::Strand::REVERSE)
        .Build();
}

// label only tags failure messages. name picks FASTA or FASTQ through its suffix, and bgzip picks
// the writer family.
struct WriterKind {
    const char* label;
    const char* name;
    bool bgzip;
};

}  // namespace

TEST(Fastx_Writer, fasta_record_text_is_the_same_from_every_form_and_writer) {
    const TestDirectory dir{"dorvan_fastx_writer"};
    const std::string expected =
        ">r1\nACGT\n"
        ">name with blank\nacgtNx\n"
        ">\n\n"
        ">m1/5/ccs\nCGTT\n"
        ">m1/5/ccs\nAACG\n";
    // Both writer kinds must produce the same decompressed text. DecompressedText also reads the
    // plain file unchanged.
    for (const bool bgzip : {false, true}) {
        const auto path = dir / (bgzip ? "out.fa.gz" : "out.fasta");
        std::unique_ptr<IFastaWriter> writer;
        if (bgzip) {
            writer = std::make_unique<BgzipFastaWriter>(path);
        } else {
            writer = std::make_unique<FastaWriter>(path);
        }
        writer->Write(FastaSequence{"r1", "ACGT"});
        writer->Write("name with blank", "acgtNx");
        // An empty name and empty bases still produce a header and a sequence line, ">\n\n".
        writer->Write(FastaSequence{}.Name("").Bases(""));
        const BAM::BamRecord record = ReverseStrandRecord();
        writer->Write(record);
        writer->Write(record.Impl());
        writer->Close();
        // A second Close() after a successful one must not throw.
        writer->Close();
        EXPECT_EQ(expected, DecompressedText(path)) << path;
        // The bgzip writer's default output reads back as level 2, and a plain file as 0.
        EXPECT_EQ(bgzip ? 2 : 0, BAM::BgzipCompressionLevel(path)) << path;
    }
}

TEST(Fastx_Writer, fastq_record_text_is_the_same_from_every_form_and_writer) {
    const TestDirectory dir{"dorvan_fastx_writer"};
    // Qualities 0, 10, 40, 93 are the bytes 33, 43, 73, 126: "!+I~".
    const std::string expected =
        "@r1\nACGT\n+\n!!!!\n"
        "@r1\nACGT\n+\n!!!!\n"
        "@q\nACGT\n+\n!+I~\n"
        "@q\nACGT\n+\n!+I~\n"
        "@q\nACGT\n+\n!+I~\n"
        "@n\n\n+\n\n"
        "@odd\nACGT\n+\nII\n"
        "@odd\nAC\n+\nIIIIII\n"
        "@m1/5/ccs\nCGTT\n+\n'%#!\n"
        "@m1/5/ccs\nAACG\n+\n!#%'\n"
        "@no quals\nAC\n+\n!!\n";
    const Data::QualityValues values{std::vector<uint8_t>{0, 10, 40, 93}};
    for (const bool bgzip : {false, true}) {
        const auto path = dir / (bgzip ? "out.fastq.gz" : "out.fq");
        std::unique_ptr<IFastqWriter> writer;
        if (bgzip) {
            writer = std::make_unique<BgzipFastqWriter>(path);
        } else {
            writer = std::make_unique<FastqWriter>(path);
        }
        // Missing qualities, whether as empty values or an empty string, become quality 0 ('!')
        // for each base.
        writer->Write(FastqSequence{"r1", "ACGT", Data::QualityValues{}});
        writer->Write("r1", "ACGT", std::string{});
        writer->Write("q", "ACGT", values);
        writer->Write(FastqSequence{"q", "ACGT", values});
        writer->Write("q", "ACGT", std::string{"!+I~"});
        writer->Write("n", "", Data::QualityValues{});
        // Quality text shorter or longer than the bases is written as given, neither padded nor
        // cut.
        writer->Write("odd", "ACGT", std::string{"II"});
        writer->Write("odd", "AC", std::string{"IIIIII"});
        const BAM::BamRecord record = ReverseStrandRecord();
        writer->Write(record);
        writer->Write(record.Impl());
        // A record built without qualities falls back to '!' for each base, as the empty forms
        // above do.
        writer->Write(RecordBuilder{}.Name("no quals").Sequence("AC").Build().Impl());
        writer->Close();
        EXPECT_EQ(expected, DecompressedText(path)) << path;
    }
}

TEST(Fastx_Writer, bgzip_fastq_output_appears_complete_only_after_close) {
    const TestDirectory dir{"dorvan_fastx_writer"};
    const auto target = dir / "out.fastq.gz";
    // An old file sits under the target name to show that the writer leaves it untouched until
    // Close().
    std::ofstream{target} << "previous run";

    std::string expected;
    {
        BgzipFastqWriter writer{target};
        // Each record takes 32 bytes, so 5000 records make 160,000 bytes of text, more than one
        // BGZF block holds.
        for (int i = 0; i < 5000; ++i) {
            const std::string name = "m1/" + std::to_string(i) + "/ccs";
            writer.Write(name, "ACGTTGCA", std::string{"IIIII#!~"});
            expected += "@" + name + "\nACGTTGCA\n+\nIIIII#!~\n";
        }
        // While the writer is open, exactly one temporary sits beside the target and the old
        // content is still in place.
        EXPECT_EQ(1U, SiblingTemporaries(target).size());
        EXPECT_EQ("previous run", ReadFile(target));
        writer.Close();
        EXPECT_TRUE(SiblingTemporaries(target).empty());
    }
    EXPECT_TRUE(SiblingTemporaries(target).empty());
    const std::string bytes = ReadFile(target);
    ASSERT_GE(bytes.size(), kBgzfEof.size());
    // The file must end with the BGZF end-of-file block that closing writes.
    EXPECT_EQ(kBgzfEof, bytes.substr(bytes.size() - kBgzfEof.size()));
    EXPECT_EQ(2, BAM::BgzipCompressionLevel(target));
    EXPECT_EQ(expected, DecompressedText(target));

    // samtools fqidx accepts only bgzip-compressed FASTQ, so it checks the block layout
    // independently. The test is skipped when the tool is missing, and the checks above still
    // count.
    if (std::system("command -v samtools > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "samtools not installed: index check skipped";
    }
    const std::string command = "samtools fqidx '" + target.string() + "' 2>&1";
    EXPECT_EQ(0, std::system(command.c_str()));
    EXPECT_TRUE(fs::exists(target.string() + ".fai"));
}

// TryFlush() pushes buffered records into the temporary file, where they can be read before
// Close(). The target itself does not exist yet.
TEST(Fastx_Writer, try_flush_on_a_plain_writer_puts_every_record_in_the_file) {
    const TestDirectory dir{"dorvan_fastx_writer"};
    FastaWriter fasta{dir / "a.fa"};
    FastqWriter fastq{dir / "a.fq"};
    fasta.Write("r1", "AC");
    fastq.Write("r1", "AC", std::string{"II"});
    fasta.TryFlush();
    fastq.TryFlush();
    EXPECT_EQ(">r1\nAC\n", ReadFile(OnlySiblingTemporary(dir / "a.fa")));
    EXPECT_EQ("@r1\nAC\n+\nII\n", ReadFile(OnlySiblingTemporary(dir / "a.fq")));
}

TEST(Fastx_Writer, bgzip_writers_destroyed_with_an_exception_about_leave_only_the_temporary_file) {
    const TestDirectory dir{"dorvan_fastx_writer"};
    const auto fasta = dir / "out.fa.gz";
    const auto fastq = dir / "out.fq.gz";
    std::ofstream{fasta} << "old fasta";
    std::ofstream{fastq} << "old fastq";

    // Both writers are destroyed while the exception unwinds the try block. The old files must
    // survive, and each temporary holds a finished, decompressible stream of what was written.
    try {
        BgzipFastaWriter a{fasta};
        a.Write("r1", "ACGT");
        BgzipFastqWriter q{fastq};
        q.Write("r1", "ACGT", std::string{});
        throw std::runtime_error{"failure"};
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ("old fasta", ReadFile(fasta));
    EXPECT_EQ("old fastq", ReadFile(fastq));
    EXPECT_EQ(">r1\nACGT\n", DecompressedText(OnlySiblingTemporary(fasta).string()));
    EXPECT_EQ("@r1\nACGT\n+\n!!!!\n", DecompressedText(OnlySiblingTemporary(fastq).string()));
    // The temporaries are removed so that OnlySiblingTemporary finds exactly one file for each
    // target in the second round.
    fs::remove(OnlySiblingTemporary(fasta));
    fs::remove(OnlySiblingTemporary(fastq));

    std::optional<BgzipFastaWriter> a{std::in_place, fasta};
    std::optional<BgzipFastqWriter> q{std::in_place, fastq};
    a->Write("r2", "GG");
    q->Write("r2", "GG", std::string{"II"});
    // This time the writers are destroyed inside the handler, while the exception is being handled
    // rather than propagating, and the outcome must be the same.
    try {
        throw std::runtime_error{"failure"};
    } catch (const std::runtime_error&) {
        a.reset();
        q.reset();
    }
    EXPECT_EQ("old fasta", ReadFile(fasta));
    EXPECT_EQ("old fastq", ReadFile(fastq));
    EXPECT_EQ(">r2\nGG\n", DecompressedText(OnlySiblingTemporary(fasta).string()));
    EXPECT_EQ("@r2\nGG\n+\nII\n", DecompressedText(OnlySiblingTemporary(fastq).string()));
}

TEST(Fastx_Writer, names_without_the_right_suffix_are_refused_before_anything_is_created) {
    const TestDirectory dir{"dorvan_fastx_writer"};
    const auto txt = dir / "out.txt";
    std::ofstream{txt} << "keep";
    struct Case {
        std::function<void(const std::string&)> make;
        std::string messageStart;
    };
    const std::vector<Case> cases{
        {[](const std::string& n) { FastaWriter{n}; },
         "[dorvan] FASTA writer ERROR: not a recognized FASTA extension:\n  file: "},
        {[](const std::string& n) { FastqWriter{n}; },
         "[dorvan] FASTQ writer ERROR: not a recognized FASTQ extension:\n  file: "},
        {[](const std::string& n) { BgzipFastaWriter{n}; },
         "[dorvan] bgzipped FASTA writer ERROR: not a recognized FASTA extension:\n  file: "},
        {[](const std::string& n) { BgzipFastqWriter{n}; },
         "[dorvan] bgzipped FASTQ writer ERROR: not a recognized FASTQ extension:\n  file: "},
    };
    for (const Case& c : cases) {
        // "-" has no recognised suffix either, so it is refused like out.txt.
        for (const std::string& name : {txt.string(), std::string{"-"}}) {
            EXPECT_EQ(c.messageStart + QuotedPath(name),
                      ThrownMessage<std::runtime_error>([&] { c.make(name); }));
        }
    }
    EXPECT_EQ("keep", ReadFile(txt));
    // Only out.txt remains, and nothing named "-" or a temporary for it appears in the working
    // directory, so refusal happens before any file is opened.
    EXPECT_EQ(1, std::distance(fs::directory_iterator{dir.Path()}, fs::directory_iterator{}));
    EXPECT_FALSE(fs::exists("-"));
    EXPECT_TRUE(SiblingTemporaries("-").empty());
}

TEST(Fastx_Writer, plain_writers_that_cannot_open_their_file_name_it) {
    const TestDirectory dir{"dorvan_fastx_writer"};
    // The parent directory does not exist, so opening fails with ENOENT.
    const auto missing = dir / "no dir" / "x.fa";
    EXPECT_EQ("[dorvan] FASTA writer ERROR: could not open file for writing:\n  file: " +
                  QuotedPath(missing) + "\n  reason: " + std::strerror(ENOENT),
              ThrownMessage<std::runtime_error>([&] { FastaWriter{missing}; }));
    const auto missingFq = dir / "no dir" / "x.fq";
    EXPECT_EQ("[dorvan] FASTQ writer ERROR: could not open file for writing:\n  file: " +
                  QuotedPath(missingFq) + "\n  reason: " + std::strerror(ENOENT),
              ThrownMessage<std::runtime_error>([&] { FastqWriter{missingFq}; }));
    // The bgzip writers name the temporary file they opened: "<name>.<token>.tmp".
    const auto missingGz = dir / "no dir" / "x.fq.gz";
    const std::string message =
        ThrownMessage<std::runtime_error>([&] { BgzipFastqWriter{missingGz}; });
    const std::string quoted = QuotedPath(missingGz);
    // The token in the temporary name varies, so only the text before and after it is compared.
    // The closing quote from QuotedPath is dropped so that the name continues with ".<token>.tmp".
    const std::string head =
        "[dorvan] bgzipped file writer ERROR: could not open file for writing:\n  file: " +
        quoted.substr(0, quoted.size() - 1) + ".";
    const std::string tail = std::string{".tmp\"\n  reason: "} + std::strerror(ENOENT);
    EXPECT_EQ(head, message.substr(0, head.size())) << message;
    // Guarantees a non-empty token between head and tail and keeps the substr below in range.
    ASSERT_GT(message.size(), head.size() + tail.size()) << message;
    EXPECT_EQ(tail, message.substr(message.size() - tail.size())) << message;
}

TEST(Fastx_Writer, failed_writes_make_close_throw_and_leave_an_earlier_file_whole) {
    const TestDirectory dir{"dorvan_fastx_writer"};
    std::string bases;
    uint32_t state = 99;
    // A fixed-seed linear congruential step picks each base from its upper bits, giving the same
    // varied 16 KiB sequence on every run. Varied bases keep the bgzip output from shrinking below
    // the size limit.
    for (int i = 0; i < 16 * 1024; ++i) {
        state = state * 1103515245U + 12345U;
        bases.push_back("ACGT"[(state >> 16) % 4]);
    }
    const std::vector<WriterKind> kinds{{"plain FASTA", "limited.fa", false},
                                        {"plain FASTQ", "limited.fq", false},
                                        {"bgzip FASTA", "limited.fa.gz", true},
                                        {"bgzip FASTQ", "limited.fq.gz", true}};
    for (const WriterKind& kind : kinds) {
        const auto target = dir / kind.name;
        std::ofstream{target} << "an earlier output";
        std::string closeMessage;
        {
            const BAM::test::IgnoreHtslibCloseLeak knownLeak;
            // 64 records of 16 KiB bases are far more than the 64 KiB limit, so some write or the
            // final flush must fail.
            const BAM::test::FileSizeLimit limit{64 * 1024};
            std::unique_ptr<BAM::IRecordWriter> writer;
            // One compression thread: see IgnoreHtslibCloseLeak.
            const BAM::BgzipWriterConfig oneThread{.CompressionLevel = -1, .NumThreads = 1};
            const bool fasta = BAM::IsFastaFilename(kind.name);
            if (kind.bgzip) {
                writer =
                    fasta ? std::unique_ptr<BAM::IRecordWriter>{std::make_unique<BgzipFastaWriter>(
                                target, oneThread)}
                          : std::make_unique<BgzipFastqWriter>(target, oneThread);
            } else {
                writer =
                    fasta
                        ? std::unique_ptr<BAM::IRecordWriter>{std::make_unique<FastaWriter>(target)}
                        : std::make_unique<FastqWriter>(target);
            }
            const auto record = RecordBuilder{}.Name("r").Sequence(bases).Build();
            // The first throwing Write ends the loop, and its message is not checked. What matters
            // is that the failure surfaces again at Close().
            ThrownMessage<std::runtime_error>([&] {
                for (int i = 0; i < 64; ++i)
                    writer->Write(record);
            });
            closeMessage = ThrownMessage<std::runtime_error>([&] { writer->Close(); });
            // Close() reports the failure once, and a later call stays quiet.
            EXPECT_NO_THROW(writer->Close()) << kind.label;
        }
        EXPECT_FALSE(closeMessage.empty()) << kind.label;
        EXPECT_NE(std::string::npos, closeMessage.find(kind.name)) << closeMessage;
        EXPECT_EQ("an earlier output", ReadFile(target)) << kind.label;
        // Plain writers must also remove their temporary on failure. For the bgzip writers only
        // the untouched earlier file is checked.
        if (!kind.bgzip) {
            EXPECT_TRUE(SiblingTemporaries(target).empty()) << kind.label;
        }
    }

    // Plain writers told to write straight into a link to the always-full device.
    for (const char* name : {"full.fa", "full.fq"}) {
        const auto link = dir / name;
        fs::create_symlink("/dev/full", link);
        std::unique_ptr<BAM::IRecordWriter> writer;
        // Writing straight to the path, without a temporary, sends the bytes through the link to
        // /dev/full. Every write there fails with ENOSPC, and the buffered data makes the failure
        // show up at Close().
        const PlainWriterConfig straight{false};
        if (BAM::IsFastaFilename(name)) {
            writer = std::make_unique<FastaWriter>(link, straight);
        } else {
            writer = std::make_unique<FastqWriter>(link, straight);
        }
        const auto record = RecordBuilder{}.Name("r").Sequence("ACGT").Build();
        writer->Write(record);
        const std::string component = BAM::IsFastaFilename(name) ? "FASTA" : "FASTQ";
        EXPECT_EQ("[dorvan] " + component + " writer ERROR: could not write to file:\n  file: " +
                      QuotedPath(link) + "\n  reason: " + std::strerror(ENOSPC),
                  ThrownMessage<std::runtime_error>([&] { writer->Close(); }));
        // A temporary renamed over the path would have replaced the link. Writing straight through
        // leaves it as a link.
        EXPECT_TRUE(fs::is_symlink(link)) << "the user's link is left alone";
    }
}

namespace {

std::unique_ptr<BAM::IRecordWriter> MakeWriter(const WriterKind& kind, const fs::path& target) {
    const bool fasta = BAM::IsFastaFilename(kind.name);
    if (kind.bgzip) {
        if (fasta)
            return std::make_unique<BgzipFastaWriter>(target);
        return std::make_unique<BgzipFastqWriter>(target);
    }
    if (fasta)
        return std::make_unique<FastaWriter>(target);
    return std::make_unique<FastqWriter>(target);
}

// Every entry of a directory with its content.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator{dir})
        files[entry.path().filename().string()] = ReadFile(entry.path());
    return files;
}

}  // namespace

// An abandoned output publishes nothing: the writer's temporary file goes and an older file under
// the final name stays byte for byte. Afterwards writes and Close() throw, and destruction
// publishes nothing.
TEST(Fastx_Writer, abandon_publishes_nothing_and_removes_what_the_writer_created) {
    const std::vector<WriterKind> kinds{{"plain FASTA", "out.fa", false},
                                        {"plain FASTQ", "out.fq", false},
                                        {"bgzip FASTA", "out.fa.gz", true},
                                        {"bgzip FASTQ", "out.fq.gz", true}};
    const auto record = RecordBuilder{}.Name("r1").Sequence("ACGT").Build();
    for (const WriterKind& kind : kinds) {
        // Runs both without and with an older file under the target name.
        for (const bool older : {false, true}) {
            SCOPED_TRACE(std::string{kind.label} + (older ? ", older file" : ""));
            const TestDirectory dir{"dorvan_fastx_abandon"};
            const auto target = dir / kind.name;
            if (older)
                std::ofstream{target} << "an earlier output";
            const auto before = Snapshot(dir.Path());
            {
                const auto writer = MakeWriter(kind, target);
                for (int i = 0; i < 100; ++i)
                    writer->Write(record);
                writer->Abandon();
                // Abandon() must remove the temporary at once and keep the older file, not wait
                // for destruction.
                EXPECT_EQ(before, Snapshot(dir.Path()));
                writer->Abandon();  // nothing more happens
                const std::string writeMessage =
                    ThrownMessage<std::runtime_error>([&] { writer->Write(record); });
                // After Abandon(), Write() and Close() throw a message containing "output
                // abandoned".
                EXPECT_NE(std::string::npos, writeMessage.find("output abandoned")) << writeMessage;
                const std::string closeMessage =
                    ThrownMessage<std::runtime_error>([&] { writer->Close(); });
                EXPECT_NE(std::string::npos, closeMessage.find("output abandoned")) << closeMessage;
            }
            EXPECT_EQ(before, Snapshot(dir.Path()));
        }
    }
}

// Abandon() after a successful Close() leaves the published file to the caller.
TEST(Fastx_Writer, abandon_after_close_keeps_the_published_file) {
    const std::vector<WriterKind> kinds{{"plain FASTA", "out.fa", false},
                                        {"bgzip FASTQ", "out.fq.gz", true}};
    const auto record = RecordBuilder{}.Name("r1").Sequence("ACGT").Build();
    for (const WriterKind& kind : kinds) {
        SCOPED_TRACE(kind.label);
        const TestDirectory dir{"dorvan_fastx_abandon"};
        const auto target = dir / kind.name;
        const auto writer = MakeWriter(kind, target);
        writer->Write(record);
        writer->Close();
        // Abandon() after a successful Close() must not remove the published file, and a further
        // Close() stays quiet.
        writer->Abandon();
        EXPECT_NO_THROW(writer->Close());
        const std::string text = kind.bgzip ? DecompressedText(target.string()) : ReadFile(target);
        EXPECT_EQ(BAM::IsFastaFilename(kind.name) ? ">r1\nACGT\n" : "@r1\nACGT\n+\n!!!!\n", text);
        // The directory holds only the published file, with no temporary left over.
        EXPECT_EQ(std::vector<fs::path>{target},
                  std::vector<fs::path>(fs::directory_iterator{dir.Path()}, {}));
    }
}

namespace {

// The lines logged at INFO and above while it lives, as "LEVEL | message".
class CapturedLog : public TestSupport::CapturedLog {
  public:
    // Bare output prints each line as the level name, " | ", then the message, so the expectation
    // below can be compared as plain text.
    CapturedLog()
        : TestSupport::CapturedLog{
              Bare(Logging::LogLevel::INFO, Logging::LogField::LOG_LEVEL, " | ")} {}
};

}  // namespace

// A plain writer leaves an earlier file under its name whole until Close() publishes the new one:
// abandoned, finished into a commit that is dropped, destroyed without Close() (which is logged)
// or destroyed by an exception (which is not), it leaves the directory as it was.
TEST(Fastx_Writer, plain_writers_publish_only_at_close_and_leave_an_earlier_file_whole_otherwise) {
    enum class End { Close, Abandon, DroppedCommit, Destroyed, Exception };
    const auto record = RecordBuilder{}.Name("r1").Sequence("ACGT").Build();
    for (const bool fasta : {true, false}) {
        for (const End end :
             {End::Close, End::Abandon, End::DroppedCommit, End::Destroyed, End::Exception}) {
            SCOPED_TRACE(std::string{fasta ? "FASTA" : "FASTQ"} + ", end " +
                         std::to_string(static_cast<int>(end)));
            const TestDirectory dir{"dorvan_fastx_plain_temporary"};
            const auto target = dir / (fasta ? "out.fa" : "out.fq");
            std::ofstream{target} << "an earlier output";
            CapturedLog log;
            std::unique_ptr<BAM::IRecordWriter> writer;
            if (fasta)
                writer = std::make_unique<FastaWriter>(target);
            else
                writer = std::make_unique<FastqWriter>(target);
            writer->Write(record);
            // After the flush the record is in the temporary, yet the target still holds the
            // earlier output.
            writer->TryFlush();
            EXPECT_EQ("an earlier output", ReadFile(target));
            const fs::path temp = OnlySiblingTemporary(target);
            switch (end) {
                case End::Close:
                    writer->Close();
                    break;
                case End::Abandon:
                    writer->Abandon();
                    break;
                case End::DroppedCommit: {
                    // Finish() hands the temporary to the commit, which is destroyed at the end of
                    // this block without Commit(). The temporary must still exist right after
                    // Finish().
                    Utility::FileCommit commit;
                    writer->Finish(commit);
                    EXPECT_TRUE(fs::exists(temp));
                    break;
                }
                case End::Destroyed:
                    break;
                case End::Exception:
                    try {
                        // Moving the writer into a local destroys it during unwinding. writer is
                        // left empty, so the reset below does nothing.
                        const auto owned = std::move(writer);
                        throw std::runtime_error{"failure"};
                    } catch (const std::runtime_error&) {
                    }
                    break;
            }
            // For End::Destroyed this reset is the only end the writer gets, and it logs the error
            // checked below.
            writer.reset();
            EXPECT_EQ(end == End::Close ? (fasta ? ">r1\nACGT\n" : "@r1\nACGT\n+\n!!!!\n")
                                        : "an earlier output",
                      ReadFile(target));
            EXPECT_TRUE(SiblingTemporaries(target).empty());
            const std::string component = fasta ? "FASTA" : "FASTQ";
            // Only destruction without Close() and outside an exception is logged. Every other
            // ending leaves the log empty.
            EXPECT_EQ(
                end == End::Destroyed
                    ? "ERROR | [dorvan] " + component +
                          " writer ERROR: could not publish file:\n  file: " + QuotedPath(target) +
                          "\n  reason: writer destroyed before it was closed\n"
                    : "",
                log.Text());
        }
    }
}

// Complete() then Finish() publishes what Close() publishes, for every writer kind: a bgzip
// stream is finished (end-of-file block, closed) by Complete() and only handed over by Finish();
// a plain file waits for Finish(). Abandoning a completed output leaves the earlier file whole.
TEST(Fastx_Writer, complete_then_finish_publishes_what_close_does_and_abandon_drops_it) {
    const std::vector<WriterKind> kinds{{"FASTA", "out.fa", false},
                                        {"FASTQ", "out.fq", false},
                                        {"bgzip FASTA", "out.fa.gz", true},
                                        {"bgzip FASTQ", "out.fq.gz", true}};
    const auto make = [](const WriterKind& kind,
                         const fs::path& target) -> std::unique_ptr<BAM::IRecordWriter> {
        // Any name containing ".fa" counts as FASTA. "out.fq" and "out.fq.gz" do not contain it.
        const bool fasta = std::string{kind.name}.find(".fa") != std::string::npos;
        if (kind.bgzip && fasta)
            return std::make_unique<BgzipFastaWriter>(target);
        if (kind.bgzip)
            return std::make_unique<BgzipFastqWriter>(target);
        if (fasta)
            return std::make_unique<FastaWriter>(target);
        return std::make_unique<FastqWriter>(target);
    };
    std::vector<BAM::BamRecord> records;
    // 3000 records of about 32 bytes each fill more than one BGZF block.
    for (int i = 0; i < 3000; ++i) {
        records.push_back(RecordBuilder{}
                              .Name("m1/" + std::to_string(i) + "/ccs")
                              .Sequence("ACGTTGCA", "IIIII#!~")
                              .Build());
    }
    for (const WriterKind& kind : kinds) {
        SCOPED_TRACE(kind.label);
        const TestDirectory dir{"dorvan_fastx_writer_complete"};
        const auto closed = dir / ("closed." + std::string{kind.name});
        const auto completed = dir / kind.name;
        const auto abandoned = dir / ("abandoned." + std::string{kind.name});
        std::ofstream{completed} << "an earlier output";
        std::ofstream{abandoned} << "an earlier output";
        {
            const auto reference = make(kind, closed);
            const auto writer = make(kind, completed);
            const auto dropped = make(kind, abandoned);
            for (const auto& record : records) {
                reference->Write(record);
                writer->Write(record);
                dropped->Write(record);
            }
            // The reference goes through Close(), writer through Complete() and Finish(), and
            // dropped through Complete() and then Abandon().
            reference->Close();
            writer->Complete();
            dropped->Complete();
            if (kind.bgzip) {
                // After Complete() a bgzip temporary already ends with the end-of-file block, and
                // further writes throw.
                EXPECT_TRUE(ReadFile(OnlySiblingTemporary(completed)).ends_with(kBgzfEof));
                EXPECT_NE("",
                          ThrownMessage<std::runtime_error>([&] { writer->Write(records[0]); }));
            }
            Utility::FileCommit commit;
            writer->Finish(commit);
            // Finish() alone publishes nothing. The target changes only at commit.Commit().
            EXPECT_EQ("an earlier output", ReadFile(completed));
            commit.Commit();
            dropped->Abandon();
        }
        // The committed file must match the closed reference byte for byte.
        EXPECT_EQ(ReadFile(closed), ReadFile(completed));
        EXPECT_EQ("an earlier output", ReadFile(abandoned));
        EXPECT_TRUE(SiblingTemporaries(completed).empty());
        EXPECT_TRUE(SiblingTemporaries(abandoned).empty());
    }
}
