/*
 * Checks the FASTA and FASTQ readers over plain, gzip and BGZF input, where the same text must
 * give the same records in every form. Names stop at the first whitespace, CR and blank lines are
 * dropped, and multi-line sequences are joined. It also pins the extension check made before a
 * file is opened and the messages for missing, unreadable, truncated or corrupted files. FASTQ
 * records whose qualities and bases differ in length are refused, and a BGZF file must end with
 * its end-of-file block. Records are compared as plain pairs and triples built by the helpers
 * below.
 */
#include <dorvan/fastx/FastaReader.h>
#include <dorvan/fastx/FastqReader.h>
#include <dorvan/fastx/KSeqReader.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <support/QuotedPath.h>
#include <support/TestSupport.h>

#include "FastxTestFiles.h"

using namespace Veltra;
using namespace Veltra::Fastx;
using Veltra::BAM::test::QuotedPath;
using Veltra::Fastx::test::Compression;
using Veltra::Fastx::test::CompressionName;
using Veltra::Fastx::test::WriteTextFile;
using Veltra::TestSupport::TestDirectory;
using Veltra::TestSupport::ThrownMessage;

namespace {

using Fasta = std::pair<std::string, std::string>;
struct Fastq {
    std::string name;
    std::string bases;
    std::string qualities;
    // The defaulted equality lets vectors of records compare directly in EXPECT_EQ.
    bool operator==(const Fastq&) const = default;
};

std::vector<Fasta> AsPairs(const std::vector<FastaSequence>& records) {
    std::vector<Fasta> result;
    for (const FastaSequence& r : records)
        result.emplace_back(r.Name(), r.Bases());
    return result;
}

std::vector<Fastq> AsTriples(const std::vector<FastqSequence>& records) {
    std::vector<Fastq> result;
    for (const FastqSequence& r : records) {
        // Qualities are compared in their FASTQ text form.
        result.push_back({r.Name(), r.Bases(), r.Qualities().Fastq()});
    }
    return result;
}

const std::vector<Compression> kCompressions{Compression::PLAIN, Compression::GZIP,
                                             Compression::BGZIP};

// Many records, so that compressed copies span several zlib buffers and BGZF blocks.
std::string ManyFastqRecords(int count, std::vector<Fastq>* expected) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::string name = "m1/" + std::to_string(i) + "/ccs";
        std::string bases;
        std::string quals;
        // Lengths run from 50 to 249 bases because (i * 7) % 200 adds 0 to 199, so records end at
        // varied offsets across buffer boundaries.
        for (int j = 0; j < 50 + (i * 7) % 200; ++j) {
            bases.push_back("ACGT"[(i * 31 + j * 17) % 4]);
            // Quality characters stay within '!' to '~', offsets 0 to 93.
            quals.push_back(static_cast<char>('!' + (i + j * 13) % 94));
        }
        text += "@" + name + " desc\n" + bases + "\n+\n" + quals + "\n";
        // Callers pass nullptr when they need only the text.
        if (expected != nullptr)
            expected->push_back({name, bases, quals});
    }
    return text;
}

}  // namespace

TEST(Fastx_Reader, fasta_content_gives_the_same_records_plain_gzip_and_bgzip) {
    const TestDirectory dir{"dorvan_fastx_reader"};
    const std::string text =
        "junk before the first record\n"
        ">read1 a description\n"
        "ACGT\n"
        "\n"
        "GGCC\n"
        "TT\n"
        "> x\n"
        "AAAA\n"
        ">crlf\r\n"
        "AC\r\n"
        "GT\r\n"
        ">blanks\n"
        "  AC GT \n"
        "GG  \n"
        ">empty\n"
        ">last\n"
        "acgtN";
    // Text before the first '>' is skipped, and a header of only a space gives an empty name. A
    // header with no sequence lines gives empty bases. Leading and trailing whitespace on sequence
    // lines is dropped, while inner spaces are kept.
    const std::vector<Fasta> expected{{"read1", "ACGTGGCCTT"}, {"", "AAAA"},  {"crlf", "ACGT"},
                                      {"blanks", "AC GT GG"},  {"empty", ""}, {"last", "acgtN"}};
    for (const Compression c : kCompressions) {
        // Every variant has the same .fa.gz suffix, so plain and compressed input must be told
        // apart by content rather than by name.
        const auto path = dir / (std::string{"in_"} + CompressionName(c) + ".fa.gz");
        WriteTextFile(path, text, c);
        EXPECT_EQ(expected, AsPairs(FastaReader::ReadAll(path))) << CompressionName(c);
    }
}

