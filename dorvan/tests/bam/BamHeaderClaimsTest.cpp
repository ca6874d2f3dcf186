// The lengths a BAM header claims (text, reference count, reference names) are checked against
// the data before the header is read, by the file and by the reader: a claim beyond the data or
// beyond its bound is refused naming the file, instead of an allocation of what it claims.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/io/BamFile.h>
#include <dorvan/io/BamReader.h>

#include <support/BgzfWalk.h>
#include <support/QuotedPath.h>
#include <support/TestSupport.h>
#include "io/IoTestFiles.h"

namespace {

namespace fs = std::filesystem;
namespace test = Veltra::BAM::test;
using Veltra::BAM::BamFile;
using Veltra::BAM::BamReader;
using Veltra::BAM::BamRecord;
using Veltra::BAM::test::QuotedPath;
using Veltra::TestSupport::TestDirectory;
using Veltra::TestSupport::ThrownMessage;

// The decompression thread settings of the reader: none, and two threads.
const char* const kThreadSettings[] = {nullptr, "2"};

std::string Uint32(const uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
    return bytes;
}

// The magic and this header text, its length as it is.
std::string WithText(const std::string& text) {
    return "BAM\1" + Uint32(static_cast<uint32_t>(text.size())) + text;
}

// A reference of the binary list: name length, name with its NUL, length.
std::string Reference(const std::string& name, const uint32_t length) {
    return Uint32(static_cast<uint32_t>(name.size() + 1)) + name + '\0' + Uint32(length);
}

std::vector<std::string> RecordNames(const fs::path& path) {
    std::vector<std::string> names;
    BamReader reader{path};
    BamRecord record;
    while (reader.GetNext(record)) {
        names.push_back(record.Impl().Name());
    }
    return names;
}

TEST(BamHeaderClaimsTest, ClaimsBeyondTheDataOrTheirBoundsAreRefusedNamingTheFile) {
    const TestDirectory dir{"headerclaims"};
    const std::string text = "@HD\tVN:1.6\n";
    struct Case {
        const char* what;
        std::string stream;  // uncompressed
        std::string refusal;
    };
    const std::vector<Case> cases{
        {"text longer than the data", "BAM\1" + Uint32(0xfffffff0u) + text,
         "the header claims 4294967280 bytes of text, but the data ends after 11 of them"},
        {"reference count beyond the data",
         WithText(text) + Uint32(0x7fffffffu) + Reference("chr1", 1000),
         "the header claims 2147483647 references, but the data ends inside reference 1"},
        {"reference count beyond its bound", WithText(text) + Uint32(0x80000000u),
         "the header claims 2147483648 references, more than the 2147483647 a header may list"},
        {"name length beyond its bound",
         WithText(text) + Uint32(1) + Uint32(0xffffffffu) + "chr1" + Uint32(1000),
         "reference 0 claims a name of 4294967295 bytes, but a name holds 1 to 1048576 bytes "
         "with its closing NUL"},
        {"empty name", WithText(text) + Uint32(2) + Reference("chr1", 1000) + Uint32(0) + Uint32(5),
         "reference 1 claims a name of 0 bytes, but a name holds 1 to 1048576 bytes with its "
         "closing NUL"},
        {"name longer than the data", WithText(text) + Uint32(1) + Uint32(1048576) + "chr1",
         "reference 0 claims a name of 1048576 bytes, but the data ends after 4 of them"},
        {"data ending inside a reference's length",
         WithText(text) + Uint32(2) + Reference("chr1", 1000) + Uint32(5) + "chr2" + '\0' + "\x10",
         "the header claims 2 references, but the data ends inside reference 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir / "claims.bam";
        test::WriteBgzf(path, c.stream);
        const std::string expected =
            "[dorvan] BAM header ERROR: " + c.refusal + "\n  file: " + QuotedPath(path);
        EXPECT_EQ(expected, ThrownMessage<std::runtime_error>([&] { BamFile{path}; }));
        for (const char* threads : kThreadSettings) {
            const test::ScopedEnv env{"VX_BAMREADER_THREADS", threads};
            EXPECT_EQ(expected, ThrownMessage<std::runtime_error>([&] { BamReader{path}; }));
        }
    }
}

// A header that spans several blocks, with many references, is read whole after the check, and
// the records after it are where they were.
TEST(BamHeaderClaimsTest, HeadersWithinTheirClaimsReadWhole) {
    const TestDirectory dir{"headerclaims"};
    std::string text = "@HD\tVN:1.6\tSO:unknown\n";
    constexpr int kReferences = 3000;
    for (int i = 0; i < kReferences; ++i) {
        text += "@SQ\tSN:contig_with_a_long_name_" + std::to_string(i) +
                "\tLN:" + std::to_string(1000 + i) + "\n";
        text += "@CO\tcomment " + std::string(40, static_cast<char>('a' + i % 26)) + "\n";
    }
    ASSERT_GT(text.size(), 3u * 65536u);
    const fs::path path = dir / "long-header.bam";
    std::vector<std::string> names;
    {
        test::TestBamWriter writer{path, text};
        for (int i = 0; i < 5; ++i) {
            names.push_back("movie1/" + std::to_string(i) + "/ccs");
            writer.Write(test::RecordBuilder{}.Name(names.back()).Sequence("ACGT", "IIII").Build());
        }
        writer.Close();
    }
    ASSERT_GT(test::WalkBgzfBlocks(Veltra::TestSupport::ReadFile(path)).size(), 4u);

    const BamFile file{path};
    EXPECT_EQ(kReferences, file.Header().NumSequences());
    EXPECT_EQ(3999u, file.ReferenceLength("contig_with_a_long_name_2999"));
    for (const char* threads : kThreadSettings) {
        const test::ScopedEnv env{"VX_BAMREADER_THREADS", threads};
        EXPECT_EQ(names, RecordNames(path));
    }
}

// A header block that cannot be read fails the check as a read error of the file, before htslib
// is handed a length it could not read.
TEST(BamHeaderClaimsTest, AHeaderBlockThatCannotBeReadIsAReadError) {
    const TestDirectory dir{"headerclaims"};
    const std::string text = "@HD\tVN:1.6\n@CO\t" + std::string(200000, 'x') + "\n";
    const fs::path good = dir / "good.bam";
    test::WriteBgzf(good, WithText(text) + Uint32(0));
    std::string bytes = Veltra::TestSupport::ReadFile(good);
    const std::vector<test::BgzfBlock> blocks = test::WalkBgzfBlocks(bytes);
    ASSERT_GT(blocks.size(), 3u);
    // The checksum of the second block, which the header text still fills.
    const uint64_t damaged = blocks[1].compressedOffset;
    bytes[blocks[2].compressedOffset - 8] ^= 0x55;
    const fs::path path = dir / "damaged.bam";
    test::WriteText(path, bytes);

    EXPECT_EQ("[dorvan] BAM file ERROR: could not read the header, the data is damaged:\n  file: " +
                  QuotedPath(path),
              ThrownMessage<std::runtime_error>([&] { BamFile{path}; }));
    for (const char* threads : kThreadSettings) {
        const test::ScopedEnv env{"VX_BAMREADER_THREADS", threads};
        EXPECT_EQ("[dorvan] BAM reader ERROR: cannot read from corrupted file:\n  file: " +
                      QuotedPath(path) +
                      "\n  reason: data could not be decompressed, checksum mismatch\n  offset: " +
                      std::to_string(damaged),
                  ThrownMessage<std::runtime_error>([&] { BamReader{path}; }));
    }
}

}  // namespace
