/*
 * Tests the file utilities through tables of inputs and expected outputs. ResolvePath turns a name
 * into a path against a directory. The suffix checks decide which names count as FASTA, FASTQ or
 * BED. ReadFilePathList reads a path list from a stream, and BgzipCompressionLevel tells BGZF from
 * plain gzip from uncompressed. The rows cover the edge cases: empty names, stray schemes, mixed
 * case, CRLF lines, empty and missing files.
 */
#include <dorvan/io/FileUtils.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <zlib.h>

#include <support/TestSupport.h>

using namespace Veltra::BAM;
using Veltra::TestSupport::TestDirectory;
using Veltra::TestSupport::ThrownMessage;

TEST(BAM_FileUtils, resolve_path_strips_the_scheme_and_joins_relative_names) {
    struct Case {
        std::string name;
        std::string directory;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"file:///data/a.bam", "/run", "/data/a.bam"},
        {"file://a.bam", "/run", "/run/a.bam"},
        {"./a.bam", "/run", "/run/a.bam"},
        {"././a.bam", "/run", "/run/./a.bam"},
        {"../a.bam", "/run", "/run/../a.bam"},
        {"/abs/a.bam", "/run", "/abs/a.bam"},
        {"a.bam", "", "/a.bam"},
        {"a.bam", "/run/", "/run//a.bam"},
        {"file://", "/run", ""},
        {"", "/run", ""},
        {"s3://bucket/a.bam", "/run", "/run/s3://bucket/a.bam"},
        {"FILE://a.bam", "/run", "/run/FILE://a.bam"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, ResolvePath(c.name, c.directory)) << c.name << " in " << c.directory;
    }
}

TEST(BAM_FileUtils, resolve_path_refuses_a_scheme_after_the_start) {
    EXPECT_EQ(
        "[dorvan] file utilities ERROR: malformed URI, scheme is not at beginning:\n"
        "  uri: /run/file://a.bam",
        ThrownMessage<std::runtime_error>([] { ResolvePath("/run/file://a.bam", "/x"); }));
}

TEST(BAM_FileUtils, suffix_tests_ignore_case_and_need_no_dot) {
    struct Case {
        std::string name;
        bool fasta;
        bool fastq;
        bool bed;
    };
    // Suffixes match without regard to case and need no dot before them, so "sofa" and a bare "fa"
    // count as FASTA. ".gz" is the only compressed form accepted; ".bgz", ".zip" and ".bz2" are
    // not. ".fas" is not a FASTA suffix. The empty name and "-" match nothing.
    const std::vector<Case> cases{
        {"x.fa", true, false, false},         {"x.FA", true, false, false},
        {"x.Fasta.GZ", true, false, false},   {"x.FASTA.GZ", true, false, false},
        {"x.fna.gz", true, false, false},     {"x.fsa", true, false, false},
        {"sofa", true, false, false},         {"fa", true, false, false},
        {"x.fas", false, false, false},       {"x.fa.bgz", false, false, false},
        {"x.fasta.zip", false, false, false}, {"x.fq", false, true, false},
        {"x.FASTQ", false, true, false},      {"x.fq.gz", false, true, false},
        {"x.fastq.bz2", false, false, false}, {"x.bed", false, false, true},
        {"x.BED.gz", false, false, true},     {"", false, false, false},
        {"-", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.fasta, IsFastaFilename(c.name)) << c.name;
        EXPECT_EQ(c.fastq, IsFastqFilename(c.name)) << c.name;
        EXPECT_EQ(c.bed, IsBedFilename(c.name)) << c.name;
    }
}

TEST(BAM_FileUtils, read_file_path_list_keeps_every_line_as_read) {
    struct Case {
        std::string text;
        std::vector<std::filesystem::path> expected;
    };
    // Lines are split on '\n' only and kept verbatim. Blank lines become empty paths, and a last
    // line without a newline still counts. A CR before the newline stays in the name. An empty
    // stream gives no entries, while a lone newline gives one empty entry.
    const std::vector<Case> cases{
        {"", {}},
        {"a.bam\n", {"a.bam"}},
        {"a.bam\n\nc.bam\n", {"a.bam", "", "c.bam"}},
        {"a.bam\nb.bam", {"a.bam", "b.bam"}},
        {"a.bam\r\n", {"a.bam\r"}},
        {"\n", {""}},
    };
    for (const Case& c : cases) {
        std::istringstream in{c.text};
        EXPECT_EQ(c.expected, ReadFilePathList(in)) << '"' << c.text << '"';
    }
}

TEST(BAM_FileUtils, bgzip_compression_level_tells_bgzf_from_gzip_from_plain) {
    const TestDirectory dir{"dorvan_file_utils"};
    const std::string text{">r1\nACGT\n"};

    const std::string plain = (dir / "plain.fa").string();
    std::ofstream{plain} << text;
    const std::string empty = (dir / "empty.fa").string();
    // A zero-byte file, which must read as uncompressed rather than fail.
    std::ofstream{empty}.flush();

    const std::string gzip = (dir / "gzip.fa.gz").string();
    // zlib's gzopen writes ordinary gzip, without the BGZF extra field that htslib's writer adds.
    gzFile gz = gzopen(gzip.c_str(), "wb");
    ASSERT_NE(nullptr, gz);
    ASSERT_EQ(static_cast<int>(text.size()),
              gzwrite(gz, text.data(), static_cast<unsigned>(text.size())));
    ASSERT_EQ(Z_OK, gzclose(gz));

    const std::string bgzf = (dir / "bgzf.fa.gz").string();
    // htslib's bgzf_open with "w" writes BGZF blocks, the case that must give 2.
    BGZF* bg = bgzf_open(bgzf.c_str(), "w");
    ASSERT_NE(nullptr, bg);
    ASSERT_EQ(static_cast<ssize_t>(text.size()), bgzf_write(bg, text.data(), text.size()));
    ASSERT_EQ(0, bgzf_close(bg));

    // 2 for BGZF, 1 for plain gzip, and 0 for uncompressed, the empty file included.
    EXPECT_EQ(2, BgzipCompressionLevel(bgzf));
    EXPECT_EQ(1, BgzipCompressionLevel(gzip));
    EXPECT_EQ(0, BgzipCompressionLevel(plain));
    EXPECT_EQ(0, BgzipCompressionLevel(empty));
}

TEST(BAM_FileUtils, bgzip_compression_level_of_a_missing_file_names_it_and_the_reason) {
    const TestDirectory dir{"dorvan_file_utils"};
    // The name holds a quote and a backslash, so the message's escaping shows: each gets a
    // backslash in front inside the quoted path.
    const std::string missing = (dir / "no\"such\\file.fa").string();
    // errno is cleared so that a value left by earlier calls cannot stand in for the open's own
    // reason.
    errno = 0;
    EXPECT_EQ(
        "[dorvan] bgzip utility ERROR: could not open file to determine compression level:\n"
        "  file: \"" +
            (dir / "no\\\"such\\\\file.fa").string() + "\"\n  reason: " + std::strerror(ENOENT),
        ThrownMessage<std::runtime_error>([&] { BgzipCompressionLevel(missing); }));
}