TEST(Fastx_Reader, fastq_content_gives_the_same_records_plain_gzip_and_bgzip) {
    const TestDirectory dir{"dorvan_fastx_reader"};
    std::vector<Fastq> expected{{"r1", "ACGT", "II#!"}, {"crlf", "AC", "!~"}, {"n", "", ""}};
    // Qualities may span lines like bases, the '+' line may repeat the name, and an empty record
    // keeps empty bases and qualities.
    std::string text = "@r1 desc\nAC\nGT\n+r1\nII\n#!\n@crlf\r\nAC\r\n+\r\n!~\r\n@n\n\n+\n\n";
    text += ManyFastqRecords(3000, &expected);
    for (const Compression c : kCompressions) {
        const auto path = dir / (std::string{"in_"} + CompressionName(c) + ".fastq");
        WriteTextFile(path, text, c);
        EXPECT_EQ(expected, AsTriples(FastqReader::ReadAll(path))) << CompressionName(c);
    }
}

TEST(Fastx_Reader, content_of_the_other_kind_is_read_and_an_empty_file_gives_no_record) {
    const TestDirectory dir{"dorvan_fastx_reader"};
    const auto fastqAsFasta = dir / "q.fa";
    WriteTextFile(fastqAsFasta, "@r1\nACGT\n+\nIIII\n@r2\nGG\n+\n!!\n");
    // A FASTA reader given FASTQ text keeps names and bases and drops the '+' and quality lines.
    EXPECT_EQ((std::vector<Fasta>{{"r1", "ACGT"}, {"r2", "GG"}}),
              AsPairs(FastaReader::ReadAll(fastqAsFasta)));

    const auto fastaAsFastq = dir / "a.fq";
    WriteTextFile(fastaAsFastq, ">r1\nACGT\n>r2\nGG\n");
    // A FASTQ reader given FASTA text yields empty qualities.
    EXPECT_EQ((std::vector<Fastq>{{"r1", "ACGT", ""}, {"r2", "GG", ""}}),
              AsTriples(FastqReader::ReadAll(fastaAsFastq)));

    const auto empty = dir / "empty.fasta";
    WriteTextFile(empty, "");
    FastaReader reader{empty};
    FastaSequence untouched{"keep", "ME"};
    // With no record left, GetNext returns false, keeps doing so, and leaves the passed record
    // unchanged.
    EXPECT_FALSE(reader.GetNext(untouched));
    EXPECT_FALSE(reader.GetNext(untouched));
    EXPECT_EQ("keep", untouched.Name());
    EXPECT_TRUE(FastaReader::ReadAll(empty).empty());
}

TEST(Fastx_Reader, readers_move_their_open_file) {
    const TestDirectory dir{"dorvan_fastx_reader"};
    WriteTextFile(dir / "a.fq", "@r1\nA\n+\nI\n@r2\nC\n+\nI\n");
    FastqReader first{dir / "a.fq"};
    FastqSequence record;
    ASSERT_TRUE(first.GetNext(record));
    // The moved-to reader continues from the position the first reader reached, so it yields r2
    // next.
    FastqReader second{std::move(first)};
    ASSERT_TRUE(second.GetNext(record));
    EXPECT_EQ("r2", record.Name());
    EXPECT_FALSE(second.GetNext(record));
}

// None of these files exist, so the extension error shows the check runs before opening. The
// quoted path escapes backslashes and quotes.
TEST(Fastx_Reader, names_are_tested_before_the_file_is_touched_and_a_missing_file_is_named) {
    const TestDirectory dir{"dorvan_fastx_reader"};
    EXPECT_EQ("[dorvan] FASTA reader ERROR: not a recognized FASTA extension:\n  file: \"x.fas\"",
              ThrownMessage<std::runtime_error>([] { FastaReader{"x.fas"}; }));
    EXPECT_EQ("[dorvan] FASTQ reader ERROR: not a recognized FASTQ extension:\n  file: \"x.fa\"",
              ThrownMessage<std::runtime_error>([] { FastqReader{"x.fa"}; }));
    EXPECT_EQ(
        "[dorvan] FASTA reader ERROR: not a recognized FASTA extension:\n  file: \"x\\\\\\\"\"",
        ThrownMessage<std::runtime_error>([] { FastaReader::ReadAll("x\\\""); }));

    const auto missing = dir / "a.fa";
    // A missing file is reported with the ENOENT strerror text, identically from the constructor,
    // KSeqReader and ReadAll.
    const std::string expected =
        "[dorvan] kseq FASTX reader ERROR: could not open file:\n  file: " + QuotedPath(missing) +
        "\n\n  reason: " + std::strerror(ENOENT);
    EXPECT_EQ(expected, ThrownMessage<std::runtime_error>([&] { FastaReader{missing}; }));
    EXPECT_EQ(expected, ThrownMessage<std::runtime_error>([&] { KSeqReader{missing}; }));
    EXPECT_EQ(expected, ThrownMessage<std::runtime_error>([&] { FastaReader::ReadAll(missing); }));
}

TEST(Fastx_Reader, damaged_input_throws_the_read_error_and_hands_out_only_sound_records) {
    const TestDirectory dir{"dorvan_fastx_reader"};
    std::vector<Fastq> records;
    const std::string text = ManyFastqRecords(3000, &records);

    const auto gz = dir / "whole.fq.gz";
    WriteTextFile(gz, text, Compression::GZIP);
    const std::string compressed = TestSupport::ReadFile(gz);
    ASSERT_GT(compressed.size(), 1000U);

    const auto cut = dir / "cut.fq.gz";
    // Keeps the first half of the gzip stream, so it ends inside compressed data.
    std::ofstream{cut, std::ios::binary} << compressed.substr(0, compressed.size() / 2);

    // zlib checks a gzip member's CRC only at its end: a member that fits in one zlib buffer is
    // refused before any of its data is handed out, while in a longer one a damaged stretch could
    // surface first as malformed records.
    const auto small = dir / "small.fq.gz";
    WriteTextFile(small, ManyFastqRecords(300, nullptr), Compression::GZIP);
    std::string flippedBytes = TestSupport::ReadFile(small);
    flippedBytes[flippedBytes.size() / 2] ^= 0x5A;
    const auto flipped = dir / "flipped.fq.gz";
    std::ofstream{flipped, std::ios::binary} << flippedBytes;

    // The truncated and the corrupted file must both throw a read error after delivering only
    // sound records.
    for (const auto& path : {cut, flipped}) {
        FastqReader reader{path};
        std::vector<Fastq> delivered;
        const std::string message = ThrownMessage<std::runtime_error>([&] {
            for (FastqSequence record; reader.GetNext(record);) {
                delivered.push_back({record.Name(), record.Bases(), record.Qualities().Fastq()});
            }
        });
        const std::string prefix =
            "[dorvan] kseq FASTX reader ERROR: could not read file:\n  file: " + QuotedPath(path) +
            "\n  reason: ";
        ASSERT_EQ(prefix, message.substr(0, prefix.size())) << message;
        // Each message carries a non-empty reason, and the truncated stream's reason is exactly
        // 'unexpected end of file'.
        EXPECT_GT(message.size(), prefix.size()) << "no reason given: " << path;
        if (path == cut) {
            EXPECT_EQ(prefix + "unexpected end of file", message);
        }
        // The path appears only in quoted form, never followed by a colon.
        EXPECT_EQ(std::string::npos, message.find(path.string() + ":")) << message;
        ASSERT_LT(delivered.size(), records.size()) << path;
        // Records handed out before the failure must match the start of the written records
        // exactly.
        EXPECT_TRUE(std::equal(delivered.begin(), delivered.end(), records.begin())) << path;
        // The failure is not forgotten by the next call.
        FastqSequence record;
        EXPECT_EQ(message, ThrownMessage<std::runtime_error>([&] { reader.GetNext(record); }));
    }

    // A directory with a FASTA name passes the extension check and fails on read with EISDIR.
    const auto directory = dir / "x.fa";
    std::filesystem::create_directory(directory);
    EXPECT_EQ("[dorvan] kseq FASTX reader ERROR: could not read file:\n  file: " +
                  QuotedPath(directory) + "\n  reason: " + std::strerror(EISDIR),
              ThrownMessage<std::runtime_error>([&] { FastaReader::ReadAll(directory); }));
}

TEST(Fastx_Reader, fastq_qualities_of_another_length_than_the_bases_are_refused) {
    const TestDirectory dir{"dorvan_fastx_reader"};
    // Each text has a sound r0 followed by an r1 whose quality line is absent, empty, too short or
    // too long, or matches only if whitespace trimming applied to both lines.
    const std::vector<std::string> texts{
        "@r0\nAC\n+\nII\n@r1 desc\nACGT\n+",
        "@r0\nAC\n+\nII\n@r1 desc\nACGT\n+\n",
        "@r0\nAC\n+\nII\n@r1 desc\nACGT\n+\nII",
        "@r0\nAC\n+\nII\n@r1 desc\nACGT\n+\nIIIIII\n@r2\nA\n+\nI\n",
        // As long as the bases until surrounding whitespace is trimmed off one and not the other.
        "@r0\nAC\n+\nII\n@r1 desc\nACGT \n+\nIIIII\n",
        "@r0\nAC\n+\nII\n@r1 desc\nACGT\n+\n\tIII\n",
    };
    for (const std::string& text : texts) {
        const auto path = dir / "cut.fq";
        WriteTextFile(path, text);
        FastqReader reader{path};
        FastqSequence record;
        ASSERT_TRUE(reader.GetNext(record));
        EXPECT_EQ("[dorvan] FASTQ reader ERROR: quality and sequence lengths differ:\n  file: " +
                      QuotedPath(path) + "\n  record: r1",
                  ThrownMessage<std::runtime_error>([&] { reader.GetNext(record); }))
            << text;
        // A failing GetNext leaves the previously read record in place.
        EXPECT_EQ("r0", record.Name());
        // The same text read as FASTA keeps its bases.
        const auto fasta = dir / "cut.fa";
        WriteTextFile(fasta, text);
        const auto records = FastaReader::ReadAll(fasta);
        ASSERT_GE(records.size(), 2U) << text;
        EXPECT_EQ("ACGT", records[1].Bases());
    }
}

TEST(Fastx_Reader, a_bgzf_file_without_its_end_of_file_block_is_refused) {
    const TestDirectory dir{"dorvan_fastx_reader"};
    const std::string text = ManyFastqRecords(3000, nullptr);
    const auto whole = dir / "whole.fq.gz";
    WriteTextFile(whole, text, Compression::BGZIP);
    const std::string bytes = TestSupport::ReadFile(whole);

    // Cut at a block boundary, as a writer killed between blocks leaves the file, and inside a
    // block: both are refused before any record is read.
    for (const std::size_t size : {bytes.size() - 28, bytes.size() * 2 / 3}) {
        const auto cut = dir / "cut.fq.gz";
        // trunc lets each cut overwrite the previous file of the same name.
        std::ofstream{cut, std::ios::binary | std::ios::trunc} << bytes.substr(0, size);
        EXPECT_EQ(
            "[dorvan] kseq FASTX reader ERROR: missing EOF block:\n  file: " + QuotedPath(cut),
            ThrownMessage<std::runtime_error>([&] { FastqReader{cut}; }))
            << size;
    }

    // Concatenated BGZF files keep an end-of-file block in the middle and one at the end.
    const auto joined = dir / "joined.fq.gz";
    std::ofstream{joined, std::ios::binary} << bytes << bytes;
    // Reading runs past the middle end-of-file block, giving both copies' 3000 records.
    EXPECT_EQ(6000U, FastqReader::ReadAll(joined).size());
    // Plain gzip has no such block.
    const auto gzip = dir / "plain_gzip.fq.gz";
    WriteTextFile(gzip, text, Compression::GZIP);
    EXPECT_EQ(3000U, FastqReader::ReadAll(gzip).size());
}
